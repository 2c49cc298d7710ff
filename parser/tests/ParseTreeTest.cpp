// Parse-tree dumps, to the character.
#include <gtest/gtest.h>

#include <sstream>

#include "parser/tests/GrammarTestSupport.h"

namespace {

// The root prints as [0] with no location, and leaves carry negative ids: -3 for an identifier, -5
// for a literal, -6 for a one-character symbol. A node's end is where its last token starts, not
// where it stops, so the statement ends at 1:9, the column of the semicolon.
TEST(ParseTreeTest, DumpsASmallInputToTheCharacter) {
    TestGrammar g;
    g.rule(1, "<stmt> -> id = <expr> ;");
    g.rule(2, "<expr> -> <expr> + <term>");
    g.rule(3, "<expr> -> <term>");
    g.rule(4, "<term> -> num");
    g.rule(5, "<term> -> id");
    LALRParser parser;
    ASSERT_FALSE(g.install(parser).failed());
    ParsedTree tree = parseText(parser, "x = 1 + y;");
    ASSERT_FALSE(tree.result.failed()) << tree.result.message;
    // Rules 3, 4 and 5 have no entry, so their lines show the number alone.
    const RuleNameMap names{{1, "Statement"}, {2, "Sum"}};
    std::ostringstream out;
    dumpParseTree(out, tree.root.get(), 1, &names, 0);
    EXPECT_EQ(out.str(),
              "+[0] <->\n"
              "| +[1] [1:0]-[1:9] Statement\n"
              "| | +[-3] [1:0] <IDENTIFIER> = \"x\"\n"
              "| | +[-6] [1:2] <SYMBOL> = \"=\"\n"
              "| | +[2] [1:4]-[1:8] Sum\n"
              "| | | +[3] [1:4]\n"
              "| | | | +[4] [1:4]\n"
              "| | | | | +[-5] [1:4] <LITERAL> = \"1\"\n"
              "| | | +[-6] [1:6] <SYMBOL> = \"+\"\n"
              "| | | +[5] [1:8]\n"
              "| | | | +[-3] [1:8] <IDENTIFIER> = \"y\"\n"
              "| | +[-6] [1:9] <SYMBOL> = \";\"\n");

    std::ostringstream plain;
    dumpParseTree(plain, tree.root.get(), 0, nullptr, kDumpWithoutLocations);
    // The first three lines take 9 + 6 + 27 = 42 characters, so the comparison stops right after
    // the line for x. With indent 0 each level is a bare bar.
    EXPECT_EQ(plain.str().substr(0, 42), "+[0] <->\n|+[1]\n||+[-3] <IDENTIFIER> = \"x\"\n");
}

TEST(ParseTreeTest, LocationsIndentsAndNames) {
    auto root = ParseTreeNode::create(0);
    Value text;
    text.setString(std::string("x"));
    auto inner = ParseTreeNode::create(9, -1, SourceLocation{3, 1}, Value());
    // Only this node gets an end that differs from its begin, so only it prints a range; the
    // others print one position.
    inner->end = SourceLocation{3, 9};
    auto same = ParseTreeNode::create(8, -1, SourceLocation{3, 5}, Value());
    // release() gives up ownership as the child is hung below its parent, so from here on the tree
    // under root owns it.
    same->children.pushBack(ParseTreeNode::create(-6, -1, SourceLocation{3, 5}, Value('+')).release());
    inner->children.pushBack(same.release());
    root->children.pushBack(inner.release());
    root->children.pushBack(ParseTreeNode::create(-3, -1, SourceLocation{3, 5}, text).release());

    std::ostringstream out;
    // Indent 3 puts three spaces after each bar, four columns per level.
    dumpParseTree(out, root.get(), 3, nullptr, 0);
    EXPECT_EQ(out.str(),
              "+[0] <->\n"
              "|   +[9] [3:1]-[3:9]\n"
              "|   |   +[8] [3:5]\n"
              "|   |   |   +[-6] [3:5] <SYMBOL> = \"+\"\n"
              "|   +[-3] [3:5] <IDENTIFIER> = \"x\"\n");
    const RuleNameMap names{{8, "Same"}};
    std::ostringstream named;
    dumpParseTree(named, root.get(), 1, &names, kDumpWithoutLocations);
    EXPECT_EQ(named.str(),
              "+[0] <->\n"
              "| +[9]\n"
              "| | +[8] Same\n"
              "| | | +[-6] <SYMBOL> = \"+\"\n"
              "| +[-3] <IDENTIFIER> = \"x\"\n");
}

TEST(ParseTreeTest, PooledTreesReleaseHeapNodesHungBelowThem) {
    // A parsed tree keeps its nodes in the root's pool; a heap node added below one
    // of them, and a pooled node deleted on its own, are released exactly once.
    TestGrammar g;
    g.rule(1, "<stmt> -> id = <expr> ;");
    g.rule(2, "<expr> -> <expr> + <term>");
    g.rule(3, "<expr> -> <term>");
    g.rule(4, "<term> -> num");
    LALRParser parser;
    ASSERT_FALSE(g.install(parser).failed());
    ParsedTree tree = parseText(parser, "x = 1 + 2;");
    ASSERT_FALSE(tree.result.failed()) << tree.result.message;
    // This is the node for rule 1. The parser takes it from the pool, while the root that owns the
    // pool is a heap node.
    ParseTreeNode* statement = tree.root->children[0];
    EXPECT_TRUE(statement->inPool());
    EXPECT_FALSE(tree.root->inPool());

    Value text;
    text.setString(std::string("extra"));
    auto added = ParseTreeNode::create(7, -1, SourceLocation{2, 1}, text);
    added->children.pushBack(ParseTreeNode::create(-3, -1, SourceLocation{2, 1}, text).release());
    statement->children.pushBack(added.release());
    delete statement->children[0];  // pooled: left to the pool, still readable
    EXPECT_EQ(statement->children[0]->value.stringView(), "x");
    // The three owners are text itself and the copies held by added and its child.
    EXPECT_EQ(text.stringValue.useCount(), 3);
    tree.root.reset();
    // Dropping the root must destroy both heap nodes, which leaves text as the sole owner. A
    // leaked node would keep the count above 1, and a double release would upset it too.
    EXPECT_EQ(text.stringValue.useCount(), 1);
}

}  // namespace
