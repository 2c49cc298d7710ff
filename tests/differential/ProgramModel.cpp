// Names, operator texts, the intrinsic table and value comparison of the program model.
#include "tests/differential/ProgramModel.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace differential {

// Gives the model its texts, binding levels, value factories, bitwise value comparison and
// intrinsic table. Everything here is a pure function of its arguments or constant data, so no
// call order matters. The enumerators drive it: the switches name every enumerator, so the return
// after a switch is reached only by a number outside the enum. The intrinsic table is indexed by
// the enumerator itself. The factories start from a default Value, which keeps unused lanes at 0.
const char* typeName(Type type) {
    switch (type) {
        case Type::Int: return "int";
        case Type::Float: return "float";
        case Type::Vec2: return "vec2";
        case Type::Vec3: return "vec3";
    }
    return "?";
}

Value Value::ofInt(int64_t v) {
    Value value;
    value.type = Type::Int;
    value.integer = v;
    return value;
}

Value Value::ofFloat(float v) {
    Value value;
    value.type = Type::Float;
    value.lanes[0] = v;
    return value;
}

Value Value::ofVec2(float x, float y) {
    Value value;
    value.type = Type::Vec2;
    value.lanes[0] = x;
    value.lanes[1] = y;
    return value;
}

Value Value::ofVec3(float x, float y, float z) {
    Value value;
    value.type = Type::Vec3;
    value.lanes[0] = x;
    value.lanes[1] = y;
    value.lanes[2] = z;
    return value;
}

// The default member values are already 0 in the integer and in every lane, so setting the type is
// enough; the float lanes are positive zeros.
Value Value::zero(Type type) {
    Value value;
    value.type = type;
    return value;
}

bool sameValue(const Value& a, const Value& b) {
    if (a.type != b.type) return false;
    if (a.type == Type::Int) return a.integer == b.integer;
    for (int lane = 0; lane < componentCount(a.type); ++lane) {
        const float x = a.lanes[lane];
        const float y = b.lanes[lane];
        // Skips this lane only: (NaN, 1) and (NaN, 2) still differ in their second lane.
        if (std::isnan(x) && std::isnan(y)) continue;
        // Comparing bits keeps 0.0 (0x00000000) and -0.0 (0x80000000) apart, which == would treat
        // as equal.
        if (std::bit_cast<uint32_t>(x) != std::bit_cast<uint32_t>(y)) return false;
    }
    return true;
}

std::string valueText(const Value& value) {
    if (value.type == Type::Int) return std::to_string(value.integer);
    std::string text = value.type == Type::Float ? "" : "(";
    for (int lane = 0; lane < componentCount(value.type); ++lane) {
        char buffer[64];
        // Nine significant digits tell any two finite floats apart, and the bits also show a NaN's
        // payload. 1.5 becomes "1.5 [0x3fc00000]".
        std::snprintf(buffer, sizeof buffer, "%.9g [0x%08x]", static_cast<double>(value.lanes[lane]),
                      std::bit_cast<uint32_t>(value.lanes[lane]));
        if (lane > 0) text += ", ";
        text += buffer;
    }
    if (value.type != Type::Float) text += ")";
    return text;
}

const char* binaryOpText(BinaryOp op) {
    switch (op) {
        case BinaryOp::Add: return "+";
        case BinaryOp::Sub: return "-";
        case BinaryOp::Mul: return "*";
        case BinaryOp::Div: return "/";
        case BinaryOp::Mod: return "%";
        case BinaryOp::Less: return "<";
        case BinaryOp::LessEqual: return "<=";
        case BinaryOp::Greater: return ">";
        case BinaryOp::GreaterEqual: return ">=";
        case BinaryOp::Equal: return "==";
        case BinaryOp::NotEqual: return "!=";
        case BinaryOp::And: return "&&";
        case BinaryOp::Or: return "||";
    }
    return "?";
}

// Only the order and equality of the levels count. Mul (3) below Add (4) lets a * b + c print
// without parentheses, and operators that share a level, such as + and -, group from left to
// right.
int binaryOpLevel(BinaryOp op) {
    switch (op) {
        case BinaryOp::Mul:
        case BinaryOp::Div:
        case BinaryOp::Mod: return 3;
        case BinaryOp::Add:
        case BinaryOp::Sub: return 4;
        case BinaryOp::Less:
        case BinaryOp::LessEqual:
        case BinaryOp::Greater:
        case BinaryOp::GreaterEqual: return 6;
        case BinaryOp::Equal:
        case BinaryOp::NotEqual: return 7;
        case BinaryOp::And: return 11;
        case BinaryOp::Or: return 12;
    }
    return 12;
}

namespace {

// Rows must stay in the order of the Intrinsic enum, since the lookup uses the enumerator as the
// row number. A surplus row fails to compile, but a forgotten one would leave a zeroed last row
// with a null name. The columns are name, result, parameter count and parameter type, so the two
// length rows return Float from a vector.
constexpr IntrinsicInfo kIntrinsics[kIntrinsicCount] = {
    {"abs", Type::Int, 1, Type::Int},
    {"min", Type::Int, 2, Type::Int},
    {"max", Type::Int, 2, Type::Int},
    {"fabs", Type::Float, 1, Type::Float},
    {"fmin", Type::Float, 2, Type::Float},
    {"fmax", Type::Float, 2, Type::Float},
    {"fcomplement", Type::Float, 1, Type::Float},
    {"freciprocal", Type::Float, 1, Type::Float},
    {"ffract", Type::Float, 1, Type::Float},
    {"fexp", Type::Float, 1, Type::Float},
    {"fpow", Type::Float, 2, Type::Float},
    {"fsin", Type::Float, 1, Type::Float},
    {"fcos", Type::Float, 1, Type::Float},
    {"fastcos", Type::Float, 1, Type::Float},
    {"fstep", Type::Float, 2, Type::Float},
    {"fsmoothstep0", Type::Float, 2, Type::Float},
    {"v2abs", Type::Vec2, 1, Type::Vec2},
    {"v2complement", Type::Vec2, 1, Type::Vec2},
    {"v2reciprocal", Type::Vec2, 1, Type::Vec2},
    {"v2fract", Type::Vec2, 1, Type::Vec2},
    {"v2normalize", Type::Vec2, 1, Type::Vec2},
    {"v2length", Type::Float, 1, Type::Vec2},
    {"v3abs", Type::Vec3, 1, Type::Vec3},
    {"v3complement", Type::Vec3, 1, Type::Vec3},
    {"v3reciprocal", Type::Vec3, 1, Type::Vec3},
    {"v3fract", Type::Vec3, 1, Type::Vec3},
    {"v3normalize", Type::Vec3, 1, Type::Vec3},
    {"v3length", Type::Float, 1, Type::Vec3},
};

}  // namespace

// Fabs has the number 3 and so finds the fourth row. The reference points to constant data and
// stays valid for the whole run.
const IntrinsicInfo& intrinsicInfo(Intrinsic intrinsic) { return kIntrinsics[static_cast<int>(intrinsic)]; }

}  // namespace differential
