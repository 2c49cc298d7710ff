// Constant folding: the value of every foldable node kind, the machine's integer
// semantics at the edges (wrapping, division by zero and by -1), conversions, the
// failures, constructions that are no constants, and trees 100,000 levels deep.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "compiler/codegen/ConstantFolding.h"
#include "compiler/tests/CodegenTestSupport.h"

using namespace codegen_test;

namespace {

// The two ends of the integer range, where wrapping shows: one step beyond either end gives the
// other.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

BaseNode* op(BinaryOperation operation, BaseNode* left, BaseNode* right) { return binary(operation, left, right); }
BaseNode* neg(BaseNode* operand) { return unary(UnaryOperation::Negate, operand); }
BaseNode* vec2Of(float x, float y) { return construct(kVec2, {litf(x), litf(y)}); }
BaseNode* vec3Of(float x, float y, float z) { return construct(kVec3, {litf(x), litf(y), litf(z)}); }

// Sets the constant flag whatever the children are, which lets a test evaluate a node that claims
// to be constant over a variable or a call.
BaseNode* forceConstant(BaseNode* node) {
    node->flags |= NodeFlags::Const;
    return node;
}

// The tree is an owning raw pointer that expectFolds takes over, so a tree can appear in one case
// only. An expected value of Operand() means success with nothing folded, which is different from
// a failure.
struct FoldCase {
    const char* name;
    BaseNode* tree;
    ValueResult<Operand> expected;
};

void expectFolds(const std::vector<FoldCase>& cases) {
    for (const FoldCase& c : cases) {
        // Takes ownership first, so the tree is freed at the end of each round whether or not the
        // checks hold.
        std::unique_ptr<BaseNode> tree(c.tree);
        ValueResult<Operand> value = tree->evaluate();
        EXPECT_EQ(value.result, c.expected.result) << c.name;
        // A failed result has no meaningful value, so in that case just the code and message are
        // compared.
        if (!c.expected.failed()) EXPECT_EQ(value.value, c.expected.value) << c.name;
    }
}

// These three helpers rely on the implicit conversion of an operand or a result to ValueResult,
// which keeps the case tables short.
ValueResult<Operand> integer(int64_t value) { return Operand::constantI64(value); }
ValueResult<Operand> real(float value) { return floatConstant(value); }
ValueResult<Operand> failure(int32_t code, const char* message) { return Result(code, message); }

}  // namespace

TEST(ConstantFoldingTest, IntegersFoldAsTheMachineComputes) {
    using B = BinaryOperation;
    // Signed overflow is undefined in C++, as is the lowest value divided by -1, so folding cannot
    // simply use the plain operators there. Truncation and remainder belong together: -7 / 2 is -3
    // and the remainder is -1, because -3 * 2 - 1 = -7. Logical results are 0 or 1, so 2 || 0
    // gives 1 and not 2. When both sides fail, the left side's error is the one reported.
    expectFolds({
        {"2 + 3 * 4", op(B::Add, lit(2), op(B::Mul, lit(3), lit(4))), integer(14)},
        {"addition wraps", op(B::Add, lit(kMax), lit(1)), integer(kMin)},
        {"subtraction wraps", op(B::Sub, lit(kMin), lit(1)), integer(kMax)},
        {"multiplication wraps", op(B::Mul, lit(kMin), lit(-1)), integer(kMin)},
        {"division truncates toward zero", op(B::Div, lit(-7), lit(2)), integer(-3)},
        {"remainder has the dividend's sign", op(B::Mod, lit(-7), lit(2)), integer(-1)},
        {"the most negative value divided by -1", op(B::Div, lit(kMin), lit(-1)), integer(kMin)},
        {"its remainder", op(B::Mod, lit(kMin), lit(-1)), integer(0)},
        {"division by zero", op(B::Div, lit(5), lit(0)), failure(8, "Integer division by zero in constant expression")},
        {"remainder by zero", op(B::Mod, lit(5), lit(0)), failure(8, "Integer modulo by zero in constant expression")},
        {"==", op(B::Equal, lit(3), lit(3)), integer(1)},
        {"!=", op(B::NotEqual, lit(3), lit(3)), integer(0)},
        {"<", op(B::Less, lit(-2), lit(3)), integer(1)},
        {"<=", op(B::LessEqual, lit(3), lit(2)), integer(0)},
        {">", op(B::Greater, lit(3), lit(-2)), integer(1)},
        {">=", op(B::GreaterEqual, lit(2), lit(3)), integer(0)},
        {"&&", op(B::And, lit(2), lit(0)), integer(0)},
        {"||", op(B::Or, lit(2), lit(0)), integer(1)},
        {"no operation", op(B::None, lit(2), lit(0)),
         failure(8, "Unsupported operation type for constant evaluation between int operands: <unknown>")},
        {"negation", neg(lit(5)), integer(-5)},
        {"negation wraps", neg(lit(kMin)), integer(kMin)},
        {"not of 0", unary(UnaryOperation::Not, lit(0)), integer(1)},
        {"not of 7", unary(UnaryOperation::Not, lit(7)), integer(0)},
        {"a child's failure is the parent's", op(B::Add, op(B::Div, lit(1), lit(0)), lit(2)),
         failure(8, "Integer division by zero in constant expression")},
        {"the first failure in order wins", op(B::Add, op(B::Mod, lit(1), lit(0)), op(B::Div, lit(1), lit(0))),
         failure(8, "Integer modulo by zero in constant expression")},
    });
}

TEST(ConstantFoldingTest, FloatsAndVectorsFoldInSinglePrecision) {
    using B = BinaryOperation;
    // An integer next to a float is converted first, so 1 / 2.0 is 0.5 and not 0. Scaling a vec3
    // works with the scalar on either side, but only for multiplication: dividing a vec3 by a
    // scalar or adding one to a vec2 is refused. The expected 0.1f * 3.0f is computed in float,
    // since a double product could round differently.
    expectFolds({
        {"1 / 2.0", op(B::Div, lit(1), litf(2.0f)), real(0.5f)},
        {"1.5 + 2", op(B::Add, litf(1.5f), lit(2)), real(3.5f)},
        {"0.1 * 3 in single precision", op(B::Mul, litf(0.1f), lit(3)), real(0.1f * 3.0f)},
        {"a float comparison", op(B::Less, litf(1.0f), litf(2.0f)),
         failure(8, "Unsupported operation type for constant evaluation between float operands: <")},
        {"a float remainder", op(B::Mod, lit(1), litf(2.0f)),
         failure(8, "Unsupported operation type for constant evaluation between float operands: %")},
        {"vec2 + vec2", op(B::Add, vec2Of(1, 2), vec2Of(3, 4)), vec2Constant(Vec2(4, 6))},
        {"vec3 * scalar", op(B::Mul, vec3Of(1, 2, 3), lit(2)), vec3Constant(Vec3(2, 4, 6))},
        {"scalar * vec3", op(B::Mul, litf(0.5f), vec3Of(1, 2, 3)), vec3Constant(Vec3(0.5f, 1, 1.5f))},
        {"vec3 / vec3", op(B::Div, vec3Of(1, 2, 3), vec3Of(2, 2, 2)), vec3Constant(Vec3(0.5f, 1, 1.5f))},
        {"vec3 / scalar", op(B::Div, vec3Of(1, 2, 3), lit(2)),
         failure(8, "Expected vec3 operands for binary expression constant evaluation with vec3 result")},
        {"vec2 + scalar", op(B::Add, vec2Of(1, 2), litf(1)),
         failure(8, "Expected vec2 operands for binary expression constant evaluation with vec2 result")},
        {"vec2 * vec3", op(B::Mul, vec2Of(1, 2), vec3Of(1, 2, 3)),
         failure(8, "Invalid operand input type for conversion to vec3: f32x2")},
        {"vec2 % vec2", op(B::Mod, vec2Of(1, 2), vec2Of(1, 2)),
         failure(8, "Unsupported operation type for constant evaluation between vec2 operands: %")},
        {"vec3 == vec3", op(B::Equal, vec3Of(1, 2, 3), vec3Of(1, 2, 3)),
         failure(8, "Unsupported operation type for constant evaluation between vec3 operands: ==")},
        {"negated float", neg(litf(1.5f)), real(-1.5f)},
        {"not of a float", unary(UnaryOperation::Not, litf(1.5f)),
         Result::notImplemented(CodeLocation{"CompilerAST::UnaryExpressionNode::evaluate", nullptr, 0},
                                "unary operation for reals")},
    });

    // Negation flips the sign bit of every lane, zero included.
    std::unique_ptr<BaseNode> negated(neg(vec3Of(1, -2, 0)));
    // Evaluated outside the table because the sign of a zero needs a check of its own.
    ValueResult<Operand> value = negated->evaluate();
    ASSERT_FALSE(value.failed()) << value.result.message;
    EXPECT_EQ(value.value.vec3(), Vec3(-1, 2, 0));
    // Zero and minus zero compare equal, so the vector comparison above cannot tell them apart.
    // Computing 0 - x would leave a positive zero here, and this check would catch it.
    EXPECT_TRUE(std::signbit(value.value.floatLane(2)));
}

TEST(ConstantFoldingTest, ConstructionsConvertTheirComponents) {
    // A single value fills all lanes, so vec3(2) is (2, 2, 2); otherwise the number of components
    // must match, and two for a vec3 are refused. Conversion to an integer cuts toward zero, 2.7
    // to 2 and -2.7 to -2. A float such as 1.0e30 does not fit, which C++ leaves undefined, so the
    // lowest integer is pinned as the result.
    expectFolds({
        {"vec3 from integers", construct(kVec3, {lit(1), lit(2), lit(3)}), vec3Constant(Vec3(1, 2, 3))},
        {"vec3 from one value", construct(kVec3, {lit(2)}), vec3Constant(Vec3(2, 2, 2))},
        {"vec2 from one float", construct(kVec2, {litf(1.5f)}), vec2Constant(Vec2(1.5f, 1.5f))},
        {"vec3 from a vec3", construct(kVec3, {vec3Of(1, 2, 3)}), vec3Constant(Vec3(1, 2, 3))},
        {"float from an integer", construct(kFloat, {lit(3)}), real(3.0f)},
        {"int from a float", construct(kInt, {litf(2.7f)}), integer(2)},
        {"int from a negative float", construct(kInt, {litf(-2.7f)}), integer(-2)},
        {"int from a float beyond the range", construct(kInt, {litf(1.0e30f)}), integer(kMin)},
        {"vec3 from a vec2", construct(kVec3, {vec2Of(1, 2)}),
         failure(8, "Invalid operand input type for conversion to vec3: f32x2")},
        {"vec2 with a vector component", construct(kVec2, {litf(1), vec2Of(1, 2)}),
         failure(8, "Invalid operand input type for conversion to float: f32x2")},
        {"int from a vec2", construct(kInt, {vec2Of(1, 2)}),
         failure(8, "Invalid operand input type for conversion to int: f32x2")},
        {"vec3 from two values", construct(kVec3, {lit(1), lit(2)}), failure(9, "Unexpected child evaluation size: 2")},
        {"no type", construct(OperandType::Invalid, {lit(1)}),
         failure(9, "Unsupported type construction for constant evaluation: invalid")},
    });
}

TEST(ConstantFoldingTest, WhatIsNoConstantFoldsToNothingOrFails) {
    // The text looks like a number on purpose: it must be refused because of its type and not be
    // parsed. The node is freed by expectFolds like the other trees.
    auto* text = new ConstantLiteralNode();
    text->value.setString("1");
    text->flags = NodeFlags::Const;
    // Three outcomes have to be told apart. An operator without the flag folds to nothing, and so
    // does a construction with a component that is no constant, even when it is flagged. A flagged
    // operator needs values from its children, so an empty one makes it fail, which is also what
    // happens when that child is such a construction.
    expectFolds({
        {"a literal of text", text, failure(9, "Unsupported constant literal type for constant evaluation: String")},
        {"an expression with a variable", add(var("a"), lit(1)), Operand()},
        {"a constant operator over a variable", forceConstant(add(var("a"), lit(1))),
         failure(9, "Unexpected evaluation type from child evaluation")},
        {"a constant negation of a variable", forceConstant(neg(var("a"))),
         failure(9, "Unexpected evaluation type from child evaluation")},
        // A construction is a constant only when every component is.
        {"a constant construction over a variable", forceConstant(construct(kVec2, {var("a"), litf(1)})), Operand()},
        {"a construction over a call", construct(kVec2, {call("fabs", {litf(-1)}), litf(2)}), Operand()},
        {"an operator over such a construction",
         forceConstant(op(BinaryOperation::Mul, lit(2), forceConstant(construct(kVec2, {var("a")})))),
         failure(9, "Unexpected evaluation type from child evaluation")},
    });
}

TEST(ConstantFoldingTest, AConstructionOfValuesThatAreNoConstantsIsCompiled) {
    // Marked constant, but one component is a variable: compiled, never folded.
    auto root =
        program({global(kFloat, "x", litf(3)), global(kVec2, "w"),
                 function(kInt, "f", {parameter(kInt, "a")},
                          block({assign("w", forceConstant(construct(kVec2, {var("x"), litf(1)}))), ret(var("a"))})),
                 global(kInt, "done", call("f", {lit(0)}))});
    // The initial value of done calls f, and that call is what makes the assignment to w run.
    Compiled compiled = compile(*root);
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
    // The vector is assembled on the stack: 8 bytes are reserved for two 4-byte lanes, x goes to
    // offset 0 and the constant to offset 4, then both are loaded at once. The pop must match the
    // push, or later stack offsets would be wrong.
    EXPECT_NE(compiled.text().find("push 8\nvmov [esp+0] global_0\nvmov [esp+4] 1.000000\nv2mov fx0 [esp+0]\npop 8\n"),
              std::string::npos)
        << compiled.text();
    MachineRun machine;
    runProgram(machine, compiled);
    ASSERT_FALSE(machine.result.failed()) << machine.result.message;
    // Lane 0 is the value of x at run time and lane 1 the literal, which shows that the order of
    // the components survives.
    EXPECT_EQ(machine.global<Vec2>("w"), Vec2(3, 1));

    // A call never folds, so a construction around one is compiled and calls it.
    CompiledSource source = compileSource("vec2 w = vec2(fabs(-1.5), 2.0);");
    ASSERT_FALSE(source.result.failed()) << source.result.message;
    MachineRun run;
    runProgram(run, source);
    ASSERT_FALSE(run.result.failed()) << run.result.message;
    EXPECT_EQ(run.global<Vec2>("w"), Vec2(1.5f, 2));
}

TEST(ConstantFoldingTest, EachNodeIsEvaluatedOnce) {
    // The tree is 1 + 2 * 3, and this first evaluation stores a value in the inner product as well
    // as in the sum.
    std::unique_ptr<BaseNode> tree(add(lit(1), mul(lit(2), lit(3))));
    ASSERT_EQ(tree->evaluate().value, Operand::constantI64(7));
    // The kept values answer from now on; the tree is not walked again.
    static_cast<ConstantLiteralNode*>(tree->child(1)->child(0))->value = Value(int64_t{20});
    // With the literal 2 replaced by 20, a new walk would give 1 + 20 * 3 = 61.
    EXPECT_EQ(tree->evaluate().value, Operand::constantI64(7));
    // The inner node answers from its own kept value too; computed afresh it would be 60. Code
    // that changes a tree after evaluating it therefore does not see the change in the folded
    // result.
    EXPECT_EQ(tree->child(1)->evaluate().value, Operand::constantI64(6));
}

TEST(ConstantFoldingTest, TreesAHundredThousandLevelsDeepFoldWithoutRecursion) {
    constexpr int kDepth = 100000;
    // Each round makes the chain so far the left child of a new addition, so the tree is as deep
    // as it is long. kDepth needs no capture because it is a compile-time constant.
    auto sumChain = [] {
        BaseNode* chain = lit(1);
        for (int i = 0; i < kDepth; ++i) chain = add(chain, lit(1));
        return chain;
    };
    std::unique_ptr<BaseNode> fresh(sumChain());
    // One starting literal plus 100000 additions of 1 gives 100001.
    EXPECT_EQ(fresh->evaluate().value, Operand::constantI64(kDepth + 1));

    BaseNode* negations = lit(5);
    // The number of negations is even, so the signs cancel and 5 comes back. An odd depth would
    // need -5 as the expected value.
    for (int i = 0; i < kDepth; ++i) negations = neg(negations);
    std::unique_ptr<BaseNode> negated(negations);
    EXPECT_EQ(negated->evaluate().value, Operand::constantI64(5));

    // Compiled, every level folds once into the global's initial value.
    auto root = program({global(kInt, "g", sumChain())});
    // A second chain is built for this, so nothing evaluated earlier can supply the answer.
    Compiled compiled = compile(*root);
    // Error messages carry the path of open nodes, which can be enormous for a tree this deep, so
    // the output is cut to 200 characters.
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message.substr(0, 200);
    EXPECT_NE(compiled.text().find("mov global_0 100001\n"), std::string::npos);
}

TEST(ConstantFoldingTest, ADeepExpressionThatIsNoConstantFailsCleanly) {
    BaseNode* negations = var("a");
    // The innermost operand is a parameter, so no level can be folded and the code generator has
    // to deal with the nesting itself.
    for (int i = 0; i < 100000; ++i) negations = neg(negations);
    auto root = program({global(kInt, "g"),
                         function(kInt, "f", {parameter(kInt, "a")}, block({assign("g", negations), ret(var("a"))}))});
    Compiled compiled = compile(*root);
    // Running out of registers is the expected end: an ordinary error must come back, not a crash
    // from the depth.
    EXPECT_EQ(compiled.result.code, 9);
    // The node path follows the first semicolon and is left out of the comparison. If there were
    // no semicolon, find would return npos and substr would keep the whole message.
    EXPECT_EQ(compiled.result.message.substr(0, compiled.result.message.find("; ")),
              "Could not find free register and stack usage is not implemented yet");
}
