// Expressions of generated programs: leaves, literals and inputs, operators of each
// type, safe divisors, constructions, intrinsics and calls with bounded depth.
#include "tests/differential/ExpressionGenerator.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace differential {

using namespace tree;

namespace {

// randomType draws an index from 0 to 3, so its range must change together with this list.
constexpr Type kTypes[4] = {Type::Int, Type::Float, Type::Vec2, Type::Vec3};

// Divisors k of abs(e) % k + 1 for which the most negative value, whose abs is itself,
// cannot give 0: those with 2^63 % k != 1.
std::vector<int64_t> safeModuli() {
    std::vector<int64_t> moduli;
    for (int64_t k : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 16, 31, 100, 1000, 4096}) {
        // Computes 2^63 % k by 63 doublings, reducing each time so that the number stays below 2k
        // and cannot overflow.
        uint64_t power = 1 % static_cast<uint64_t>(k);
        for (int bit = 0; bit < 63; ++bit) power = (power * 2) % static_cast<uint64_t>(k);
        // For k = 7 the power is 1, because 2^3 = 8 leaves 1 and 63 is a multiple of 3. The most
        // negative value % 7 is then -1, and adding 1 would give 0, so 7 is dropped. For k = 3 the
        // power is 2, the sum is -2 + 1 = -1, and 3 stays.
        if (power != 1) moduli.push_back(k);
    }
    return moduli;
}

}  // namespace

namespace tree {

// The type is copied from the value, so the node and its literal cannot disagree.
Expr literal(const Value& value, LiteralStyle style) {
    Expr e;
    e.kind = Expr::Kind::Literal;
    e.type = value.type;
    e.literal = value;
    e.style = style;
    return e;
}

Expr intLiteral(int64_t v) { return literal(Value::ofInt(v)); }

Expr variableRef(VarId id, Type type) {
    Expr e;
    e.kind = Expr::Kind::Variable;
    e.type = type;
    e.variable = id;
    return e;
}

Expr unary(UnaryOp op, Expr operand) {
    Expr e;
    e.kind = Expr::Kind::Unary;
    // Read before the operand is moved into the children.
    e.type = operand.type;
    e.unary = op;
    e.children.push_back(std::move(operand));
    return e;
}

// The caller passes the result type because the operands do not always determine it alone: a Vec3
// times a Float is a Vec3, in either order.
Expr binary(BinaryOp op, Type type, Expr left, Expr right) {
    Expr e;
    e.kind = Expr::Kind::Binary;
    e.type = type;
    e.binary = op;
    e.children.push_back(std::move(left));
    e.children.push_back(std::move(right));
    return e;
}

Expr construction(Type type, std::vector<Expr> arguments) {
    Expr e;
    e.kind = Expr::Kind::Construct;
    e.type = type;
    e.children = std::move(arguments);
    return e;
}

Expr intrinsicCall(Intrinsic intrinsic, std::vector<Expr> arguments) {
    Expr e;
    e.kind = Expr::Kind::Intrinsic;
    // The result type comes from the intrinsic table, so a caller has to choose an intrinsic that
    // returns the type it needs; V2length, for instance, takes a vector and gives a Float.
    e.type = intrinsicInfo(intrinsic).result;
    e.intrinsic = intrinsic;
    e.children = std::move(arguments);
    return e;
}

}  // namespace tree

// All random choices come from the one rng, so the order of draws is part of what a seed means: an
// added or moved draw changes the programs of existing seeds. The moduli are worked out once here
// and reused by each divisor.
ExpressionGenerator::ExpressionGenerator(uint64_t seed, const GeneratorSettings& settings)
    : rng(seed), settings(settings), moduli(safeModuli()) {}

// In 15 of 100 cases the name gets a prefix, mostly a word of the language: "a1" can become "ifa1"
// or "vec3a1", which must still be read as one identifier. The index range 0 to 14 matches the 15
// prefixes.
std::string ExpressionGenerator::decorated(std::string base) {
    static const char* const kPrefixes[] = {"int", "float", "vec3", "if", "do", "for", "while",
                                            "return", "else", "abs", "min", "_", "X", "e", "f"};
    if (!rng.chance(15)) return base;
    return kPrefixes[rng.range(0, 14)] + base;
}

// The id is the position in program.variables, so entries must not be removed or reordered once an
// id is in use. The variable is not entered into a scope here; visible finds it only after its id
// has been put into scopes.
VarId ExpressionGenerator::newVariable(std::string name, Type type, VarKind kind) {
    Variable v;
    v.name = std::move(name);
    v.type = type;
    v.kind = kind;
    program.variables.push_back(std::move(v));
    return static_cast<VarId>(program.variables.size() - 1);
}

// Null while no function body is being generated, which is the case when current.index is
// negative. callable tests for this, and smallerDepth relies on being inside a function.
const Function* ExpressionGenerator::currentFunction() const {
    return current.index < 0 ? nullptr : &program.functions[static_cast<size_t>(current.index)];
}

std::vector<VarId> ExpressionGenerator::visible() const {
    // Innermost first; a name declared again hides the outer variable.
    std::vector<VarId> result;
    // Pointers to the names are enough, as no variable is added while the list is built.
    std::vector<const std::string*> names;
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
        for (auto id = scope->rbegin(); id != scope->rend(); ++id) {
            const std::string& name = var(*id).name;
            // Hiding goes by name alone, before any filter on type. If an inner Int x hides an
            // outer Float x, the outer one must not be offered as a Float, because the printed x
            // would mean the inner variable while the tree refers to the outer one.
            if (std::any_of(names.begin(), names.end(), [&](const std::string* n) { return *n == name; })) continue;
            names.push_back(&name);
            result.push_back(*id);
        }
    }
    return result;
}

Type ExpressionGenerator::randomType() { return kTypes[rng.range(0, 3)]; }

// Depth 0, a bare leaf, is possible only in the 20 of 100 cases where the lower bound is 0. With a
// maximum of 7 the other cases give 1 to 7, so the maximum should be at least 1.
int ExpressionGenerator::randomDepth() {
    return static_cast<int>(rng.range(rng.chance(20) ? 0 : 1, settings.maxExpressionDepth));
}

// Compares the estimated need with what current.loopLive leaves over: with 3 integers and 5 lanes
// live, an expression may need up to 11 integers and 34 lanes. Under register pressure everything
// passes, and the compiler may then run out, which check counts as skipped.
bool ExpressionGenerator::fitsRegisters(const Expr& e) const {
    if (settings.registerPressure) return true;
    const RegisterCount need = expressionNeed(e, program, current.literalFloat);
    return need.integers <= 14 - current.loopLive.integers && need.lanes <= 39 - current.loopLive.lanes;
}




// Draws a new expression one level shallower until one fits. At depth 0 the result is returned
// whatever it needs, so the loop ends. A rejected expression is thrown away, but its random draws
// and its additions to current.groupCallSites remain.
Expr ExpressionGenerator::checkedExpression(Type type, int depth, const ExprEnv& env) {
    for (;;) {
        Expr e = expression(type, depth, env);
        if (fitsRegisters(e) || depth <= 0) return e;
        --depth;
    }
}

// Prefers a comparison of two Int expressions, and falls back to any Int expression when the draw
// goes the other way or the comparison needs too many registers. intExpression calls this at its
// own depth, so the comparison takes off a level for its operands here.
Expr ExpressionGenerator::condition(int depth, const ExprEnv& env) {
    if (depth > 0 && rng.chance(60)) {
        static constexpr BinaryOp kComparisons[6] = {BinaryOp::Less,         BinaryOp::LessEqual, BinaryOp::Greater,
                                                     BinaryOp::GreaterEqual, BinaryOp::Equal,     BinaryOp::NotEqual};
        // The operands are built in separate statements because C++ does not fix the order in
        // which function arguments are evaluated, and both sides draw from the same rng.
        Expr left = expression(Type::Int, depth - 1, env);
        Expr right = expression(Type::Int, depth - 1, env);
        Expr e = binary(kComparisons[rng.range(0, 5)], Type::Int, std::move(left), std::move(right));
        if (fitsRegisters(e)) return e;
    }
    return checkedExpression(Type::Int, depth, env);
}

Expr ExpressionGenerator::expression(Type type, int depth, const ExprEnv& env) {
    Expr e;
    // Depth 0 forces a leaf and ends the recursion. The extra 22 of 100 cases cut branches short,
    // so trees are uneven rather than full.
    if (depth <= 0 || rng.chance(22)) {
        e = leaf(type, env);
    } else {
        switch (type) {
            case Type::Int: e = intExpression(depth, env); break;
            case Type::Float: e = floatExpression(depth, env); break;
            default: e = vectorExpression(type, depth, env); break;
        }
    }
    // Redundant parentheses affect the printed text and leave the value alone. Literals and plain
    // variables are not marked.
    if (e.kind != Expr::Kind::Literal && e.kind != Expr::Kind::Variable && rng.chance(5)) e.parenthesized = true;
    return e;
}

// The variables a leaf of this type may name, innermost first. Sinks are left out unless the
// environment allows reading them. The result can be empty, so callers test it before picking.
std::vector<VarId> ExpressionGenerator::readable(Type type, const ExprEnv& env, bool forComponent) const {
    std::vector<VarId> result;
    for (VarId id : visible()) {
        const Variable& v = var(id);
        if (v.type != type) continue;
        if (v.kind == VarKind::Sink && !env.sinkReads) continue;
        if (forComponent && v.kind == VarKind::Input) continue;  // a literal input has no components
        result.push_back(id);
    }
    return result;
}

// Tries a vector component for a Float, then a variable, then a literal. The last step needs no
// variable in scope, so a leaf can be made anywhere; expression and the failed-call paths depend
// on that.
Expr ExpressionGenerator::leaf(Type type, const ExprEnv& env) {
    const std::vector<VarId> candidates = readable(type, env);
    if (type == Type::Float && rng.chance(25)) {
        // The vector type is chosen before looking for variables. If none of that type is
        // readable, the code goes on to the ordinary choices instead of trying the other type.
        const Type vectorType = rng.chance(50) ? Type::Vec2 : Type::Vec3;
        const std::vector<VarId> vectors = readable(vectorType, env, true);
        if (!vectors.empty()) {
            Expr e;
            e.kind = Expr::Kind::Component;
            e.type = Type::Float;
            e.variable = rng.pick(vectors);
            // The component index stays below the count: 0 or 1 for a Vec2, 0 to 2 for a Vec3.
            e.component = static_cast<int>(rng.range(0, componentCount(vectorType) - 1));
            return e;
        }
    }
    if (!candidates.empty() && rng.chance(60)) return variableRef(rng.pick(candidates), type);
    if (type == Type::Int || type == Type::Float) return scalarLiteral(type);
    // A vector literal is a construction of literals, folded by the compiler.
    std::vector<Expr> arguments;
    // A quarter of the vector literals take a single argument, the rest one per component.
    const int count = rng.chance(25) ? 1 : componentCount(type);
    for (int k = 0; k < count; ++k) arguments.push_back(scalarLiteral(Type::Float));
    return construction(type, std::move(arguments));
}

Expr ExpressionGenerator::scalarLiteral(Type type) {
    if (type == Type::Int) {
        LiteralStyle style = LiteralStyle::Plain;
        // One draw decides the style: 0 to 4 octal, 5 to 9 hexadecimal, and the remaining 90 of
        // 100 plain.
        const int r = static_cast<int>(rng.range(0, 99));
        if (r < 5) style = LiteralStyle::Octal;
        else if (r < 10) style = LiteralStyle::Hex;
        return literal(Value::ofInt(intValue()), style);
    }
    // Floats with arbitrary mantissa bits are given the Shortest style. The other styles receive
    // values from floatValue, which are small whole numbers scaled by a power of two or simple
    // constants.
    if (rng.chance(12)) return literal(Value::ofFloat(anyFloatValue()), LiteralStyle::Shortest);
    LiteralStyle style = LiteralStyle::Plain;
    const int r = static_cast<int>(rng.range(0, 99));
    // Of 100 draws, 10 give the suffix, 8 octal, 7 the exponent form, and 75 stay plain.
    if (r < 10) style = LiteralStyle::FloatSuffix;
    else if (r < 18) style = LiteralStyle::Octal;
    else if (r < 25) style = LiteralStyle::Exponent;
    return literal(Value::ofFloat(floatValue()), style);
}

// The weights add up to 100 and favour small numbers: half the values lie from 0 to 10. The rest
// reaches negative, medium, full 64-bit, boundary and roughly 32-bit values. Zero is possible, so
// divisor has to replace it.
int64_t ExpressionGenerator::intValue() {
    switch (rng.weighted({50, 15, 10, 10, 5, 10})) {
        case 0: return rng.range(0, 10);
        case 1: return rng.range(-10, -1);
        case 2: return rng.range(11, 1000);
        case 3: return static_cast<int64_t>(rng.next());
        case 4: {
            // Boundary values where negation, addition or multiplication wraps, or where a value
            // no longer fits 32 bits. The index range 0 to 6 matches the seven entries.
            static constexpr int64_t kEdges[] = {std::numeric_limits<int64_t>::min(),
                                                 std::numeric_limits<int64_t>::max(),
                                                 std::numeric_limits<int64_t>::min() + 1,
                                                 -1,
                                                 int64_t(1) << 32,
                                                 int64_t(1) << 62,
                                                 -(int64_t(1) << 31)};
            return kEdges[rng.range(0, 6)];
        }
        default: return rng.range(-(int64_t(1) << 31), int64_t(1) << 31);
    }
}

// Every numerator here is at most 65536 and so fits a float's 24-bit significand, and scaling by a
// power of two keeps the value exact. The cases reach from 1 / 2^24 up to 2^12 * 2^24 = 2^36; a
// typical small value is 5 / 8 = 0.625.
float ExpressionGenerator::floatValue() {
    float v;
    switch (rng.weighted({45, 25, 10, 10, 10})) {
        case 0: v = static_cast<float>(rng.range(0, 16)) / static_cast<float>(int64_t(1) << rng.range(0, 3)); break;
        case 1: v = static_cast<float>(rng.range(0, 1 << 16)) / static_cast<float>(int64_t(1) << rng.range(0, 8)); break;
        case 2: v = static_cast<float>(rng.range(1, 1 << 12)) * static_cast<float>(int64_t(1) << rng.range(8, 24)); break;
        case 3: v = static_cast<float>(rng.range(1, 255)) / static_cast<float>(int64_t(1) << rng.range(10, 24)); break;
        default: {
            static constexpr float kEdges[] = {0.0f, 1.0f, 0.5f, 2.0f, 0.25f, 3.0f, 10.0f, 100.0f};
            v = kEdges[rng.range(0, 7)];
            break;
        }
    }
    // Negating a drawn 0 gives -0.0, so negative zero can appear in literals too.
    return rng.chance(30) ? -v : v;
}

// Puts a float together from its bit fields. The exponent field runs from 87 to 167, so magnitudes
// go from 2^-40 to just under 2^41, and zero, subnormals, infinities and NaN cannot come out.
// Exponent field 127 with mantissa 0x400000 is 1.5.
float ExpressionGenerator::anyFloatValue() {
    const uint32_t sign = rng.chance(30) ? 0x80000000u : 0u;
    const uint32_t exponent = static_cast<uint32_t>(rng.range(127 - 40, 127 + 40)) << 23;
    const uint32_t mantissa = static_cast<uint32_t>(rng.next()) & 0x7FFFFFu;
    return std::bit_cast<float>(sign | exponent | mantissa);
}

// Starting values for inputs. Infinities and NaN are introduced here and not by scalarLiteral,
// whose values are finite.
Value ExpressionGenerator::inputValue(Type type) {
    if (type == Type::Int) return Value::ofInt(intValue());
    Value value = Value::zero(type);
    for (int lane = 0; lane < componentCount(type); ++lane) {
        float v = rng.chance(20) ? anyFloatValue() : floatValue();
        // Each lane has its own chance, so one vector can mix a NaN with ordinary numbers.
        if (rng.chance(4)) {
            static const float kSpecials[] = {std::numeric_limits<float>::infinity(),
                                              -std::numeric_limits<float>::infinity(),
                                              std::numeric_limits<float>::quiet_NaN(), -0.0f};
            v = kSpecials[rng.range(0, 3)];
        }
        value.lanes[lane] = v;
    }
    return value;
}

Expr ExpressionGenerator::intExpression(int depth, const ExprEnv& env) {
    // The enumerators are the positions in the weight list below, so both must keep the same order
    // and length. The weights are relative: they add up to 79, which gives Arithmetic 25 of 79
    // draws.
    enum { Arithmetic, Division, Comparison, Logic, Negate, Not, Construct, Abs, MinMax, Call };
    switch (rng.weighted({25, 8, 12, 6, 5, 4, 3, 3, 5, 8})) {
        case Arithmetic: {
            static constexpr BinaryOp kOps[3] = {BinaryOp::Add, BinaryOp::Sub, BinaryOp::Mul};
            Expr left = expression(Type::Int, depth - 1, env);
            return binary(kOps[rng.range(0, 2)], Type::Int, std::move(left), expression(Type::Int, depth - 1, env));
        }
        // The right side comes from divisor and not from expression, which could yield 0.
        case Division: {
            Expr left = expression(Type::Int, depth - 1, env);
            return binary(rng.chance(60) ? BinaryOp::Div : BinaryOp::Mod, Type::Int, std::move(left),
                          divisor(depth - 1, env));
        }
        // The depth is passed on unreduced because condition takes off the level itself.
        case Comparison: return condition(depth, env);
        case Logic: {
            Expr left = expression(Type::Int, depth - 1, env);
            return binary(rng.chance(50) ? BinaryOp::And : BinaryOp::Or, Type::Int, std::move(left),
                          expression(Type::Int, depth - 1, env));
        }
        case Negate: return unary(UnaryOp::Negate, expression(Type::Int, depth - 1, env));
        case Not: return unary(UnaryOp::Not, expression(Type::Int, depth - 1, env));
        case Construct: return construction(Type::Int, {expression(Type::Int, depth - 1, env)});
        case Abs: return intrinsicCall(Intrinsic::Abs, {expression(Type::Int, depth - 1, env)});
        case MinMax: {
            Expr first = expression(Type::Int, depth - 1, env);
            return intrinsicCall(rng.chance(50) ? Intrinsic::Min : Intrinsic::Max,
                                 {std::move(first), expression(Type::Int, depth - 1, env)});
        }
        case Call: {
            // Empty when no function of this type may be called at this point; a leaf then takes
            // the place of the call.
            std::optional<Expr> call = userCall(Type::Int, depth, env);
            if (call) return std::move(*call);
            return leaf(Type::Int, env);
        }
    }
    return leaf(Type::Int, env);
}

// Right sides for Int division and remainder; Float and vector division take ordinary expressions
// instead.
Expr ExpressionGenerator::divisor(int depth, const ExprEnv& env) {
    // Keeps the inner expression to one operator level at most, however much depth is left.
    const int inner = std::min(depth, 1);
    switch (rng.weighted({30, 15, 15, 15, 20})) {
        case 0: {
            int64_t v = intValue();
            // A literal 0 is replaced by -1 or 7.
            if (v == 0) v = rng.chance(50) ? -1 : 7;
            return literal(Value::ofInt(v));
        }
        // max(e, 4) is at least 4 whatever e is, and the literal is never below 1.
        case 1: return intrinsicCall(Intrinsic::Max, {expression(Type::Int, inner, env), intLiteral(rng.range(1, 9))});
        // The mirror case: min(e, -4) is at most -4, so the divisor is negative.
        case 2: return intrinsicCall(Intrinsic::Min, {expression(Type::Int, inner, env), intLiteral(-rng.range(1, 9))});
        case 3: {
            // Squares a remainder and adds 1, which makes the remainder's sign irrelevant: -3
            // gives 9 + 1 = 10. The remainder is copied into both operands, so it stands twice in
            // the program text.
            Expr m = binary(BinaryOp::Mod, Type::Int, expression(Type::Int, inner, env), intLiteral(rng.range(2, 12)));
            Expr square = binary(BinaryOp::Mul, Type::Int, m, m);
            return binary(BinaryOp::Add, Type::Int, std::move(square), intLiteral(1));
        }
        default: {
            // With e = -17 and k = 5 this is 17 % 5 + 1 = 3. The modulus must come from moduli,
            // because abs leaves the most negative value negative and an unsuitable k would bring
            // the sum to 0.
            Expr a = intrinsicCall(Intrinsic::Abs, {expression(Type::Int, inner, env)});
            Expr m = binary(BinaryOp::Mod, Type::Int, std::move(a), intLiteral(rng.pick(moduli)));
            return binary(BinaryOp::Add, Type::Int, std::move(m), intLiteral(1));
        }
    }
}

Expr ExpressionGenerator::floatExpression(int depth, const ExprEnv& env) {
    enum { Arithmetic, Negate, Construct, IntrinsicFunction, Call };
    switch (rng.weighted({40, 6, 5, 22, 8})) {
        case Arithmetic: {
            // Division needs no guarded divisor here: in IEEE arithmetic a zero divisor gives an
            // infinity or NaN, which the reference can be compared with as a value.
            static constexpr BinaryOp kOps[4] = {BinaryOp::Add, BinaryOp::Sub, BinaryOp::Mul, BinaryOp::Div};
            Expr left = expression(Type::Float, depth - 1, env);
            return binary(kOps[rng.range(0, 3)], Type::Float, std::move(left), expression(Type::Float, depth - 1, env));
        }
        case Negate: return unary(UnaryOp::Negate, expression(Type::Float, depth - 1, env));
        case Construct: return construction(Type::Float, {expression(Type::Float, depth - 1, env)});
        case IntrinsicFunction: {
            // All of these return a Float, whatever they take; V2length and V3length bring vector
            // expressions into Float ones. The index range 0 to 14 must follow the length of the
            // list.
            static constexpr Intrinsic kFloatResults[15] = {
                Intrinsic::Fabs,   Intrinsic::Fmin,     Intrinsic::Fmax,  Intrinsic::Fcomplement, Intrinsic::Freciprocal,
                Intrinsic::Ffract, Intrinsic::Fexp,     Intrinsic::Fpow,  Intrinsic::Fsin,        Intrinsic::Fcos,
                Intrinsic::Fastcos, Intrinsic::Fstep,   Intrinsic::Fsmoothstep0, Intrinsic::V2length, Intrinsic::V3length};
            return intrinsicExpression(kFloatResults[rng.range(0, 14)], depth, env);
        }
        case Call: {
            std::optional<Expr> call = userCall(Type::Float, depth, env);
            if (call) return std::move(*call);
            return leaf(Type::Float, env);
        }
    }
    return leaf(Type::Float, env);
}

// All parameters of an intrinsic share one type, so a count and a type describe the argument list.
// The arguments are built in a loop, which fixes the order of their random draws.
Expr ExpressionGenerator::intrinsicExpression(Intrinsic intrinsic, int depth, const ExprEnv& env) {
    const IntrinsicInfo& info = intrinsicInfo(intrinsic);
    std::vector<Expr> arguments;
    for (int k = 0; k < info.parameterCount; ++k) arguments.push_back(expression(info.parameter, depth - 1, env));
    return intrinsicCall(intrinsic, std::move(arguments));
}

// The Float side of a product with a vector: a leaf, a construction, an intrinsic or a call, but
// not a bare operator, which can appear only inside one of these, as in float(a + b). The depth
// may already be 0; the arguments then get -1, which expression treats like 0 and answers with a
// leaf.
Expr ExpressionGenerator::scalarOperand(int depth, const ExprEnv& env) {
    switch (rng.weighted({40, 25, 20, 15})) {
        case 0: return leaf(Type::Float, env);
        case 1: return construction(Type::Float, {expression(Type::Float, depth - 1, env)});
        case 2: {
            static constexpr Intrinsic kScalars[6] = {Intrinsic::Fabs, Intrinsic::Fmin, Intrinsic::Fcomplement,
                                                      Intrinsic::Fastcos, Intrinsic::V2length, Intrinsic::V3length};
            return intrinsicExpression(kScalars[rng.range(0, 5)], depth, env);
        }
        default: {
            std::optional<Expr> call = userCall(Type::Float, depth, env);
            if (call) return std::move(*call);
            return leaf(Type::Float, env);
        }
    }
}

Expr ExpressionGenerator::vectorExpression(Type type, int depth, const ExprEnv& env) {
    // As in intExpression, the order has to match the weights, here 85 in total.
    enum { Arithmetic, ScalarProduct, Negate, Construct, IntrinsicFunction, Call };
    switch (rng.weighted({30, 15, 5, 15, 12, 8})) {
        case Arithmetic: {
            static constexpr BinaryOp kOps[4] = {BinaryOp::Add, BinaryOp::Sub, BinaryOp::Mul, BinaryOp::Div};
            Expr left = expression(type, depth - 1, env);
            return binary(kOps[rng.range(0, 3)], type, std::move(left), expression(type, depth - 1, env));
        }
        case ScalarProduct: {
            Expr vector = expression(type, depth - 1, env);
            Expr scalar = scalarOperand(depth - 1, env);
            // The scalar stands on the right or on the left with equal chance, and the result has
            // the vector's type both ways.
            if (rng.chance(50)) return binary(BinaryOp::Mul, type, std::move(vector), std::move(scalar));
            return binary(BinaryOp::Mul, type, std::move(scalar), std::move(vector));
        }
        case Negate: return unary(UnaryOp::Negate, expression(type, depth - 1, env));
        case Construct: {
            std::vector<Expr> arguments;
            const int count = rng.chance(25) ? 1 : componentCount(type);
            for (int k = 0; k < count; ++k) arguments.push_back(expression(Type::Float, depth - 1, env));
            return construction(type, std::move(arguments));
        }
        case IntrinsicFunction: {
            // The two lists hold the same operations in the same order, one for each vector size,
            // so a single index serves both.
            static constexpr Intrinsic kVec2[5] = {Intrinsic::V2abs, Intrinsic::V2complement, Intrinsic::V2reciprocal,
                                                   Intrinsic::V2fract, Intrinsic::V2normalize};
            static constexpr Intrinsic kVec3[5] = {Intrinsic::V3abs, Intrinsic::V3complement, Intrinsic::V3reciprocal,
                                                   Intrinsic::V3fract, Intrinsic::V3normalize};
            const Intrinsic chosen = (type == Type::Vec2 ? kVec2 : kVec3)[rng.range(0, 4)];
            return intrinsicExpression(chosen, depth, env);
        }
        case Call: {
            std::optional<Expr> call = userCall(type, depth, env);
            if (call) return std::move(*call);
            return leaf(type, env);
        }
    }
    return leaf(type, env);
}

// Lists the functions that may be called here, each with a flag for a call inside the caller's own
// group. Outside a function every declared one qualifies; inside, those of lower groups do. Calls
// between groups therefore run in one direction, and recursion can arise only within a group,
// where the depth argument bounds it. Without a type, every return type matches.
std::vector<std::pair<int, bool>> ExpressionGenerator::callable(std::optional<Type> type, const ExprEnv& env) const {
    std::vector<std::pair<int, bool>> result;
    if (!env.userCalls) return result;
    const Function* self = currentFunction();
    for (size_t i = 0; i < program.functions.size(); ++i) {
        const Function& f = program.functions[i];
        if (type && f.returnType != *type) continue;
        if (!declared[i]) continue;
        if (self == nullptr || f.group < self->group) {
            // A group call needs a recursive caller, permission from the environment and fewer
            // than three such call sites so far, which limits how widely the recursion can branch.
            result.emplace_back(static_cast<int>(i), false);
        } else if (f.group == self->group && self->recursive && env.groupCalls && current.groupCallSites < 3) {
            result.emplace_back(static_cast<int>(i), true);
        }
    }
    return result;
}

std::optional<Expr> ExpressionGenerator::userCall(std::optional<Type> type, int depth, const ExprEnv& env) {
    const std::vector<std::pair<int, bool>> candidates = callable(type, env);
    if (candidates.empty()) return std::nullopt;
    const auto [index, withinGroup] = rng.pick(candidates);
    return callOf(index, withinGroup, depth, env);
}

Expr ExpressionGenerator::callOf(int index, bool withinGroup, int depth, const ExprEnv& env) {
    const Function& f = program.functions[static_cast<size_t>(index)];
    // Counted before the arguments are built, so calls nested in them see the new number: if this
    // is the third group call, its arguments can hold no further one.
    if (withinGroup) ++current.groupCallSites;
    Expr e;
    e.kind = Expr::Kind::Call;
    e.type = f.returnType;
    e.function = index;
    for (size_t k = 0; k < f.parameters.size(); ++k) {
        const Type parameterType = var(f.parameters[k]).type;
        // The first parameter of a recursive function is its depth. A call from inside the group
        // must pass less than the caller has, while a call from outside starts a new count.
        if (k == 0 && f.recursive) {
            e.children.push_back(withinGroup ? smallerDepth(env) : freshDepth(env));
        } else {
            e.children.push_back(expression(parameterType, depth - 1, env));
        }
    }
    return e;
}

// With a caller's depth of 4 this gives 3 or sometimes 2. The depth must fall on every call within
// the group, or the recursion would have no bound. callable sets the group flag only inside a
// function, so currentFunction is not null here.
Expr ExpressionGenerator::smallerDepth(const ExprEnv& env) {
    const VarId depthParameter = currentFunction()->parameters[0];
    const int64_t step = rng.chance(75) ? 1 : 2;
    Expr smaller = binary(BinaryOp::Sub, Type::Int, variableRef(depthParameter, Type::Int), intLiteral(step));
    if (!rng.chance(20)) return smaller;
    // Taking the minimum with another expression can only lower the depth further: min(4 - 1, e)
    // is at most 3. User calls are switched off for e, so the depth argument adds no calls of its
    // own.
    ExprEnv noCalls = env;
    noCalls.userCalls = false;
    return intrinsicCall(Intrinsic::Min, {std::move(smaller), expression(Type::Int, 1, noCalls)});
}

// The starting depth is at most 4, either as a literal from 0 to 4 or as the minimum of such a
// literal and a small expression. The second form can be negative.
Expr ExpressionGenerator::freshDepth(const ExprEnv& env) {
    if (rng.chance(60)) return intLiteral(rng.range(0, 4));
    ExprEnv noCalls = env;
    noCalls.userCalls = false;
    return intrinsicCall(Intrinsic::Min, {expression(Type::Int, 1, noCalls), intLiteral(rng.range(0, 4))});
}

}  // namespace differential
