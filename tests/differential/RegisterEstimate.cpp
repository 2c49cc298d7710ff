// Register estimates over the generator's tree, which mirrors the syntax tree the
// compiler builds: a statement node holds one node, a block is a scope of statements, a
// declaration holds its initializer assignment, conditions sit below a type cast,
// parentheses leave no node.
#include "tests/differential/RegisterEstimate.h"

#include <algorithm>
#include <vector>

#include "tests/differential/ProgramPrinter.h"

namespace differential {

namespace {

// The maximum is taken separately for each register file, so the result can equal neither
// argument: {1, 3} and {2, 0} give {2, 3}.
RegisterCount maxOf(RegisterCount a, RegisterCount b) {
    return {std::max(a.integers, b.integers), std::max(a.lanes, b.lanes)};
}
RegisterCount sumOf(RegisterCount a, RegisterCount b) { return {a.integers + b.integers, a.lanes + b.lanes}; }

RegisterCount registerOf(Type type) {
    return type == Type::Int ? RegisterCount{1, 0} : RegisterCount{0, componentCount(type)};
}

// The need of an expression in one of the two forms a program is printed in.
class NeedCounter {
public:
    NeedCounter(const Program& program, bool literalInputs) : program(program), literalInputs(literalInputs) {}

    // The register in which an operand's result stays live in its parent.
    RegisterCount resultOf(const Expr& e, bool contextFloat) const {
        // An empty count means the operand holds no register, so need() adds nothing for it to the
        // live set.
        switch (e.kind) {
            case Expr::Kind::Literal: return wrapped(e.type, contextFloat) ? registerOf(e.type) : RegisterCount{};
            case Expr::Kind::Variable: {
                const Variable& v = program.variables[static_cast<size_t>(e.variable)];
                if (!literalInputs || v.kind != VarKind::Input) return {};
                // A vector input is written as a construction, a scalar one maybe wrapped.
                if (v.type == Type::Vec2 || v.type == Type::Vec3 || wrapped(v.type, contextFloat)) return registerOf(v.type);
                return {};
            }
            case Expr::Kind::Component: return {0, 1};
            default: return registerOf(e.type);
        }
    }

    RegisterCount need(const Expr& e, bool contextFloat) const {
        if (e.kind == Expr::Kind::Literal || e.kind == Expr::Kind::Variable || e.kind == Expr::Kind::Component) {
            return resultOf(e, contextFloat);
        }
        // A construction sets the literal context of its operands from the type it builds; other
        // nodes hand down the context they were given.
        const bool childContext = e.kind == Expr::Kind::Construct ? isFloatClass(e.type) : contextFloat;
        RegisterCount peak;
        RegisterCount live;
        // Take an Int binary whose two operands are Int binaries over variables that are not
        // inputs. Each operand needs 1 integer register. The first makes peak 1 and live 1, the
        // second is computed on top of it and makes peak 2, and the node's own register brings the
        // need to 3.
        for (const Expr& child : e.children) {
            peak = maxOf(peak, sumOf(live, need(child, childContext)));
            live = sumOf(live, resultOf(child, childContext));
        }
        peak = maxOf(peak, live);
        return sumOf(registerOf(e.type), peak);
    }

private:
    static bool wrapped(Type type, bool contextFloat) { return isFloatClass(type) != contextFloat; }

    const Program& program;
    bool literalInputs;
};

class Estimator {
public:
    Estimator(const Program& program, Type returnType) : program(program), returnType(returnType) {}

    // `depth` belongs to the statement node itself, 0 for the outermost. The offsets count the
    // nodes down to the expression: a declaration and its assignment put an initializer at depth +
    // 3, while a plain assignment puts its value at depth + 2. A changed offset moves claims to
    // depths shared with other nodes, or apart from them, and so changes the sum in finish().
    void statement(const Stmt& s, int depth) {
        switch (s.kind) {
            case Stmt::Kind::Declare:
                expression(s.value, depth + 3);
                return;
            case Stmt::Kind::Assign: expression(s.value, depth + 2); return;
            case Stmt::Kind::Return:
                returnNode(depth + 1);
                expression(s.value, depth + 2);
                return;
            case Stmt::Kind::CallStatement: expression(s.value, depth + 1); return;
            case Stmt::Kind::Nested: scope(s.body, depth + 1); return;
            case Stmt::Kind::If:
                expression(s.value, depth + 3);
                body(s.body, s.bareReturnBody, depth + 2);
                // Both branches start at the same depth, so each depth keeps the larger claim of
                // the two instead of their sum.
                if (s.hasElse) body(s.elseBody, s.bareReturnElse, depth + 2);
                return;
            case Stmt::Kind::While:
            case Stmt::Kind::DoWhile:
                expression(s.value, depth + 3);
                body(s.body, s.bareReturnBody, depth + 2);
                return;
            case Stmt::Kind::For:
                if (s.forInit == Stmt::ForInit::Declare) expression(s.init, depth + 4);
                if (s.forInit == Stmt::ForInit::Call) expression(s.init, depth + 2);
                expression(s.value, depth + 3);
                expression(s.increment, depth + 3);
                body(s.body, s.bareReturnBody, depth + 2);
                return;
        }
    }

    void expression(const Expr& e, int depth) {
        switch (e.kind) {
            case Expr::Kind::Literal:
                if (literalPrintsAsBinary(e.literal)) operatorAt(depth, 2);
                return;
            case Expr::Kind::Variable: {
                const Variable& v = program.variables[static_cast<size_t>(e.variable)];
                // An input written as a literal; a vector literal is a construction.
                if (v.kind == VarKind::Input && literalPrintsAsBinary(v.inputValue)) {
                    // The construction takes the given depth and its component literals sit one
                    // deeper: at depth 3 a vector raises depths 4 and 5, a scalar 3 and 4.
                    operatorAt(v.type == Type::Vec2 || v.type == Type::Vec3 ? depth + 1 : depth, 2);
                }
                return;
            }
            case Expr::Kind::Component: return;
            case Expr::Kind::Binary: operatorAt(depth, 1); break;
            case Expr::Kind::Call:
            case Expr::Kind::Intrinsic:
                // A call counts at its own depth and again here, where one maximum serves the
                // whole statement. A lone Int call therefore gives 2 integer registers, and a
                // second Int call at the same depth adds none.
                callResults = maxOf(callResults, registerOf(e.type));
                raise(depth, registerOf(e.type));
                break;
            // These claim nothing themselves but still take up a depth, so their operands are
            // recorded one deeper.
            case Expr::Kind::Unary:
            case Expr::Kind::Construct: break;
        }
        for (const Expr& child : e.children) expression(child, depth + 1);
    }

    // Siblings at one depth are already merged by maximum, so only nesting adds up: a binary
    // operator at depth 3 with another at depth 4 gives {2, 6} when there are no calls.
    StatementEstimate finish() const {
        StatementEstimate estimate;
        estimate.registers = callResults;
        for (const RegisterCount& entry : perDepth) estimate.registers = sumOf(estimate.registers, entry);
        estimate.containsReturn = containsReturn;
        return estimate;
    }

private:
    void scope(const Block& statements, int depth) {
        for (const Stmt& s : statements) statement(s, depth + 1);
    }

    // A bare return has no block or statement node around it, so it stands at `depth` itself;
    // through scope() it would be at depth + 2. The block must then hold a statement, because
    // front() of an empty one is undefined, and only the first statement's value is read.
    void body(const Block& statements, bool bareReturn, int depth) {
        if (bareReturn) {
            returnNode(depth);
            expression(statements.front().value, depth + 1);
            return;
        }
        scope(statements, depth);
    }

    // The flag is never cleared, so a return nested in a branch or loop marks the whole outermost
    // statement.
    void returnNode(int depth) {
        containsReturn = true;
        raise(depth, registerOf(returnType));
    }

    // A binary operator at `count` consecutive depths from `depth`.
    void operatorAt(int depth, int count) {
        for (int k = 0; k < count; ++k) raise(depth + k, {1, 3});
    }

    // Depths start at 1 and depth d is stored at index d - 1; a depth of 0 would index out of
    // range. Growing fills skipped depths with zero counts, which add nothing in finish().
    void raise(int depth, RegisterCount count) {
        if (static_cast<int>(perDepth.size()) < depth) perDepth.resize(static_cast<size_t>(depth));
        perDepth[static_cast<size_t>(depth - 1)] = maxOf(perDepth[static_cast<size_t>(depth - 1)], count);
    }

    const Program& program;
    Type returnType;
    std::vector<RegisterCount> perDepth;
    RegisterCount callResults;
    bool containsReturn = false;
};

}  // namespace

RegisterCount expressionNeed(const Expr& e, const Program& program, bool contextFloat) {
    return maxOf(NeedCounter(program, false).need(e, contextFloat), NeedCounter(program, true).need(e, contextFloat));
}

StatementEstimate estimateStatement(const Stmt& statement, const Program& program, Type returnType) {
    Estimator estimator(program, returnType);
    estimator.statement(statement, 0);
    return estimator.finish();
}

// The initializer starts at depth 3, like that of a declaration statement at depth 0. The return
// type passed here has no effect, since no return node is visited, and an item without an
// initializer gives a zero estimate.
StatementEstimate estimateGlobalInitializer(const GlobalItem& item, const Program& program) {
    Estimator estimator(program, Type::Int);
    if (item.hasInit) estimator.expression(item.init, 3);
    return estimator.finish();
}

}  // namespace differential
