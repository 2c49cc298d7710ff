// The one-walk estimate of a statement and of the statements nested in it against
// the plain pre-pass (traverseDepthFirst with computeRegisterNeeds), statement by
// statement, over programs that nest loops, conditions, calls and returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/ast/Nodes.h"
#include "compiler/codegen/CompilationContext.h"
#include "compiler/codegen/Intrinsics.h"
#include "compiler/codegen/RegisterNeeds.h"
#include "compiler/tests/FrontendTestSupport.h"

using namespace CompilerAST;
using namespace frontend_test;

namespace {

// Gives the reference figures that the faster estimate is held against. The walk hands each node
// and the size of its stack of ancestors to computeRegisterNeeds, which adds to one RegisterNeeds,
// and the totals are copied out at the end. They are filled in even when the walk stops early, so
// a caller has to look at failure before using them. expectSameEstimates makes this comparison for
// every statement collectStatements finds, and again for the results cached for nested statements.
StatementRegisterNeeds plainPrePass(const BaseNode& statement, const CompilationContext& context, Result& failure) {
    RegisterNeeds needs;
    failure = traverseDepthFirst(&statement, [&](const BaseNode& node, uint32_t, const NodeStack& stack) {
        return computeRegisterNeeds(node, stack.size(), needs, context);
    });
    StatementRegisterNeeds totals;
    totals.integerRegisters = needs.integerRegisters();
    totals.floatLanes = needs.floatLanes();
    totals.callResultRegisters = needs.callResultRegisters;
    totals.callResultLanes = needs.callResultLanes;
    totals.returnType = needs.returnType;
    return totals;
}

std::string text(const StatementRegisterNeeds& needs) {
    // Joining the five figures into one string lets a single comparison cover them all, and a
    // failure prints both sets in this order: integer registers, float lanes, call result
    // registers, call result lanes, return type.
    return std::to_string(needs.integerRegisters) + " " + std::to_string(needs.floatLanes) + " " +
           std::to_string(needs.callResultRegisters) + " " + std::to_string(needs.callResultLanes) + " " +
           std::to_string(static_cast<int>(needs.returnType));
}

// Every statement of a tree with the function it belongs to (null for globals).
void collectStatements(const BaseNode* node, const FunctionDefinitionNode* function,
                       std::vector<std::pair<const BaseNode*, const FunctionDefinitionNode*>>& out) {
    // A work list replaces recursion, so deep nesting in a program does not use up the call stack.
    // Entries are taken from the back, so statements come out in no source order; the callers
    // treat them as a set.
    std::vector<std::pair<const BaseNode*, const FunctionDefinitionNode*>> pending{{node, function}};
    while (!pending.empty()) {
        auto [current, owner] = pending.back();
        pending.pop_back();
        // A function definition becomes the owner of everything below it, and the owner travels
        // with each child put on the list.
        if (const FunctionDefinitionNode* defined = asFunctionDefinition(current)) owner = defined;
        if (current->kind == NodeKind::Statement) out.emplace_back(current, owner);
        // Children of a statement are visited as well, so a loop's entry is joined by those of the
        // statements in its body.
        for (const BaseNode* child : current->children) pending.emplace_back(child, owner);
    }
}

// Compares both estimates for every statement of the program and, with
// checkNested, every estimate the walk left for nested statements with what their
// own plain pass gives.
void expectSameEstimates(const std::string& source, bool checkNested = true) {
    Built built = build(source);
    ASSERT_FALSE(built.result.failed()) << built.result.message << "\n" << source;
    // The tree is only handed out as const, while the functions that create contexts take pointers
    // to non-const nodes.
    auto* root = const_cast<ScopeNode*>(built.root());

    ContextPtr rootContext = createRootContext(root);
    // The sample programs call fabs and max, which have to be known before a call to them can be
    // estimated.
    registerIntrinsicFunctions(*rootContext->compileInfo);
    std::vector<std::pair<const BaseNode*, const FunctionDefinitionNode*>> statements;
    collectStatements(root, nullptr, statements);
    // No code is generated here, so nothing else would register the program's functions. Doing it
    // for all of them before the first estimate lets recursive calls and calls between functions
    // find their return types.
    for (const BaseNode* child : root->children) {
        if (const FunctionDefinitionNode* function = asFunctionDefinition(child)) {
            std::vector<OperandType> types;
            for (const BaseNode* parameter : function->children) {
                const VariableDeclarationNode* declaration = asVariableDeclaration(parameter);
                // The children of a function are its parameters followed by its body scope; the
                // cast gives null for the body, which keeps it out of the parameter types.
                if (declaration != nullptr && declaration->isParameter) types.push_back(declaration->type);
            }
            (void)rootContext->compileInfo->registerFunction(function->name.view(), function->returnType, types, -1);
        }
    }

    for (const auto& [statement, function] : statements) {
        ContextPtr functionContext =
            function != nullptr
                ? createCompilationContext(const_cast<FunctionDefinitionNode*>(function), rootContext.get(), {})
                : nullptr;
        // Statements outside any function hang directly off the root. parent is a plain pointer,
        // so functionContext must stay alive for the whole pass, including the nested checks
        // below.
        CompilationContext* parent = functionContext ? functionContext.get() : rootContext.get();
        ContextPtr context = createCompilationContext(const_cast<BaseNode*>(statement), parent, {});

        Result plainFailure;
        const StatementRegisterNeeds expected = plainPrePass(*statement, *context, plainFailure);
        ASSERT_FALSE(plainFailure.failed()) << plainFailure.message;
        RegisterNeedsCache nested;
        StatementRegisterNeeds estimated;
        // One walk fills both outputs: estimated for this statement and an entry in nested for
        // each statement inside it.
        ASSERT_FALSE(estimateStatementRegisterNeeds(*statement, *context, &nested, estimated).failed());
        EXPECT_EQ(text(estimated), text(expected)) << statement->describe() << "\n" << source;

        // The nested check repeats the plain pass for every pair of outer and inner statement,
        // which grows quickly with nesting depth.
        if (!checkNested) continue;
        std::vector<std::pair<const BaseNode*, const FunctionDefinitionNode*>> inner;
        collectStatements(statement, function, inner);
        for (const auto& [innerStatement, innerFunction] : inner) {
            // The collected list starts with the statement itself, whose figures came back in
            // estimated and were compared above.
            if (innerStatement == statement) continue;
            const StatementRegisterNeeds* stored = nested.find(innerStatement);
            ASSERT_NE(stored, nullptr);
            // An inner statement gets a context right below the function's, as if it stood alone,
            // so its own pass counts depth from itself and not from the enclosing loops.
            ContextPtr innerContext = createCompilationContext(const_cast<BaseNode*>(innerStatement), parent, {});
            const StatementRegisterNeeds own = plainPrePass(*innerStatement, *innerContext, plainFailure);
            EXPECT_EQ(text(*stored), text(own)) << innerStatement->describe() << "\n" << source;
        }
    }
    // With no statements the loop would compare nothing and pass, so at least one is required.
    EXPECT_GT(statements.size(), 0u);
}

// `depth` nested loops, each with a statement before the next loop.
std::string nestedLoops(int depth, const std::string& innermost) {
    // The text relies on t and a being declared around it. With depth 2 and innermost X it gives:
    // while (t < a + 0) { t = t * 2 + 0; while (t < a + 1) { t = t * 2 + 1; X } }.
    std::string body;
    for (int d = 0; d < depth; ++d) {
        body += "while (t < a + " + std::to_string(d) + ") { t = t * 2 + " + std::to_string(d) + "; ";
    }
    body += innermost;
    for (int d = 0; d < depth; ++d) body += " }";
    return body;
}

}  // namespace

TEST(StatementRegisterNeedsTest, MatchesThePlainPrePassForEveryStatement) {
    // These programs are parsed and estimated but never run, so the endless recursion and the
    // loops in them do no harm. They put calls, returns, vectors and constant parts at different
    // depths, where the figures of nested statements could mix with those of the outer one.
    const std::vector<std::string> programs = {
        "int g = 1 + 2 * 3;",
        "float h(float x) { return x * 2.0; } vec3 v(float x) { return vec3(x, x, x); }"
        "int f(int a) { float y = h(1.0) + fabs(2.0); vec3 w = v(y); return a + max(a, 2); }",
        "int f(int a) { int t = 0; " + nestedLoops(3, "t = f(t) + 1;") + " return t; }",
        "float f(float a) { float t = 0.0; " + nestedLoops(30, "if (t < a) { return t * a; } else { t = a; }") +
            " return t; }",
        "vec3 f(vec3 a) { for (int i = 0; i < 4; i = i + 1) { if (i > 1) { a = a + f(a); } } return a; }",
        // Folded operators, negations and constructions among computed ones.
        "int f(int a) { int t = 0; t = a + (1 + 2 * 3) - -(4 + 5); vec3 v = vec3(1, 2, 3) + vec3(a); " +
            nestedLoops(3, "t = t + (1 + (2 + (3 + 4))) * a;") + " return t + 8 / 2; }",
        "vec2 w = vec2(1.5, 2.5) * 2.0; float g(float x) { return x * (2.0 + 1.0) + fabs(-(3.0 - 1.0)); }",
        // More than sixteen operator depths in one statement: a spill area.
        "int f(int a) { int t = 0; " + nestedLoops(24, "t = ((((a + 1) * 2) - 3) / 4) + t;") + " return t; }",
    };
    for (const std::string& program : programs) expectSameEstimates(program);
}

TEST(StatementRegisterNeedsTest, TheFirstUndeclaredCallInPreOrderFails) {
    // Neither g nor h is registered in this test, so both calls are errors; g is the left operand
    // and is reached first.
    Built built = build("int f(int a) { while (a > 0) { a = a - 1; int x = g(a) + h(1); } return a; }");
    ASSERT_FALSE(built.result.failed()) << built.result.message;
    auto* root = const_cast<ScopeNode*>(built.root());
    ContextPtr rootContext = createRootContext(root);
    auto* function = const_cast<FunctionDefinitionNode*>(asFunctionDefinition(root->child(0)));
    ContextPtr functionContext = createCompilationContext(function, rootContext.get(), {});
    // Child 0 of the function is its only parameter, so child 1 is the body.
    const BaseNode* loopStatement = function->child(1)->child(0);  // body scope -> first statement
    ContextPtr context = createCompilationContext(const_cast<BaseNode*>(loopStatement), functionContext.get(), {});

    Result plain;
    (void)plainPrePass(*loopStatement, *context, plain);
    StatementRegisterNeeds needs;
    // A null cache is allowed when the figures of nested statements are not wanted.
    const Result estimated = estimateStatementRegisterNeeds(*loopStatement, *context, nullptr, needs);
    EXPECT_EQ(estimated, Result(8, "Calling an undeclared function: g"));
    // The plain pass has to stop at the same call with the same code and message, so the choice of
    // estimate does not change what the user is told.
    EXPECT_EQ(estimated, plain);
}

TEST(StatementRegisterNeedsTest, DeeplyNestedProgramsCompileWithTheSameSpillAreas) {
    // The outermost loop's statement sees an operator at every nesting level, far
    // more than sixteen: its spill area grows with the depth; inner ones see fewer.
    const std::string source = "int f(int a) { int t = 0; " + nestedLoops(200, "t = t + 1;") + " return t; }";
    // Each statement's own estimate is still compared; only the pairwise check of nested ones is
    // left out, as it would be costly at 200 levels.
    expectSameEstimates(source, false);
}
