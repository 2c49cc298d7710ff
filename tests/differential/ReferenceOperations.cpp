// Reference operations. Integers wrap through unsigned arithmetic; every float step is a
// separate single-precision operation (the project builds without contraction or
// fast-math), so each formula rounds exactly where its description rounds.
#include "tests/differential/ReferenceOperations.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace differential {

namespace {

// Computes operators, constructions and intrinsics on Values, lane by lane for vectors. The four
// public functions check operand types and counts first and return std::nullopt for a combination
// they do not accept, and only then use the small helpers, which check nothing themselves. Integer
// division by zero is reported through a separate flag, so that a caller can tell it from a type
// error. The order and grouping of the float steps are part of the result: regrouping a formula
// may change its last bit.
int64_t wrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
int64_t wrapSub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t wrapMul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
// The most negative value maps to itself: 0 - 2^63 wraps to 2^63, which has the same bits.
int64_t wrapNeg(int64_t a) { return static_cast<int64_t>(0 - static_cast<uint64_t>(a)); }

// Truncating division; the most negative value divided by -1 is the wrapped quotient,
// itself, with remainder 0.
int64_t divide(int64_t a, int64_t b) { return b == -1 ? wrapNeg(a) : a / b; }
// The -1 case is split off because the most negative value % -1 is undefined in C++, and many
// processors trap on it. As in divide, b must not be 0.
int64_t remainder(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// Flips only the sign bit, so 0 becomes -0 and a NaN changes sign. Computing 0 - v would give +0
// for 0.
float negateFloat(float v) { return std::bit_cast<float>(std::bit_cast<uint32_t>(v) ^ 0x80000000u); }

// -R when R < 0, else R: -0 and NaN keep their sign.
float absFloat(float r) { return r < 0.0f ? -r : r; }

// The result is not negative for finite input: -0.25 - (-1) = 0.75. For a tiny negative r the
// subtraction rounds up to exactly 1. An infinity gives NaN.
float fractFloat(float r) { return r - std::floor(r); }

// Approximates a cosine with a parabola and one correction step. The constants are given as bit
// patterns so that no decimal conversion can alter them. For r = 0, t becomes -0.25, u = (0.25 -
// 0.5) * 16 * -0.25 = 1, and the result is (1 - 1) * scale + 1 = 1.
float fastCosine(float r) {
    const float inverseTwoPi = std::bit_cast<float>(0x3E22F983u);
    const float scale = std::bit_cast<float>(0x3E666666u);
    float t = inverseTwoPi * r;
    // Brings t into about -0.5 to 0.5, shifted by a quarter period so that the parabola below
    // peaks where the cosine does.
    t = t - (std::floor(t + 0.25f) + 0.25f);
    const float u = ((std::fabs(t) - 0.5f) * 16.0f) * t;
    // The correction is zero where |u| is 0 or 1, so zeros and peaks stay put and only the curve
    // between them is bent.
    return (std::fabs(u) - 1.0f) * (u * scale) + u;
}

// The edge itself counts as reached: l == r gives 1. So does a NaN on either side, because the
// comparison is false.
float stepFloat(float l, float r) { return l < r ? 0.0f : 1.0f; }

float smoothStepFromZero(float l, float r) {
    float t = l / r;
    // Written as t > 0 so that a NaN, such as from 0 / 0, falls into the else branch and becomes
    // 0.
    if (t > 0.0f) {
        t = t < 1.0f ? t : 1.0f;
    } else {
        t = 0.0f;
    }
    // For t = 0.5 this is (3 - 1) * 0.25 = 0.5. Doubling by t + t is exact for t in 0 to 1.
    return (3.0f - (t + t)) * (t * t);
}

float length2(const Value& v) { return std::sqrt(v.lanes[0] * v.lanes[0] + v.lanes[1] * v.lanes[1]); }

float length3(const Value& v) {
    // x and y are summed before z is added. Another grouping could round differently.
    return std::sqrt((v.lanes[0] * v.lanes[0] + v.lanes[1] * v.lanes[1]) + v.lanes[2] * v.lanes[2]);
}

template <class Operation>
Value perLane(const Value& v, Operation operation) {
    Value result = Value::zero(v.type);
    for (int lane = 0; lane < componentCount(v.type); ++lane) result.lanes[lane] = operation(v.lanes[lane]);
    return result;
}

float floatArithmetic(BinaryOp op, float l, float r) {
    switch (op) {
        case BinaryOp::Add: return l + r;
        case BinaryOp::Sub: return l - r;
        case BinaryOp::Mul: return l * r;
        // Stands for Div, so callers must pass only the four arithmetic operators. Dividing by
        // zero gives an infinity or NaN here and sets no flag.
        default: return l / r;
    }
}

}  // namespace

std::optional<Value> applyUnary(UnaryOp op, const Value& operand) {
    if (operand.type == Type::Int) {
        // Logical not yields 1 for 0 and 0 for every other integer.
        return Value::ofInt(op == UnaryOp::Negate ? wrapNeg(operand.integer) : operand.integer == 0 ? 1 : 0);
    }
    if (op != UnaryOp::Negate) return std::nullopt;
    return perLane(operand, negateFloat);
}

std::optional<Value> applyBinary(BinaryOp op, const Value& left, const Value& right, bool& divisionByZero) {
    divisionByZero = false;
    if (left.type == Type::Int && right.type == Type::Int) {
        const int64_t l = left.integer;
        const int64_t r = right.integer;
        switch (op) {
            case BinaryOp::Add: return Value::ofInt(wrapAdd(l, r));
            case BinaryOp::Sub: return Value::ofInt(wrapSub(l, r));
            case BinaryOp::Mul: return Value::ofInt(wrapMul(l, r));
            case BinaryOp::Div:
            case BinaryOp::Mod:
                // Has to precede divide and remainder, which would otherwise perform an undefined
                // division.
                if (r == 0) {
                    divisionByZero = true;
                    return std::nullopt;
                }
                return Value::ofInt(op == BinaryOp::Div ? divide(l, r) : remainder(l, r));
            // Comparisons and logic produce the integers 1 and 0. There is no separate boolean
            // type.
            case BinaryOp::Less: return Value::ofInt(l < r);
            case BinaryOp::LessEqual: return Value::ofInt(l <= r);
            case BinaryOp::Greater: return Value::ofInt(l > r);
            case BinaryOp::GreaterEqual: return Value::ofInt(l >= r);
            case BinaryOp::Equal: return Value::ofInt(l == r);
            case BinaryOp::NotEqual: return Value::ofInt(l != r);
            case BinaryOp::And: return Value::ofInt(l != 0 && r != 0);
            case BinaryOp::Or: return Value::ofInt(l != 0 || r != 0);
        }
        return std::nullopt;
    }
    // The case of two integers has returned above, so this rejects an integer mixed with a float
    // or vector: nothing is converted implicitly.
    if (left.type == Type::Int || right.type == Type::Int) return std::nullopt;
    const bool arithmetic = op == BinaryOp::Add || op == BinaryOp::Sub || op == BinaryOp::Mul || op == BinaryOp::Div;
    if (!arithmetic) return std::nullopt;
    // Also covers float with float, which has a single lane.
    if (left.type == right.type) {
        Value result = Value::zero(left.type);
        for (int lane = 0; lane < componentCount(left.type); ++lane) {
            result.lanes[lane] = floatArithmetic(op, left.lanes[lane], right.lanes[lane]);
        }
        return result;
    }
    // A vector times a float, on either side: every lane multiplied by the float.
    if (op != BinaryOp::Mul) return std::nullopt;
    // The types differ here, so at most one side is Float. If neither is, as in vec2 * vec3, right
    // is taken as the scalar and the next test rejects it.
    const Value& vector = left.type == Type::Float ? right : left;
    const Value& scalar = left.type == Type::Float ? left : right;
    if (scalar.type != Type::Float) return std::nullopt;
    const float s = scalar.lanes[0];
    return perLane(vector, [s](float lane) { return s * lane; });
}

std::optional<Value> construct(Type target, const std::vector<Value>& arguments) {
    const Type scalar = target == Type::Int ? Type::Int : Type::Float;
    for (const Value& argument : arguments) {
        // Arguments must already have the target's scalar type: construct neither converts an
        // integer to a float nor unpacks a vector.
        if (argument.type != scalar) return std::nullopt;
    }
    const size_t count = static_cast<size_t>(componentCount(target));
    if (arguments.size() != 1 && arguments.size() != count) return std::nullopt;
    // Integers are held in their own member rather than in lanes, so the lane loop below does not
    // apply to them.
    if (target == Type::Int) return arguments[0];
    Value result = Value::zero(target);
    for (size_t lane = 0; lane < count; ++lane) {
        // A single argument fills every lane: vec3(1.5) is (1.5, 1.5, 1.5).
        result.lanes[lane] = arguments.size() == 1 ? arguments[0].lanes[0] : arguments[lane].lanes[0];
    }
    return result;
}

std::optional<Value> applyIntrinsic(Intrinsic intrinsic, const std::vector<Value>& arguments) {
    const IntrinsicInfo& info = intrinsicInfo(intrinsic);
    if (arguments.size() != static_cast<size_t>(info.parameterCount)) return std::nullopt;
    for (const Value& argument : arguments) {
        if (argument.type != info.parameter) return std::nullopt;
    }
    const Value& a = arguments[0];
    // One-argument intrinsics alias b to a, which keeps y readable. Their cases do not use it.
    const Value& b = arguments.size() > 1 ? arguments[1] : arguments[0];
    const float x = a.lanes[0];
    const float y = b.lanes[0];
    switch (intrinsic) {
        // The most negative integer stays negative, since its negation wraps to itself.
        case Intrinsic::Abs: return Value::ofInt(a.integer < 0 ? wrapNeg(a.integer) : a.integer);
        case Intrinsic::Min: return Value::ofInt(a.integer < b.integer ? a.integer : b.integer);
        case Intrinsic::Max: return Value::ofInt(a.integer > b.integer ? a.integer : b.integer);
        case Intrinsic::Fabs: return Value::ofFloat(absFloat(x));
        // The comparison form matters: when it is false, the second operand is returned. So
        // fmin(NaN, 1) is 1 but fmin(1, NaN) is NaN, whereas std::fmin would return 1 for both.
        case Intrinsic::Fmin: return Value::ofFloat(x < y ? x : y);
        case Intrinsic::Fmax: return Value::ofFloat(x > y ? x : y);
        case Intrinsic::Fcomplement: return Value::ofFloat(1.0f - x);
        case Intrinsic::Freciprocal: return Value::ofFloat(1.0f / x);
        case Intrinsic::Ffract: return Value::ofFloat(fractFloat(x));
        case Intrinsic::Fexp: return Value::ofFloat(std::exp(x));
        case Intrinsic::Fpow: return Value::ofFloat(std::pow(x, y));
        case Intrinsic::Fsin: return Value::ofFloat(std::sin(x));
        case Intrinsic::Fcos: return Value::ofFloat(std::cos(x));
        case Intrinsic::Fastcos: return Value::ofFloat(fastCosine(x));
        case Intrinsic::Fstep: return Value::ofFloat(stepFloat(x, y));
        case Intrinsic::Fsmoothstep0: return Value::ofFloat(smoothStepFromZero(x, y));
        case Intrinsic::V2abs:
        case Intrinsic::V3abs: return perLane(a, absFloat);
        case Intrinsic::V2complement:
        case Intrinsic::V3complement: return perLane(a, [](float v) { return 1.0f - v; });
        case Intrinsic::V2reciprocal:
        case Intrinsic::V3reciprocal: return perLane(a, [](float v) { return 1.0f / v; });
        case Intrinsic::V2fract:
        case Intrinsic::V3fract: return perLane(a, fractFloat);
        case Intrinsic::V2normalize: {
            // Multiplying by the rounded reciprocal can differ in the last bit from dividing each
            // lane by the length. A zero vector gives k = infinity and lanes of NaN.
            const float k = 1.0f / length2(a);
            return Value::ofVec2(a.lanes[0] * k, a.lanes[1] * k);
        }
        case Intrinsic::V3normalize: {
            const float k = 1.0f / length3(a);
            return Value::ofVec3(a.lanes[0] * k, a.lanes[1] * k, a.lanes[2] * k);
        }
        case Intrinsic::V2length: return Value::ofFloat(length2(a));
        case Intrinsic::V3length: return Value::ofFloat(length3(a));
    }
    return std::nullopt;
}

}  // namespace differential
