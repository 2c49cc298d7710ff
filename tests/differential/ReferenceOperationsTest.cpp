// The reference operations against the machine's documented edge cases, so that the
// differential test's oracle is itself pinned to the documented meaning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/differential/ReferenceEvaluator.h"
#include "tests/differential/ReferenceOperations.h"

namespace differential {
namespace {

// Checks the reference operations on hand-computed edge cases, then runs the evaluator on a small
// recursive program built node by node. The table-driven tests send each row through the public
// functions and name the failing row in the message. Float results are compared with sameValue,
// which tells -0 from 0 but accepts any NaN for another, so the expected values have to be exact.
// One test pins down that comparison itself, as the others depend on it.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

Value ints(int64_t v) { return Value::ofInt(v); }
Value floats(float v) { return Value::ofFloat(v); }

// Covers truncation toward zero (-7 / 2 is -3, which leaves -1) and wrapping at both ends of the
// 64-bit range.
TEST(ReferenceOperationsTest, IntegerEdges) {
    struct Case {
        BinaryOp op;
        int64_t left, right, expected;
    };
    const std::vector<Case> cases = {
        {BinaryOp::Div, -7, 2, -3},
        {BinaryOp::Mod, -7, 2, -1},
        {BinaryOp::Div, kMin, -1, kMin},
        {BinaryOp::Mod, kMin, -1, 0},
        {BinaryOp::Add, std::numeric_limits<int64_t>::max(), 1, kMin},
        {BinaryOp::Mul, kMin, -1, kMin},
        {BinaryOp::And, 5, -3, 1},
        {BinaryOp::Or, 0, 0, 0},
        {BinaryOp::LessEqual, kMin, kMin, 1},
    };
    for (const Case& c : cases) {
        // Starts as true to show that applyBinary clears the flag itself when no division by zero
        // happens.
        bool divisionByZero = true;
        const std::optional<Value> v = applyBinary(c.op, ints(c.left), ints(c.right), divisionByZero);
        // Stops the test here, as the lines below dereference the optional.
        ASSERT_TRUE(v.has_value()) << binaryOpText(c.op);
        EXPECT_FALSE(divisionByZero);
        EXPECT_EQ(v->integer, c.expected) << c.left << " " << binaryOpText(c.op) << " " << c.right;
    }
    // Starts as false this time, so that the flag can only become true through the call.
    bool divisionByZero = false;
    EXPECT_FALSE(applyBinary(BinaryOp::Mod, ints(3), ints(0), divisionByZero).has_value());
    EXPECT_TRUE(divisionByZero);
    EXPECT_EQ(applyIntrinsic(Intrinsic::Abs, {ints(kMin)})->integer, kMin);
    EXPECT_EQ(applyUnary(UnaryOp::Negate, ints(kMin))->integer, kMin);
    // Any nonzero value counts as true, negative ones included, so its negation is 0.
    EXPECT_EQ(applyUnary(UnaryOp::Not, ints(-4))->integer, 0);
}

// The two fmin rows differ only in operand order and pin down that the second operand is returned
// when a NaN is involved. The normalize row goes through a reciprocal: length 5, k = 0.2, then 3 *
// k and 4 * k, which must round to the same bits as 0.6f and 0.8f.
TEST(ReferenceOperationsTest, FloatIntrinsicEdges) {
    struct Case {
        const char* name;
        Intrinsic intrinsic;
        std::vector<Value> arguments;
        Value expected;
    };
    const std::vector<Case> cases = {
        {"fabs keeps -0", Intrinsic::Fabs, {floats(-0.0f)}, floats(-0.0f)},
        {"fmin of NaN and 1", Intrinsic::Fmin, {floats(kNaN), floats(1.0f)}, floats(1.0f)},
        {"fmin of 1 and NaN", Intrinsic::Fmin, {floats(1.0f), floats(kNaN)}, floats(kNaN)},
        {"fstep at the edge", Intrinsic::Fstep, {floats(2.0f), floats(2.0f)}, floats(1.0f)},
        {"fsmoothstep0 at 1", Intrinsic::Fsmoothstep0, {floats(2.0f), floats(2.0f)}, floats(1.0f)},
        {"fsmoothstep0 below 0", Intrinsic::Fsmoothstep0, {floats(-3.0f), floats(2.0f)}, floats(0.0f)},
        {"fsmoothstep0 halfway", Intrinsic::Fsmoothstep0, {floats(1.0f), floats(2.0f)}, floats(0.5f)},
        {"fastcos of 0", Intrinsic::Fastcos, {floats(0.0f)}, floats(1.0f)},
        {"ffract of -0.25", Intrinsic::Ffract, {floats(-0.25f)}, floats(0.75f)},
        {"v2normalize", Intrinsic::V2normalize, {Value::ofVec2(3.0f, 4.0f)}, Value::ofVec2(0.6f, 0.8f)},
        {"v2length", Intrinsic::V2length, {Value::ofVec2(3.0f, 4.0f)}, floats(5.0f)},
        {"v2abs", Intrinsic::V2abs, {Value::ofVec2(-1.0f, 2.0f)}, Value::ofVec2(1.0f, 2.0f)},
        {"v3length", Intrinsic::V3length, {Value::ofVec3(2.0f, 3.0f, 6.0f)}, floats(7.0f)},
    };
    for (const Case& c : cases) {
        const std::optional<Value> v = applyIntrinsic(c.intrinsic, c.arguments);
        ASSERT_TRUE(v.has_value()) << c.name;
        // An ordinary == would not do: it would accept 0 for -0 in the fabs row and reject the NaN
        // that one fmin row expects.
        EXPECT_TRUE(sameValue(*v, c.expected)) << c.name << ": " << valueText(*v);
    }
    // Wrong argument types or counts are rejected, not computed.
    EXPECT_FALSE(applyIntrinsic(Intrinsic::Fpow, {floats(1.0f)}).has_value());
    // The count is right but the type is not: a vec2 is not accepted where a vec3 is required.
    EXPECT_FALSE(applyIntrinsic(Intrinsic::V3abs, {Value::ofVec2(1.0f, 1.0f)}).has_value());
}

TEST(ReferenceOperationsTest, VectorsAndConstructions) {
    bool divisionByZero = false;
    // The float stands on the left, so this takes the path where the operands are swapped to find
    // the vector.
    const std::optional<Value> scaled = applyBinary(BinaryOp::Mul, floats(2.0f), Value::ofVec3(1.0f, -2.0f, 0.5f), divisionByZero);
    ASSERT_TRUE(scaled.has_value());
    EXPECT_TRUE(sameValue(*scaled, Value::ofVec3(2.0f, -4.0f, 1.0f)));
    // Only multiplication mixes a float with a vector. Addition needs equal types.
    EXPECT_FALSE(applyBinary(BinaryOp::Add, floats(2.0f), Value::ofVec2(1.0f, 1.0f), divisionByZero).has_value());
    EXPECT_FALSE(applyBinary(BinaryOp::Less, floats(1.0f), floats(2.0f), divisionByZero).has_value());
    // Shows that negation flips the sign bit: subtracting from 0 would give +0 and fail here.
    EXPECT_TRUE(sameValue(*applyUnary(UnaryOp::Negate, floats(0.0f)), floats(-0.0f)));
    EXPECT_FALSE(applyUnary(UnaryOp::Not, floats(1.0f)).has_value());
    EXPECT_TRUE(sameValue(*construct(Type::Vec3, {floats(1.5f)}), Value::ofVec3(1.5f, 1.5f, 1.5f)));
    // Two arguments neither fill three lanes nor count as the single value to repeat.
    EXPECT_FALSE(construct(Type::Vec3, {floats(1.0f), floats(2.0f)}).has_value());
    EXPECT_FALSE(construct(Type::Float, {ints(1)}).has_value());
}

TEST(ReferenceOperationsTest, SameValueComparesBitsButNotNaNPayloads) {
    EXPECT_FALSE(sameValue(floats(0.0f), floats(-0.0f)));
    // The two NaNs differ in their sign bit and still count as the same value.
    EXPECT_TRUE(sameValue(floats(kNaN), floats(-kNaN)));
    EXPECT_FALSE(sameValue(floats(kNaN), floats(1.0f)));
    // The type is part of the comparison, so an integer 1 and a float 1 differ.
    EXPECT_FALSE(sameValue(ints(1), floats(1.0f)));
}

// Runs f0(3), which calls itself with 2, 1 and 0. The last call returns in0 = 5 and each of the
// three outer calls adds 2, giving 11 after 4 nested calls.
TEST(ReferenceEvaluatorTest, GlobalsRunInOrderAndFunctionsAreSkipped) {
    // int in0; int f0(int d) { if (d < 1) { return in0; } return f0(d - 1) + 2; } int g0 = f0(3);
    Program program;
    // The position in this list is the VarId used below: 0 is in0, 1 is d and 2 is g0.
    program.variables = {{"in0", Type::Int, VarKind::Input, ints(5)},
                         {"d", Type::Int, VarKind::Depth, {}},
                         {"g0", Type::Int, VarKind::Global, {}}};
    auto ref = [](VarId id) {
        Expr e;
        e.kind = Expr::Kind::Variable;
        e.variable = id;
        return e;
    };
    // Sets no kind, and so relies on a new Expr being a literal. The return statements and
    // variable items below rely on their default kinds in the same way.
    auto lit = [](int64_t v) {
        Expr e;
        e.literal = ints(v);
        return e;
    };
    auto op = [](BinaryOp o, Expr l, Expr r) {
        Expr e;
        e.kind = Expr::Kind::Binary;
        e.binary = o;
        e.children = {std::move(l), std::move(r)};
        return e;
    };
    auto call = [](Expr argument) {
        Expr e;
        e.kind = Expr::Kind::Call;
        // Index into program.functions, where f0 is the only entry.
        e.function = 0;
        e.children = {std::move(argument)};
        return e;
    };
    Function f;
    f.name = "f0";
    f.parameters = {1};
    f.recursive = true;
    Stmt base;
    base.kind = Stmt::Kind::If;
    base.value = op(BinaryOp::Less, ref(1), lit(1));
    Stmt baseReturn;
    baseReturn.value = ref(0);
    base.body = {baseReturn};
    Stmt recurse;
    recurse.value = op(BinaryOp::Add, call(op(BinaryOp::Sub, ref(1), lit(1))), lit(2));
    // The order matters: the base case has to return before the recursive statement is reached, or
    // the recursion would not end.
    f.body = {base, recurse};
    program.functions = {f};
    // Has no initializer, so in0 keeps its input value of 5.
    GlobalItem input;
    input.variable = 0;
    GlobalItem definition;
    definition.kind = GlobalItem::Kind::Definition;
    definition.function = 0;
    GlobalItem global;
    global.variable = 2;
    global.hasInit = true;
    global.init = call(lit(3));
    program.items = {input, definition, global};

    const Evaluation evaluation = evaluateProgram(program);
    ASSERT_EQ(evaluation.status, Evaluation::Status::Finished) << evaluation.fault;
    EXPECT_EQ(evaluation.globals[2].integer, 11);
    EXPECT_EQ(evaluation.calls, 4);
    EXPECT_EQ(evaluation.maxCallDepth, 4);

    EvaluationLimits shallow;
    // f0(3) and f0(2) fill the two permitted frames, and the call f0(1) is refused.
    shallow.callDepth = 2;
    EXPECT_EQ(evaluateProgram(program, shallow).status, Evaluation::Status::CallDepthExceeded);
}

}  // namespace
}  // namespace differential
