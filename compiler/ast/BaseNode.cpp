#include "compiler/ast/BaseNode.h"

#include <new>
#include <ostream>

#include "compiler/ast/Nodes.h"

namespace CompilerAST {

BaseNode::~BaseNode() { deleteDescendants(); }

void BaseNode::deleteDescendants() {
    if (children.empty()) return;
    // Children are detached and deleted from an explicit stack, last child first;
    // every node deleted here has no children left, so no destructor recurses.
    SmallVector<BaseNode*, 64> pending;
    for (uint32_t i = 0; i < children.size(); ++i) pending.pushBack(children[i]);
    children.clear();
    while (!pending.empty()) {
        BaseNode* node = pending.back();
        pending.popBack();
        if (node == nullptr || node->inPool_) continue;
        for (uint32_t i = 0; i < node->children.size(); ++i) pending.pushBack(node->children[i]);
        node->children.clear();
        delete node;
    }
}

size_t nodeClassSize(NodeKind kind) {
    switch (kind) {
    case NodeKind::Scope: return sizeof(ScopeNode);
    case NodeKind::Statement: return sizeof(StatementNode);
    case NodeKind::VariableDeclaration: return sizeof(VariableDeclarationNode);
    case NodeKind::Assignment: return sizeof(AssignmentNode);
    case NodeKind::DereferenceVariable: return sizeof(DereferenceVariableNode);
    case NodeKind::ConstantLiteral: return sizeof(ConstantLiteralNode);
    case NodeKind::FunctionDefinition: return sizeof(FunctionDefinitionNode);
    case NodeKind::ConditionalStatement: return sizeof(ConditionalStatementNode);
    case NodeKind::LoopStatement: return sizeof(LoopStatementNode);
    case NodeKind::TypeCast: return sizeof(TypeCastNode);
    case NodeKind::UnaryExpression: return sizeof(UnaryExpressionNode);
    case NodeKind::BinaryExpression: return sizeof(BinaryExpressionNode);
    case NodeKind::ReturnExpression: return sizeof(ReturnExpressionNode);
    case NodeKind::TypeConstruction: return sizeof(TypeConstructionNode);
    case NodeKind::FunctionCallExpression: return sizeof(FunctionCallExpressionNode);
    default: return 0;
    }
}

template <typename Visit>
void AstNodePool::forEachNode(Visit&& visit) {
    arena_.forEachBlock([&](char* first, char* end) {
        // A node's kind is set by its constructor and never changes; every request
        // of the arena is one node, so the nodes of a block lie back to back.
        for (char* place = first; place < end;) {
            BaseNode& node = *std::launder(reinterpret_cast<BaseNode*>(place));
            const size_t size = nodeClassSize(node.kind);
            if (size == 0) return;  // cannot be: create only makes node classes
            visit(node);  // may destroy the node: its size is read before
            place += size;
        }
    });
}

AstNodePool::~AstNodePool() {
    // Heap nodes below pooled ones go first, while every pooled node is still alive
    // (their deletion skips the pooled nodes they may hold).
    SmallVector<BaseNode*, 16> foreign;
    forEachNode([&](BaseNode& node) {
        for (BaseNode* child : node.children) {
            if (child != nullptr && !child->inPool_) foreign.pushBack(child);
        }
    });
    for (BaseNode* node : foreign) delete node;
    forEachNode([](BaseNode& node) {
        node.children.clear();
        node.~BaseNode();
    });
}

std::string BaseNode::describe() const {
    std::string text(nodeKindName(kind));
    if (hasFlag(NodeFlags::Global)) text += " <GLOBAL>";
    if (hasFlag(NodeFlags::Const)) text += " <CONST>";
    return text;
}

void dumpAST(std::ostream& out, const BaseNode* root, int32_t indentWidth) {
    if (root == nullptr) return;
    std::string unit = "|";
    if (indentWidth > 0) unit.append(static_cast<size_t>(indentWidth), ' ');

    SmallVector<const BaseNode*, 128> nodes;
    SmallVector<uint32_t, 128> nextChild;
    auto writeLine = [&](const BaseNode* node, uint32_t depth) {
        for (uint32_t d = 0; d < depth; ++d) out << unit;
        out << "+[" << static_cast<uint32_t>(node->kind) << "] " << node->describe() << '\n';
    };

    writeLine(root, 0);
    nodes.pushBack(root);
    nextChild.pushBack(0);
    while (!nodes.empty()) {
        const BaseNode* node = nodes.back();
        uint32_t& index = nextChild.back();
        if (index >= node->children.size()) {
            nodes.popBack();
            nextChild.popBack();
            continue;
        }
        const BaseNode* child = node->children[index++];
        if (child == nullptr) continue;
        writeLine(child, nodes.size());
        nodes.pushBack(child);
        nextChild.pushBack(0);
    }
}

}  // namespace CompilerAST
