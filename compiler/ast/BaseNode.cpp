/*
 * Frees and prints syntax trees with explicit stacks instead of recursive calls. Deletion detaches
 * a node's children before destroying the node, so its destructor finds nothing left to do.
 * Printing keeps, for each node on the current path, the index of the child to visit next.
 */
#include "compiler/ast/BaseNode.h"

#include <ostream>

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
        if (node == nullptr) continue;
        // For children A(a1, a2) and B the order is B, A, a2, a1: a node goes before its own
        // children, which are already on the stack by then.
        for (uint32_t i = 0; i < node->children.size(); ++i) pending.pushBack(node->children[i]);
        node->children.clear();
        delete node;
    }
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
