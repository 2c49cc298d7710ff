// Child lists: in place up to two, then on the heap, growing across powers of two,
// and a pool that finds every node class again by its kind.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/ast/Nodes.h"

using namespace CompilerAST;

namespace {

// The nodes live in the vector, so the list may hold only plain pointers and must not delete what
// it is given.
TEST(ChildListTest, KeepsOrderAcrossEveryGrowth) {
    std::vector<StatementNode> nodes(70);
    // The counts lie on both sides of 2, 4, 8 and 16, where the storage has to grow and carry the
    // earlier children over; 70 goes past 32 and 64 as well.
    for (uint32_t count : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 9u, 16u, 17u, 70u}) {
        ChildList list;
        for (uint32_t i = 0; i < count; ++i) list.pushBack(&nodes[i]);
        ASSERT_EQ(list.size(), count);
        EXPECT_EQ(list.empty(), count == 0);
        uint32_t i = 0;
        for (BaseNode* child : list) EXPECT_EQ(child, &nodes[i++]) << count;
        EXPECT_EQ(i, count);
        if (count > 0) EXPECT_EQ(list.back(), &nodes[count - 1]);
        list.clear();
        EXPECT_TRUE(list.empty());
        // A cleared list must take children again from slot 0. The second node is used because
        // slot 0 held the first one before, so a stale entry would be noticed.
        list.pushBack(&nodes[1]);
        EXPECT_EQ(list[0], &nodes[1]);
    }
}

// Creates a node through a pool, then checks that its constructor set the expected kind and that
// the size looked up by kind equals sizeof. Code that knows a node only by its kind depends on
// this match, so a field added to a class must not leave the two apart.
template <typename T>
void expectPooledSize(NodeKind kind) {
    AstNodePool pool;
    T* node = pool.create<T>();
    EXPECT_EQ(node->kind, kind);
    EXPECT_EQ(nodeClassSize(kind), sizeof(T)) << nodeKindName(kind);
}

TEST(ChildListTest, EveryNodeClassHasTheSizeOfItsKind) {
    expectPooledSize<ScopeNode>(NodeKind::Scope);
    expectPooledSize<StatementNode>(NodeKind::Statement);
    expectPooledSize<VariableDeclarationNode>(NodeKind::VariableDeclaration);
    expectPooledSize<AssignmentNode>(NodeKind::Assignment);
    expectPooledSize<DereferenceVariableNode>(NodeKind::DereferenceVariable);
    expectPooledSize<ConstantLiteralNode>(NodeKind::ConstantLiteral);
    expectPooledSize<FunctionDefinitionNode>(NodeKind::FunctionDefinition);
    expectPooledSize<ConditionalStatementNode>(NodeKind::ConditionalStatement);
    expectPooledSize<LoopStatementNode>(NodeKind::LoopStatement);
    expectPooledSize<TypeCastNode>(NodeKind::TypeCast);
    expectPooledSize<UnaryExpressionNode>(NodeKind::UnaryExpression);
    expectPooledSize<BinaryExpressionNode>(NodeKind::BinaryExpression);
    expectPooledSize<ReturnExpressionNode>(NodeKind::ReturnExpression);
    expectPooledSize<TypeConstructionNode>(NodeKind::TypeConstruction);
    expectPooledSize<FunctionCallExpressionNode>(NodeKind::FunctionCallExpression);
    // No class belongs to None, so its size is 0.
    EXPECT_EQ(nodeClassSize(NodeKind::None), 0u);
}

// A pool of many nodes of every size, names and children on the heap, and a heap
// node below a pooled one: all destroyed once (the sanitizer build sees leaks).
TEST(ChildListTest, APoolDestroysNodesOfMixedSizes) {
    auto pool = std::make_unique<AstNodePool>();
    ScopeNode* scope = pool->create<ScopeNode>();
    for (int i = 0; i < 5000; ++i) {
        auto* statement = pool->create<StatementNode>();
        auto* binary = pool->create<BinaryExpressionNode>();
        auto* reference = pool->create<DereferenceVariableNode>();
        // Every reference gets a different name, so each holds a string that has to be released
        // with it.
        reference->name = SharedStringRef::make("name" + std::to_string(i));
        binary->appendChild(reference);
        binary->appendChild(pool->create<ConstantLiteralNode>());
        statement->appendChild(binary);
        scope->appendChild(statement);
    }
    auto* heap = new StatementNode();
    heap->appendChild(new ReturnExpressionNode());
    scope->appendChild(heap);
    // The scope and four nodes per round make 20001. The heap statement and the return node below
    // it are not counted, as the pool did not create them.
    EXPECT_EQ(pool->size(), 1u + 4u * 5000u);
    EXPECT_EQ(scope->childCount(), 5001u);
    // No heap node owns this tree, so destroying the pool alone has to reach the heap statement
    // through the scope's child list.
    pool.reset();
}

}  // namespace
