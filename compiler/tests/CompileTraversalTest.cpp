/*
 * Exercises the passes around code generation on hand-built input, with no source text parsed:
 * instruction lists and syntax trees are assembled in memory and handed straight to the pass under
 * test. Two small helpers supply that input, one making a single instruction and one hanging a new
 * node under a parent. Table-driven cases name the failing row in their message. Where a pass
 * needs a function table or an enclosing context, the test registers the functions or creates the
 * root context before it calls the pass.
 */
#include <gtest/gtest.h>

#include "compiler/ast/Nodes.h"
#include "compiler/codegen/CompileTraversal.h"
#include "compiler/codegen/Intrinsics.h"
#include "compiler/codegen/RegisterNeeds.h"
#include "compiler/codegen/ReturnPaths.h"
#include "vm/isa/InstructionSet.h"

using namespace CompilerAST;

namespace {

// Sets just the opcode and the left operand; the remaining fields keep what a default Instruction
// holds, so comparisons in the tests stay limited to these two.
Instruction instruction(Opcode opcode, const Operand& left = Operand()) {
    Instruction result;
    result.opcode = toCode(opcode);
    result.left = left;
    return result;
}

// The new node is handed to the parent through appendChild, and the returned pointer serves for
// building further down. Callers never delete it. Child order is call order, which matters for
// nodes whose children have fixed roles.
template <class Node>
Node* add(BaseNode& parent) {
    auto* node = new Node();
    parent.appendChild(node);
    return node;
}

}  // namespace

// The expected sizes fit 64 times the pushed bytes with a floor of 2048: 16 * 64 = 1024 is raised
// to 2048, while 40 * 64 = 2560 stands. Code that pushes nothing leaves a size of 0 as it is,
// without the floor.
TEST(CompileTraversalTest, StackEstimate) {
    struct Case {
        const char* name;
        std::vector<Instruction> code;
        int64_t handedIn;
        int64_t expected;
    };
    // An operand 12 bytes wide, so that vpush contributes 12 and the mixed case reaches 28 + 12 =
    // 40, the same total as a single push of 40.
    const Operand f32x3(0, 0, 12, OperandKind::Register, OperandType::F32x3);
    const std::vector<Case> cases = {
        {"no stack instruction keeps the size", {instruction(Opcode::Nop)}, 0, 0},
        {"a push of 16 gets the minimum", {instruction(Opcode::Push, Operand::constantI64(16))}, 0, 2048},
        {"pushes of 40 bytes", {instruction(Opcode::Push, Operand::constantI64(28)), instruction(Opcode::Vpush, f32x3)},
         0, 2560},
        {"a call counts its return address", {instruction(Opcode::Call, Operand::constantI64(0))}, 0, 2048},
        {"pops are not subtracted",
         {instruction(Opcode::Push, Operand::constantI64(40)), instruction(Opcode::Pop, Operand::constantI64(40))}, 0,
         2560},
        {"a large enough size is kept", {instruction(Opcode::Push, Operand::constantI64(40))}, 40, 40},
    };
    for (const Case& c : cases) {
        InstructionList list;
        for (const Instruction& i : c.code) list.pushBack(i);
        ExecutableData program;
        // stackSize is both input and output: the estimate reads the size handed in and replaces
        // it when it is too small. With 40 handed in and 40 pushed it stays 40, so neither factor
        // nor floor applies to a size that already covers the pushes.
        program.stackSize = c.handedIn;
        estimateStackSize(list, program);
        EXPECT_EQ(program.stackSize, c.expected) << c.name;
    }
}

TEST(CompileTraversalTest, DelayedCallsArePatchedOrFailByName) {
    CompileInfo table;
    ASSERT_FALSE(table.registerFunction("f", OperandType::I64, {}, 3).failed());
    // Declared with address -1, which resolving reports with the same message as a name that is
    // absent from the table.
    ASSERT_FALSE(table.registerFunction("declared", OperandType::I64, {}, -1).failed());

    // Entry 0 is a call with a placeholder target of -1 and entry 1 is no call at all. Resolving f
    // rewrites entry 0 to 3; entry 1 is needed further down for the rejected opcode.
    InstructionList list;
    list.pushBack(instruction(Opcode::Call, Operand::constantI64(-1)));
    list.pushBack(instruction(Opcode::Nop));
    DelayedCallList calls;
    calls.pushBack(DelayedCall{0, SharedStringRef::make("f")});
    ASSERT_FALSE(resolveDelayedCalls(list, calls, table).failed());
    EXPECT_EQ(list[0].left, Operand::constantI64(3));

    struct Case {
        int64_t index;
        const char* name;
        Result expected;
    };
    // The list has two entries, so 5 and -1 lie beyond either end. The last two rows use the valid
    // index 0, which leaves the name lookup as the cause of failure.
    const std::vector<Case> failures = {
        {5, "f", Result(9, "Instruction index is out-of-bounds for delayed resolving")},
        {-1, "f", Result(9, "Instruction index is out-of-bounds for delayed resolving")},
        {0, "declared", Result(9, "Missing function information for delayed resolving: declared")},
        {0, "unknown", Result(9, "Missing function information for delayed resolving: unknown")},
    };
    for (const Case& c : failures) {
        DelayedCallList one;
        one.pushBack(DelayedCall{c.index, SharedStringRef::make(c.name)});
        EXPECT_EQ(resolveDelayedCalls(list, one, table), c.expected) << c.name;
    }
    // Index 1 is in range and f has an address, so the failure can come only from the instruction
    // there being a nop.
    DelayedCallList notACall;
    notACall.pushBack(DelayedCall{1, SharedStringRef::make("f")});
    Result notImplemented = resolveDelayedCalls(list, notACall, table);
    EXPECT_EQ(notImplemented.code, 3);
    EXPECT_NE(notImplemented.message.find("non-function-call delayed resolving or unmet dependencies"),
              std::string::npos);
}

TEST(CompileTraversalTest, NodePathNamesEveryOpenNode) {
    ContextStack contexts;
    EXPECT_EQ(nodePathText(Result(9, "boom"), contexts), Result(9, "boom; Global node"));

    ScopeNode root;
    root.flags = NodeFlags::Global;
    FunctionDefinitionNode function;
    function.name = SharedStringRef::make("f");
    // The root context has to go in first, because the function's context takes contexts[0] as its
    // parent. The text lists the stack from the bottom up, joined by arrows.
    contexts.pushBack(createRootContext(&root));
    contexts.pushBack(createCompilationContext(&function, contexts[0].get(), ChildInfo{}));
    // A null entry on top of the stack must be tolerated; it adds nothing to the path.
    contexts.pushBack(nullptr);
    EXPECT_EQ(nodePathText(Result(8, "bad"), contexts),
              Result(8, "bad; SCOPE <GLOBAL> -> FUNCTION-DEFINITION: f(|0|) -> <UNKNOWN>"));
}

TEST(CompileTraversalTest, RootMustBeAScope) {
    ExecutableData program;
    // A non-zero start value makes the reset visible: the count is back to 0 even though
    // compilation fails.
    program.instructionCount = 7;
    StatementNode notAScope;
    EXPECT_EQ(compileTree(&notAScope, nullptr, program, nullptr),
              Result(8, "Failed parsing or the AST root is not as expected."));
    EXPECT_EQ(program.instructionCount, 0);
    EXPECT_EQ(compileTree(nullptr, nullptr, program, nullptr).code, 8);
}

TEST(CompileTraversalTest, IntrinsicsTakeTheirTypesFromTheInstructionSet) {
    CompileInfo table;
    registerIntrinsicFunctions(table);
    EXPECT_EQ(intrinsicFunctions().size(), 28u);
    // Equal counts show that no two intrinsics share a name, since a second registration under a
    // taken name would leave the table smaller.
    EXPECT_EQ(table.functions.size(), 28u);
    struct Case {
        const char* name;
        OperandType result;
        std::vector<OperandType> parameters;
    };
    const std::vector<Case> cases = {
        {"abs", OperandType::I64, {OperandType::I64}},
        {"min", OperandType::I64, {OperandType::I64, OperandType::I64}},
        {"fpow", OperandType::F32, {OperandType::F32, OperandType::F32}},
        {"fsin", OperandType::F32, {OperandType::F32}},
        {"v2length", OperandType::F32, {OperandType::F32x2}},
        {"v3normalize", OperandType::F32x3, {OperandType::F32x3}},
    };
    for (const Case& c : cases) {
        FunctionInfoPtr function = table.findFunction(c.name);
        ASSERT_TRUE(function) << c.name;
        EXPECT_TRUE(function->isIntrinsic());
        EXPECT_TRUE(function->codeLabel.empty());
        EXPECT_EQ(function->returnType, c.result) << c.name;
        // Has to stop the test on a mismatch, because the loop below indexes parameterTypes up to
        // the expected count.
        ASSERT_EQ(function->parameterTypes.size(), c.parameters.size()) << c.name;
        for (size_t i = 0; i < c.parameters.size(); ++i) EXPECT_EQ(function->parameterTypes[i], c.parameters[i]);
    }
    // A name already in the table is left alone.
    CompileInfo taken;
    ASSERT_FALSE(taken.registerFunction("abs", OperandType::F32, {}, -1).failed());
    registerIntrinsicFunctions(taken);
    EXPECT_FALSE(taken.findFunction("abs")->isIntrinsic());
}

TEST(CompileTraversalTest, RegisterNeedsOfNestedOperatorsAndAVectorCall) {
    // statement: (b * a) + c(..) with c returning vec3: the inner operator and the
    // call at depth 2.
    ScopeNode root;
    ContextPtr rootContext = createRootContext(&root);
    ASSERT_FALSE(rootContext->compileInfo->registerFunction("c", OperandType::F32x3, {}, -1).failed());
    StatementNode statement;
    auto* outer = add<BinaryExpressionNode>(statement);
    auto* inner = add<BinaryExpressionNode>(*outer);
    add<DereferenceVariableNode>(*inner);
    add<DereferenceVariableNode>(*inner);
    add<FunctionCallExpressionNode>(*outer)->name = SharedStringRef::make("c");
    // The function c was registered on the root context's table, yet the lookup goes through this
    // child context, so the child must reach its parent's functions.
    ContextPtr statementContext = createCompilationContext(&statement, rootContext.get(), ChildInfo{});

    RegisterNeeds needs;
    Result walked = traverseDepthFirst(&statement, [&](const BaseNode& node, uint32_t, const NodeStack& stack) {
        return computeRegisterNeeds(node, stack.size(), needs, *statementContext);
    });
    ASSERT_FALSE(walked.failed()) << walked.message;
    // Two nested operators give 2 integer registers. The 9 lanes fit 3 for each operator plus 3
    // for the vec3 that c returns.
    EXPECT_EQ(needs.integerRegisters(), 2);
    EXPECT_EQ(needs.floatLanes(), 9);

    FunctionCallExpressionNode unknown;
    unknown.name = SharedStringRef::make("nowhere");
    RegisterNeeds other;
    EXPECT_EQ(computeRegisterNeeds(unknown, 1, other, *statementContext),
              Result(8, "Calling an undeclared function: nowhere"));
    // A null root is reported before the visitor is used, so an empty visitor does no harm here.
    EXPECT_EQ(traverseDepthFirst(nullptr, nullptr), Result(2, "Empty root passed for traversal"));
}

// The root itself is not visited; its children have depth 1. Breadth-first order would yield
// depths 1, 1, 2 instead of the expected 1, 2, 1.
TEST(CompileTraversalTest, TraversalIsPreOrderWithDepths) {
    ScopeNode root;
    auto* a = add<StatementNode>(root);
    add<DereferenceVariableNode>(*a);
    add<StatementNode>(root);
    std::vector<std::pair<NodeKind, size_t>> seen;
    ASSERT_FALSE(traverseDepthFirst(&root, [&](const BaseNode& node, uint32_t, const NodeStack& stack) {
                     seen.emplace_back(node.kind, stack.size());
                     return Result();
                 }).failed());
    const std::vector<std::pair<NodeKind, size_t>> expected = {
        {NodeKind::Statement, 1}, {NodeKind::DereferenceVariable, 2}, {NodeKind::Statement, 1}};
    EXPECT_EQ(seen, expected);
}

TEST(CompileTraversalTest, BodiesThatCanReachTheirEnd) {
    auto returning = [](BaseNode& scope) { add<ReturnExpressionNode>(*add<StatementNode>(scope)); };
    ScopeNode endsInReturn;
    returning(endsInReturn);
    EXPECT_FALSE(bodyCanReachEnd(endsInReturn));

    ScopeNode endsInAssignment;
    add<AssignmentNode>(*add<StatementNode>(endsInAssignment));
    EXPECT_TRUE(bodyCanReachEnd(endsInAssignment));

    ScopeNode ifElse;
    auto* conditional = add<ConditionalStatementNode>(*add<StatementNode>(ifElse));
    // A conditional's children are ordered condition, then-branch, else-branch, and hasElse
    // announces the third. The cast merely fills the condition's place. Here one branch returns
    // from inside a scope and the other directly, and both forms count.
    conditional->hasElse = 1;
    add<TypeCastNode>(*conditional);
    returning(*add<ScopeNode>(*conditional));
    add<ReturnExpressionNode>(*conditional);
    EXPECT_FALSE(bodyCanReachEnd(ifElse));

    // Without an else, a false condition skips the return, so the end stays reachable.
    ScopeNode ifWithoutElse;
    auto* onlyThen = add<ConditionalStatementNode>(*add<StatementNode>(ifWithoutElse));
    add<TypeCastNode>(*onlyThen);
    add<ReturnExpressionNode>(*onlyThen);
    EXPECT_TRUE(bodyCanReachEnd(ifWithoutElse));

    ScopeNode elseFallsThrough;
    auto* open = add<ConditionalStatementNode>(*add<StatementNode>(elseFallsThrough));
    open->hasElse = 1;
    add<TypeCastNode>(*open);
    add<ReturnExpressionNode>(*open);
    // One branch that falls through is enough, even though the other returns.
    add<AssignmentNode>(*add<StatementNode>(*add<ScopeNode>(*open)));
    EXPECT_TRUE(bodyCanReachEnd(elseFallsThrough));

    ScopeNode nestedBlock;
    returning(*add<ScopeNode>(*add<StatementNode>(nestedBlock)));
    EXPECT_FALSE(bodyCanReachEnd(nestedBlock));

    // A loop in last place is taken to let control continue past it.
    ScopeNode loopLast;
    add<LoopStatementNode>(*add<StatementNode>(loopLast));
    EXPECT_TRUE(bodyCanReachEnd(loopLast));
}

// The list goes over to the program whole: every entry in order, across the growth
// steps, and an empty list still gives a program one zeroed entry to point at.
TEST(CompileTraversalTest, InstructionListIsHandedOverWhole) {
    for (uint32_t count : {0u, 1u, 128u, 129u, 5000u}) {
        InstructionList list;
        // Each entry carries its own index as operand, so a lost, repeated or swapped entry shows
        // up at its position after the handover.
        for (uint32_t i = 0; i < count; ++i) list.pushBack(instruction(Opcode::Push, Operand::constantI64(i)));
        ASSERT_EQ(list.size(), count);
        // The size has to be checked before this call, since release empties the list; the array
        // then lives on through the shared pointer.
        std::shared_ptr<Instruction[]> code = list.release();
        ASSERT_NE(code, nullptr) << count;
        EXPECT_TRUE(list.empty()) << count;
        if (count == 0) EXPECT_EQ(code[0], Instruction{});
        for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(code[i].left, Operand::constantI64(i)) << count << " at " << i;
        list.pushBack(instruction(Opcode::Nop));  // the emptied list is usable again
        EXPECT_EQ(list.size(), 1u);
    }
}
