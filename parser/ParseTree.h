// Parse trees: one leaf per shifted token, one inner node per reduction, and a root
// above the tree of the start symbol. A node owns its children.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>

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
};

using RuleNameMap = std::unordered_map<int32_t, std::string>;

// Flag of dumpParseTree: write no locations.
inline constexpr int32_t kDumpWithoutLocations = 1;

// One line per node, depth-first in pre-order: the indent unit ("|" and
// `indentWidth` blanks) per depth, "+[id]", the locations, the rule name or kind
// name, and " = \"value\"" for leaves.
void dumpParseTree(std::ostream& out, const ParseTreeNode* root, int32_t indentWidth,
                   const RuleNameMap* ruleNames = nullptr, int32_t flags = 0);
