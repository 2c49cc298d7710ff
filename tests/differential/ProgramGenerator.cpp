// The program frame and the statements of generated programs: inputs, sinks and
// globals, functions with their recursion groups and declarations, blocks, ifs, loops
// and returns, each top-level statement kept inside the compiler's register limits.
#include "tests/differential/ProgramGenerator.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/differential/ExpressionGenerator.h"
#include "tests/differential/RegisterEstimate.h"

namespace differential {

namespace {

using namespace tree;

// Builds a whole random program from one seed: inputs and sinks first, then the signatures of all
// functions, then the items in output order, with globals placed between function definitions.
// Each step relies on state left by the earlier ones: the visible globals, the planned functions
// and the flags for which of them are declared. While a body or initializer is generated, the
// current function state and the scope stack describe its surroundings, so they are reset before
// each one. Candidates that need too many registers are thrown away and drawn again, with a simple
// form as the last resort.
class Generator : public ExpressionGenerator {
public:
    Generator(uint64_t seed, const GeneratorSettings& settings) : ExpressionGenerator(seed, settings) {}

    // Good for one call per object, since the finished program is moved out of the member. The
    // order of the steps matters: initializers and bodies pick from the inputs and sinks, and
    // emitItems walks the functions that planFunctions has laid out.
    Program run() {
        // All choices draw from the same rng in sequence, so adding, removing or reordering a draw
        // changes everything generated after it for a given seed.
        program.layoutSeed = rng.next();
        makeInputsAndSinks();
        planFunctions();
        emitItems();
        return std::move(program);
    }

private:
    // ---- Program frame --------------------------------------------------------

    void addGlobalVariable(VarId id, bool hasInit, Expr init) {
        GlobalItem item;
        item.kind = GlobalItem::Kind::Variable;
        item.variable = id;
        item.hasInit = hasInit;
        item.init = std::move(init);
        program.items.push_back(std::move(item));
        // The variable becomes visible only here, after its initializer has been generated, so an
        // initializer cannot read the global it belongs to.
        visibleGlobals.push_back(id);
    }

    // Makes at least one input but possibly no sinks, so code that picks a sink must first check
    // that the list is not empty. Neither kind gets an initializer; an input carries its value in
    // its variable record instead.
    void makeInputsAndSinks() {
        const int inputs = static_cast<int>(rng.range(1, settings.maxInputs));
        for (int k = 0; k < inputs; ++k) {
            const Type type = randomType();
            const VarId id = newVariable(decorated("in" + std::to_string(k)), type, VarKind::Input);
            program.variables[static_cast<size_t>(id)].inputValue = inputValue(type);
            addGlobalVariable(id, false, Expr());
        }
        const int sinkCount = static_cast<int>(rng.range(0, settings.maxSinks));
        for (int k = 0; k < sinkCount; ++k) {
            const VarId id = newVariable(decorated("s" + std::to_string(k)), randomType(), VarKind::Sink);
            sinks.push_back(id);
            addGlobalVariable(id, false, Expr());
        }
    }

    // Fixes the name, result type, parameters and group of every function before any body exists,
    // so that a body can call functions defined later. The vector of functions does not grow after
    // this, which keeps references to its elements valid during generation.
    void planFunctions() {
        const int count = static_cast<int>(rng.range(1, settings.maxFunctions));
        int group = 0;
        for (int i = 0; i < count; ++i) {
            Function f;
            f.name = decorated("f" + std::to_string(i));
            f.returnType = randomType();
            f.recursive = rng.chance(45);
            const bool joinsGroup = f.recursive && i > 0 && program.functions.back().recursive && rng.chance(50);
            // A function can join only the group of its direct predecessor, so the members of a
            // group are always neighbours, and emitItems relies on that. If f0 and f1 are
            // recursive and f1 joins, while f2 is not recursive, the groups are 1, 1, 2.
            f.group = joinsGroup ? program.functions.back().group : ++group;
            const int parameterCount = static_cast<int>(rng.range(1, 3));
            for (int k = 0; k < parameterCount; ++k) {
                if (k == 0 && f.recursive) {
                    // The first parameter of a recursive function is always its int depth.
                    // baseCase tests parameters[0], and the kind Depth keeps it out of the targets
                    // of generated assignments.
                    f.parameters.push_back(newVariable("d", Type::Int, VarKind::Depth));
                } else {
                    f.parameters.push_back(newVariable(decorated("p" + std::to_string(k)), randomType(), VarKind::Param));
                }
            }
            program.functions.push_back(std::move(f));
        }
        declared.assign(program.functions.size(), false);
    }

    // Emits a declaration at most once per function and does nothing after the definition, because
    // defineFunction sets the same flag.
    void declare(int function) {
        if (declared[static_cast<size_t>(function)]) return;
        GlobalItem item;
        item.kind = GlobalItem::Kind::Declaration;
        item.function = function;
        program.items.push_back(std::move(item));
        declared[static_cast<size_t>(function)] = true;
    }

    void emitItems() {
        const int count = static_cast<int>(program.functions.size());
        // Early declarations let global initializers call a function before its definition.
        for (int i = 0; i < count; ++i) {
            if (rng.chance(20)) declare(i);
        }
        for (int i = 0; i < count; ++i) {
            const int globals = static_cast<int>(rng.range(0, settings.maxGlobalsBetweenFunctions));
            for (int k = 0; k < globals; ++k) emitGlobal();
            const int group = program.functions[static_cast<size_t>(i)].group;
            // True at the first member of each group. With groups 1, 1, 2 this declares f1 just
            // before f0 is defined, and adds nothing at f1 or f2.
            if (i == 0 || program.functions[static_cast<size_t>(i - 1)].group != group) {
                // Later members of a group are called before their definitions.
                for (int j = i + 1; j < count && program.functions[static_cast<size_t>(j)].group == group; ++j) declare(j);
            }
            defineFunction(i);
            if (rng.chance(75)) emitCallingGlobal(i);
        }
        const int finals = static_cast<int>(rng.range(1, 3));
        for (int k = 0; k < finals; ++k) emitGlobal();
    }

    // A global initialised by a call of the function just defined, so that every
    // function is likely to run.
    void emitCallingGlobal(int function) {
        const Type type = program.functions[static_cast<size_t>(function)].returnType;
        const VarId id = newVariable(decorated("g" + std::to_string(globalCounter++)), type, VarKind::Global);
        // A fresh state has index -1, which marks a global initializer: there is no current
        // function and no loop holds registers. The globals are the only scope.
        current = FunctionState();
        current.literalFloat = isFloatClass(type);
        scopes.assign(1, visibleGlobals);
        GlobalItem probe;
        probe.kind = GlobalItem::Kind::Variable;
        probe.hasInit = true;
        // Three attempts use a random depth and must pass both register checks. The fourth uses
        // depth 1 and is accepted unchecked, so the loop always ends with an initializer.
        for (int attempt = 0;; ++attempt) {
            probe.init = callOf(function, false, attempt < 3 ? randomDepth() : 1, ExprEnv());
            if (rng.chance(30)) {
                Expr other = checkedExpression(type, 1, ExprEnv());
                // An int result is always added to the other operand. Other types may instead use
                // a subtraction, where the call becomes the right operand.
                probe.init = type == Type::Int || rng.chance(50)
                                 ? binary(BinaryOp::Add, type, std::move(probe.init), std::move(other))
                                 : binary(BinaryOp::Sub, type, std::move(other), std::move(probe.init));
            }
            if (attempt >= 3 || (fitsRegisters(probe.init) && estimateGlobalInitializer(probe, program).fitsWithoutSpill())) {
                break;
            }
        }
        addGlobalVariable(id, true, std::move(probe.init));
    }

    // Adds one global of a random type, in one case out of ten without an initializer.
    void emitGlobal() {
        const Type type = randomType();
        const VarId id = newVariable(decorated("g" + std::to_string(globalCounter++)), type, VarKind::Global);
        if (rng.chance(10)) {
            addGlobalVariable(id, false, Expr());
            return;
        }
        current = FunctionState();
        current.literalFloat = isFloatClass(type);
        scopes.assign(1, visibleGlobals);
        // An initializer either may read sinks or may call program functions, never both, which is
        // the rule ExprEnv sets for sinkReads.
        const bool readsSinks = !sinks.empty() && rng.chance(20);
        ExprEnv env;
        env.userCalls = !readsSinks;
        env.sinkReads = readsSinks;
        GlobalItem probe;
        probe.kind = GlobalItem::Kind::Variable;
        probe.hasInit = true;
        for (int attempt = 0;; ++attempt) {
            probe.init = checkedExpression(type, attempt < 3 ? randomDepth() : 0, env);
            // The first three attempts must fit without a spill; the fourth has depth 0 and is
            // taken as it is.
            if (attempt >= 3 || estimateGlobalInitializer(probe, program).fitsWithoutSpill()) break;
        }
        addGlobalVariable(id, true, std::move(probe.init));
    }

    // ---- Functions --------------------------------------------------------------

    void defineFunction(int index) {
        // Set before the body is generated, so the function already counts as declared while its
        // own statements choose what to call.
        declared[static_cast<size_t>(index)] = true;  // a definition declares the function too
        current = FunctionState();
        current.index = index;
        const Function& f = program.functions[static_cast<size_t>(index)];
        current.literalFloat = isFloatClass(f.returnType);
        scopes.assign(1, visibleGlobals);
        // The parameters' scope also receives the locals declared directly in the body. A stack of
        // exactly two scopes therefore means the top level of a function, and declaration() tests
        // for more than two to recognise a nested block.
        scopes.push_back(f.parameters);

        Block body;
        // The base case has to come first, so that no other statement can make a recursive call
        // before the depth has been tested.
        if (f.recursive) body.push_back(baseCase(f));
        const int count = static_cast<int>(rng.range(0, settings.maxBlockStatements));
        for (int k = 0; k < count; ++k) statement(body, 0);
        finalReturn(body, 0);
        program.functions[static_cast<size_t>(index)].body = std::move(body);

        GlobalItem item;
        item.kind = GlobalItem::Kind::Definition;
        item.function = index;
        program.items.push_back(std::move(item));
    }

    // if (d < 1) { return e; } with e free of recursive calls.
    Stmt baseCase(const Function& f) {
        ExprEnv env;
        // Without this the return could call back into the group at a depth that is already used
        // up, and the recursion might not end.
        env.groupCalls = false;
        Stmt s;
        s.kind = Stmt::Kind::If;
        const BinaryOp op = rng.chance(50) ? BinaryOp::Less : BinaryOp::LessEqual;
        // For an int, d < 1 and d <= 0 accept the same values. A call made from d = 1 with d - 2
        // arrives with -1 and still stops here.
        s.value = binary(op, Type::Int, variableRef(f.parameters[0], Type::Int), intLiteral(op == BinaryOp::Less ? 1 : 0));
        s.body.push_back(returnStatement(randomDepth(), env));
        s.bareReturnBody = rng.chance(40);
        return s;
    }

    // Needs a current function, because it takes the result type from it without a null check.
    // Callers that can run at global scope test current.index first.
    Stmt returnStatement(int depth, const ExprEnv& env) {
        Stmt s;
        s.kind = Stmt::Kind::Return;
        s.value = checkedExpression(currentFunction()->returnType, depth, env);
        return s;
    }

    // The end of a body: a return, or an if/else whose branches both end in one.
    void finalReturn(Block& body, int nesting) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            const size_t before = body.size();
            // The fourth attempt never builds an if; it is a single return of depth 0.
            if (nesting < settings.maxNesting && attempt < 3 && rng.chance(20)) {
                Stmt s;
                s.kind = Stmt::Kind::If;
                s.hasElse = true;
                s.value = condition(randomDepth(), ExprEnv());
                branchEndingInReturn(s.body, s.bareReturnBody, nesting + 1);
                branchEndingInReturn(s.elseBody, s.bareReturnElse, nesting + 1);
                body.push_back(std::move(s));
            } else {
                body.push_back(returnStatement(attempt < 3 ? randomDepth() : 0, ExprEnv()));
            }
            // A nested ending is not checked by itself. It is part of a statement at the top level
            // of the body, and the check there covers the whole tree and can discard it.
            if (nesting > 0 || fits(body.back())) return;
            body.resize(before);
        }
        // Reached when all four attempts were rejected. This return is not checked, so that the
        // body still ends in one.
        body.push_back(returnStatement(0, ExprEnv()));
    }

    // Fills one branch so that it ends in a return. The bare form holds just that return and opens
    // no scope; the other form puts up to two statements before the ending and keeps its scope
    // open until the ending is generated, so the return can read the branch's locals.
    void branchEndingInReturn(Block& branch, bool& bare, int nesting) {
        if (rng.chance(30)) {
            bare = true;
            branch.push_back(returnStatement(randomDepth(), ExprEnv()));
            return;
        }
        scopes.emplace_back();
        const int count = static_cast<int>(rng.range(0, 2));
        for (int k = 0; k < count; ++k) statement(branch, nesting);
        finalReturn(branch, nesting);
        scopes.pop_back();
    }

    // A statement that contains no return passes whatever its register estimate is; only one with
    // a return must also do without a spill area.
    bool fits(const Stmt& s) const {
        const Function* f = currentFunction();
        const StatementEstimate estimate = estimateStatement(s, program, f ? f->returnType : Type::Int);
        return !estimate.containsReturn || estimate.fitsWithoutSpill();
    }

    // ---- Statements ---------------------------------------------------------------

    // Appends one statement (two for a loop with a counter declared before it). A
    // statement of a function body that would need a spill area together with a return
    // is generated again, finally replaced by a plain declaration.
    void statement(Block& out, int nesting) {
        if (nesting > 0) {
            anyStatement(out, nesting);
            return;
        }
        for (int attempt = 0; attempt < 4; ++attempt) {
            const size_t before = out.size();
            const size_t scopeSize = scopes.back().size();
            anyStatement(out, nesting);
            bool ok = true;
            // A loop may have appended its counter declaration as well, so every statement added
            // since the start of the attempt is checked.
            for (size_t k = before; k < out.size(); ++k) ok = ok && fits(out[k]);
            if (ok) return;
            out.resize(before);
            // Drops the names declared by the rejected statements, which would otherwise be
            // visible without a declaration. Deeper scopes are already popped by now. The local
            // counter is not turned back, so a retry continues with higher numbers.
            scopes.back().resize(scopeSize);
        }
        out.push_back(declaration(0, ExprEnv()));
    }

    // Leaves out depth parameters, loop variables and counters, so a random assignment cannot
    // upset the progress of a recursion or a loop. Globals, inputs and sinks are left out too;
    // sinks have their own kind of statement.
    std::vector<VarId> assignable() const {
        std::vector<VarId> result;
        for (VarId id : visible()) {
            const VarKind kind = var(id).kind;
            if (kind == VarKind::Local || kind == VarKind::Param) result.push_back(id);
        }
        return result;
    }

    // Picks one kind of statement by weight and appends it. The weights must stay in the order of
    // the enum, since the drawn index is used as the enum value. A zero stands for a kind that has
    // no valid form here, such as an assignment without targets or a fourth loop inside three
    // others.
    void anyStatement(Block& out, int nesting) {
        const bool canNest = nesting < settings.maxNesting;
        const std::vector<VarId> targets = assignable();
        const bool inFunction = current.index >= 0;
        enum { Declare, Assign, SinkAssign, If, IfReturn, Loop, Nested, CallStatement, EarlyReturn };
        const std::vector<int> weights = {
            24,
            targets.empty() ? 0 : 20,
            sinks.empty() ? 0 : 8,
            canNest ? 12 : 0,
            6,
            canNest && current.loopDepth < 3 ? 12 : 0,
            canNest ? 4 : 0,
            hasCallableFunction() ? 5 : 0,
            inFunction ? 1 : 0,
        };
        switch (rng.weighted(weights)) {
            case Declare: out.push_back(declaration(randomDepth(), ExprEnv())); return;
            case Assign: {
                Stmt s;
                s.kind = Stmt::Kind::Assign;
                s.variable = rng.pick(targets);
                s.value = checkedExpression(var(s.variable).type, randomDepth(), ExprEnv());
                out.push_back(std::move(s));
                return;
            }
            case SinkAssign: out.push_back(sinkAssignment()); return;
            case If: out.push_back(ifStatement(nesting)); return;
            case IfReturn: out.push_back(ifReturn(nesting)); return;
            case Loop: loop(out, nesting); return;
            case Nested: {
                Stmt s;
                s.kind = Stmt::Kind::Nested;
                s.body = block(nesting + 1, 1, settings.maxBlockStatements);
                out.push_back(std::move(s));
                return;
            }
            case CallStatement: {
                Stmt s;
                s.kind = Stmt::Kind::CallStatement;
                std::optional<Expr> call = userCall(std::nullopt, randomDepth(), ExprEnv());
                // A call that needs too many registers is tried once more with depth 1. If that
                // fails too, or nothing can be called, a declaration takes its place.
                if (call && !fitsRegisters(*call)) call = userCall(std::nullopt, 1, ExprEnv());
                if (!call || !fitsRegisters(*call)) {
                    out.push_back(declaration(randomDepth(), ExprEnv()));
                    return;
                }
                s.value = std::move(*call);
                out.push_back(std::move(s));
                return;
            }
            case EarlyReturn: out.push_back(returnStatement(randomDepth(), ExprEnv())); return;
        }
    }

    // Generates statements in a scope of their own, so names declared inside are gone when it
    // returns. The count is of statement() calls; a loop can add its counter declaration on top.
    Block block(int nesting, int minStatements, int maxStatements) {
        scopes.emplace_back();
        Block body;
        const int count = static_cast<int>(rng.range(minStatements, maxStatements));
        for (int k = 0; k < count; ++k) statement(body, nesting);
        scopes.pop_back();
        return body;
    }

    // Compares names instead of ids, because a new variable of the same name captures a read by
    // its name alone.
    static bool readsName(const Program& program, const Expr& e, const std::string& name) {
        if ((e.kind == Expr::Kind::Variable || e.kind == Expr::Kind::Component) &&
            program.variables[static_cast<size_t>(e.variable)].name == name) {
            return true;
        }
        return std::any_of(e.children.begin(), e.children.end(),
                           [&](const Expr& child) { return readsName(program, child, name); });
    }

    Stmt declaration(int depth, const ExprEnv& env) {
        const Type type = randomType();
        Stmt s;
        s.kind = Stmt::Kind::Declare;
        // The initializer is generated first: the new variable is not visible in it.
        const bool functionLiterals = current.literalFloat;
        // Literals in the initializer follow the declared type. The previous setting is restored
        // afterwards, as the statements that follow belong to the function's result type again.
        current.literalFloat = isFloatClass(type);
        s.value = checkedExpression(type, depth, env);
        current.literalFloat = functionLiterals;
        std::string name = decorated("l" + std::to_string(current.localCounter++));
        if (scopes.size() > 2 && rng.chance(6)) {
            std::vector<VarId> hideable;
            const std::vector<VarId>& own = scopes.back();
            for (VarId id : visible()) {
                const VarKind kind = var(id).kind;
                const bool outer = std::find(own.begin(), own.end(), id) == own.end();
                // Loop counters are deliberately not among the names to hide: the step is appended
                // to the same block as the loop body, where a local of that name would capture it.
                // Names of the same scope are excluded because they cannot be declared twice.
                if (outer && (kind == VarKind::Local || kind == VarKind::Global || kind == VarKind::Input)) {
                    hideable.push_back(id);
                }
            }
            // The declared name is in scope in its own initializer, so an initializer that
            // reads the outer variable of that name would read the new one.
            if (!hideable.empty()) {
                // This refers into the variable table, so the name is copied before newVariable is
                // called.
                const std::string& outer = var(rng.pick(hideable)).name;
                if (!readsName(program, s.value, outer)) name = outer;
            }
        }
        s.variable = newVariable(name, type, VarKind::Local);
        scopes.back().push_back(s.variable);
        return s;
    }

    // Assigns to a random sink, so at least one must exist. The value may read sinks and therefore
    // makes no calls of program functions. Often it is added to or subtracted from the sink's old
    // value; if the result needs too many registers, the sink is assigned to itself.
    Stmt sinkAssignment() {
        const VarId sink = rng.pick(sinks);
        const Type type = var(sink).type;
        ExprEnv env;
        env.userCalls = false;
        env.sinkReads = true;
        Stmt s;
        s.kind = Stmt::Kind::Assign;
        s.variable = sink;
        Expr value = checkedExpression(type, randomDepth(), env);
        if (rng.chance(60)) {
            BinaryOp op = rng.chance(70) ? BinaryOp::Add : BinaryOp::Sub;
            value = binary(op, type, variableRef(sink, type), std::move(value));
        }
        s.value = std::move(value);
        if (!fitsRegisters(s.value)) s.value = variableRef(sink, type);
        return s;
    }

    Stmt ifStatement(int nesting) {
        Stmt s;
        s.kind = Stmt::Kind::If;
        s.value = condition(randomDepth(), ExprEnv());
        s.body = block(nesting + 1, 1, 3);
        if (rng.chance(40)) {
            s.hasElse = true;
            s.elseBody = block(nesting + 1, 1, 3);
        }
        return s;
    }

    Stmt ifReturn(int nesting) {
        Stmt s;
        s.kind = Stmt::Kind::If;
        s.value = condition(randomDepth(), ExprEnv());
        // At the nesting limit the bare form is the only choice, since the other one would open a
        // further block.
        if (current.index < 0 || nesting >= settings.maxNesting || rng.chance(50)) {
            if (current.index < 0) return declaration(randomDepth(), ExprEnv());
            s.bareReturnBody = true;
            s.body.push_back(returnStatement(randomDepth(), ExprEnv()));
            return s;
        }
        // The scope is opened by hand instead of through block(), because the final return must be
        // generated while the locals before it are still visible.
        scopes.emplace_back();
        const int count = static_cast<int>(rng.range(0, 2));
        for (int k = 0; k < count; ++k) statement(s.body, nesting + 1);
        s.body.push_back(returnStatement(randomDepth(), ExprEnv()));
        scopes.pop_back();
        return s;
    }

    // How a loop counts: up from a small start below a bound, or down from the bound
    // to 0, by 1 or 2; at most six rounds either way.
    struct LoopShape {
        bool down = false;
        int64_t start = 0;
        // Exclusive limit when counting up, starting value when counting down.
        int64_t bound = 0;
        // Always positive; increment() turns the direction into an addition or a subtraction.
        int64_t step = 1;
    };

    LoopShape loopShape(int nesting) {
        LoopShape shape;
        // Nested loops get a smaller bound to limit the total work. Counting up from -2 by 1, a
        // bound of 4 gives six rounds and a bound of 3 gives five. A start of 1 with a bound of 0
        // gives none, except in a do-while, which runs once.
        shape.bound = rng.range(0, nesting == 0 ? 4 : 3);
        shape.down = rng.chance(30);
        shape.start = shape.down ? shape.bound : rng.range(-2, 1);
        shape.step = rng.chance(80) ? 1 : 2;
        return shape;
    }

    // The counter's limit (c < bound, c <= bound - 1, bound > c, c < min(e, bound); or
    // c > 0, c >= 1, c > max(e, 0) counting down), optionally joined with another
    // condition by &&.
    Expr loopCondition(VarId counter, const LoopShape& shape) {
        Expr c = variableRef(counter, Type::Int);
        const int64_t edge = shape.down ? 0 : shape.bound;
        Expr limit;
        switch (rng.weighted({50, 20, 15, 15})) {
            case 0: limit = binary(shape.down ? BinaryOp::Greater : BinaryOp::Less, Type::Int, c, intLiteral(edge)); break;
            case 1:
                limit = binary(shape.down ? BinaryOp::GreaterEqual : BinaryOp::LessEqual, Type::Int, c,
                               intLiteral(shape.down ? edge + 1 : edge - 1));
                break;
            case 2: limit = binary(shape.down ? BinaryOp::Less : BinaryOp::Greater, Type::Int, intLiteral(edge), c); break;
            default: {
                ExprEnv noCalls;
                noCalls.userCalls = false;
                // The clamp can only shorten the loop. With a bound of 3 counting up, an operand
                // of 1 stops the counter at 1, while an operand of 9 leaves the limit at 3.
                Expr clamp = intrinsicCall(shape.down ? Intrinsic::Max : Intrinsic::Min,
                                           {expression(Type::Int, 1, noCalls), intLiteral(edge)});
                limit = binary(shape.down ? BinaryOp::Greater : BinaryOp::Less, Type::Int, c, std::move(clamp));
                break;
            }
        }
        if (!fitsRegisters(limit)) limit = binary(BinaryOp::Less, Type::Int, c, intLiteral(edge));
        if (!rng.chance(30)) return limit;
        Expr other = condition(2, ExprEnv());
        // Joining by && can end the loop earlier but never prolong it. The limit is copied into
        // the joined condition, so it is still there to return when the whole needs too many
        // registers.
        Expr joined = rng.chance(50) ? binary(BinaryOp::And, Type::Int, limit, std::move(other))
                                     : binary(BinaryOp::And, Type::Int, std::move(other), limit);
        return fitsRegisters(joined) ? joined : limit;
    }

    Expr increment(VarId counter, const LoopShape& shape) {
        return binary(shape.down ? BinaryOp::Sub : BinaryOp::Add, Type::Int, variableRef(counter, Type::Int),
                      intLiteral(shape.step));
    }

    Stmt counterDeclaration(VarId counter, const LoopShape& shape) {
        Stmt s;
        s.kind = Stmt::Kind::Declare;
        s.variable = counter;
        s.value = intLiteral(shape.start);
        return s;
    }

    void loop(Block& out, int nesting) {
        const LoopShape shape = loopShape(nesting);
        const auto kind = rng.weighted({50, 25, 25});
        // Raised for the body and the condition alike, so that anyStatement can stop offering
        // loops at the third level.
        ++current.loopDepth;
        if (kind == 0) {
            forLoop(out, nesting, shape);
        } else {
            const VarId counter = newVariable(decorated("c" + std::to_string(current.localCounter++)), Type::Int, VarKind::Counter);
            out.push_back(counterDeclaration(counter, shape));
            // The counter joins the surrounding scope, not the body's, so it can still be read
            // after the loop.
            scopes.back().push_back(counter);
            Stmt s;
            s.kind = kind == 1 ? Stmt::Kind::While : Stmt::Kind::DoWhile;
            if (s.kind == Stmt::Kind::While && current.index >= 0 && rng.chance(6)) {
                // This body has no step for the counter and needs none: it returns in its first
                // round.
                s.bareReturnBody = true;
                s.body.push_back(returnStatement(randomDepth(), ExprEnv()));
            } else {
                s.body = block(nesting + 1, 0, 3);
                Stmt step;
                step.kind = Stmt::Kind::Assign;
                step.variable = counter;
                step.value = increment(counter, shape);
                // The step comes last, so the body sees the counter's value for the current round.
                // It also guarantees a statement in the body, which is why the block may be empty.
                s.body.push_back(std::move(step));
            }
            // Generated after the body's scope is closed, so the condition cannot read variables
            // declared in the body.
            s.value = loopCondition(counter, shape);
            out.push_back(std::move(s));
        }
        --current.loopDepth;
    }

    void forLoop(Block& out, int nesting, const LoopShape& shape) {
        Stmt s;
        s.kind = Stmt::Kind::For;
        const auto initKind = rng.weighted({75, 15, 10});
        std::optional<Expr> initCall;
        // Generated before the counter enters the scope, so the call cannot read it. Without a
        // callable function the result is empty and the loop gets an empty initializer.
        if (initKind == 2) initCall = userCall(std::nullopt, 1, ExprEnv());
        // Nested for loops add to this count, and the value saved here is restored at the end, so
        // that later statements are not charged for a loop that is over.
        const RegisterCount savedLive = current.loopLive;
        VarId counter;
        if (initKind == 0) {
            s.forInit = Stmt::ForInit::Declare;
            counter = newVariable(decorated("i" + std::to_string(current.localCounter++)), Type::Int, VarKind::LoopVar);
            s.variable = counter;
            s.init = intLiteral(shape.start);
            current.loopLive.integers += 1;  // the loop variable lives in a register
        } else {
            counter = newVariable(decorated("c" + std::to_string(current.localCounter++)), Type::Int, VarKind::Counter);
            out.push_back(counterDeclaration(counter, shape));
            scopes.back().push_back(counter);
            if (initCall) {
                s.forInit = Stmt::ForInit::Call;
                // The initializer's result stays live in the loop.
                current.loopLive.integers += 1;
                // The call may return any type; both counts are raised without looking at which
                // one it is.
                current.loopLive.lanes += 3;
                s.init = std::move(*initCall);
            } else {
                s.forInit = Stmt::ForInit::Empty;
            }
        }
        // A scope for the loop header, around the body's own. A loop variable declared there is
        // visible in the condition, the increment and the body, and disappears with the loop.
        scopes.emplace_back();
        if (initKind == 0) scopes.back().push_back(counter);
        s.value = loopCondition(counter, shape);
        s.incrementVariable = counter;
        s.increment = increment(counter, shape);
        if (current.index >= 0 && rng.chance(6)) {
            s.bareReturnBody = true;
            s.body.push_back(returnStatement(randomDepth(), ExprEnv()));
        } else {
            s.body = block(nesting + 1, 1, 3);
        }
        scopes.pop_back();
        current.loopLive = savedLive;
        // Appended last, so a counter declared outside the header already stands before its loop.
        out.push_back(std::move(s));
    }
};

}  // namespace

// The generator keeps a reference to the settings, but it is a temporary that ends with this
// expression, so the caller's settings need to live only as long as the call.
Program generateProgram(uint64_t seed, const GeneratorSettings& settings) { return Generator(seed, settings).run(); }

}  // namespace differential
