// The syntax tree built from the compact parse tree against the one built from the
// ParseTreeNode tree of the same tokens: the same tree, or the same failure.
#include <gtest/gtest.h>

#include "compiler/tests/FrontendTestSupport.h"

namespace {

using frontend_test::astText;
using frontend_test::linesOf;
using frontend_test::sharedCompiler;

// The tree text is empty whenever the result is a failure, so two outcomes can be compared field
// by field without asking first whether they succeeded.
struct Outcome {
    Result result;
    std::string tree;
};

// Appends the tokens of all lines to one list, as the parser expects the whole program at once.
// Line and column are passed on so that the places named in error messages refer to the source and
// not to the single line. Empty lines give no tokens and are skipped.
TokenList tokensOf(const SourceLines& lines) {
    TokenList tokens;
    for (const SourceLine& line : lines) {
        if (line.code.empty()) continue;
        Result lexed;
        sharedCompiler().lexer->tokenize(lexed, line.code, tokens, static_cast<int32_t>(line.line),
                                         static_cast<int32_t>(line.column));
        EXPECT_FALSE(lexed.failed()) << lexed.message;
    }
    return tokens;
}

// Parses into nodes, builds the syntax tree and prints it. The build takes over the parse tree,
// which is gone afterwards. The first failing step decides the outcome, so parse and build errors
// are compared in the same way.
Outcome throughNodes(const TokenList& tokens) {
    const KELVFrontend& frontend = *sharedCompiler().frontend;
    ValueResult<std::unique_ptr<ParseTreeNode>> tree = frontend.parse(tokens);
    if (tree.failed()) return {tree.result, ""};
    ValueResult<std::unique_ptr<CompilerAST::ScopeNode>> built = frontend.buildReleasing(std::move(tree.value));
    if (built.failed()) return {built.result, ""};
    return {Result(), astText(built.value.get())};
}

// Has to keep the same steps and the same handling of failures as throughNodes; otherwise a
// difference between the outcomes would say nothing about the compact tree.
Outcome throughCompact(const TokenList& tokens) {
    const KELVFrontend& frontend = *sharedCompiler().frontend;
    ValueResult<std::unique_ptr<CompactParseTree>> tree = frontend.parseCompact(tokens);
    if (tree.failed()) return {tree.result, ""};
    ValueResult<std::unique_ptr<CompilerAST::ScopeNode>> built = frontend.buildCompact(std::move(tree.value));
    if (built.failed()) return {built.result, ""};
    return {Result(), astText(built.value.get())};
}

TEST(CompactBuildTest, BuildsWhatTheNodeTreeBuilds) {
    const char* const sources[] = {
        "int x = 0;\nint f(int a) {\nx = x + 1;\nreturn a;\n}\nint r = f(0);",
        "float g(float a, vec3 v) {\n  float s = 1.5 * a;\n  vec2 w = vec2(1, 2.5);\n"
        "  if (s > 2) { s = s - 1; } else { s = v.y; }\n  return s + w.x;\n}",
        "int h(int n) { int i = 0; int s = 0; while (i < n) { s = s + i % 7; i = i + 1; }\n"
        "  for (int k = 0; k < 3; k = k + 1) { s = -s; }\n  do { s = s / 2; } while (s > 10 && !(s == 3));\n"
        "  { int t = 0x1F; s = s + t; }\n  return s; }\nint q = h(4 - 1);",
        "int d(int a);\nint e(void) { return d(1) ? 1 : 2; }",
        // Failures: an unhandled statement, a literal that does not convert, a
        // component destination, a call without arguments, a syntax error.
        "int f(int a) { while (a) { break; } return a; }",
        "float f(float a) { return a + 0x10; }",
        "vec3 f(vec3 v) { v.x = 1; return v; }",
        "int f(void) { return g(); }",
        "int f(int a) { return a +; }",
    };
    for (const char* source : sources) {
        const SourceLines lines = linesOf(source);
        // Both paths read the same token list, so any difference must come from the parse trees or
        // from the builders.
        const TokenList tokens = tokensOf(lines);
        const Outcome nodes = throughNodes(tokens);
        const Outcome compact = throughCompact(tokens);
        // For a source that fails, both trees are empty and compare equal, so the code and the
        // message carry the check there.
        EXPECT_EQ(compact.result.code, nodes.result.code) << source;
        EXPECT_EQ(compact.result.message, nodes.result.message) << source;
        EXPECT_EQ(compact.tree, nodes.tree) << source;
    }
}

// Large enough for the build to give back many blocks of the compact tree before it
// meets the failure at the end, whose message still shows the node's place.
TEST(CompactBuildTest, LargeTreesGiveBackTheirStorageAsTheyGo) {
    std::string body;
    // Every round adds one assignment with its own number, starting with x = x + 0 * (x - 2), so a
    // lost, repeated or swapped statement changes the printed tree.
    for (int i = 0; i < 6000; ++i) body += "  x = x + " + std::to_string(i) + " * (x - 2);\n";
    // Only the first tail completes a valid program. The other two fail after all 6000 statements,
    // when the compact path has the most behind it.
    const std::string tails[] = {
        "  return x;\n}\nint r = f(1);\n",
        "  while (x) { break; }\n  return x;\n}\n",
        "  return x + 0x;\n}\n",
    };
    for (const std::string& tail : tails) {
        const std::string source = "int x = 0;\nint f(int a) {\n" + body + tail;
        const SourceLines lines = linesOf(source);
        const TokenList tokens = tokensOf(lines);
        const Outcome nodes = throughNodes(tokens);
        const Outcome compact = throughCompact(tokens);
        EXPECT_EQ(compact.result.message, nodes.result.message);
        EXPECT_EQ(compact.tree, nodes.tree);
        // Comparing the two paths is not enough, since both could fail alike. This fixes which
        // tails have to build: a tree for the first one, none for the rest.
        EXPECT_EQ(compact.tree.empty(), tail != tails[0]) << compact.result.message;
    }
}

// A tree that was never filled has no root to read, so the check has to report type 0 and no
// children instead of looking at a first node.
TEST(CompactBuildTest, AnEmptyCompactTreeFailsTheRootCheck) {
    EXPECT_EQ(sharedCompiler().frontend->buildCompact(std::make_unique<CompactParseTree>()).result.message,
              "Unexpected tree root node type: 0 or number of children: 0");
}

}  // namespace
