#include "compiler/frontend/KELVFrontend.h"

KELVFrontend::BuildContextPtr KELVFrontend::makeBuildContext(CompilerAST::BaseNode* node, BuildContext* parent,
                                                             const ParseTreeNode* creator) {
    auto context = std::make_shared<BuildContext>();
    context->node = node;
    context->parent = parent;
    context->creators.pushBack(creator);
    if (parent != nullptr) context->typedAncestor = const_cast<BuildContext*>(parent->nearestTyped());
    return context;
}
