// The compact parse tree: building in post-order and reading nodes back.
#include "parser/ParseTreeCompact.h"

#include <algorithm>

uint32_t CompactParseTree::childCount(NodeIndex node) const {
    uint32_t count = 0;
    forEachChildBackward(node, [&](NodeIndex) { ++count; });
    return count;
}

CompactParseTree::NodeIndex CompactParseTree::child(NodeIndex node, uint32_t position) const {
    SmallVector<NodeIndex, 8> children;
    appendChildren(node, children);
    return children[position];
}

SourceLocation CompactParseTree::emptyLocation(NodeIndex node) const {
    auto found = std::lower_bound(empties_.begin(), empties_.end(), node,
                                  [](const EmptyNode& entry, NodeIndex key) { return entry.node < key; });
    return found != empties_.end() && found->node == node ? found->location : SourceLocation();
}

// A subtree's first node in post-order is its first leaf, or the empty node that
// stands first; an inner node's begin is its first child's, down to that node.
SourceLocation CompactParseTree::begin(NodeIndex node) const {
    if (released(node)) return SourceLocation();
    if (node == root() && id(node) == 0) return SourceLocation();  // the root has none, as ParsedTreeRoot
    const NodeIndex first = node + 1 - subtreeSize(node);
    if (released(first)) return SourceLocation();
    if (isLeaf(first)) return leafLocation(nodes_[first].number);
    return emptyLocation(first);
}

// An inner node's end is its last child's, which is the node just before it.
SourceLocation CompactParseTree::end(NodeIndex node) const {
    if (released(node) || (node == root() && id(node) == 0)) return SourceLocation();
    while (!isLeaf(node) && nodes_[node].number > 1) --node;
    if (isLeaf(node)) return leafLocation(nodes_[node].number);
    return emptyLocation(node);
}

SourceLocation CompactParseTree::leafLocation(uint32_t leaf) const {
    return leaf < locations_.releasedBelow() ? SourceLocation() : locations_[leaf];
}

uint32_t CompactParseTree::storedValue(NodeIndex node) const {
    if (released(node) || !isLeaf(node)) return kNoValue;
    const uint32_t leaf = nodes_[node].number;
    return leaf < values_.releasedBelow() ? kNoValue : values_[leaf];
}

Value CompactParseTree::value(NodeIndex node) const {
    Value value;
    const uint32_t stored = storedValue(node);
    if (stored == kNoValue) return value;
    if ((stored & kCharacterTag) != 0) return Value(static_cast<char>(stored & 0xffu));
    value.setSharedString(texts_[stored]);
    return value;
}

bool CompactParseTree::hasValue(NodeIndex node) const { return storedValue(node) != kNoValue; }

const SharedStringRef* CompactParseTree::stringText(NodeIndex node) const {
    const uint32_t stored = storedValue(node);
    return stored == kNoValue || (stored & kCharacterTag) != 0 ? nullptr : &texts_[stored];
}

uint32_t CompactParseTree::addText(const SharedStringRef& text) {
    texts_.push_back(text);
    return static_cast<uint32_t>(texts_.size() - 1);
}

CompactParseTree::NodeIndex CompactParseTree::addLeaf(int32_t id, SourceLocation location, uint32_t leafValue) {
    const uint32_t ordinal = locations_.size();
    locations_.pushBack(location);
    values_.pushBack(leafValue);
    nodes_.pushBack(Node{id, ordinal});
    return nodes_.size() - 1;
}

CompactParseTree::NodeIndex CompactParseTree::addInner(int32_t id, uint32_t count, NodeIndex firstChild,
                                                       SourceLocation emptyLocation) {
    const NodeIndex made = nodes_.size();
    uint32_t size = 1;
    if (count == 0) {
        empties_.push_back(EmptyNode{made, emptyLocation});
    } else {
        size += made - (firstChild + 1 - subtreeSize(firstChild));
    }
    nodes_.pushBack(Node{id, size});
    return made;
}

CompactParseTree::NodeIndex CompactParseTree::addRoot() {
    const NodeIndex made = nodes_.size();
    nodes_.pushBack(Node{0, made + 1});
    return made;
}

void CompactParseTree::releaseBlocksBefore(NodeIndex node) {
    if (released(node)) return;
    const NodeIndex first = node + 1 - subtreeSize(node);
    nodes_.releaseBelow(first);
    if (isLeaf(node)) {
        locations_.releaseBelow(nodes_[node].number);
        values_.releaseBelow(nodes_[node].number);
    }
    // No block can go before the walk passes the end of the node block it is in.
    nextRelease_ = std::max(nextRelease_, (first | ChunkedStore<Node>::kMask) + 1);
}
