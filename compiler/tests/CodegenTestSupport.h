// Helpers of the code generation tests: syntax trees built by hand in the shape the
// front end gives them, compilation of whole trees or of one subtree below a given
// context, disassembly of the result and runs on the machine.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "compiler/ast/Nodes.h"
#include "compiler/codegen/CompilationContext.h"
#include "compiler/codegen/CompileTraversal.h"
#include "compiler/codegen/Intrinsics.h"
#include "compiler/tests/FrontendTestSupport.h"
#include "core/Value.h"
#include "vm/isa/CompileInfo.h"
#include "vm/kasm/Disassembler.h"
#include "vm/machine/InstructionFetcher.h"
#include "vm/machine/VirtualMachine.h"

namespace codegen_test {

using namespace CompilerAST;

// The language's int is the 64-bit integer, while float and the vectors use 32-bit lanes. Tests
// that count stack bytes depend on these widths: 8 for an int, 4 for a float, 12 for a vec3.
constexpr OperandType kInt = OperandType::I64;
constexpr OperandType kFloat = OperandType::F32;
constexpr OperandType kVec2 = OperandType::F32x2;
constexpr OperandType kVec3 = OperandType::F32x3;

// ---- Trees -----------------------------------------------------------------------

// Appends the children; as in the front end, a node whose children are all constant
// is constant too, except a call, which never is.
inline BaseNode* withChildren(BaseNode* node, std::initializer_list<BaseNode*> children) {
    // An empty list never makes a node constant. The flag is judged over the children of this one
    // call: add(lit(1), lit(2)) becomes constant, add(lit(1), var("x")) does not. Children must
    // not be null, since their flags are read.
    bool allConstant = children.size() > 0;
    for (BaseNode* child : children) {
        node->appendChild(child);
        allConstant = allConstant && child->hasFlag(NodeFlags::Const);
    }
    if (allConstant && node->kind != NodeKind::FunctionCallExpression) node->flags |= NodeFlags::Const;
    return node;
}

// Like the other builders below that return a plain pointer, this gives back a node nobody owns
// yet. It has to be appended to a parent, which then deletes it, or be deleted by the test.
inline BaseNode* lit(int64_t value) {
    auto* node = new ConstantLiteralNode();
    node->value = Value(value);
    node->flags = NodeFlags::Const;
    return node;
}

inline BaseNode* litf(float value) {
    auto* node = new ConstantLiteralNode();
    node->value = Value(value);
    node->flags = NodeFlags::Const;
    return node;
}

// A variable carries no Const flag, so every expression built over it with withChildren stays
// non-constant.
inline BaseNode* var(std::string_view name) {
    auto* node = new DereferenceVariableNode();
    node->name = SharedStringRef::make(name);
    return node;
}

// The index counts from 0, so 1 selects y. The separate hasComponent field is needed because index
// 0 is a valid component and cannot stand for none.
inline BaseNode* component(std::string_view name, int32_t index) {
    auto* node = new DereferenceVariableNode();
    node->name = SharedStringRef::make(name);
    node->hasComponent = 1;
    node->component = index;
    return node;
}

// The operands keep their order: left is child 0 and right is child 1, which matters for
// subtraction, division and comparisons.
inline BaseNode* binary(BinaryOperation operation, BaseNode* left, BaseNode* right) {
    auto* node = new BinaryExpressionNode();
    node->operation = operation;
    return withChildren(node, {left, right});
}

inline BaseNode* add(BaseNode* left, BaseNode* right) { return binary(BinaryOperation::Add, left, right); }
inline BaseNode* mul(BaseNode* left, BaseNode* right) { return binary(BinaryOperation::Mul, left, right); }

inline BaseNode* unary(UnaryOperation operation, BaseNode* operand) {
    auto* node = new UnaryExpressionNode();
    node->operation = operation;
    return withChildren(node, {operand});
}

// The target type is stored in the node itself, and the operand is its only child. A cast of a
// constant is constant as well.
inline BaseNode* cast(OperandType type, BaseNode* operand) {
    auto* node = new TypeCastNode();
    node->targetType = type;
    return withChildren(node, {operand});
}

inline BaseNode* construct(OperandType type, std::initializer_list<BaseNode*> arguments) {
    auto* node = new TypeConstructionNode();
    node->targetType = type;
    return withChildren(node, arguments);
}

inline BaseNode* call(std::string_view name, std::initializer_list<BaseNode*> arguments) {
    auto* node = new FunctionCallExpressionNode();
    node->name = SharedStringRef::make(name);
    return withChildren(node, arguments);
}

// The destination appears twice, as the node's name and as a variable node in child 0, with the
// value in child 1. That variable node also keeps an assignment from ever being marked constant.
inline BaseNode* assign(std::string_view name, BaseNode* value) {
    auto* node = new AssignmentNode();
    node->name = SharedStringRef::make(name);
    return withChildren(node, {var(name), value});
}

// Without an initial value the declaration has no children. With one, it holds an initializer
// assignment whose only child is the value; unlike assign, no destination node comes first. A
// constant value therefore marks both levels: declare(kInt, "x", lit(1)) gives a constant
// initializer inside a constant declaration.
inline BaseNode* declare(OperandType type, std::string_view name, BaseNode* initial = nullptr) {
    auto* node = new VariableDeclarationNode();
    node->type = type;
    node->name = SharedStringRef::make(name);
    if (initial == nullptr) return node;
    auto* initializer = new AssignmentNode();
    initializer->isInitializer = 1;
    initializer->name = SharedStringRef::make(name);
    return withChildren(node, {withChildren(initializer, {initial})});
}

// The Const flag passes through the wrapper too, so a statement around a constant declaration is
// constant.
inline BaseNode* statement(BaseNode* content) { return withChildren(new StatementNode(), {content}); }

// The value is required; a null one would be dereferenced while the flags are gathered.
inline BaseNode* ret(BaseNode* value) { return withChildren(new ReturnExpressionNode(), {value}); }

// A block of statements: each item is wrapped in its STATEMENT.
inline BaseNode* block(std::initializer_list<BaseNode*> items) {
    auto* scope = new ScopeNode();
    for (BaseNode* item : items) withChildren(scope, {statement(item)});
    return scope;
}

// The cast down is sound because declare creates a VariableDeclarationNode on every path. No
// initial value is passed, so a parameter has no children.
inline BaseNode* parameter(OperandType type, std::string_view name) {
    auto* node = static_cast<VariableDeclarationNode*>(declare(type, name));
    node->isParameter = 1;
    return node;
}

// A definition, or a declaration when body is null.
inline BaseNode* function(OperandType returnType, std::string_view name, std::initializer_list<BaseNode*> parameters,
                          BaseNode* body) {
    // Parameters come first and the body last, so with two parameters the body is child 2, the
    // index that parameterCount gives. The children are appended directly instead of through
    // withChildren, so a function is never marked constant.
    auto* node = new FunctionDefinitionNode();
    node->name = SharedStringRef::make(name);
    node->returnType = returnType;
    node->parameterCount = static_cast<int32_t>(parameters.size());
    node->isDeclaration = body == nullptr ? 1 : 0;
    for (BaseNode* parameter : parameters) node->appendChild(parameter);
    if (body != nullptr) node->appendChild(body);
    return node;
}

// Both the declaration and the statement around it must carry the Global flag. It is set after
// building, since declare and statement know nothing of the level they are used at.
inline BaseNode* global(OperandType type, std::string_view name, BaseNode* initial = nullptr) {
    BaseNode* declaration = declare(type, name, initial);
    declaration->flags |= NodeFlags::Global;
    BaseNode* wrapper = statement(declaration);
    wrapper->flags |= NodeFlags::Global;
    return wrapper;
}

// Items are added as they are, without the statement wrapper that block adds, so variables should
// come from global and functions from function. The returned pointer owns the whole tree.
inline std::unique_ptr<ScopeNode> program(std::initializer_list<BaseNode*> items) {
    auto root = std::make_unique<ScopeNode>();
    for (BaseNode* item : items) withChildren(root.get(), {item});
    root->flags |= NodeFlags::Global;
    return root;
}

// ---- Whole programs ------------------------------------------------------------------

inline std::string disassemble(const ExecutableData& program) {
    // Level 0 needs neither symbols nor source, hence the two null arguments. A failure is
    // recorded against the running test, and whatever text was written until then is still
    // returned.
    Result result;
    std::ostringstream out;
    disassembleExecutable(result, program, out, disassemblyOptionsForLevel(0), nullptr, nullptr);
    EXPECT_FALSE(result.failed()) << result.message;
    return out.str();
}

// What one compilation leaves behind. The result has to be checked before the program or the table
// is used, as both are present even after a failure.
struct Compiled {
    Result result;
    ExecutableData program;
    CompileInfo info;

    std::string text() const { return disassemble(program); }
};

// Level-1 disassembly: labels for call targets, names for globals.
inline std::string disassembleNamed(const Compiled& compiled) {
    Result result;
    std::ostringstream out;
    disassembleExecutable(result, compiled.program, out, disassemblyOptionsForLevel(1), &compiled.info, nullptr);
    EXPECT_FALSE(result.failed()) << result.message;
    return out.str();
}

// Compiles the tree with the intrinsics (and whatever extra enters) in the table.
inline Compiled compile(ScopeNode& root, const SymbolTableSetup& extra = {}) {
    Compiled compiled;
    // The intrinsics are entered first, so extra finds them in the table when it adds its own
    // symbols. The lambda refers to extra without copying it and is meant only for the compileTree
    // call below.
    SymbolTableSetup setup = [&extra](CompileInfo& table) {
        registerIntrinsicFunctions(table);
        // With the default argument extra is empty, which counts as a successful setup.
        return extra ? extra(table) : Result();
    };
    compiled.result = compileTree(&root, setup, compiled.program, &compiled.info);
    return compiled;
}

// KELV source through the front end and the code generator.
struct CompiledSource : Compiled {
    // Keeps the front end's output, the syntax tree included, next to the program generated from
    // it, so a test can look at both.
    frontend_test::Built built;
};

inline CompiledSource compileSource(std::string_view source, const SymbolTableSetup& extra = {}) {
    CompiledSource compiled;
    compiled.built = frontend_test::build(source);
    // After a front end failure its error becomes the overall result, and the tree is not touched.
    if (compiled.built.result.failed()) {
        compiled.result = compiled.built.result;
        return compiled;
    }
    // compile returns only the base part, so its three fields are copied one by one and the front
    // end's output stays in place.
    Compiled generated = compile(*compiled.built.data->root, extra);
    compiled.result = generated.result;
    compiled.program = generated.program;
    compiled.info = generated.info;
    return compiled;
}

// A machine that ran a compiled program, with its globals readable by name.
struct MachineRun {
    // Borrowed and set by runProgram, so the compiled program must outlive the run. Reading a
    // global before runProgram was called would dereference null.
    const Compiled* compiled = nullptr;
    VirtualMachine machine;
    Result result;

    template <typename T>
    T global(std::string_view name) const {
        // The name is looked up in the table of the compilation, so T has to fit the global's
        // declared type. A failed lookup is recorded in the test instead of ending it.
        ValueResult<T> value = machine.getVariable<T>(name, compiled->info);
        EXPECT_FALSE(value.failed()) << value.result.message;
        return value.value;
    }
};

// Runs with static and run-time verification, as `kelv --verify` does (or with
// other load flags, such as ZeroMemory alone for a plain run).
inline void runProgram(MachineRun& run, const Compiled& compiled, int64_t stackSize = 4096,
                       uint32_t flags = ZeroMemory | Verify) {
    run.compiled = &compiled;
    // The stack size is changed on a copy, so one compiled program can be run several times with
    // different sizes.
    ExecutableData loaded = compiled.program;
    loaded.stackSize = stackSize;
    // A program that does not load is not executed. The caller sees the reason in run.result, the
    // same place where execution errors arrive.
    if (run.machine.load(run.result, loaded, flags).failed()) return;
    InstructionFetcher fetcher;
    run.machine.execute(run.result, fetcher, 0, flags);
}

// ---- One subtree below a hand-made context ------------------------------------------

// Compiles node below parentContext with the walk's order of slots: compile, then
// stepCompilation before each child and once after the last, then endCompilation.
inline Result compileBelow(BaseNode& node, BaseNode* parentNode, CompilationContext& parentContext,
                           InstructionList& instructions, DelayedCallList& delayedCalls, ChildInfo info = {}) {
    ValueResult<ContextPtr> first = node.compile(instructions, parentNode, &parentContext, info);
    // A null context without an error means that the node produced all its code itself, so there
    // are no children to walk and the result is success.
    if (first.failed() || !first.value) return first.result;
    struct Entry {
        BaseNode* node;
        ContextPtr context;
        int32_t step;
    };
    // The walk keeps its own stack of open nodes, with the innermost last. Each entry owns its
    // context, so popping an entry ends that context while its parent's is still alive.
    std::vector<Entry> stack;
    stack.push_back(Entry{&node, std::move(first.value), 0});
    while (!stack.empty()) {
        Entry& top = stack.back();
        // A node with two children is stepped with 0, 1 and 2: once before each child and once
        // after the last, before endCompilation.
        Result stepped = top.node->stepCompilation(instructions, *top.context, top.step);
        if (stepped.failed()) return stepped;
        if (static_cast<uint32_t>(top.step) >= top.node->childCount()) {
            Result ended = top.node->endCompilation(instructions, *top.context, delayedCalls);
            if (ended.failed()) return ended;
            stack.pop_back();
            continue;
        }
        // The node itself chooses which child comes next, so the index may differ from the step.
        // The step is advanced now because the entry may have moved by the time the child is done.
        ChildInfo childInfo = top.node->nextChild(top.step, *top.context);
        ++top.step;
        BaseNode* child = top.node->child(static_cast<uint32_t>(childInfo.index));
        BaseNode* owner = top.node;
        // Pushing an entry can move the vector's contents and leave top dangling. The context
        // object stays where it is, so children can safely keep a pointer to it as their parent.
        CompilationContext* ownerContext = top.context.get();
        ValueResult<ContextPtr> compiled = child->compile(instructions, owner, ownerContext, childInfo);
        if (compiled.failed()) return compiled.result;
        // A child without a context has finished its own subtree and is not entered.
        if (compiled.value) stack.push_back(Entry{child, std::move(compiled.value), 0});
    }
    return Result();
}

inline std::string disassemble(const InstructionList& instructions) {
    ExecutableData program;
    program.instructionCount = instructions.size();
    // One more element than instructionCount is allocated, and the parentheses value-initialise
    // all of them, so even an empty list gives a valid array.
    program.code = std::shared_ptr<Instruction[]>(new Instruction[instructions.size() + 1]());
    for (uint32_t i = 0; i < instructions.size(); ++i) program.code[i] = instructions[i];
    return disassemble(program);
}

// The operand's size follows from its type, 12 bytes for a vec3 for example, so comparisons with
// operands from the generator match in every field.
inline Operand reg(int64_t index, OperandType type) {
    return Operand(index, 0, static_cast<uint16_t>(operandTypeSize(type)), OperandKind::Register, type);
}

// In a register mask the float lanes come after the integer registers, so with 16 of those lane 1
// is bit 17. The 1 is converted first because shifting a plain int that far would be undefined.
inline RegisterMask laneBit(int lane) { return RegisterMask(1) << (kIntegerRegisterCount + lane); }
inline RegisterMask integerBit(int index) { return RegisterMask(1) << index; }

}  // namespace codegen_test
