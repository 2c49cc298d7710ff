// Parse trees: one leaf per shifted token, one inner node per reduction, and a root
// above the tree of the start symbol. A node owns its children.
//
// Storage: a node is either on the heap or in a ParseTreeNodePool. The parser
// places every node of a parsed tree except the root in one pool, which the root
// holds, so a tree is built with a handful of allocations and released in one go.
// Deleting a heap node destroys it and the heap nodes below it; deleting a pooled
// node does nothing, as its pool destroys all its nodes (and any heap node hanging
// below one) when it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "core/Arena.h"
#include "core/SmallVector.h"
#include "core/Value.h"
#include "parser/Token.h"

class ParseTreeNodePool;

struct ParseTreeNode {
    int32_t id = 0;       // leaf: the SymbolKind of its terminal (negative); inner: the rule number; root: 0
    int32_t extra = -1;   // -1 in every node the system builds; nothing reads it
    SourceLocation begin;  // first token covered
    SourceLocation end;    // last token covered
    Value value;           // leaf: the token's value; None for inner nodes and the root
    SmallVector<ParseTreeNode*, 2> children;  // in source order; owned

    ParseTreeNode(int32_t nodeId, int32_t nodeExtra, SourceLocation location, const Value& nodeValue);
    explicit ParseTreeNode(int32_t nodeId) : id(nodeId) {}
    ParseTreeNode(const ParseTreeNode&) = delete;
    ParseTreeNode& operator=(const ParseTreeNode&) = delete;
    // Destroys the whole subtree without recursion, so deep trees cannot exhaust the stack.
    ~ParseTreeNode() {
        if (!children.empty()) deleteHeapDescendants();
    }

    static std::unique_ptr<ParseTreeNode> create(int32_t id, int32_t extra, SourceLocation location,
                                                 const Value& value);
    static std::unique_ptr<ParseTreeNode> create(int32_t id);

    bool inPool() const { return storage_ == Storage::Pooled; }

    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void* block) noexcept { ::operator delete(block); }
    // A heap node is destroyed and freed; a pooled node is left to its pool; the
    // root of a parsed tree goes with its pool.
    static void operator delete(ParseTreeNode* node, std::destroying_delete_t);

protected:
    enum class Storage : uint8_t {
        Heap,      // on its own, from operator new
        Pooled,    // in a ParseTreeNodePool
        PoolRoot,  // a ParsedTreeRoot: on the heap, holding the pool of its tree
    };
    Storage storage_ = Storage::Heap;

    // Deletes the heap nodes below this one, without recursion; leaves no children.
    void deleteHeapDescendants();

private:
    friend class ParseTreeNodePool;
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
};

// The nodes of one parsed tree, placed one after another in an arena. The pool
// destroys every node it made when it goes, in storage order rather than by
// walking the tree, and first deletes the heap nodes that hang below its nodes.
class ParseTreeNodePool {
public:
    explicit ParseTreeNodePool(std::shared_ptr<ArenaBlockCache> blocks = nullptr) : arena_(std::move(blocks)) {}
    ~ParseTreeNodePool();
    ParseTreeNodePool(const ParseTreeNodePool&) = delete;
    ParseTreeNodePool& operator=(const ParseTreeNodePool&) = delete;

    // A node of the pool, id alone (as ParseTreeNode::create(id)).
    ParseTreeNode* create(int32_t id) {
        auto* node = new (arena_.allocate(sizeof(ParseTreeNode), alignof(ParseTreeNode))) ParseTreeNode(id);
        node->storage_ = ParseTreeNode::Storage::Pooled;
        return node;
    }

private:
    template <typename Visit>
    void forEachNode(Visit&& visit);

    Arena arena_;  // holds nothing but nodes
};

// The root of a parsed tree (id 0): it holds the pool of all other nodes, so they
// go after its own heap children. Only the parser makes one; it is deleted as a
// ParseTreeNode like any other root.
class ParsedTreeRoot : public ParseTreeNode {
public:
    ParsedTreeRoot() : ParseTreeNode(0) { storage_ = Storage::PoolRoot; }
    ~ParsedTreeRoot() { deleteChildren(); }
    void adoptPool(std::unique_ptr<ParseTreeNodePool> nodes) { pool_ = std::move(nodes); }

private:
    void deleteChildren();

    std::unique_ptr<ParseTreeNodePool> pool_;
};

inline void ParseTreeNode::operator delete(ParseTreeNode* node, std::destroying_delete_t) {
    switch (node->storage_) {
    case Storage::Pooled:
        return;
    case Storage::PoolRoot: {
        auto* root = static_cast<ParsedTreeRoot*>(node);
        root->~ParsedTreeRoot();
        ::operator delete(static_cast<void*>(root));
        return;
    }
    case Storage::Heap:
        break;
    }
    node->~ParseTreeNode();
    ::operator delete(static_cast<void*>(node));
}

using RuleNameMap = std::unordered_map<int32_t, std::string>;

// Flag of dumpParseTree: write no locations.
inline constexpr int32_t kDumpWithoutLocations = 1;

// One line per node, depth-first in pre-order: the indent unit ("|" and
// `indentWidth` blanks) per depth, "+[id]", the locations, the rule name or kind
// name, and " = \"value\"" for leaves.
void dumpParseTree(std::ostream& out, const ParseTreeNode* root, int32_t indentWidth,
                   const RuleNameMap* ruleNames = nullptr, int32_t flags = 0);
