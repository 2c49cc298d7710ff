/*
 * Prepares the context of a syntax-tree node under construction: both makeBuildContext overloads
 * end in initBuildContext, which buildTree also calls directly on contexts it places in its own
 * pool.
 */
#include "compiler/frontend/KELVFrontend.h"

KELVFrontend::BuildContextPtr KELVFrontend::makeBuildContext(CompilerAST::BaseNode* node, BuildContext* parent,
                                                             const ParseTreeNode* creator) {
    return makeBuildContext(node, parent, creator, BuildStorage{});
}

KELVFrontend::BuildContextPtr KELVFrontend::makeBuildContext(CompilerAST::BaseNode* node, BuildContext* parent,
                                                             const ParseTreeNode* creator,
                                                             const BuildStorage& storage) {
    // allocate_shared puts the reference count into the pool along with the context, so the pool
    // must outlive the last pointer to it.
    BuildContextPtr context = storage.contexts != nullptr
                                  ? std::allocate_shared<BuildContext>(PoolAllocator<BuildContext>(*storage.contexts))
                                  : std::make_shared<BuildContext>();
    initBuildContext(*context, node, parent, creator);
    return context;
}

void KELVFrontend::initBuildContext(BuildContext& context, CompilerAST::BaseNode* node, BuildContext* parent,
                                    const void* creator) {
    context.node = node;
    context.parent = parent;
    // finalizeContext closes the context for the creator on top of this stack, comparing it by
    // address.
    context.creators.pushBack(creator);
    if (parent != nullptr) context.typedAncestor = const_cast<BuildContext*>(parent->nearestTyped());
}
