// The reference interpreter: a direct walk over the program tree. Every variable has
// its own VarId, so scopes need no name lookup: globals live in one array, the locals
// and parameters of a call in the frame of that call.
#include "tests/differential/ReferenceEvaluator.h"

#include <algorithm>
#include <optional>

#include "tests/differential/ReferenceOperations.h"

namespace differential {

namespace {

// Evaluates a program by recursive descent: run fills the globals and evaluates their
// initializers, evaluate computes expressions, execute carries out statements, and call joins the
// two for function bodies. No exceptions are raised on failure. Instead, fail puts a status in the
// shared result, and once that is set the walk unwinds through halted() checks, with empty Values
// standing in for results. Values computed after a failure therefore mean nothing, and code that
// goes on to use one has to test halted() first. An instance serves one run, because run moves the
// result out.
class Interpreter {
public:
    Interpreter(const Program& program, const EvaluationLimits& limits) : program(program), limits(limits) {
        result.globals.assign(program.variables.size(), Value());
    }

    Evaluation run() {
        // All variables get a value before the first item runs, so an initializer that reads a
        // global set further down sees zero or the input value, never an unset entry.
        for (size_t id = 0; id < program.variables.size(); ++id) {
            const Variable& variable = program.variables[id];
            result.globals[id] = variable.kind == VarKind::Input ? variable.inputValue : Value::zero(variable.type);
        }
        for (const GlobalItem& item : program.items) {
            // Definitions do nothing here because a call finds its function by index. An item
            // without an initializer keeps the value set above.
            if (item.kind != GlobalItem::Kind::Variable || !item.hasInit) continue;
            const Value value = evaluate(item.init);
            if (halted()) break;
            store(item.variable, value);
        }
        // Recorded for a failed run too, so the step count is there whatever the status.
        result.steps = steps;
        return std::move(result);
    }

private:
    enum class Flow : uint8_t { Normal, Returned };

    bool halted() const { return result.status != Evaluation::Status::Finished; }

    void fail(Evaluation::Status status, std::string text = {}) {
        // The first failure wins. Later ones are often consequences of it and must not replace its
        // status or text.
        if (halted()) return;
        result.status = status;
        result.fault = std::move(text);
    }

    bool countStep() {
        // The limit itself is still allowed: with steps = 40000 the 40000th step runs and the next
        // one fails. Loops and recursion that never end are stopped here or by the call depth
        // limit.
        if (++steps > limits.steps) fail(Evaluation::Status::StepBudgetExceeded);
        return !halted();
    }

    Value& slot(VarId id) {
        const Variable& variable = program.variables[static_cast<size_t>(id)];
        // Global initializers run outside any call, when no frame exists, so every id then
        // resolves to the globals array. Inside a call only the innermost frame is visible.
        if (isGlobalKind(variable.kind) || frames.empty()) return result.globals[static_cast<size_t>(id)];
        return frames.back()[static_cast<size_t>(id)];
    }

    void store(VarId id, const Value& value) {
        // Nothing is converted on a store. A differing type means the program tree is wrong, and
        // the old value stays.
        if (value.type != program.variables[static_cast<size_t>(id)].type) {
            fail(Evaluation::Status::GeneratorFault, "store of a mismatching type into " + program.variables[id].name);
            return;
        }
        slot(id) = value;
    }

    Value check(std::optional<Value> value, const char* what) {
        // An empty optional is how the reference operations reject operand types. It becomes a
        // fault here, so callers of evaluate get a plain Value.
        if (!value) {
            fail(Evaluation::Status::GeneratorFault, std::string("ill-typed ") + what);
            return Value();
        }
        return *value;
    }

    Value evaluate(const Expr& expr) {
        if (!countStep()) return Value();
        switch (expr.kind) {
            case Expr::Kind::Literal: return expr.literal;
            case Expr::Kind::Variable: return slot(expr.variable);
            case Expr::Kind::Component: {
                const Value vector = slot(expr.variable);
                // A component index beyond the vector's lanes ends in the same fault as a scalar
                // operand, before lanes is read.
                if (vector.type == Type::Int || vector.type == Type::Float || expr.component >= componentCount(vector.type)) {
                    fail(Evaluation::Status::GeneratorFault, "component of a scalar");
                    return Value();
                }
                return Value::ofFloat(vector.lanes[expr.component]);
            }
            case Expr::Kind::Unary: {
                const Value operand = evaluate(expr.children[0]);
                if (halted()) return Value();
                return check(applyUnary(expr.unary, operand), "unary operation");
            }
            case Expr::Kind::Binary: {
                // No short-circuit: both operands are always evaluated, left first.
                const Value left = evaluate(expr.children[0]);
                // If the left operand failed, this returns at once through countStep, so the
                // single halted() test below covers both operands.
                const Value right = evaluate(expr.children[1]);
                if (halted()) return Value();
                bool divisionByZero = false;
                std::optional<Value> value = applyBinary(expr.binary, left, right, divisionByZero);
                // Division by zero also leaves the value empty. Testing the flag before check
                // gives it its own fault text instead of "ill-typed".
                if (divisionByZero) {
                    fail(Evaluation::Status::GeneratorFault, "integer division by zero");
                    return Value();
                }
                return check(value, "binary operation");
            }
            case Expr::Kind::Construct: {
                std::vector<Value> arguments = evaluateAll(expr.children);
                if (halted()) return Value();
                return check(construct(expr.type, arguments), "construction");
            }
            case Expr::Kind::Intrinsic: {
                std::vector<Value> arguments = evaluateAll(expr.children);
                if (halted()) return Value();
                return check(applyIntrinsic(expr.intrinsic, arguments), "intrinsic call");
            }
            case Expr::Kind::Call: return call(program.functions[static_cast<size_t>(expr.function)], expr.children);
        }
        return Value();
    }

    // Evaluates left to right and stops at the first failure, so the list may be shorter than the
    // input. Callers test halted() before they look at its size or contents.
    std::vector<Value> evaluateAll(const std::vector<Expr>& expressions) {
        std::vector<Value> values;
        values.reserve(expressions.size());
        for (const Expr& e : expressions) {
            values.push_back(evaluate(e));
            if (halted()) break;
        }
        return values;
    }

    Value call(const Function& function, const std::vector<Expr>& arguments) {
        // Arguments are evaluated before the new frame is pushed, since they refer to the caller's
        // variables. In f0(d - 1), d must still be the caller's d.
        std::vector<Value> values = evaluateAll(arguments);
        if (halted()) return Value();
        if (values.size() != function.parameters.size()) {
            fail(Evaluation::Status::GeneratorFault, "argument count of " + function.name);
            return Value();
        }
        // Counts calls already active: with callDepth = 2, two nested calls run and a third is
        // refused.
        if (static_cast<int>(frames.size()) >= limits.callDepth) {
            fail(Evaluation::Status::CallDepthExceeded);
            return Value();
        }
        // A frame has an entry for every VarId in the program, so an id indexes it directly. It
        // costs more memory than the function needs but gives each recursive call its own locals.
        frames.emplace_back(program.variables.size());
        ++result.calls;
        result.maxCallDepth = std::max(result.maxCallDepth, static_cast<int>(frames.size()));
        for (size_t k = 0; k < values.size(); ++k) store(function.parameters[k], values[k]);
        const Flow flow = execute(function.body);
        frames.pop_back();
        // Must come before the flow test: after a failure, execute may report either Flow value.
        if (halted()) return Value();
        if (flow != Flow::Returned) {
            fail(Evaluation::Status::GeneratorFault, function.name + " ended without a return");
            return Value();
        }
        // The member holds the value of the latest Return. Inner calls overwrite it, but each call
        // copies it out before its caller goes on, so f0(d - 1) + 2 adds to the inner result and
        // only then stores its own.
        if (returned.type != function.returnType) {
            fail(Evaluation::Status::GeneratorFault, function.name + " returned a mismatching type");
            return Value();
        }
        return returned;
    }

    bool condition(const Expr& expr) {
        const Value value = evaluate(expr);
        if (!halted() && value.type != Type::Int) fail(Evaluation::Status::GeneratorFault, "float condition");
        // False after a failure, which ends the loops that test it. An if must check halted() as
        // well, or it would run its else part.
        return !halted() && value.integer != 0;
    }

    Flow execute(const Block& block) {
        for (const Stmt& statement : block) {
            const Flow flow = execute(statement);
            // A return inside nested blocks or loops travels up through here, skipping the
            // remaining statements at each level.
            if (halted() || flow == Flow::Returned) return flow;
        }
        return Flow::Normal;
    }

    Flow execute(const Stmt& statement) {
        if (!countStep()) return Flow::Normal;
        switch (statement.kind) {
            case Stmt::Kind::Declare:
            case Stmt::Kind::Assign: {
                const Value value = evaluate(statement.value);
                if (!halted()) store(statement.variable, value);
                return Flow::Normal;
            }
            case Stmt::Kind::CallStatement:
                evaluate(statement.value);
                return Flow::Normal;
            case Stmt::Kind::Return:
                returned = evaluate(statement.value);
                return Flow::Returned;
            case Stmt::Kind::Nested: return execute(statement.body);
            case Stmt::Kind::If:
                if (condition(statement.value)) return execute(statement.body);
                if (statement.hasElse && !halted()) return execute(statement.elseBody);
                return Flow::Normal;
            case Stmt::Kind::While:
                while (condition(statement.value)) {
                    ++result.loopIterations;
                    // Returned also stands for a failure here. That is harmless because call looks
                    // at halted() first.
                    if (execute(statement.body) == Flow::Returned || halted()) return Flow::Returned;
                }
                return Flow::Normal;
            case Stmt::Kind::DoWhile:
                do {
                    ++result.loopIterations;
                    if (execute(statement.body) == Flow::Returned || halted()) return Flow::Returned;
                } while (condition(statement.value));
                return Flow::Normal;
            case Stmt::Kind::For: {
                // Declare stores the value, Call evaluates only for its effects, and an empty init
                // does neither.
                if (statement.forInit == Stmt::ForInit::Declare) {
                    const Value value = evaluate(statement.init);
                    if (!halted()) store(statement.variable, value);
                } else if (statement.forInit == Stmt::ForInit::Call) {
                    evaluate(statement.init);
                }
                while (condition(statement.value)) {
                    ++result.loopIterations;
                    if (execute(statement.body) == Flow::Returned || halted()) return Flow::Returned;
                    // Runs after the body and before the next condition. A return in the body
                    // leaves the loop without it.
                    const Value next = evaluate(statement.increment);
                    if (halted()) return Flow::Normal;
                    store(statement.incrementVariable, next);
                }
                return Flow::Normal;
            }
        }
        return Flow::Normal;
    }

    const Program& program;
    const EvaluationLimits& limits;
    Evaluation result;
    int64_t steps = 0;
    // One entry per active call, innermost last.
    std::vector<std::vector<Value>> frames;
    Value returned;
};

}  // namespace

Evaluation evaluateProgram(const Program& program, const EvaluationLimits& limits) {
    return Interpreter(program, limits).run();
}

}  // namespace differential
