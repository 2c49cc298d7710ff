// Kind-checked downcasts: the node as the subclass when its kind matches, else null.
#pragma once

#include "compiler/ast/ControlFlowNodes.h"
#include "compiler/ast/ExpressionNodes.h"
#include "compiler/ast/FunctionNodes.h"
#include "compiler/ast/StatementNodes.h"

namespace CompilerAST {

// The static_cast does no check at run time and relies wholly on the kind tag. That holds because
// each node class passes its own NodeKind to the BaseNode constructor.
template <class NodeClass, NodeKind Kind>
inline NodeClass* castIfKind(BaseNode* node) {
    return node->kind == Kind ? static_cast<NodeClass*>(node) : nullptr;
}
// Const overload, so that read-only code can cast without dropping const.
template <class NodeClass, NodeKind Kind>
inline const NodeClass* castIfKind(const BaseNode* node) {
    return node->kind == Kind ? static_cast<const NodeClass*>(node) : nullptr;
}

// The argument must not be null.
#define KELV_NODE_CAST(Function, NodeClass, Kind)                                                         \
    inline NodeClass* Function(BaseNode* node) { return castIfKind<NodeClass, NodeKind::Kind>(node); }     \
    inline const NodeClass* Function(const BaseNode* node) {                                            \
        return castIfKind<NodeClass, NodeKind::Kind>(node);                                             \
    }

// Each line pairs a class with the kind its constructor sets; a wrong pair would compile and cast
// to the wrong class. For a Statement node asScope gives null. Kinds without a line here, such as
// TypeCast, have no cast function.
KELV_NODE_CAST(asScope, ScopeNode, Scope)
KELV_NODE_CAST(asVariableDeclaration, VariableDeclarationNode, VariableDeclaration)
KELV_NODE_CAST(asAssignment, AssignmentNode, Assignment)
KELV_NODE_CAST(asDereferenceVariable, DereferenceVariableNode, DereferenceVariable)
KELV_NODE_CAST(asConstantLiteral, ConstantLiteralNode, ConstantLiteral)
KELV_NODE_CAST(asFunctionDefinition, FunctionDefinitionNode, FunctionDefinition)
KELV_NODE_CAST(asLoopStatement, LoopStatementNode, LoopStatement)
KELV_NODE_CAST(asTypeConstruction, TypeConstructionNode, TypeConstruction)
KELV_NODE_CAST(asFunctionCall, FunctionCallExpressionNode, FunctionCallExpression)

#undef KELV_NODE_CAST

}  // namespace CompilerAST
