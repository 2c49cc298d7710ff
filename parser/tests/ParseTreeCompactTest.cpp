// The compact parse tree against the ParseTreeNode tree of the same parse: the same
// nodes, children, locations and leaf values, and the same failures.
#include <gtest/gtest.h>

#include <string>

#include "parser/ParseTreeCompact.h"
#include "parser/tests/GrammarTestSupport.h"

namespace {

// The first difference between the two trees below the given nodes, or "".
std::string difference(const ParseTreeNode& expected, const CompactParseTree& tree, CompactParseTree::NodeIndex node,
                       const std::string& path) {
    // The path collects the ids from the root down, so a mismatch below ids 0 and 2 reads like
    // "/0/2: child count" and shows where in the tree to look.
    const std::string here = path + "/" + std::to_string(expected.id);
    if (tree.id(node) != expected.id) return here + ": id " + std::to_string(tree.id(node));
    if (!(tree.begin(node) == expected.begin)) return here + ": begin " + tree.begin(node).toString();
    if (!(tree.end(node) == expected.end)) return here + ": end " + tree.end(node).toString();
    if (!(tree.value(node) == expected.value)) return here + ": value";
    // The counts have to agree before the loop, because expected.children is indexed with
    // positions taken from the compact tree's list.
    if (tree.childCount(node) != expected.children.size()) return here + ": child count";
    SmallVector<CompactParseTree::NodeIndex, 8> children;
    tree.appendChildren(node, children);
    for (uint32_t i = 0; i < children.size(); ++i) {
        // Children can be reached in two ways, as a list from appendChildren and singly through
        // child(); both must give the same node at each position.
        if (tree.child(node, i) != children[i]) return here + ": child " + std::to_string(i);
        std::string below = difference(*expected.children[i], tree, children[i], here);
        if (!below.empty()) return below;
    }
    return "";
}

struct CompactCase {
    const char* input;
    bool parses;
};

void expectSameTrees(const LALRParser& parser, const CompactCase& c) {
    TokenList tokens;
    Result lexed;
    Lexer().tokenize(lexed, c.input, tokens, 1, 0);
    ASSERT_FALSE(lexed.failed()) << c.input;
    ParsedTree expected = parseText(parser, c.input);
    CompactParseTree tree;
    Result compact = parser.parseCompact(tokens, tree);
    // Code and message are compared before the outcome is looked at, so a rejected input must fail
    // in the same way in both parsers and not merely fail.
    EXPECT_EQ(compact.code, expected.result.code) << c.input;
    EXPECT_EQ(compact.message, expected.result.message) << c.input;
    ASSERT_EQ(!compact.failed(), c.parses) << c.input << ": " << compact.message;
    if (!c.parses) return;
    // The root is expected to be the last node stored, at index nodeCount() - 1.
    EXPECT_EQ(tree.root(), tree.nodeCount() - 1);
    EXPECT_EQ(difference(*expected.root, tree, tree.root(), ""), "") << c.input;
}

TEST(ParseTreeCompactTest, MatchesTheNodeTreeOfAnExpressionGrammar) {
    TestGrammar g;
    g.rule(1, "<stmts> -> <stmts> <stmt>");
    g.rule(2, "<stmts> -> <stmt>");
    g.rule(3, "<stmt> -> id = <expr> ;");
    g.rule(4, "<stmt> -> print <expr> ;");
    g.rule(5, "<expr> -> <expr> + <term>");
    g.rule(6, "<expr> -> <term>");
    g.rule(7, "<term> -> num");
    g.rule(8, "<term> -> id");
    g.rule(9, "<term> -> ( <expr> )");
    LALRParser parser;
    ASSERT_FALSE(g.install(parser, "stmts").failed());
    const CompactCase cases[] = {
        {"x = 1;", true},
        {"x = 1 + y;\nprint (x + 2) + x;\n  y = ((3));", true},
        {"print x + x + x + x;", true},
        {"x = ;", false},
        {"x = 1", false},
        {"= 1;", false},
    };
    for (const CompactCase& c : cases) expectSameTrees(parser, c);
}

// In "a" both <opt> are empty: the first is reduced with a as the lookahead, the second at the end
// of the input. The begin and end checks in difference() compare the locations that both trees
// give such childless nodes.
TEST(ParseTreeCompactTest, EmptyRulesTakeTheLookaheadsLocation) {
    TestGrammar g;
    g.rule(1, "<list> -> <opt> <item> <opt>");
    g.rule(2, "<opt> -> <eps>");
    g.rule(3, "<opt> -> ! <opt>");
    g.rule(4, "<item> -> id");
    g.rule(5, "<item> -> ( <opt> num )");
    LALRParser parser;
    ASSERT_FALSE(g.install(parser).failed());
    const CompactCase cases[] = {
        {"a", true},
        {"!!a!", true},
        {"  ( 7 ) !", true},
        {"(!! 7)", true},
        {"!\n !  a", true},
        {"a a", false},
    };
    for (const CompactCase& c : cases) expectSameTrees(parser, c);
}

TEST(ParseTreeCompactTest, StoresBlocksWithoutMovingEntries) {
    ChunkedStore<uint32_t> store;
    // Three times kMask + 1 entries and five more, so the store grows well past index kMask and
    // ends on a partly filled stretch.
    const uint32_t count = 3 * (ChunkedStore<uint32_t>::kMask + 1) + 5;
    for (uint32_t i = 0; i < count; ++i) {
        store.pushBack(i * 7);
    }
    const uint32_t* first = &store[0];
    store.pushBack(1);
    EXPECT_EQ(first, &store[0]);
    ASSERT_EQ(store.size(), count + 1);
    // The loop stops at count because the entry pushed last holds 1 and does not follow the i * 7
    // pattern.
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(store[i], i * 7);
}

}  // namespace
