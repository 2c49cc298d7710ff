// The tree of a generated KELV program: variables, expressions, statements, functions
// and the global items in source order. The generator builds it, the printer writes it
// as source text and the reference evaluator runs it; nothing here knows the compiler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace differential {

enum class Type : uint8_t { Int, Float, Vec2, Vec3 };

constexpr int componentCount(Type type) {
    return type == Type::Vec2 ? 2 : type == Type::Vec3 ? 3 : 1;
}
constexpr bool isFloatClass(Type type) { return type != Type::Int; }
const char* typeName(Type type);

// One value of any of the four types; lanes beyond the type's count stay 0.
struct Value {
    Type type = Type::Int;
    int64_t integer = 0;
    float lanes[3] = {0.0f, 0.0f, 0.0f};

    static Value ofInt(int64_t v);
    static Value ofFloat(float v);
    static Value ofVec2(float x, float y);
    static Value ofVec3(float x, float y, float z);
    static Value zero(Type type);
};

// Same type and same bits, except that any two NaN lanes count as equal: a NaN's payload
// and sign never reach a non-NaN result in KELV, so they are not compared.
bool sameValue(const Value& a, const Value& b);
std::string valueText(const Value& value);

using VarId = int32_t;

enum class VarKind : uint8_t {
    Input,    // global without initializer, a parameter of the run (or a literal)
    Sink,     // global without initializer, written only by functions
    Global,   // global with or without initializer, written once by it
    Param,    // function parameter, assignable
    Depth,    // the first parameter of a recursive function: read only
    Local,    // block local, always initialised, assignable
    Counter,  // local that bounds a while or do-while loop: read only
    LoopVar,  // variable declared by a for initializer: read only
};

struct Variable {
    std::string name;
    Type type = Type::Int;
    VarKind kind = VarKind::Local;
    Value inputValue;  // the run's value of an Input
};

constexpr bool isGlobalKind(VarKind kind) {
    return kind == VarKind::Input || kind == VarKind::Sink || kind == VarKind::Global;
}

enum class UnaryOp : uint8_t { Negate, Not };
enum class BinaryOp : uint8_t {
    Add, Sub, Mul, Div, Mod, Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual, And, Or
};
const char* binaryOpText(BinaryOp op);
// Binding level of a binary operator: lower binds tighter.
int binaryOpLevel(BinaryOp op);

enum class Intrinsic : uint8_t {
    Abs, Min, Max,
    Fabs, Fmin, Fmax, Fcomplement, Freciprocal, Ffract, Fexp, Fpow, Fsin, Fcos, Fastcos, Fstep, Fsmoothstep0,
    V2abs, V2complement, V2reciprocal, V2fract, V2normalize, V2length,
    V3abs, V3complement, V3reciprocal, V3fract, V3normalize, V3length,
};
inline constexpr int kIntrinsicCount = 28;

struct IntrinsicInfo {
    const char* name;
    Type result;
    int parameterCount;  // 1 or 2
    Type parameter;      // both parameters have this type
};
const IntrinsicInfo& intrinsicInfo(Intrinsic intrinsic);

// How a literal is written; every form reads back as exactly the literal's value.
// Plain floats are written with their exact decimal expansion, Shortest ones with the
// shortest decimal text that rounds to them.
enum class LiteralStyle : uint8_t { Plain, Octal, Hex, FloatSuffix, Exponent, Shortest };

struct Expr {
    enum class Kind : uint8_t { Literal, Variable, Component, Unary, Binary, Construct, Call, Intrinsic };
    Kind kind = Kind::Literal;
    Type type = Type::Int;
    Value literal;                            // Literal
    LiteralStyle style = LiteralStyle::Plain;  // Literal
    VarId variable = -1;                      // Variable, Component
    int component = 0;                        // Component: 0 x, 1 y, 2 z
    UnaryOp unary = UnaryOp::Negate;
    BinaryOp binary = BinaryOp::Add;
    int function = -1;                        // Call: index into Program::functions
    Intrinsic intrinsic = Intrinsic::Abs;
    bool parenthesized = false;               // extra parentheses around the printed text
    std::vector<Expr> children;               // operands, construction or call arguments
};

struct Stmt;
using Block = std::vector<Stmt>;

struct Stmt {
    enum class Kind : uint8_t {
        Declare,        // type variable = value;
        Assign,         // variable = value;
        If,             // if (value) body [else elseBody]
        Return,         // return value;
        While,          // while (value) body
        DoWhile,        // do body while (value);
        For,            // for (init; value; incrementVariable = increment) body
        Nested,         // { body }
        CallStatement,  // value; (a call whose result is dropped)
    };
    enum class ForInit : uint8_t { Declare, Empty, Call };

    Kind kind = Kind::Return;
    VarId variable = -1;  // Declare, Assign; For with ForInit::Declare: the loop variable
    Expr value;           // initial or assigned value, condition, returned value, dropped call
    Block body;
    Block elseBody;
    bool hasElse = false;
    // A body that is a lone return statement is printed without braces.
    bool bareReturnBody = false;
    bool bareReturnElse = false;
    ForInit forInit = ForInit::Declare;
    Expr init;                    // For: the loop variable's initial value or the initializer call
    VarId incrementVariable = -1;  // For
    Expr increment;               // For
};

struct Function {
    std::string name;
    Type returnType = Type::Int;
    std::vector<VarId> parameters;
    bool recursive = false;  // parameters[0] is the Depth parameter
    int group = 0;           // calls go to lower groups, or within the group with a smaller depth
    Block body;
};

struct GlobalItem {
    enum class Kind : uint8_t { Variable, Declaration, Definition };
    Kind kind = Kind::Variable;
    VarId variable = -1;  // Variable
    bool hasInit = false;
    Expr init;
    int function = -1;  // Declaration, Definition
};

struct Program {
    std::vector<Variable> variables;
    std::vector<Function> functions;
    std::vector<GlobalItem> items;  // in source order; inputs first
    uint64_t layoutSeed = 0;        // comments, blank lines, tabs and joined lines of the text
};

}  // namespace differential
