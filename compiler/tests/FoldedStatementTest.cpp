// Statements whose expressions fold, in whole or in part, against the register
// estimate that decides their spill area: a folded subtree is one operand, so it
// needs no area and adds nothing to the statement's estimate; operators that are
// computed at run time keep the area they always had.
#include <gtest/gtest.h>

#include <string>

#include "compiler/ast/Nodes.h"
#include "compiler/codegen/RegisterNeeds.h"
#include "compiler/tests/CodegenTestSupport.h"

using namespace codegen_test;

namespace {

// "first + term + term ..." with count terms after the first.
std::string sum(const std::string& first, const std::string& term, int count) {
    std::string text = first;
    for (int i = 0; i < count; ++i) text += " + " + term;
    return text;
}

int64_t runForGlobal(const Compiled& compiled, const char* name) {
    MachineRun run;
    runProgram(run, compiled, 4096, ZeroMemory);
    EXPECT_FALSE(run.result.failed()) << run.result.message;
    return run.result.failed() ? -1 : run.global<int64_t>(name);
}

}  // namespace

TEST(FoldedStatementTest, TenThousandConstantTermsRunWithoutStack) {
    CompiledSource compiled = compileSource("int r = " + sum("1", "1", 9999) + ";\n");
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
    EXPECT_EQ(disassembleNamed(compiled), "\tmov r 10000\n");
    EXPECT_EQ(runForGlobal(compiled, "r"), 10000);
}

TEST(FoldedStatementTest, FoldedStatementsPushNoSpillArea) {
    struct Folded {
        const char* name;
        std::string source;
        const char* disassembly;
    };
    const Folded cases[] = {
        {"a global initializer of 1,000 terms", "int r = " + sum("1", "1", 999) + ";\n", "\tmov r 1000\n"},
        {"an assignment in a function, below a negation",
         "int f(int p) {\n    int t = 0;\n    t = -(" + sum("2", "2", 99) + ");\n    return t;\n}\n",
         "\tjmp 7\n"
         "f_code:\n"
         "\tpush 8\n"
         "\tmov [esp+0] 0\n"
         "\tmov [esp+0] -200\n"
         "\tmov ix0 [esp+0]\n"
         "\tpop 8\n"
         "\tret 8\n"},
        {"a construction of folded float sums",
         "vec3 v = vec3(" + sum("1.0", "0.5", 40) + ", " + sum("0.0", "1.0", 40) + ", 3);\n",
         "\tv3mov v (21.000000, 40.000000, 3.000000)\n"},
    };
    for (const Folded& folded : cases) {
        SCOPED_TRACE(folded.name);
        CompiledSource compiled = compileSource(folded.source);
        ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
        EXPECT_EQ(disassembleNamed(compiled), folded.disassembly);
    }
}

TEST(FoldedStatementTest, AFoldedOperandAddsNothingToItsStatement) {
    // x + (forty constant terms): the inner sum folds, the one operator left needs no
    // area; the same terms computed from x, level by level, still need one.
    CompiledSource folded =
        compileSource("int f(int x) {\n    int t = 0;\n    t = x + (" + sum("1", "1", 39) + ");\n    return t;\n}\n"
                      "int r = f(2);\n");
    ASSERT_FALSE(folded.result.failed()) << folded.result.message;
    const std::string text = disassembleNamed(folded);
    EXPECT_NE(text.find("\tmov ix0 [esp+16]\n\tadd ix0 40\n\tmov [esp+0] ix0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("push 8\n\tpush"), std::string::npos) << text;
    EXPECT_EQ(runForGlobal(folded, "r"), 42);
}

TEST(FoldedStatementTest, ADeepStatementComputedAtRunTimeKeepsItsSpillArea) {
    // ((x + 1) + 1) + ... in float: every one of the 20 operators reads x's sum, none
    // folds, and the estimate of 20 integer registers and 60 lanes asks for
    // 8 * 4 + 4 * 12 = 80 bytes.
    CompiledSource compiled = compileSource("float f(float x) {\n    float t = 0;\n    t = " + sum("x", "1.0", 20) +
                                            ";\n    return t;\n}\nfloat r = f(2);\n");
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
    const std::string text = disassembleNamed(compiled);
    EXPECT_NE(text.find("\tvmov [esp+0] 0.000000\n\tpush 80\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tpop 80\n"), std::string::npos) << text;
    MachineRun run;
    runProgram(run, compiled, 4096, ZeroMemory);
    ASSERT_FALSE(run.result.failed()) << run.result.message;
    EXPECT_EQ(run.global<float>("r"), 22.0f);
}

TEST(FoldedStatementTest, ThePlainPrePassSkipsFoldedSubtrees) {
    // STATEMENT / ASSIGNMENT / + (x, + (1, 2)): the inner operator is folded, so only
    // depth 2 counts; the visitor is called in pre-order as traverseDepthFirst does.
    StatementNode statement;
    BaseNode* expression = add(var("x"), add(lit(1), lit(2)));
    auto* assignment = new AssignmentNode();
    assignment->name = SharedStringRef::make("t");
    statement.appendChild(withChildren(assignment, {var("t"), expression}));
    ScopeNode root;
    ContextPtr rootContext = createRootContext(&root);
    ContextPtr context = createCompilationContext(&statement, rootContext.get(), ChildInfo{});

    RegisterNeeds needs;
    ASSERT_FALSE(traverseDepthFirst(&statement, [&](const BaseNode& node, uint32_t, const NodeStack& stack) {
                     return computeRegisterNeeds(node, stack.size(), needs, *context);
                 }).failed());
    EXPECT_EQ(needs.integerRegisters(), 1);
    EXPECT_EQ(needs.floatLanes(), 3);
    EXPECT_EQ(needs.perDepth.size(), 3u);  // the literals below x's sibling are never reached

    StatementRegisterNeeds estimated;
    ASSERT_FALSE(estimateStatementRegisterNeeds(statement, *context, nullptr, estimated).failed());
    EXPECT_EQ(estimated.integerRegisters, 1);
    EXPECT_EQ(estimated.floatLanes, 3);

    // With folding switched off the inner operator counts at depth 3.
    context->inheritedFlags |= InheritedFlags::NoFolding;
    RegisterNeeds unfolded;
    ASSERT_FALSE(traverseDepthFirst(&statement, [&](const BaseNode& node, uint32_t, const NodeStack& stack) {
                     return computeRegisterNeeds(node, stack.size(), unfolded, *context);
                 }).failed());
    EXPECT_EQ(unfolded.integerRegisters(), 2);
    ASSERT_FALSE(estimateStatementRegisterNeeds(statement, *context, nullptr, estimated).failed());
    EXPECT_EQ(estimated.integerRegisters, 2);
}
