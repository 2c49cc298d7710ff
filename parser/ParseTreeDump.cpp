// The text dump of a parse tree, written without recursion.
#include <ostream>

#include "parser/ParseTree.h"
#include "parser/Symbol.h"

namespace {

void writeLine(std::ostream& out, const ParseTreeNode& node, size_t depth, const std::string& unit,
               const RuleNameMap* ruleNames, int32_t flags) {
    for (size_t i = 0; i < depth; ++i) {
        out << unit;
    }
    out << "+[" << node.id << "]";
    if ((flags & kDumpWithoutLocations) == 0) {
        if (node.begin.line > 0) {
            out << ' ' << node.begin.toString();
        }
        // A node covering a single token has equal ends, so its location is printed once rather
        // than as a range.
        if (node.end.line > 0 && node.end != node.begin) {
            out << '-' << node.end.toString();
        }
    }
    // A rule number absent from the map leaves just the bracketed id; ids of zero or below, the
    // root's included, take a kind name.
    if (node.id > 0) {
        if (ruleNames != nullptr) {
            auto found = ruleNames->find(node.id);
            if (found != ruleNames->end()) {
                out << ' ' << found->second;
            }
        }
    } else {
        out << ' ' << Symbol::kindName(node.id);
    }
    if (!node.value.isNone()) {
        out << " = \"" << node.value.toString().view() << '"';
    }
    out << '\n';
}

}  // namespace

void dumpParseTree(std::ostream& out, const ParseTreeNode* root, int32_t indentWidth, const RuleNameMap* ruleNames,
                   int32_t flags) {
    if (root == nullptr) {
        return;
    }
    std::string unit = "|";
    // Width 2 gives "|  ", so a node at depth 2 starts with "|  |  +[". The test also keeps a
    // negative width from becoming a huge size_t.
    if (indentWidth > 0) {
        unit.append(static_cast<size_t>(indentWidth), ' ');
    }
    // Both stacks grow and shrink together: nodes holds the path from the root, positions the next
    // child to visit at each level.
    SmallVector<const ParseTreeNode*, 128> nodes;
    SmallVector<uint32_t, 128> positions;
    nodes.pushBack(root);
    positions.pushBack(0);
    while (!nodes.empty()) {
        const ParseTreeNode* node = nodes.back();
        uint32_t& position = positions.back();
        // Position is zero only on the first visit, so returning from a child does not print the
        // parent again.
        if (position == 0) {
            writeLine(out, *node, nodes.size() - 1, unit, ruleNames, flags);
        }
        if (position < node->children.size()) {
            const ParseTreeNode* child = node->children[position];
            // Advance before pushing, since growing positions may invalidate this reference.
            ++position;
            nodes.pushBack(child);
            positions.pushBack(0);
        } else {
            nodes.popBack();
            positions.popBack();
        }
    }
}
