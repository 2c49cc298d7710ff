/*
 * Creates the contexts of syntax-tree nodes under construction, from a recycling pool when the
 * storage names one and from the heap otherwise.
 */
#include "compiler/frontend/KELVFrontend.h"

KELVFrontend::BuildContextPtr KELVFrontend::makeBuildContext(CompilerAST::BaseNode* node, BuildContext* parent,
                                                             const ParseTreeNode* creator) {
    return makeBuildContext(node, parent, creator, BuildStorage{});
}

KELVFrontend::BuildContextPtr KELVFrontend::makeBuildContext(CompilerAST::BaseNode* node, BuildContext* parent,
                                                             const ParseTreeNode* creator,
                                                             const BuildStorage& storage) {
    BuildContextPtr context = storage.contexts != nullptr
                                  ? std::allocate_shared<BuildContext>(PoolAllocator<BuildContext>(*storage.contexts))
                                  : std::make_shared<BuildContext>();
    context->node = node;
    // A plain pointer that keeps nothing alive, so the parent has to outlive this context.
    context->parent = parent;
    // The walk in KELVFrontend::build lets only the parse node on top of this list close the
    // context.
    context->creators.pushBack(creator);
    if (parent != nullptr) context->typedAncestor = const_cast<BuildContext*>(parent->nearestTyped());
    return context;
}
