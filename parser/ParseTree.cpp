// Parse-tree nodes and their ownership.
#include "parser/ParseTree.h"

ParseTreeNode::ParseTreeNode(int32_t nodeId, int32_t nodeExtra, SourceLocation location, const Value& nodeValue)
    : id(nodeId), extra(nodeExtra), begin(location), end(location), value(nodeValue) {}

ParseTreeNode::~ParseTreeNode() {
    if (children.empty()) {
        return;
    }
    // Detach every descendant onto a work list before deleting it, so each delete
    // meets a node without children. Children are taken from the last to the first.
    SmallVector<ParseTreeNode*, 64> pending;
    for (ParseTreeNode* child : children) {
        pending.pushBack(child);
    }
    children.clear();
    while (!pending.empty()) {
        ParseTreeNode* node = pending.back();
        pending.popBack();
        for (ParseTreeNode* child : node->children) {
            pending.pushBack(child);
        }
        node->children.clear();
        delete node;
    }
}

std::unique_ptr<ParseTreeNode> ParseTreeNode::create(int32_t id, int32_t extra, SourceLocation location,
                                                     const Value& value) {
    return std::make_unique<ParseTreeNode>(id, extra, location, value);
}

std::unique_ptr<ParseTreeNode> ParseTreeNode::create(int32_t id) { return std::make_unique<ParseTreeNode>(id); }

ParseTreeNode* ParseTreeNode::createIn(Arena& arena, int32_t id) {
    auto* node = new (arena) ParseTreeNode(id);
    node->inArena_ = true;
    return node;
}

ParseTreeNode* ParseTreeNode::createIn(Arena& arena, int32_t id, SourceLocation location, Value&& value) {
    auto* node = new (arena) ParseTreeNode(id);
    node->begin = location;
    node->end = location;
    node->value = std::move(value);
    node->inArena_ = true;
    return node;
}
