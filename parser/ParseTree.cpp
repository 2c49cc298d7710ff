// Parse-tree nodes and their ownership.
#include "parser/ParseTree.h"

#include <new>

ParseTreeNode::ParseTreeNode(int32_t nodeId, int32_t nodeExtra, SourceLocation location, const Value& nodeValue)
    : id(nodeId), extra(nodeExtra), begin(location), end(location), value(nodeValue) {}

void ParseTreeNode::deleteHeapDescendants() {
    // Detach every heap descendant onto a work list before deleting it, so each
    // delete meets a node without children. Children are taken from the last to the
    // first. Pooled nodes, and what hangs below them, are left to their pool.
    SmallVector<ParseTreeNode*, 64> pending;
    for (ParseTreeNode* child : children) {
        pending.pushBack(child);
    }
    children.clear();
    while (!pending.empty()) {
        ParseTreeNode* node = pending.back();
        pending.popBack();
        if (node == nullptr || node->storage_ == Storage::Pooled) {
            continue;
        }
        for (ParseTreeNode* child : node->children) {
            pending.pushBack(child);
        }
        node->children.clear();
        delete node;
    }
}

template <typename Visit>
void ParseTreeNodePool::forEachNode(Visit&& visit) {
    arena_.forEachBlock([&](char* first, char* end) {
        // Every request of the arena is one node, so the nodes of a block lie back to back.
        for (char* place = first; place + sizeof(ParseTreeNode) <= end; place += sizeof(ParseTreeNode)) {
            visit(*std::launder(reinterpret_cast<ParseTreeNode*>(place)));
        }
    });
}

// The root's heap children go before the pool (and its pooled nodes) does.
void ParsedTreeRoot::deleteChildren() {
    if (!children.empty()) deleteHeapDescendants();
}

ParseTreeNodePool::~ParseTreeNodePool() {
    // Heap nodes below pooled ones go first, while every pooled node is still alive
    // (their deletion skips the pooled nodes they may hold).
    SmallVector<ParseTreeNode*, 16> foreign;
    forEachNode([&](ParseTreeNode& node) {
        for (ParseTreeNode* child : node.children) {
            if (child != nullptr && child->storage_ != ParseTreeNode::Storage::Pooled) foreign.pushBack(child);
        }
    });
    for (ParseTreeNode* node : foreign) {
        delete node;
    }
    forEachNode([](ParseTreeNode& node) {
        node.children.clear();
        node.~ParseTreeNode();
    });
}

std::unique_ptr<ParseTreeNode> ParseTreeNode::create(int32_t id, int32_t extra, SourceLocation location,
                                                     const Value& value) {
    return std::make_unique<ParseTreeNode>(id, extra, location, value);
}

std::unique_ptr<ParseTreeNode> ParseTreeNode::create(int32_t id) { return std::make_unique<ParseTreeNode>(id); }


