/*
 * Turns a syntax tree into a program's instruction list, data size and stack size. compileTree
 * builds the root context, lets the setup fill its table and passes both to walk, which replaces
 * recursion with explicit stacks and drives every node through its compile, step and end slots.
 * The root table outlives the walk because the calls recorded during it can be patched only once
 * all labels are known. Only after that are the table's contents and the instruction list moved
 * out to the caller.
 */
#include "compiler/codegen/CompileTraversal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "compiler/ast/Nodes.h"
#include "compiler/codegen/RegisterNeeds.h"
#include "vm/isa/InstructionSet.h"

namespace CompilerAST {

namespace {

// Three stacks of equal height: entry i of each belongs to the same node. A step is the next one
// to run, not the last one done.
struct WalkStacks {
    SmallVector<BaseNode*, 64> nodes;
    ContextStack contexts;
    SmallVector<int32_t, 64> steps;

    void push(BaseNode* node, ContextPtr context) {
        nodes.pushBack(node);
        contexts.pushBack(std::move(context));
        steps.pushBack(0);
    }
    void pop() {
        nodes.popBack();
        contexts.popBack();
        steps.popBack();
    }
};

// Runs the walk; the root table is moved into rootTable when the root context ends.
Result walk(WalkStacks& stacks, InstructionList& instructions, DelayedCallList& delayedCalls,
            std::unique_ptr<CompileInfo>& rootTable) {
    while (!stacks.nodes.empty()) {
        // A node with n children is stepped n + 1 times: with two children, step 0 runs before the
        // first, 1 between them, 2 after the second, and then endCompilation follows. Each step
        // thus finds the results of the children compiled so far.
        BaseNode* node = stacks.nodes.back();
        CompilationContext& context = *stacks.contexts.back();
        const int32_t step = stacks.steps.back();

        Result stepped = node->stepCompilation(instructions, context, step);
        if (stepped.failed()) return nodePathText(stepped, stacks.contexts);

        if (static_cast<uint32_t>(step) >= node->childCount()) {
            Result ended = node->endCompilation(instructions, context, delayedCalls);
            if (ended.failed()) return nodePathText(ended, stacks.contexts);
            // Height 1 means the root node has just ended. Its table must be taken before pop
            // destroys the context that owns it.
            if (stacks.nodes.size() == 1) rootTable = std::move(context.compileInfo);
            stacks.pop();
            continue;
        }

        // Advanced before the child is pushed, since afterwards steps.back() belongs to the child.
        stacks.steps.back() = step + 1;
        ChildInfo childInfo = node->nextChild(step, context);
        if (childInfo.index < 0 || static_cast<uint32_t>(childInfo.index) >= node->childCount())
            return nodePathText(Result(9, "Child index out of range in compilation: " +
                                              std::to_string(childInfo.index)),
                                stacks.contexts);
        BaseNode* child = node->child(static_cast<uint32_t>(childInfo.index));
        ValueResult<ContextPtr> compiled = child->compile(instructions, node, &context, childInfo);
        if (compiled.failed()) return nodePathText(compiled.result, stacks.contexts);
        // A child that returns no context has nothing left to walk; the loop then returns to this
        // node with its next step.
        if (compiled.value) stacks.push(child, std::move(compiled.value));
    }
    return Result();
}

}  // namespace

Result nodePathText(const Result& error, const ContextStack& contexts) {
    std::string path;
    if (contexts.empty()) {
        path = "Global node";
    } else {
        for (uint32_t i = 0; i < contexts.size(); ++i) {
            if (i != 0) path += " -> ";
            const CompilationContext* context = contexts[i].get();
            path += (context != nullptr && context->node != nullptr) ? context->node->describe() : "<UNKNOWN>";
        }
    }
    // The path takes the error's own code, so joining the two brings in no second code.
    return Result::combine(error, Result(error.code, std::move(path)));
}

Result resolveDelayedCalls(InstructionList& instructions, const DelayedCallList& delayedCalls,
                           const CompileInfo& table) {
    for (const DelayedCall& delayed : delayedCalls) {
        // The index was the list's size just before the call was appended, so it is valid as long
        // as nothing is inserted or removed ahead of it.
        if (delayed.instructionIndex < 0 || delayed.instructionIndex >= static_cast<int64_t>(instructions.size()))
            return Result(9, "Instruction index is out-of-bounds for delayed resolving");
        Instruction& call = instructions[static_cast<size_t>(delayed.instructionIndex)];
        if (call.opcode != toCode(Opcode::Call) || delayed.name.view().empty())
            return Result::notImplemented(CodeLocation{"LanguageCompiler::compile", nullptr, 0},
                                          "non-function-call delayed resolving or unmet dependencies");
        FunctionInfoPtr function = table.findFunction(delayed.name.view());
        if (!function || function->codeLabel.empty())
            return Result(9, "Missing function information for delayed resolving: " + delayed.name.text());
        std::optional<int64_t> label = table.findLabel(function->codeLabel);
        if (!label) return Result(9, "Label address could not be resolved: " + function->codeLabel);
        // Replaces the placeholder -1. Only the operand changes, so the list keeps its length and
        // every other index and label stays correct.
        call.left = Operand::constantI64(*label);
    }
    return Result();
}

void estimateStackSize(const InstructionList& instructions, ExecutableData& program) {
    // Each instruction counts once in list order, however often a loop or call repeats it, and
    // nothing is subtracted for releases.
    int64_t bytes = 0;
    for (const Instruction& instruction : instructions) {
        switch (static_cast<Opcode>(instruction.opcode)) {
            case Opcode::Push:
                if (instruction.left.kind == OperandKind::Constant && instruction.left.type == OperandType::I64)
                    bytes += instruction.left.value;
                break;
            case Opcode::Vpush: bytes += instruction.left.size; break;
            case Opcode::Call: bytes += 8; break;
            default: break;
        }
    }
    // The factor leaves room for repeated and nested use: 28 bytes give 1792, raised to 2048,
    // while 40 give 2560. A stack size already at or above the plain byte sum is kept.
    if (program.stackSize < bytes) program.stackSize = std::max<int64_t>(bytes * 64, 2048);
}

Result compileTree(BaseNode* root, const SymbolTableSetup& setup, ExecutableData& program, CompileInfo* info) {
    // Cleared first, so that every early return below leaves the count at 0.
    program.instructionCount = 0;
    ScopeNode* rootScope = root != nullptr ? asScope(root) : nullptr;
    if (rootScope == nullptr) return Result(8, "Failed parsing or the AST root is not as expected.");

    RegisterNeedsCache registerNeeds;  // both outlive every context of the walk
    ContextPool contextPool;
    // Declared after the cache and the pool and therefore destroyed before them, which matters
    // when a failed walk leaves contexts on the stacks.
    WalkStacks stacks;
    ContextPtr rootContext = createRootContext(rootScope);
    rootContext->registerNeedsCache = &registerNeeds;
    rootContext->pool = &contextPool;
    if (setup) {
        Result prepared = setup(*rootContext->compileInfo);
        if (prepared.failed()) return prepared;
    }
    stacks.push(rootScope, std::move(rootContext));

    InstructionList instructions;
    DelayedCallList delayedCalls;
    std::unique_ptr<CompileInfo> rootTable;
    Result walked = walk(stacks, instructions, delayedCalls, rootTable);
    if (walked.failed()) return walked;
    if (!rootTable) return Result(9, "The compilation ended without its symbol table");

    Result resolved = resolveDelayedCalls(instructions, delayedCalls, *rootTable);
    if (resolved.failed()) return resolved;

    rootTable->compilerKind = CompilerKind::Language;
    // Reached only after everything that can fail has succeeded. The moves empty the table's
    // containers, but dataSize is a plain number and is still read below.
    if (info != nullptr) {
        // The root table goes right after this: its tables are handed over whole
        // (the same entries in the same order a copy would hold).
        info->variables = std::move(rootTable->variables);
        info->labels = std::move(rootTable->labels);
        info->functions = std::move(rootTable->functions);
        info->compilerKind = rootTable->compilerKind;
        info->dataSize = rootTable->dataSize;
        info->evaluationKind = rootTable->evaluationKind;
    }

    // The stack estimate reads the list before it goes over to the program.
    estimateStackSize(instructions, program);
    // Read before release() gives the instructions away.
    program.instructionCount = static_cast<int64_t>(instructions.size());
    program.code = instructions.release();
    program.dataSize = rootTable->dataSize;
    return Result();
}

}  // namespace CompilerAST
