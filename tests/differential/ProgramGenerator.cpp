// The random program generator. It builds the tree top down, keeping for each place the
// variables in scope, which of them may be written, which functions may be called and
// how many registers loops hold; see ProgramGenerator.h for what it guarantees.
#include "tests/differential/ProgramGenerator.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/differential/RandomSource.h"
#include "tests/differential/RegisterEstimate.h"

namespace differential {

namespace {

constexpr Type kTypes[4] = {Type::Int, Type::Float, Type::Vec2, Type::Vec3};

// Divisors k of abs(e) % k + 1 for which the most negative value, whose abs is itself,
// cannot give 0: those with 2^63 % k != 1.
std::vector<int64_t> safeModuli() {
    std::vector<int64_t> moduli;
    for (int64_t k : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 16, 31, 100, 1000, 4096}) {
        uint64_t power = 1 % static_cast<uint64_t>(k);
        for (int bit = 0; bit < 63; ++bit) power = (power * 2) % static_cast<uint64_t>(k);
        if (power != 1) moduli.push_back(k);
    }
    return moduli;
}

Expr literal(const Value& value, LiteralStyle style = LiteralStyle::Plain) {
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
    e.type = operand.type;
    e.unary = op;
    e.children.push_back(std::move(operand));
    return e;
}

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
    e.type = intrinsicInfo(intrinsic).result;
    e.intrinsic = intrinsic;
    e.children = std::move(arguments);
    return e;
}

// Where an expression is generated: which globals it may read and which calls it may make.
struct ExprEnv {
    bool userCalls = true;     // calls of program functions
    bool sinkReads = false;    // reads of sinks; only where userCalls is false
    bool groupCalls = true;    // recursive calls within the current group
};

class Generator {
public:
    Generator(uint64_t seed, const GeneratorSettings& settings)
        : rng(seed), settings(settings), moduli(safeModuli()) {}

    Program run() {
        program.layoutSeed = rng.next();
        makeInputsAndSinks();
        planFunctions();
        emitItems();
        return std::move(program);
    }

private:
    // ---- Program frame --------------------------------------------------------

    // Names begin now and then with a keyword or an intrinsic's name ("ifl3", "intp0",
    // "returnc2"): the lexer reads them as identifiers, the parser must not take them
    // for keywords.
    std::string decorated(std::string base) {
        static const char* const kPrefixes[] = {"int", "float", "vec3", "if", "do", "for", "while",
                                                "return", "else", "abs", "min", "_", "X", "e", "f"};
        if (!rng.chance(15)) return base;
        return kPrefixes[rng.range(0, 14)] + base;
    }

    VarId newVariable(std::string name, Type type, VarKind kind) {
        Variable v;
        v.name = std::move(name);
        v.type = type;
        v.kind = kind;
        program.variables.push_back(std::move(v));
        return static_cast<VarId>(program.variables.size() - 1);
    }

    const Variable& var(VarId id) const { return program.variables[static_cast<size_t>(id)]; }

    Type randomType() { return kTypes[rng.range(0, 3)]; }

    void addGlobalVariable(VarId id, bool hasInit, Expr init) {
        GlobalItem item;
        item.kind = GlobalItem::Kind::Variable;
        item.variable = id;
        item.hasInit = hasInit;
        item.init = std::move(init);
        program.items.push_back(std::move(item));
        visibleGlobals.push_back(id);
    }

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

    void planFunctions() {
        const int count = static_cast<int>(rng.range(1, settings.maxFunctions));
        int group = 0;
        for (int i = 0; i < count; ++i) {
            Function f;
            f.name = decorated("f" + std::to_string(i));
            f.returnType = randomType();
            f.recursive = rng.chance(45);
            const bool joinsGroup = f.recursive && i > 0 && program.functions.back().recursive && rng.chance(50);
            f.group = joinsGroup ? program.functions.back().group : ++group;
            const int parameterCount = static_cast<int>(rng.range(1, 3));
            for (int k = 0; k < parameterCount; ++k) {
                if (k == 0 && f.recursive) {
                    f.parameters.push_back(newVariable("d", Type::Int, VarKind::Depth));
                } else {
                    f.parameters.push_back(newVariable(decorated("p" + std::to_string(k)), randomType(), VarKind::Param));
                }
            }
            program.functions.push_back(std::move(f));
        }
        declared.assign(program.functions.size(), false);
    }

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
        current = FunctionState();
        current.literalFloat = isFloatClass(type);
        scopes.assign(1, visibleGlobals);
        GlobalItem probe;
        probe.kind = GlobalItem::Kind::Variable;
        probe.hasInit = true;
        for (int attempt = 0;; ++attempt) {
            probe.init = callOf(function, false, attempt < 3 ? randomDepth() : 1, ExprEnv());
            if (rng.chance(30)) {
                Expr other = checkedExpression(type, 1, ExprEnv());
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
        const bool readsSinks = !sinks.empty() && rng.chance(20);
        ExprEnv env;
        env.userCalls = !readsSinks;
        env.sinkReads = readsSinks;
        GlobalItem probe;
        probe.kind = GlobalItem::Kind::Variable;
        probe.hasInit = true;
        for (int attempt = 0;; ++attempt) {
            probe.init = checkedExpression(type, attempt < 3 ? randomDepth() : 0, env);
            if (attempt >= 3 || estimateGlobalInitializer(probe, program).fitsWithoutSpill()) break;
        }
        addGlobalVariable(id, true, std::move(probe.init));
    }

    // ---- Functions --------------------------------------------------------------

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

    const Function* currentFunction() const {
        return current.index < 0 ? nullptr : &program.functions[static_cast<size_t>(current.index)];
    }

    void defineFunction(int index) {
        declared[static_cast<size_t>(index)] = true;  // a definition declares the function too
        current = FunctionState();
        current.index = index;
        const Function& f = program.functions[static_cast<size_t>(index)];
        current.literalFloat = isFloatClass(f.returnType);
        scopes.assign(1, visibleGlobals);
        scopes.push_back(f.parameters);

        Block body;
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
        env.groupCalls = false;
        Stmt s;
        s.kind = Stmt::Kind::If;
        const BinaryOp op = rng.chance(50) ? BinaryOp::Less : BinaryOp::LessEqual;
        s.value = binary(op, Type::Int, variableRef(f.parameters[0], Type::Int), intLiteral(op == BinaryOp::Less ? 1 : 0));
        s.body.push_back(returnStatement(randomDepth(), env));
        s.bareReturnBody = rng.chance(40);
        return s;
    }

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
            if (nesting > 0 || fits(body.back())) return;
            body.resize(before);
        }
        body.push_back(returnStatement(0, ExprEnv()));
    }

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
            for (size_t k = before; k < out.size(); ++k) ok = ok && fits(out[k]);
            if (ok) return;
            out.resize(before);
            scopes.back().resize(scopeSize);
        }
        out.push_back(declaration(0, ExprEnv()));
    }

    std::vector<VarId> visible() const {
        // Innermost first; a name declared again hides the outer variable.
        std::vector<VarId> result;
        std::vector<const std::string*> names;
        for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
            for (auto id = scope->rbegin(); id != scope->rend(); ++id) {
                const std::string& name = var(*id).name;
                if (std::any_of(names.begin(), names.end(), [&](const std::string* n) { return *n == name; })) continue;
                names.push_back(&name);
                result.push_back(*id);
            }
        }
        return result;
    }

    std::vector<VarId> assignable() const {
        std::vector<VarId> result;
        for (VarId id : visible()) {
            const VarKind kind = var(id).kind;
            if (kind == VarKind::Local || kind == VarKind::Param) result.push_back(id);
        }
        return result;
    }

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

    Block block(int nesting, int minStatements, int maxStatements) {
        scopes.emplace_back();
        Block body;
        const int count = static_cast<int>(rng.range(minStatements, maxStatements));
        for (int k = 0; k < count; ++k) statement(body, nesting);
        scopes.pop_back();
        return body;
    }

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
                if (outer && (kind == VarKind::Local || kind == VarKind::Global || kind == VarKind::Input)) {
                    hideable.push_back(id);
                }
            }
            // The declared name is in scope in its own initializer, so an initializer that
            // reads the outer variable of that name would read the new one.
            if (!hideable.empty()) {
                const std::string& outer = var(rng.pick(hideable)).name;
                if (!readsName(program, s.value, outer)) name = outer;
            }
        }
        s.variable = newVariable(name, type, VarKind::Local);
        scopes.back().push_back(s.variable);
        return s;
    }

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
        if (current.index < 0 || nesting >= settings.maxNesting || rng.chance(50)) {
            if (current.index < 0) return declaration(randomDepth(), ExprEnv());
            s.bareReturnBody = true;
            s.body.push_back(returnStatement(randomDepth(), ExprEnv()));
            return s;
        }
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
        int64_t bound = 0;
        int64_t step = 1;
    };

    LoopShape loopShape(int nesting) {
        LoopShape shape;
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
                Expr clamp = intrinsicCall(shape.down ? Intrinsic::Max : Intrinsic::Min,
                                           {expression(Type::Int, 1, noCalls), intLiteral(edge)});
                limit = binary(shape.down ? BinaryOp::Greater : BinaryOp::Less, Type::Int, c, std::move(clamp));
                break;
            }
        }
        if (!fitsRegisters(limit)) limit = binary(BinaryOp::Less, Type::Int, c, intLiteral(edge));
        if (!rng.chance(30)) return limit;
        Expr other = condition(2, ExprEnv());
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
        ++current.loopDepth;
        if (kind == 0) {
            forLoop(out, nesting, shape);
        } else {
            const VarId counter = newVariable(decorated("c" + std::to_string(current.localCounter++)), Type::Int, VarKind::Counter);
            out.push_back(counterDeclaration(counter, shape));
            scopes.back().push_back(counter);
            Stmt s;
            s.kind = kind == 1 ? Stmt::Kind::While : Stmt::Kind::DoWhile;
            if (s.kind == Stmt::Kind::While && current.index >= 0 && rng.chance(6)) {
                s.bareReturnBody = true;
                s.body.push_back(returnStatement(randomDepth(), ExprEnv()));
            } else {
                s.body = block(nesting + 1, 0, 3);
                Stmt step;
                step.kind = Stmt::Kind::Assign;
                step.variable = counter;
                step.value = increment(counter, shape);
                s.body.push_back(std::move(step));
            }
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
        if (initKind == 2) initCall = userCall(std::nullopt, 1, ExprEnv());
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
                current.loopLive.lanes += 3;
                s.init = std::move(*initCall);
            } else {
                s.forInit = Stmt::ForInit::Empty;
            }
        }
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
        out.push_back(std::move(s));
    }

    // ---- Expressions ----------------------------------------------------------------

    int randomDepth() {
        return static_cast<int>(rng.range(rng.chance(20) ? 0 : 1, settings.maxExpressionDepth));
    }

    // Room beside the loops' registers, the registers a statement with calls keeps for
    // their results, and a margin for lanes that vectors cannot use.
    bool fitsRegisters(const Expr& e) const {
        if (!settings.loopVariablesAcrossNestedCalls && loopVariableAcrossNestedCall(e)) return false;
        if (settings.registerPressure) return true;
        const RegisterCount need = expressionNeed(e, program, current.literalFloat);
        return need.integers <= 14 - current.loopLive.integers && need.lanes <= 39 - current.loopLive.lanes;
    }

    // An expression whose register need fits; deeper ones are generated again shallower.
    bool readsLoopVariable(const Expr& e) const {
        if ((e.kind == Expr::Kind::Variable) && var(e.variable).kind == VarKind::LoopVar) return true;
        return std::any_of(e.children.begin(), e.children.end(), [&](const Expr& c) { return readsLoopVariable(c); });
    }

    static bool makesCall(const Expr& e) {
        if (e.kind == Expr::Kind::Call) return true;
        return std::any_of(e.children.begin(), e.children.end(), makesCall);
    }

    bool loopVariableAcrossNestedCall(const Expr& e) const {
        if (e.kind == Expr::Kind::Call || e.kind == Expr::Kind::Construct) {
            const bool nestedCall = std::any_of(e.children.begin(), e.children.end(), makesCall);
            if (nestedCall && readsLoopVariable(e)) return true;
        }
        return std::any_of(e.children.begin(), e.children.end(),
                           [&](const Expr& c) { return loopVariableAcrossNestedCall(c); });
    }

    Expr checkedExpression(Type type, int depth, const ExprEnv& env) {
        for (;;) {
            Expr e = expression(type, depth, env);
            if (fitsRegisters(e) || depth <= 0) return e;
            --depth;
        }
    }

    Expr condition(int depth, const ExprEnv& env) {
        Expr e = anyCondition(depth, env);
        if (!settings.bareLoopVariableConditions && e.kind == Expr::Kind::Variable && var(e.variable).kind == VarKind::LoopVar) {
            return binary(BinaryOp::NotEqual, Type::Int, std::move(e), intLiteral(0));
        }
        return e;
    }

    Expr anyCondition(int depth, const ExprEnv& env) {
        if (depth > 0 && rng.chance(60)) {
            static constexpr BinaryOp kComparisons[6] = {BinaryOp::Less,         BinaryOp::LessEqual, BinaryOp::Greater,
                                                         BinaryOp::GreaterEqual, BinaryOp::Equal,     BinaryOp::NotEqual};
            Expr left = expression(Type::Int, depth - 1, env);
            Expr right = expression(Type::Int, depth - 1, env);
            Expr e = binary(kComparisons[rng.range(0, 5)], Type::Int, std::move(left), std::move(right));
            if (fitsRegisters(e)) return e;
        }
        return checkedExpression(Type::Int, depth, env);
    }

    Expr expression(Type type, int depth, const ExprEnv& env) {
        Expr e;
        if (depth <= 0 || rng.chance(22)) {
            e = leaf(type, env);
        } else {
            switch (type) {
                case Type::Int: e = intExpression(depth, env); break;
                case Type::Float: e = floatExpression(depth, env); break;
                default: e = vectorExpression(type, depth, env); break;
            }
        }
        if (e.kind != Expr::Kind::Literal && e.kind != Expr::Kind::Variable && rng.chance(5)) e.parenthesized = true;
        return e;
    }

    std::vector<VarId> readable(Type type, const ExprEnv& env, bool forComponent = false) const {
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

    Expr leaf(Type type, const ExprEnv& env) {
        const std::vector<VarId> candidates = readable(type, env);
        if (type == Type::Float && rng.chance(25)) {
            const Type vectorType = rng.chance(50) ? Type::Vec2 : Type::Vec3;
            const std::vector<VarId> vectors = readable(vectorType, env, true);
            if (!vectors.empty()) {
                Expr e;
                e.kind = Expr::Kind::Component;
                e.type = Type::Float;
                e.variable = rng.pick(vectors);
                e.component = static_cast<int>(rng.range(0, componentCount(vectorType) - 1));
                return e;
            }
        }
        if (!candidates.empty() && rng.chance(60)) return variableRef(rng.pick(candidates), type);
        if (type == Type::Int || type == Type::Float) return scalarLiteral(type);
        // A vector literal is a construction of literals, folded by the compiler.
        std::vector<Expr> arguments;
        const int count = rng.chance(25) ? 1 : componentCount(type);
        for (int k = 0; k < count; ++k) arguments.push_back(scalarLiteral(Type::Float));
        return construction(type, std::move(arguments));
    }

    Expr scalarLiteral(Type type) {
        if (type == Type::Int) {
            LiteralStyle style = LiteralStyle::Plain;
            const int r = static_cast<int>(rng.range(0, 99));
            if (r < 5) style = LiteralStyle::Octal;
            else if (r < 10) style = LiteralStyle::Hex;
            return literal(Value::ofInt(intValue()), style);
        }
        if (rng.chance(12)) return literal(Value::ofFloat(anyFloatValue()), LiteralStyle::Shortest);
        LiteralStyle style = LiteralStyle::Plain;
        const int r = static_cast<int>(rng.range(0, 99));
        if (r < 10) style = LiteralStyle::FloatSuffix;
        else if (r < 18) style = LiteralStyle::Octal;
        else if (r < 25) style = LiteralStyle::Exponent;
        return literal(Value::ofFloat(floatValue()), style);
    }

    int64_t intValue() {
        switch (rng.weighted({50, 15, 10, 10, 5, 10})) {
            case 0: return rng.range(0, 10);
            case 1: return rng.range(-10, -1);
            case 2: return rng.range(11, 1000);
            case 3: return static_cast<int64_t>(rng.next());
            case 4: {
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

    // Dyadic values with short exact decimal expansions.
    float floatValue() {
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
        return rng.chance(30) ? -v : v;
    }

    // A finite float of any bit pattern with a magnitude from 2^-40 to 2^40.
    float anyFloatValue() {
        const uint32_t sign = rng.chance(30) ? 0x80000000u : 0u;
        const uint32_t exponent = static_cast<uint32_t>(rng.range(127 - 40, 127 + 40)) << 23;
        const uint32_t mantissa = static_cast<uint32_t>(rng.next()) & 0x7FFFFFu;
        return std::bit_cast<float>(sign | exponent | mantissa);
    }

    Value inputValue(Type type) {
        if (type == Type::Int) return Value::ofInt(intValue());
        Value value = Value::zero(type);
        for (int lane = 0; lane < componentCount(type); ++lane) {
            float v = rng.chance(20) ? anyFloatValue() : floatValue();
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

    Expr intExpression(int depth, const ExprEnv& env) {
        enum { Arithmetic, Division, Comparison, Logic, Negate, Not, Construct, Abs, MinMax, Call };
        switch (rng.weighted({25, 8, 12, 6, 5, 4, 3, 3, 5, 8})) {
            case Arithmetic: {
                static constexpr BinaryOp kOps[3] = {BinaryOp::Add, BinaryOp::Sub, BinaryOp::Mul};
                Expr left = expression(Type::Int, depth - 1, env);
                return binary(kOps[rng.range(0, 2)], Type::Int, std::move(left), expression(Type::Int, depth - 1, env));
            }
            case Division: {
                Expr left = expression(Type::Int, depth - 1, env);
                return binary(rng.chance(60) ? BinaryOp::Div : BinaryOp::Mod, Type::Int, std::move(left),
                              divisor(depth - 1, env));
            }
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
                std::optional<Expr> call = userCall(Type::Int, depth, env);
                if (call) return std::move(*call);
                return leaf(Type::Int, env);
            }
        }
        return leaf(Type::Int, env);
    }

    // A divisor that is never 0, whatever its operand evaluates to.
    Expr divisor(int depth, const ExprEnv& env) {
        const int inner = std::min(depth, 1);
        switch (rng.weighted({30, 15, 15, 15, 20})) {
            case 0: {
                int64_t v = intValue();
                if (v == 0) v = rng.chance(50) ? -1 : 7;
                return literal(Value::ofInt(v));
            }
            case 1: return intrinsicCall(Intrinsic::Max, {expression(Type::Int, inner, env), intLiteral(rng.range(1, 9))});
            case 2: return intrinsicCall(Intrinsic::Min, {expression(Type::Int, inner, env), intLiteral(-rng.range(1, 9))});
            case 3: {
                Expr m = binary(BinaryOp::Mod, Type::Int, expression(Type::Int, inner, env), intLiteral(rng.range(2, 12)));
                Expr square = binary(BinaryOp::Mul, Type::Int, m, m);
                return binary(BinaryOp::Add, Type::Int, std::move(square), intLiteral(1));
            }
            default: {
                Expr a = intrinsicCall(Intrinsic::Abs, {expression(Type::Int, inner, env)});
                Expr m = binary(BinaryOp::Mod, Type::Int, std::move(a), intLiteral(rng.pick(moduli)));
                return binary(BinaryOp::Add, Type::Int, std::move(m), intLiteral(1));
            }
        }
    }

    Expr floatExpression(int depth, const ExprEnv& env) {
        enum { Arithmetic, Negate, Construct, IntrinsicFunction, Call };
        switch (rng.weighted({40, 6, 5, 22, 8})) {
            case Arithmetic: {
                static constexpr BinaryOp kOps[4] = {BinaryOp::Add, BinaryOp::Sub, BinaryOp::Mul, BinaryOp::Div};
                Expr left = expression(Type::Float, depth - 1, env);
                return binary(kOps[rng.range(0, 3)], Type::Float, std::move(left), expression(Type::Float, depth - 1, env));
            }
            case Negate: return unary(UnaryOp::Negate, expression(Type::Float, depth - 1, env));
            case Construct: return construction(Type::Float, {expression(Type::Float, depth - 1, env)});
            case IntrinsicFunction: {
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

    Expr intrinsicExpression(Intrinsic intrinsic, int depth, const ExprEnv& env) {
        const IntrinsicInfo& info = intrinsicInfo(intrinsic);
        std::vector<Expr> arguments;
        for (int k = 0; k < info.parameterCount; ++k) arguments.push_back(expression(info.parameter, depth - 1, env));
        return intrinsicCall(intrinsic, std::move(arguments));
    }

    // The float side of vector * float: an operand that brings its own type (a leaf, a
    // call, a construction), since an operator below a vector result would be typed as
    // a vector.
    Expr scalarOperand(int depth, const ExprEnv& env) {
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

    Expr vectorExpression(Type type, int depth, const ExprEnv& env) {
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

    // ---- Calls ------------------------------------------------------------------------

    // Functions callable here, with whether the call stays inside the current group.
    std::vector<std::pair<int, bool>> callable(std::optional<Type> type, const ExprEnv& env) const {
        std::vector<std::pair<int, bool>> result;
        if (!env.userCalls) return result;
        const Function* self = currentFunction();
        for (size_t i = 0; i < program.functions.size(); ++i) {
            const Function& f = program.functions[i];
            if (type && f.returnType != *type) continue;
            if (!declared[i]) continue;
            if (self == nullptr || f.group < self->group) {
                result.emplace_back(static_cast<int>(i), false);
            } else if (f.group == self->group && self->recursive && env.groupCalls && current.groupCallSites < 3) {
                result.emplace_back(static_cast<int>(i), true);
            }
        }
        return result;
    }

    bool hasCallableFunction() const { return !callable(std::nullopt, ExprEnv()).empty(); }

    std::optional<Expr> userCall(std::optional<Type> type, int depth, const ExprEnv& env) {
        const std::vector<std::pair<int, bool>> candidates = callable(type, env);
        if (candidates.empty()) return std::nullopt;
        const auto [index, withinGroup] = rng.pick(candidates);
        return callOf(index, withinGroup, depth, env);
    }

    Expr callOf(int index, bool withinGroup, int depth, const ExprEnv& env) {
        const Function& f = program.functions[static_cast<size_t>(index)];
        if (withinGroup) ++current.groupCallSites;
        Expr e;
        e.kind = Expr::Kind::Call;
        e.type = f.returnType;
        e.function = index;
        for (size_t k = 0; k < f.parameters.size(); ++k) {
            const Type parameterType = var(f.parameters[k]).type;
            if (k == 0 && f.recursive) {
                e.children.push_back(withinGroup ? smallerDepth(env) : freshDepth(env));
            } else {
                e.children.push_back(expression(parameterType, depth - 1, env));
            }
        }
        return e;
    }

    // d - 1, d - 2 or min(d - 1, e): always below the caller's depth.
    Expr smallerDepth(const ExprEnv& env) {
        const VarId depthParameter = currentFunction()->parameters[0];
        const int64_t step = rng.chance(75) ? 1 : 2;
        Expr smaller = binary(BinaryOp::Sub, Type::Int, variableRef(depthParameter, Type::Int), intLiteral(step));
        if (!rng.chance(20)) return smaller;
        ExprEnv noCalls = env;
        noCalls.userCalls = false;
        return intrinsicCall(Intrinsic::Min, {std::move(smaller), expression(Type::Int, 1, noCalls)});
    }

    // The depth a call from outside the group starts with: at most 4.
    Expr freshDepth(const ExprEnv& env) {
        if (rng.chance(60)) return intLiteral(rng.range(0, 4));
        ExprEnv noCalls = env;
        noCalls.userCalls = false;
        return intrinsicCall(Intrinsic::Min, {expression(Type::Int, 1, noCalls), intLiteral(rng.range(0, 4))});
    }

    RandomSource rng;
    const GeneratorSettings& settings;
    const std::vector<int64_t> moduli;
    Program program;
    std::vector<VarId> visibleGlobals;
    std::vector<VarId> sinks;
    std::vector<bool> declared;
    FunctionState current;
    std::vector<std::vector<VarId>> scopes;
    int globalCounter = 0;
};

}  // namespace

Program generateProgram(uint64_t seed, const GeneratorSettings& settings) { return Generator(seed, settings).run(); }

}  // namespace differential
