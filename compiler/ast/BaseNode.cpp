#include "compiler/ast/BaseNode.h"

#include <new>
#include <ostream>
#include <type_traits>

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

namespace {

// Calls visit(node as a pointer to the class of the kind); false for a kind no
// class has. The node may be null for a visit that only wants the class.
template <typename Visit>
bool visitAsClass(NodeKind kind, BaseNode* node, Visit&& visit) {
    switch (kind) {
    case NodeKind::Scope: visit(static_cast<ScopeNode*>(node)); return true;
    case NodeKind::Statement: visit(static_cast<StatementNode*>(node)); return true;
    case NodeKind::VariableDeclaration: visit(static_cast<VariableDeclarationNode*>(node)); return true;
    case NodeKind::Assignment: visit(static_cast<AssignmentNode*>(node)); return true;
    case NodeKind::DereferenceVariable: visit(static_cast<DereferenceVariableNode*>(node)); return true;
    case NodeKind::ConstantLiteral: visit(static_cast<ConstantLiteralNode*>(node)); return true;
    case NodeKind::FunctionDefinition: visit(static_cast<FunctionDefinitionNode*>(node)); return true;
    case NodeKind::ConditionalStatement: visit(static_cast<ConditionalStatementNode*>(node)); return true;
    case NodeKind::LoopStatement: visit(static_cast<LoopStatementNode*>(node)); return true;
    case NodeKind::TypeCast: visit(static_cast<TypeCastNode*>(node)); return true;
    case NodeKind::UnaryExpression: visit(static_cast<UnaryExpressionNode*>(node)); return true;
    case NodeKind::BinaryExpression: visit(static_cast<BinaryExpressionNode*>(node)); return true;
    case NodeKind::ReturnExpression: visit(static_cast<ReturnExpressionNode*>(node)); return true;
    case NodeKind::TypeConstruction: visit(static_cast<TypeConstructionNode*>(node)); return true;
    case NodeKind::FunctionCallExpression: visit(static_cast<FunctionCallExpressionNode*>(node)); return true;
    default: return false;
    }
}

}  // namespace

size_t nodeClassSize(NodeKind kind) {
    size_t size = 0;
    visitAsClass(kind, nullptr, [&](auto* node) { size = sizeof(*node); });
    return size;
}

// Every node of the pool with its size, in storage order. A node's kind is set by
// its constructor and never changes; every request of the arena is one node, so the
// nodes of a block lie back to back.
template <typename Visit>
void AstNodePool::forEachNode(Visit&& visit) {
    arena_.forEachBlock([&](char* first, char* end) {
        for (char* place = first; place < end;) {
            BaseNode& node = *std::launder(reinterpret_cast<BaseNode*>(place));
            size_t size = 0;
            // The size is read before the visit, which may destroy the node.
            if (!visitAsClass(node.kind, &node, [&](auto* typed) {
                    size = sizeof(*typed);
                    visit(*typed);
                })) {
                return;  // cannot be: create only makes node classes
            }
            place += size;
        }
    });
}

AstNodePool::~AstNodePool() {
    // Heap nodes below pooled ones go first, while every pooled node is still alive
    // (their deletion skips the pooled nodes they may hold).
    SmallVector<BaseNode*, 16> foreign;
    forEachNode([&](BaseNode& node) {
        if (!node.holdsHeapChild_) return;
        for (BaseNode* child : node.children) {
            if (child != nullptr && !child->inPool_) foreign.pushBack(child);
        }
    });
    for (BaseNode* node : foreign) delete node;
    // Each node as its own class, so no destructor goes through the virtual table.
    forEachNode([](auto& node) {
        node.children.clear();
        using Class = std::remove_reference_t<decltype(node)>;
        node.Class::~Class();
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
        // index refers into nextChild, so it is advanced before the pushBack below, which may move
        // the storage.
        const BaseNode* child = node->children[index++];
        if (child == nullptr) continue;
        // The stack holds exactly the child's ancestors at this point, so its size is the depth: 1
        // for a child of the root.
        writeLine(child, nodes.size());
        nodes.pushBack(child);
        nextChild.pushBack(0);
    }
}

}  // namespace CompilerAST
