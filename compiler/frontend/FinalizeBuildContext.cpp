// Completion of a syntax-tree node: once the parse node that opened its context is
// finished, the names, types and literal the context collected move into the node,
// and the node becomes CONST when all its children are.
#include "compiler/ast/Nodes.h"
#include "compiler/frontend/KELVFrontend.h"

using namespace CompilerAST;

namespace {

constexpr int32_t kStructuralError = 9;

// A failure and a plain "not finished" both leave finished false, so callers must look at the
// result first, as buildTree does.
KELVFrontend::FinalizeResult failure(std::string message) {
    return KELVFrontend::FinalizeResult{false, Result(kStructuralError, std::move(message))};
}

bool hasName(const SharedStringRef& name) { return !name.view().empty(); }

// A call is never constant: its value is only known when it runs, so neither it nor
// any node above it may be folded.
bool becomesConstant(const BaseNode& node) {
    // A node without children gains no Const here, but one it already carries stays, as the caller
    // only adds the flag.
    if (node.children.empty() || node.kind == NodeKind::FunctionCallExpression) return false;
    for (const BaseNode* child : node.children) {
        if (child == nullptr || !child->hasFlag(NodeFlags::Const)) return false;
    }
    return true;
}

// Relies on parameters being appended before the body: for two parameters and a body scope the
// loop stops at the third child and returns 2.
int32_t countLeadingParameters(const BaseNode& function) {
    int32_t count = 0;
    for (const BaseNode* child : function.children) {
        const VariableDeclarationNode* declaration = asVariableDeclaration(child);
        if (declaration == nullptr || declaration->isParameter == 0) break;
        ++count;
    }
    return count;
}

}  // namespace

KELVFrontend::FinalizeResult KELVFrontend::finalizeBuildContext(BaseNode* node, BuildContext* context,
                                                                const ParseTreeNode* parent) const {
    if (node == nullptr || context == nullptr || parent == nullptr) {
        return failure("Expected valid pointers for build node and parse node");
    }
    // Passing false for lastUse makes the name a copy, so the caller's context stays intact.
    return finalizeContext(node, context, parent, false);
}

// Expects node and context to be non-null; both callers check that first. The parent is an
// identity key that is compared and not dereferenced, so it need not point to a ParseTreeNode.
KELVFrontend::FinalizeResult KELVFrontend::finalizeContext(BaseNode* node, BuildContext* context,
                                                           const void* parent, bool lastUse) const {
    if (context->creators.empty()) {
        if ((context->flags & BuildContext::kGlobal) != 0 && node->kind == NodeKind::Scope) return {};
        return failure("Only the global scope context expected to not have creator stack");
    }
    if (context->creators.back() != parent) return {};
    // The name moves over when the context is read for the last time: it is being
    // closed by its only creator and goes right after.
    auto name = [&]() -> SharedStringRef {
        // Both conditions matter. An initializer shares its declaration's context and closes
        // first, so taking the name then would leave the declaration without one; a second creator
        // would likewise still need it.
        if (lastUse && context->creators.size() == 1) return std::move(context->identifier);
        return context->identifier;
    };

    switch (node->kind) {
    case NodeKind::Scope:
        // This replaces all flags of the scope, so it has to come before Const is added at the
        // end.
        node->flags = context->flags;
        break;
    case NodeKind::VariableDeclaration: {
        if (!hasName(context->identifier) || context->typeSet == 0) {
            return failure("Invalid state - expected build context with identifier and operation type for declaration");
        }
        auto* declaration = static_cast<VariableDeclarationNode*>(node);
        declaration->name = name();
        declaration->type = context->type;
        const BuildContext* owner = context->parent;
        if (owner != nullptr && owner->node != nullptr) {
            const LoopStatementNode* loop = asLoopStatement(owner->node);
            // The node was appended to its parent when it began, so it can be found by address. In
            // for (int i = 0; ...) the declaration of i is the loop's first child and is marked; a
            // declaration further down is not.
            if (loop != nullptr && !loop->children.empty() && loop->hasLoopVariable != 0 &&
                loop->children[0] == node) {
                declaration->isLoopVariable = 1;
            }
        }
        break;
    }
    case NodeKind::Assignment: {
        auto* assignment = static_cast<AssignmentNode*>(node);
        if (hasName(context->identifier)) {
            assignment->name = context->identifier;  // an initializer shares its declaration's context
        } else if (assignment->isInitializer != 0) {
            // With no name in the context, a plain assignment such as a = 1 takes it from its
            // target. That child closed earlier, so its name is already filled in.
            return failure("Invalid state - empty context identifier for declaration");
        } else if (node->children.size() >= 2 && node->children[0] != nullptr &&
                   node->children[0]->kind == NodeKind::DereferenceVariable) {
            assignment->name = static_cast<const DereferenceVariableNode*>(node->children[0])->name;
        } else {
            return failure("Invalid state - expected variable dereference as the first child of an assignment");
        }
        break;
    }
    case NodeKind::DereferenceVariable:
        if (!hasName(context->identifier)) {
            return failure("Invalid state - expected build context with identifier for dereference");
        }
        static_cast<DereferenceVariableNode*>(node)->name = name();
        break;
    case NodeKind::ConstantLiteral:
        if (context->constant.isNone()) {
            return failure("Invalid state - expected build context with constant for literal constant");
        }
        static_cast<ConstantLiteralNode*>(node)->value = context->constant;
        break;
    case NodeKind::FunctionDefinition: {
        if (!hasName(context->identifier) || context->typeSet == 0) {
            return failure(
                "Invalid state - expected build context with identifier and operation type for function definition");
        }
        auto* function = static_cast<FunctionDefinitionNode*>(node);
        function->name = name();
        function->returnType = context->type;
        // The children are complete by now, because a function's context closes after those of the
        // nodes below it.
        function->parameterCount = countLeadingParameters(*node);
        break;
    }
    case NodeKind::TypeConstruction:
        if (context->typeSet == 0) {
            return failure("Invalid state - expected build context with operation type for construction.");
        }
        static_cast<TypeConstructionNode*>(node)->targetType = context->type;
        break;
    case NodeKind::FunctionCallExpression:
        if (!hasName(context->identifier)) {
            return failure("Invalid state - expected build context with identifier for function call.");
        }
        static_cast<FunctionCallExpressionNode*>(node)->name = name();
        break;
    default:
        break;
    }

    // Children are finalized before their parent, so their flags are settled and Const climbs one
    // level at a time: a sum is Const if both operands are, and one operand without the flag stops
    // it there.
    if (becomesConstant(*node)) node->flags |= NodeFlags::Const;
    return FinalizeResult{true, Result()};
}
