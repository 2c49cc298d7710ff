/*
 * Checks the syntax tree's node classes without a parser: the texts of enumerators and nodes, the
 * kind-checked casts, the indented dump, and the release of trees that mix heap and pooled nodes.
 * Trees are put together by hand, and a node belongs to the tree once it is appended, so
 * destroying the root releases what hangs below it. The expected texts are mostly compared whole,
 * so a change of wording, spacing or kind number shows up here. Depth and reference counts stand
 * in for what cannot be seen directly, namely recursion and double or missing releases.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "compiler/ast/Nodes.h"
#include "core/SharedString.h"

using namespace CompilerAST;

namespace {

// The parent owns the new node from here on. The returned pointer is only borrowed, for setting
// fields or hanging further nodes below, and dies with the tree.
template <class Node>
Node* add(BaseNode& parent) {
    auto* node = new Node();
    parent.appendChild(node);
    return node;
}

}  // namespace

TEST(AstNodesTest, KindTextsAndUnknownValues) {
    EXPECT_EQ(nodeKindName(NodeKind::None), "NONE");
    EXPECT_EQ(nodeKindName(NodeKind::FunctionCallExpression), "FUNCTION-CALL-EXPRESSION");
    // 16 names no kind, so the lookup has to answer with the fallback text instead of reading past
    // its names.
    EXPECT_EQ(nodeKindName(static_cast<NodeKind>(16)), "UNKNOWN");
    EXPECT_EQ(binaryOperationText(BinaryOperation::GreaterEqual), ">=");
    EXPECT_EQ(binaryOperationText(static_cast<BinaryOperation>(14)), "<unknown>");
    // Unlike NodeKind::None, which has a name of its own, the empty unary operation shares the
    // text of unknown values.
    EXPECT_EQ(unaryOperationText(UnaryOperation::None), "<unknown>");
    EXPECT_EQ(languageTypeName(OperandType::F32x3), "vec3");
    EXPECT_EQ(languageTypeName(OperandType::Variable), "<invalid>");
}

TEST(AstNodesTest, DescribeTexts) {
    ScopeNode root;
    // Flags are printed between the kind name and the colon, Global before Const whatever order
    // they were combined in.
    root.flags = NodeFlags::Global;
    EXPECT_EQ(root.describe(), "SCOPE <GLOBAL>");

    VariableDeclarationNode declaration;
    declaration.flags = NodeFlags::Global | NodeFlags::Const;
    declaration.type = OperandType::I64;
    declaration.name = SharedStringRef::make("g");
    // The type appears under its language name, so I64 reads as int.
    EXPECT_EQ(declaration.describe(), "VARIABLE-DECLARATION <GLOBAL> <CONST>: int g");

    ConstantLiteralNode literal;
    literal.flags = NodeFlags::Const;
    literal.value = Value(1.5f);
    EXPECT_EQ(literal.describe(), "CONSTANT-LITERAL <CONST>: 1.500000 (Float)");
    Value text;
    text.setString("09");
    // The same node takes a value of another type, and the suffix in parentheses follows the
    // value. As text, 09 keeps its leading zero.
    literal.value = text;
    EXPECT_EQ(literal.describe(), "CONSTANT-LITERAL <CONST>: 09 (String)");

    DereferenceVariableNode reference;
    reference.name = SharedStringRef::make("v");
    // The index counts from 0, so 1 prints as .y. Without hasComponent no suffix is printed,
    // whatever the index holds.
    reference.hasComponent = 1;
    reference.component = 1;
    EXPECT_EQ(reference.describe(), "DEREFERENCE-VARIABLE: v.y");
    DereferenceVariableNode unnamed;
    // A node whose name was never set prints an empty name; the colon and the space stay.
    EXPECT_EQ(unnamed.describe(), "DEREFERENCE-VARIABLE: ");

    FunctionDefinitionNode function;
    function.name = SharedStringRef::make("add");
    function.parameterCount = 2;
    EXPECT_EQ(function.describe(), "FUNCTION-DEFINITION: add(|2|)");
    // The flag alone changes the leading word. The Global and Const flags set next do not appear,
    // since functions are described without them.
    function.isDeclaration = 1;
    function.flags = NodeFlags::Global | NodeFlags::Const;
    EXPECT_EQ(function.describe(), "FUNCTION-DECLARATION: add(|2|)");

    LoopStatementNode loop;
    // A loop whose kind was not set describes itself as do-while.
    EXPECT_EQ(loop.describe(), "LOOP-STATEMENT: do-while(..)");
    loop.loopKind = LoopKind::For;
    EXPECT_EQ(loop.describe(), "LOOP-STATEMENT: for(..)");
    loop.loopKind = LoopKind::While;
    EXPECT_EQ(loop.describe(), "LOOP-STATEMENT: while(..)");

    BinaryExpressionNode binary;
    binary.operation = BinaryOperation::Add;
    EXPECT_EQ(binary.describe(), "BINARY-EXPRESSION: +");
    UnaryExpressionNode unary;
    unary.operation = UnaryOperation::Not;
    EXPECT_EQ(unary.describe(), "UNARY-EXPRESSION: !");
    TypeConstructionNode construction;
    construction.targetType = OperandType::F32x2;
    EXPECT_EQ(construction.describe(), "TYPE-CONSTRUCTION: vec2");
    FunctionCallExpressionNode call;
    call.name = SharedStringRef::make("f");
    EXPECT_EQ(call.describe(), "FUNCTION-CALL-EXPRESSION: f(..)");
    TypeCastNode cast;
    EXPECT_EQ(cast.describe(), "TYPE-CAST");
}

// A cast compares the node's kind and gives back the same node or null, so callers can test and
// convert in one step. Both the mutable and the const forms are covered.
TEST(AstNodesTest, KindCheckedCasts) {
    ScopeNode scope;
    BaseNode* node = &scope;
    EXPECT_EQ(asScope(node), &scope);
    EXPECT_EQ(asFunctionCall(node), nullptr);
    LoopStatementNode loop;
    const BaseNode* constNode = &loop;
    EXPECT_EQ(asLoopStatement(constNode), &loop);
    EXPECT_EQ(asVariableDeclaration(constNode), nullptr);
}

TEST(AstNodesTest, DumpIndentsByWidth) {
    ScopeNode root;
    root.flags = NodeFlags::Global;
    auto* statement = add<StatementNode>(root);
    auto* binary = add<BinaryExpressionNode>(*statement);
    binary->operation = BinaryOperation::Add;
    add<DereferenceVariableNode>(*binary)->name = SharedStringRef::make("a");

    std::ostringstream widthOne;
    // The bracketed number is the node's kind as an integer. Each level of depth adds one bar
    // followed by as many spaces as the width, so the node at depth 3 starts with three "| "
    // groups.
    dumpAST(widthOne, &root, 1);
    EXPECT_EQ(widthOne.str(),
              "+[1] SCOPE <GLOBAL>\n"
              "| +[2] STATEMENT\n"
              "| | +[12] BINARY-EXPRESSION: +\n"
              "| | | +[5] DEREFERENCE-VARIABLE: a\n");

    std::ostringstream widthThree;
    // Depth counts from the node handed in, not from the root of its tree, so the statement is
    // printed without indentation.
    dumpAST(widthThree, statement, 3);
    EXPECT_EQ(widthThree.str(), "+[2] STATEMENT\n|   +[12] BINARY-EXPRESSION: +\n|   |   +[5] DEREFERENCE-VARIABLE: a\n");

    std::ostringstream widthZero;
    dumpAST(widthZero, statement, 0);
    EXPECT_EQ(widthZero.str(), "+[2] STATEMENT\n|+[12] BINARY-EXPRESSION: +\n||+[5] DEREFERENCE-VARIABLE: a\n");
}

TEST(AstNodesTest, DeepTreesDumpAndDestroyWithoutRecursion) {
    // The dump's output grows with the square of the depth, so it gets a tree deep
    // enough to overflow a recursive walk's stack frames only in a sanitizer build;
    // destruction gets a far deeper one.
    auto dumped = std::make_unique<ScopeNode>();
    BaseNode* tip = dumped.get();
    // Each node becomes the only child of the one before, so the last of them sits at depth 5000
    // below the scope.
    for (int i = 0; i < 5000; ++i) tip = add<UnaryExpressionNode>(*tip);
    std::ostringstream out;
    // Width 0 keeps the output small: one bar per level still adds up to about 12.5 million
    // characters over the 5001 lines.
    dumpAST(out, dumped.get(), 0);
    // Only the deepest node has 5000 bars in front of it, so finding them proves that the dump
    // reached the end of the chain.
    EXPECT_NE(out.str().find(std::string(5000, '|') + "+[11]"), std::string::npos);

    auto destroyed = std::make_unique<ScopeNode>();
    tip = destroyed.get();
    for (int i = 0; i < 1000000; ++i) tip = add<UnaryExpressionNode>(*tip);
    destroyed.reset();  // must not overflow the native stack
}

TEST(AstNodesTest, PooledTreesReleaseHeapNodesHungBelowThem) {
    // A pooled node deleted on its own stays to its pool; a heap subtree added
    // below a pooled node, pooled nodes inside it included, is released once.
    auto root = std::make_unique<ScopeNode>();
    auto pool = std::make_unique<AstNodePool>();
    auto* statement = pool->create<StatementNode>();
    auto* literal = pool->create<ConstantLiteralNode>();
    literal->value.setString(std::string("kept"));
    statement->appendChild(literal);
    root->appendChild(statement);
    EXPECT_TRUE(statement->inPool());
    EXPECT_FALSE(root->inPool());

    const SharedStringRef name = SharedStringRef::make("hung");
    auto* heap = new DereferenceVariableNode();
    heap->name = name;
    auto* inner = new DereferenceVariableNode();
    inner->name = name;
    heap->appendChild(inner);
    // This puts a pooled node below a heap node that itself hangs below a pooled one, so the
    // release has to tell the two apart at each level.
    heap->appendChild(pool->create<StatementNode>());
    statement->appendChild(heap);
    delete literal;  // left to the pool: still readable
    EXPECT_EQ(literal->value.stringView(), "kept");
    // From here the root keeps the pool alive, so the pooled nodes live as long as the tree that
    // refers to them.
    root->adoptPool(std::move(pool));
    // The three holders are the local name, the heap node and its inner child; handing over the
    // pool has released none of them.
    EXPECT_EQ(name.useCount(), 3);
    root.reset();
    // Only the local reference is left. A higher count would mean that a heap node below the
    // pooled statement was missed.
    EXPECT_EQ(name.useCount(), 1);
}
