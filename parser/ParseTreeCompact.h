// A parsed tree in a dozen bytes or so a node, for readers that walk it and need no
// ParseTreeNode objects: the same nodes (id, locations, leaf values, children in
// source order) as the tree LALRParser::parse hands out, kept as the parser made
// them, in post-order. A node is its id and one number: a leaf's ordinal among the
// leaves, or an inner node's subtree size. An inner node's last child is the node
// just before it, and each earlier child ends just before the subtree of the child
// after it, so the children need no pointers. Leaves keep their location and value
// beside the nodes; an inner node's locations are those of its first and last
// leaves, an empty one's are kept aside.
//
// The root (id 0, its only child the start symbol's tree) is the last node.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/Arena.h"

#include "core/SharedString.h"
#include "core/SmallVector.h"
#include "core/Value.h"
#include "parser/Token.h"

// Entries appended one at a time into standard arena blocks that never move, so
// growing costs no copy and no spell of twice the size; a reader that is done with
// a prefix gives its blocks back at once, to the cache when there is one.
template <typename T>
class ChunkedStore {
public:
    static_assert(std::is_trivially_copyable_v<T> && std::has_single_bit(sizeof(T)));
    static constexpr uint32_t kPerBlock = static_cast<uint32_t>(ArenaBlockCache::kBlockBytes / sizeof(T));
    static constexpr uint32_t kShift = std::countr_zero(kPerBlock);
    static constexpr uint32_t kMask = kPerBlock - 1;

    explicit ChunkedStore(std::shared_ptr<ArenaBlockCache> cache = nullptr) : cache_(std::move(cache)) {}
    ~ChunkedStore() {
        for (size_t block = released_; block < blocks_.size(); ++block) giveBack(blocks_[block]);
    }
    ChunkedStore(const ChunkedStore&) = delete;
    ChunkedStore& operator=(const ChunkedStore&) = delete;

    uint32_t size() const { return size_; }
    // Entries below this index were given back.
    uint32_t releasedBelow() const { return released_ << kShift; }
    T& operator[](uint32_t index) { return blocks_[index >> kShift][index & kMask]; }
    const T& operator[](uint32_t index) const { return blocks_[index >> kShift][index & kMask]; }
    void pushBack(const T& value) {
        if (next_ == end_) {
            void* block = cache_ ? cache_->take() : ::operator new(ArenaBlockCache::kBlockBytes);
            blocks_.push_back(static_cast<T*>(block));
            next_ = blocks_.back();
            end_ = next_ + kPerBlock;
        }
        *next_++ = value;
        ++size_;
    }
    // Gives back every block all of whose entries lie below `index`.
    void releaseBelow(uint32_t index) {
        while (released_ < blocks_.size() && (static_cast<uint64_t>(released_) + 1) << kShift <= index) {
            giveBack(blocks_[released_]);
            blocks_[released_++] = nullptr;
        }
    }

private:
    void giveBack(T* block) {
        if (cache_) {
            cache_->give(block);
        } else {
            ::operator delete(static_cast<void*>(block));
        }
    }

    std::shared_ptr<ArenaBlockCache> cache_;
    std::vector<T*> blocks_;
    T* next_ = nullptr;  // the next entry of the newest block
    T* end_ = nullptr;
    uint32_t size_ = 0;
    uint32_t released_ = 0;  // blocks given back, from the first on
};

class CompactParseTree {
public:
    using NodeIndex = uint32_t;

    // Blocks come from the cache, when given, and go back to it.
    explicit CompactParseTree(const std::shared_ptr<ArenaBlockCache>& cache = nullptr)
        : nodes_(cache), locations_(cache), values_(cache) {}

    // The root; only valid once the parser has finished the tree.
    NodeIndex root() const { return nodes_.size() - 1; }
    uint32_t nodeCount() const { return nodes_.size(); }

    int32_t id(NodeIndex node) const { return nodes_[node].id; }
    bool isLeaf(NodeIndex node) const { return nodes_[node].id < 0; }
    // Nodes in the subtree: 1 for a leaf.
    uint32_t subtreeSize(NodeIndex node) const { return isLeaf(node) ? 1 : nodes_[node].number; }

    // Calls visit(child) for the children, the last one first.
    template <typename Visit>
    void forEachChildBackward(NodeIndex node, Visit&& visit) const {
        if (isLeaf(node)) return;
        const uint32_t first = node + 1 - nodes_[node].number;
        for (NodeIndex child = node; child > first;) {
            --child;
            visit(child);
            child = child + 1 - subtreeSize(child);
        }
    }
    // Appends the children's indices in source order.
    template <uint32_t N>
    void appendChildren(NodeIndex node, SmallVector<NodeIndex, N>& out) const {
        const uint32_t first = out.size();
        forEachChildBackward(node, [&](NodeIndex child) { out.pushBack(child); });
        std::reverse(out.begin() + first, out.end());
    }
    uint32_t childCount(NodeIndex node) const;
    // One child, the node just before it, whose subtree is all of this one's but it.
    bool hasSingleChild(NodeIndex node) const {
        return !isLeaf(node) && nodes_[node].number >= 2 && subtreeSize(node - 1) == nodes_[node].number - 1;
    }
    // The child at a source-order position below childCount.
    NodeIndex child(NodeIndex node, uint32_t position) const;

    SourceLocation begin(NodeIndex node) const;
    SourceLocation end(NodeIndex node) const;
    // A leaf's value (the token's, as in ParseTreeNode::value); None for inner nodes.
    Value value(NodeIndex node) const;
    bool hasValue(NodeIndex node) const;
    // A leaf's String value's text, else null.
    const SharedStringRef* stringText(NodeIndex node) const;

    // A reader walking the tree in pre-order says it has reached `node`: every node
    // before its subtree, and every leaf before it, is done with, and their storage
    // goes back. Nodes given up read as leaves without location or value.
    void releaseBefore(NodeIndex node) {
        if (node >= nextRelease_) releaseBlocksBefore(node);
    }
    // The same once the reader is done with the whole subtree of `node`.
    void releaseThrough(NodeIndex node) { nodes_.releaseBelow(node + 1); }

    // ---- Building, by the parser, in post-order ----
    // A leaf's value as the tree keeps it: a text added before, a character, none.
    static constexpr uint32_t kNoValue = 0xffffffffu;
    static uint32_t characterValue(char c) { return kCharacterTag | static_cast<unsigned char>(c); }
    // The index by which leaves refer to a String value's text.
    uint32_t addText(const SharedStringRef& text);
    NodeIndex addLeaf(int32_t id, SourceLocation location, uint32_t leafValue);
    // An inner node over the `count` subtrees just finished, the first of them
    // rooted at `firstChild`; with no children it takes the given location.
    NodeIndex addInner(int32_t id, uint32_t count, NodeIndex firstChild, SourceLocation emptyLocation);
    // The root over the one tree all other nodes belong to.
    NodeIndex addRoot();

private:
    struct Node {
        int32_t id;
        uint32_t number;  // leaf: ordinal among the leaves; inner: nodes in the subtree
    };
    static constexpr uint32_t kCharacterTag = 0x80000000u;
    struct EmptyNode {
        NodeIndex node;
        SourceLocation location;
    };

    SourceLocation emptyLocation(NodeIndex node) const;

    bool released(NodeIndex node) const { return node < nodes_.releasedBelow(); }
    void releaseBlocksBefore(NodeIndex node);
    // A leaf's stored value, or kNoValue for released and inner nodes.
    uint32_t storedValue(NodeIndex node) const;
    SourceLocation leafLocation(NodeIndex leaf) const;

    ChunkedStore<Node> nodes_;
    // By leaf ordinal: the location and the value (see kNoValue).
    ChunkedStore<SourceLocation> locations_;
    ChunkedStore<uint32_t> values_;
    std::vector<EmptyNode> empties_;      // in node order
    std::vector<SharedStringRef> texts_;  // the texts of String leaf values
    // releaseBefore looks at nodes from here on only: until then no block can go.
    NodeIndex nextRelease_ = 0;
};
