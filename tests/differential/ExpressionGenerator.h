// The expression half of the program generator, with the state both halves share
// while a program is built: the program so far, the variables in scope, the functions
// declared, and what the current function and its loops hold (ProgramGenerator.cpp
// builds the program frame and the statements on top of it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/differential/ProgramGenerator.h"
#include "tests/differential/ProgramModel.h"
#include "tests/differential/RandomSource.h"
#include "tests/differential/RegisterEstimate.h"

namespace differential {

// Building blocks of the tree.
namespace tree {
Expr literal(const Value& value, LiteralStyle style = LiteralStyle::Plain);
Expr intLiteral(int64_t v);
Expr variableRef(VarId id, Type type);
Expr unary(UnaryOp op, Expr operand);
Expr binary(BinaryOp op, Type type, Expr left, Expr right);
Expr construction(Type type, std::vector<Expr> arguments);
Expr intrinsicCall(Intrinsic intrinsic, std::vector<Expr> arguments);
}  // namespace tree

// Where an expression is generated: which globals it may read and which calls it may make.
struct ExprEnv {
    bool userCalls = true;     // calls of program functions
    bool sinkReads = false;    // reads of sinks; only where userCalls is false
    bool groupCalls = true;    // recursive calls within the current group
};

class ExpressionGenerator {
protected:
    ExpressionGenerator(uint64_t seed, const GeneratorSettings& settings);

    struct FunctionState {
        int index = -1;            // -1 while generating a global initializer
        RegisterCount loopLive;    // registers that enclosing loops keep live
        int loopDepth = 0;
        int groupCallSites = 0;
        int localCounter = 0;
        // The class of the literal context: the enclosing declaration's type or else the
        // function's result type (a global's type at global scope).
        bool literalFloat = false;
    };

    // ---- Program frame --------------------------------------------------------

    // Names begin now and then with a keyword or an intrinsic's name ("ifl3", "intp0",
    // "returnc2"): the lexer reads them as identifiers, the parser must not take them
    // for keywords.
    std::string decorated(std::string base);

    VarId newVariable(std::string name, Type type, VarKind kind);

    const Variable& var(VarId id) const { return program.variables[static_cast<size_t>(id)]; }

    Type randomType();
    // The function being generated; null for a global initializer.
    const Function* currentFunction() const;
    // The variables in scope, innermost first; a name declared again hides the outer one.
    std::vector<VarId> visible() const;

    // ---- Expressions ----------------------------------------------------------------

    int randomDepth();

    // Room beside the loops' registers, the registers a statement with calls keeps for
    // their results, and a margin for lanes that vectors cannot use.
    bool fitsRegisters(const Expr& e) const;

    // An expression whose register need fits; deeper ones are generated again shallower.
    Expr checkedExpression(Type type, int depth, const ExprEnv& env);

    // An integer condition, mostly a comparison.
    Expr condition(int depth, const ExprEnv& env);

    // An expression of the type with at most `depth` levels of operators below it.
    Expr expression(Type type, int depth, const ExprEnv& env);

    std::vector<VarId> readable(Type type, const ExprEnv& env, bool forComponent = false) const;
    Expr leaf(Type type, const ExprEnv& env);

    Expr scalarLiteral(Type type);
    int64_t intValue();

    // Dyadic values with short exact decimal expansions.
    float floatValue();

    // A finite float of any bit pattern with a magnitude from 2^-40 to 2^40.
    float anyFloatValue();

    Value inputValue(Type type);

    Expr intExpression(int depth, const ExprEnv& env);
    // A divisor that is never 0, whatever its operand evaluates to.
    Expr divisor(int depth, const ExprEnv& env);

    Expr floatExpression(int depth, const ExprEnv& env);
    Expr intrinsicExpression(Intrinsic intrinsic, int depth, const ExprEnv& env);

    // The float side of vector * float: an operand that brings its own type (a leaf, a
    // call, a construction), since an operator below a vector result would be typed as
    // a vector.
    Expr scalarOperand(int depth, const ExprEnv& env);

    Expr vectorExpression(Type type, int depth, const ExprEnv& env);

    // ---- Calls ------------------------------------------------------------------------

    // Functions callable here, with whether the call stays inside the current group.
    std::vector<std::pair<int, bool>> callable(std::optional<Type> type, const ExprEnv& env) const;

    bool hasCallableFunction() const { return !callable(std::nullopt, ExprEnv()).empty(); }
    // A call of a callable function of the type (any type without one), or none.
    std::optional<Expr> userCall(std::optional<Type> type, int depth, const ExprEnv& env);
    Expr callOf(int index, bool withinGroup, int depth, const ExprEnv& env);

    // d - 1, d - 2 or min(d - 1, e): always below the caller's depth.
    Expr smallerDepth(const ExprEnv& env);

    // The depth a call from outside the group starts with: at most 4.
    Expr freshDepth(const ExprEnv& env);

    RandomSource rng;
    const GeneratorSettings& settings;
    const std::vector<int64_t> moduli;      // k of abs(e) % k + 1 (see divisor)
    Program program;                        // built so far
    std::vector<VarId> visibleGlobals;      // globals declared so far, in order
    std::vector<VarId> sinks;
    std::vector<bool> declared;             // per function: callable from here on
    FunctionState current;
    std::vector<std::vector<VarId>> scopes;  // globals, parameters (and body locals), blocks
    int globalCounter = 0;
};

}  // namespace differential
