// Inputs nested 100,000 deep: the parse, the syntax-tree build, literal typing and
// the destruction of both trees must not recurse on the native stack nor take time
// that grows faster than the input.
#include <gtest/gtest.h>

#include "compiler/tests/FrontendTestSupport.h"

using namespace CompilerAST;
using namespace frontend_test;

namespace {

constexpr int kDepth = 100000;

std::string repeated(std::string_view text, int count) {
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// Follows the first child from the node down and counts the nodes of the kind.
int chainLength(const BaseNode* node, NodeKind kind) {
    int count = 0;
    while (node != nullptr) {
        if (node->kind == kind) ++count;
        node = node->children.empty() ? nullptr : node->children[node->children.size() - 1];
    }
    return count;
}

}  // namespace

TEST(DeepInputTest, NestedUnaryExpression) {
    Built built = build("int f(int a) { return " + repeated("-", kDepth) + "a; }");
    ASSERT_FALSE(built.result.failed()) << built.result.message;
    EXPECT_EQ(chainLength(built.root(), NodeKind::UnaryExpression), kDepth);
}

TEST(DeepInputTest, NestedSumsWithALiteralAtEveryLevel) {
    // Every literal looks for its nearest typed context from 100,000 levels down.
    Built built = build("int f(int a) { return " + repeated("(1 + ", kDepth) + "a" + repeated(")", kDepth) + "; }");
    ASSERT_FALSE(built.result.failed()) << built.result.message;
    EXPECT_EQ(chainLength(built.root(), NodeKind::BinaryExpression), kDepth);
}

TEST(DeepInputTest, NestedBlocks) {
    Built built = build("int f(int a) { " + repeated("{ ", kDepth) + "return a; " + repeated("} ", kDepth) + "}");
    ASSERT_FALSE(built.result.failed()) << built.result.message;
    // The function's body plus one scope per block.
    EXPECT_EQ(chainLength(built.root(), NodeKind::Scope), kDepth + 2);
}

TEST(DeepInputTest, DeepFailuresAreCleanAndFreeEverything) {
    // The build fails at the innermost level, with the whole tree above attached.
    Built rejected = build("int f(int a) { return " + repeated("-", kDepth) + "g(); }");
    EXPECT_EQ(rejected.result.code, 3);
    EXPECT_NE(rejected.result.message.find("function-call -> <IDENTIFIER> ( )"), std::string::npos);

    // The parse fails at the end, with 100,000 open parentheses on its stacks.
    Built unbalanced = build("int f(int a) { return " + repeated("(", kDepth) + "a; }");
    EXPECT_EQ(unbalanced.result.code, 12);
}
