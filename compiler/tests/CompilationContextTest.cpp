/*
 * Tests the contexts that code generation keeps for open syntax nodes: which registers are taken,
 * where variables live, how many bytes lie on the stack and which results were delivered. The
 * tests build small chains of contexts by hand, from a root through a block, loop or function down
 * to a statement, and set the fields that the tree walk would normally set. Lookups go from a
 * context towards the root, while registers and stack bytes decide which operand comes back. A
 * parent context must exist before its children are made, since they take settings such as the
 * expected type from it. Errors are compared by code and often by full text.
 */
#include <gtest/gtest.h>

#include "compiler/ast/Nodes.h"
#include "compiler/codegen/CompilationContext.h"
#include "vm/isa/InstructionSet.h"

using namespace CompilerAST;

namespace {

// Operands are compared whole, so the size has to be derived from the type just as the context
// does it.
Operand reg(int64_t index, OperandType type) {
    return Operand(index, 0, static_cast<uint16_t>(operandTypeSize(type)), OperandKind::Register, type);
}

// Only the opcode and the left operand are filled in, which is what the stack accounting tests
// below vary.
Instruction instruction(Opcode opcode, const Operand& left) {
    Instruction result;
    result.opcode = toCode(opcode);
    result.left = left;
    return result;
}

// The order of the members matters: nodes come before the contexts that point to them, and each
// context comes after its parent. Destruction runs the other way, so a child context goes before
// the one it refers to.
struct ContextChain {
    ScopeNode root;
    ScopeNode block;
    StatementNode statement;
    ContextPtr rootContext = createRootContext(&root);
    ContextPtr blockContext = createCompilationContext(&block, rootContext.get(), ChildInfo{});
    ContextPtr statementContext = createCompilationContext(&statement, blockContext.get(), ChildInfo{});
};

}  // namespace

TEST(CompilationContextTest, SeventeenIntegerTemporariesExhaustTheBank) {
    ScopeNode root;
    ContextPtr context = createRootContext(&root);
    // Registers are handed out from the lowest free index, 0 to 15, and nothing releases them in
    // between.
    for (int i = 0; i < 16; ++i) {
        ValueResult<Operand> claimed = context->reserveOperand(OperandType::I64);
        ASSERT_FALSE(claimed.failed());
        EXPECT_EQ(claimed.value, reg(i, OperandType::I64));
    }
    // With the bank full the claim fails with an error; values are not moved to the stack to make
    // room.
    ValueResult<Operand> seventeenth = context->reserveOperand(OperandType::I64);
    EXPECT_EQ(seventeenth.result, Result(9, "Could not find free register and stack usage is not implemented yet"));
}

TEST(CompilationContextTest, LaneSearchKeepsVectorsConsecutive) {
    ScopeNode root;
    ContextPtr context = createRootContext(&root);
    // The mask has 16 integer bits first, so bit 17 is lane 1. A vec3 cannot start at lane 0
    // because it would cover lane 1, so it goes to lanes 2 to 4; the single float afterwards still
    // fills the gap at 0.
    context->reservedRegisters = RegisterMask(1) << 17;  // lane 1
    EXPECT_EQ(context->reserveOperand(OperandType::F32x3).value, reg(2, OperandType::F32x3));
    EXPECT_EQ(context->reserveOperand(OperandType::F32).value, reg(0, OperandType::F32));

    // Only lanes 45..47 free: a vec3 fits at 45; with only 46 and 47 free it fails.
    context->reservedRegisters = ~RegisterMask(0) >> 3;
    // Lane 45 is bit 61 of the mask, so the shift by 3 leaves just bits 61 to 63 clear. The vector
    // has to fit up to the very last lane.
    EXPECT_EQ(context->reserveOperand(OperandType::F32x3).value, reg(45, OperandType::F32x3));
    context->reservedRegisters = ~RegisterMask(0) >> 2;
    EXPECT_TRUE(context->reserveOperand(OperandType::F32x3).failed());

    // This type belongs to neither register bank, so the request is refused with a message that
    // names the function.
    ValueResult<Operand> unknown = context->reserveOperand(OperandType::Variable);
    EXPECT_EQ(unknown.result.code, 3);
    EXPECT_NE(unknown.result.message.find("CompilerAST::CompilationContext::reserveOperand"), std::string::npos);
}

TEST(CompilationContextTest, BoundRegisterVariablesNeedATableAndAFreshName) {
    LoopStatementNode loop;
    ScopeNode root;
    ContextPtr rootContext = createRootContext(&root);
    ContextPtr loopContext = createCompilationContext(&loop, rootContext.get(), ChildInfo{});
    // The true argument binds the register to the name in the loop's own table, so the name can be
    // looked up afterwards and the register counts as used.
    ValueResult<Operand> bound = loopContext->reserveOperand(OperandType::I64, true, "i");
    ASSERT_FALSE(bound.failed());
    EXPECT_TRUE(loopContext->isRegisterUsed(bound.value));
    EXPECT_EQ(loopContext->findVariable("i", true).value, bound.value);
    // Taking the name a second time in the same scope fails, and the first binding stays as it is.
    EXPECT_EQ(loopContext->reserveOperand(OperandType::I64, true, "i").result,
              Result(9, "Variable is already registered in the current scope or there is no scope: i"));

    StatementNode statement;
    ContextPtr statementContext = createCompilationContext(&statement, loopContext.get(), ChildInfo{});
    // A statement opens no table of its own, so a binding is refused there even though the name is
    // new.
    EXPECT_EQ(statementContext->reserveOperand(OperandType::I64, true, "j").result.code, 9);
}

TEST(CompilationContextTest, LookupShiftsStackOffsetsByTheBytesPushedInBetween) {
    ContextChain chain;
    ASSERT_FALSE(chain.rootContext->declareVariable("g", OperandType::I64).failed());
    // The data size is set by hand to the 8 bytes of the single I64 declared next, which then lies
    // at offset 0.
    chain.blockContext->compileInfo->dataSize = 8;
    ValueResult<Operand> local = chain.blockContext->declareVariable("a", OperandType::I64);
    ASSERT_FALSE(local.failed());
    EXPECT_EQ(local.value.kind, OperandKind::Stack);
    EXPECT_EQ(local.value.value, 0);

    // As in the walk, the block pushes before the contexts below it are made.
    chain.blockContext->stackBytes = 8;  // the owner's own push is not added
    ContextPtr statementContext = createCompilationContext(&chain.statement, chain.blockContext.get(), ChildInfo{});
    statementContext->stackBytes = 12;  // pushed inside the statement
    // The offset 0 is moved by the 12 bytes pushed in the statement. The block's own 8 bytes are
    // left out; with them the result would be 20.
    EXPECT_EQ(statementContext->findVariable("a").value.value, 12);
    Operand global = statementContext->findVariable("g").value;
    // Globals are addressed in the data section, so pushes on the stack leave their offset alone.
    EXPECT_EQ(global.kind, OperandKind::Data);
    EXPECT_EQ(global.value, 0);

    // With the second argument true the search stops at the current scope, so the block's variable
    // is not found from the statement. The message differs from that of a search through all
    // parents.
    EXPECT_EQ(statementContext->findVariable("a", true).result,
              Result(8, "Requested variable name was not registered in the current scope: a"));
    EXPECT_EQ(statementContext->findVariable("zz").result,
              Result(8, "Requested variable name was not registered in the current or parent scopes: zz"));
}

TEST(CompilationContextTest, ResultsAndRegisterClaims) {
    ContextChain chain;
    CompilationContext& context = *chain.statementContext;
    // An operand of invalid type is refused before it can claim any register.
    EXPECT_EQ(context.pushResult(Operand(0, 0, 0, OperandKind::Register, OperandType::Invalid)),
              Result(9, "Invalid result operands are not accepted at this point"));
    ASSERT_FALSE(context.pushResult(reg(3, OperandType::I64)).failed());
    // Delivering a result also claims its register, so a second result in the same one is an
    // error.
    EXPECT_EQ(context.pushResult(reg(3, OperandType::I64)), Result(9, "Pushed result register is already in use: 3"));
    // Integer register 3 and lane 3 are different registers, so this vector in lanes 2 and 3 does
    // not collide with the integer result above.
    EXPECT_EQ(context.pushResult(reg(2, OperandType::F32x2)).code, 0);
    // Lane 3 is now covered by the vector. The message counts across the whole mask, so the lane
    // appears as 16 + 3 = 19.
    EXPECT_EQ(context.pushResult(reg(3, OperandType::F32)), Result(9, "Pushed result register is already in use: 19"));

    // The parent's preset result may be delivered again.
    chain.blockContext->presetResult = reg(3, OperandType::I64);
    EXPECT_FALSE(context.pushResult(reg(3, OperandType::I64)).failed());
    // The integer, the vector and the repeated integer were recorded; the refused ones left
    // nothing behind.
    EXPECT_EQ(context.results.size(), 3u);

    EXPECT_EQ(context.reserveRegister(Operand::constantI64(1)),
              Result(9, "Only registers expected to be reserved in compilation context function"));
    // The register is still held by the result pushed above. Once it is released, the same request
    // goes through.
    EXPECT_EQ(context.reserveRegister(reg(3, OperandType::I64)), Result(8, "Requested register for reserving is in use"));
    context.releaseRegister(reg(3, OperandType::I64));
    EXPECT_FALSE(context.reserveRegister(reg(3, OperandType::I64)).failed());
}

TEST(CompilationContextTest, StackChangeAccountsPushesAndPops) {
    ContextChain chain;
    CompilationContext& context = *chain.statementContext;
    // The amount follows from the operand's type: three lanes of 4 bytes make 12.
    ASSERT_FALSE(context.stackChange(instruction(Opcode::Vpush, reg(0, OperandType::F32x3))).failed());
    EXPECT_EQ(context.stackBytes, 12);
    // The true argument reverses the sign, so the same instruction takes its 12 bytes back off the
    // count.
    ASSERT_FALSE(context.stackChange(instruction(Opcode::Vpush, reg(0, OperandType::F32x3)), true).failed());
    EXPECT_EQ(context.stackBytes, 0);
    ASSERT_FALSE(context.stackChange(instruction(Opcode::Push, Operand::constantI64(16))).failed());
    ASSERT_FALSE(context.stackChange(instruction(Opcode::Pop, Operand::constantI64(4))).failed());
    ASSERT_FALSE(context.stackChange(instruction(Opcode::Rpush, Operand::constantI64(20))).failed());
    // 16 pushed, 4 popped and 20 more pushed leave 32. The Add after this does not touch the
    // stack, so its 100 is not counted.
    EXPECT_EQ(context.stackBytes, 32);
    ASSERT_FALSE(context.stackChange(instruction(Opcode::Add, Operand::constantI64(100))).failed());
    EXPECT_EQ(context.stackBytes, 32);

    // An amount held in a register is unknown while compiling, so later offsets could not be
    // worked out; the change is refused and the message names the instruction.
    Result dynamic = context.stackChange(instruction(Opcode::Push, reg(1, OperandType::I64)));
    EXPECT_EQ(dynamic.code, 3);
    EXPECT_NE(dynamic.message.find("dynamic stack change (push)"), std::string::npos);
    EXPECT_NE(context.stackChange(instruction(Opcode::Rpush, reg(1, OperandType::I64))).message.find("(rpush)"),
              std::string::npos);

    chain.blockContext->stackBytes = 8;
    ContextPtr below = createCompilationContext(&chain.statement, chain.blockContext.get(), ChildInfo{});
    below->stackBytes = context.stackBytes;
    // The sum is the context's own 32 and the block's 8.
    EXPECT_EQ(below->stackBytesToFunction(), 40);  // no function: up to the root
}

TEST(CompilationContextTest, StackBytesToFunctionStopsAtTheFunctionContext) {
    ScopeNode root;
    FunctionDefinitionNode function;
    ScopeNode body;
    ContextPtr rootContext = createRootContext(&root);
    rootContext->stackBytes = 100;
    ContextPtr functionContext = createCompilationContext(&function, rootContext.get(), ChildInfo{});
    functionContext->stackBytes = 50;
    ContextPtr bodyContext = createCompilationContext(&body, functionContext.get(), ChildInfo{});
    bodyContext->stackBytes = 12;
    // A context below the function gets the function's node from its parent, without being told.
    EXPECT_EQ(bodyContext->functionNode, &function);
    // Only the body's 12 bytes count: the 50 of the function context and the 100 of the root lie
    // outside the sum.
    EXPECT_EQ(bodyContext->stackBytesToFunction(), 12);
    EXPECT_EQ(bodyContext->expectedType, OperandType::Invalid);
    EXPECT_EQ(bodyContext->compileInfo->evaluationKind, OperandKind::Stack);
}

TEST(CompilationContextTest, ParameterSlotsPutTheFirstParameterFarthest) {
    FunctionInfo function;
    function.parameterTypes.pushBack(OperandType::I64);
    function.parameterTypes.pushBack(OperandType::F32);
    function.parameterTypes.pushBack(OperandType::F32x3);
    ValueResult<Operand> second = functionParameterOperand(function, 1, 8);
    ASSERT_FALSE(second.failed());
    // The sizes are 8, 4 and 12 bytes. Behind the second parameter lies the 12-byte vector, and
    // the extra offset of 8 brings it to 20. The first has 4 + 12 = 16 bytes behind it.
    EXPECT_EQ(second.value, Operand(20, 0, 4, OperandKind::Stack, OperandType::F32));
    EXPECT_EQ(functionParameterOperand(function, 0, 0).value.value, 16);
    // Index 3 is one past the last parameter. It and negative indices are reported as errors and
    // read nothing.
    EXPECT_EQ(functionParameterOperand(function, 3, 0).result,
              Result(2, "Out of bounds index dereference for function parameter index"));
    EXPECT_TRUE(functionParameterOperand(function, -1, 0).failed());
}

TEST(CompilationContextTest, ExpectedTypeComesFromTheChildInfoAfterTheTableReset) {
    ScopeNode root;
    ContextPtr rootContext = createRootContext(&root);
    rootContext->expectedType = OperandType::F32;
    StatementNode statement;
    // A statement passes the parent's expected type on, whereas a scope starts with its own table
    // and clears it.
    EXPECT_EQ(createCompilationContext(&statement, rootContext.get(), ChildInfo{})->expectedType, OperandType::F32);
    ScopeNode block;
    EXPECT_EQ(createCompilationContext(&block, rootContext.get(), ChildInfo{})->expectedType, OperandType::Invalid);
    // A type given in the child info is applied after that reset, so it holds even for a scope.
    EXPECT_EQ(createCompilationContext(&block, rootContext.get(), ChildInfo{0, OperandType::I64})->expectedType,
              OperandType::I64);
}

TEST(CompilationContextTest, AnInnerVariableHidesTheOuterOneUntilItsContextEnds) {
    ContextChain chain;
    ASSERT_FALSE(chain.rootContext->declareVariable("v", OperandType::I64).failed());
    chain.blockContext->compileInfo->dataSize = 8;
    ASSERT_FALSE(chain.blockContext->declareVariable("v", OperandType::I64).failed());
    // The search meets the block's table before the root's, so the stack variable hides the global
    // of the same name.
    EXPECT_EQ(chain.statementContext->findVariable("v").value.kind, OperandKind::Stack);

    ScopeNode inner;
    ContextPtr innerContext = createCompilationContext(&inner, chain.statementContext.get(), ChildInfo{});
    // The inner variable gets another type than the outer ones, so the type alone tells which of
    // them a lookup found.
    innerContext->compileInfo->dataSize = 4;
    ASSERT_FALSE(innerContext->declareVariable("v", OperandType::F32).failed());
    EXPECT_EQ(innerContext->findVariable("v").value.type, OperandType::F32);
    // Contexts further out do not see what a context inside them declared.
    EXPECT_EQ(chain.statementContext->findVariable("v").value.type, OperandType::I64);
    EXPECT_EQ(chain.rootContext->findVariable("v").value.kind, OperandKind::Data);

    // Ending a context must take its names along. The sibling is made for the same node and yet
    // finds the block's I64 again, not the F32 declared before.
    innerContext.reset();
    ContextPtr sibling = createCompilationContext(&inner, chain.statementContext.get(), ChildInfo{});
    EXPECT_EQ(sibling->findVariable("v").value.type, OperandType::I64);
    chain.statementContext.reset();
    sibling.reset();
    chain.blockContext.reset();
    ContextPtr nextBlock = createCompilationContext(&chain.block, chain.rootContext.get(), ChildInfo{});
    // The new context of the same block starts without the old declaration, so the search reaches
    // the global in the data section.
    EXPECT_EQ(nextBlock->findVariable("v").value.kind, OperandKind::Data);
}

TEST(CompilationContextTest, RegisterVariablesOfStackTablesReachTheContextsBelow) {
    ScopeNode root;
    LoopStatementNode loop;
    StatementNode statement;
    ContextPtr rootContext = createRootContext(&root);
    // This register variable belongs to the root. It is there to show that the mask leaves out
    // variables bound in a data table.
    ASSERT_FALSE(rootContext->reserveOperand(OperandType::I64, true, "global").failed());  // a Data table
    ContextPtr loopContext = createCompilationContext(&loop, rootContext.get(), ChildInfo{});
    ValueResult<Operand> i = loopContext->reserveOperand(OperandType::I64, true, "i");
    ASSERT_FALSE(i.failed());
    ContextPtr statementContext = createCompilationContext(&statement, loopContext.get(), ChildInfo{});
    // The statement binds nothing itself; the one register in its mask comes from the loop above,
    // and the root's is missing from it.
    EXPECT_EQ(statementContext->registerVariableMask(), registerOperandMask(i.value));
    EXPECT_EQ(statementContext->findVariable("i").value, i.value);
    // The root does hold a register variable, yet its mask is empty because its table is not a
    // stack table.
    EXPECT_EQ(rootContext->registerVariableMask(), 0u);
}
