// Parse trees: one leaf per shifted token, one inner node per reduction, and a root
// above the tree of the start symbol. A node owns its children.
//
// Storage: a node is either on the heap or in an arena. The parser places every
// node of a parsed tree except the root in one arena, which the root holds, so a
// tree is built with a handful of allocations and released in one go. Deleting
// any node runs its destructor; only a heap node gives its memory back at once.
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
    ~ParseTreeNode();

    static std::unique_ptr<ParseTreeNode> create(int32_t id, int32_t extra, SourceLocation location,
                                                 const Value& value);
    static std::unique_ptr<ParseTreeNode> create(int32_t id);

    // A node in the arena: deleting it runs its destructor, and its memory goes with
    // the arena, which must outlive it.
    static ParseTreeNode* createIn(Arena& arena, int32_t id);
    static ParseTreeNode* createIn(Arena& arena, int32_t id, SourceLocation location, Value&& value);

    // The arena of the other nodes of this tree: the root of a parsed tree holds it,
    // so it is released after every node in it.
    void adoptArena(std::unique_ptr<Arena> nodes) { arena_ = std::move(nodes); }
    bool inArena() const { return inArena_; }

    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void* operator new(std::size_t size, Arena& arena) { return arena.allocate(size, alignof(ParseTreeNode)); }
    static void operator delete(void* block) noexcept { ::operator delete(block); }
    static void operator delete(void*, Arena&) noexcept {}
    // Destroys the node; frees its memory unless it lives in an arena.
    static void operator delete(ParseTreeNode* node, std::destroying_delete_t) {
        const bool inArena = node->inArena_;
        node->~ParseTreeNode();
        if (!inArena) ::operator delete(static_cast<void*>(node));
    }

private:
    bool inArena_ = false;
    std::unique_ptr<Arena> arena_;  // set on the root of a parsed tree only
};

using RuleNameMap = std::unordered_map<int32_t, std::string>;

// Flag of dumpParseTree: write no locations.
inline constexpr int32_t kDumpWithoutLocations = 1;

// One line per node, depth-first in pre-order: the indent unit ("|" and
// `indentWidth` blanks) per depth, "+[id]", the locations, the rule name or kind
// name, and " = \"value\"" for leaves.
void dumpParseTree(std::ostream& out, const ParseTreeNode* root, int32_t indentWidth,
                   const RuleNameMap* ruleNames = nullptr, int32_t flags = 0);
