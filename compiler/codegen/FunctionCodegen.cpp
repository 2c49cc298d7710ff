// Code generation of function definitions and declarations, and of returns. A
// definition's code sits where it is defined, behind a jump that straight-line
// execution takes over it; its parameters lie above the return address, the first
// one farthest from the stack pointer.
#include <algorithm>
#include <string>

#include "compiler/ast/Nodes.h"
#include "compiler/codegen/CompilationContext.h"
#include "compiler/codegen/Emit.h"
#include "compiler/codegen/ExpressionSupport.h"
#include "compiler/codegen/ReturnPaths.h"

namespace CompilerAST {

namespace {

// Counted into dataSize on top of the parameters: a function with one 8-byte I64 parameter starts
// at 16, so the parameter's bytes lie at offsets 8 to 15 from the stack pointer on entry.
constexpr int64_t kReturnAddressBytes = 8;

Result missingProgramTable() { return Result(9, "Missing the program's symbol table in the compilation context"); }

Result noFunction() {
    return Result(9, "Expected a valid parent function pointer in the context for a return statement");
}

}  // namespace

// ---- Definitions and declarations ------------------------------------------------

ValueResult<ContextPtr> FunctionDefinitionNode::compile(InstructionList& instructions, BaseNode* parentNode,
                                                        CompilationContext* parentContext, ChildInfo childInfo) {
    (void)parentNode;
    if (parentContext == nullptr) return missingProgramTable();
    // The table is fetched before anything is emitted or any context is created, so this failure
    // leaves the instruction list untouched.
    CompileInfo* table = programTable(*parentContext);
    if (table == nullptr) return missingProgramTable();
    ContextPtr context = createCompilationContext(this, parentContext, childInfo);

    SmallVector<OperandType, 4> parameterTypes;
    // The first parameterCount children are the parameters and any child after them belongs to the
    // body. The negative test has to come first, because the cast would turn -1 into a huge
    // unsigned count.
    if (parameterCount < 0 || static_cast<uint32_t>(parameterCount) > childCount())
        return Result(9, "Expected function children to be variable declarations");
    for (uint32_t i = 0; i < static_cast<uint32_t>(parameterCount); ++i) {
        const VariableDeclarationNode* parameter = asVariableDeclaration(child(i));
        if (parameter == nullptr) return Result(9, "Expected function children to be variable declarations");
        parameterTypes.pushBack(parameter->type);
    }

    // A declaration registers with -1, as it has no code to enter yet.
    int64_t codeIndex = -1;
    if (!isDeclaration) {
        // Becomes the jump over the body once its end is known.
        recordPosition(*context, instructions);
        // The position is recorded just before this instruction is appended, so positions.front()
        // in endCompilation is the index of the placeholder.
        emit(instructions, Opcode::Nop);
        // Taken after the placeholder, so a call enters at the body and not at the jump over it:
        // with the Nop at index 10, the registered code index is 11.
        codeIndex = nextInstructionIndex(instructions);
    }
    const std::span<const OperandType> types(parameterTypes.begin(), parameterTypes.size());
    // Registration cannot wait for endCompilation: a return inside the body looks the function up
    // by name when it finishes, and fails if there is no entry.
    ValueResult<FunctionInfoPtr> registered = table->registerFunction(name.view(), returnType, types, codeIndex);
    if (registered.failed()) return registered.result;

    // Parameters are handed offsets downwards from here; the return address takes 0..7.
    context->compileInfo->dataSize = static_cast<int64_t>(sumOperandTypeSizes(types)) + kReturnAddressBytes;
    return context;
}

Result FunctionDefinitionNode::stepCompilation(InstructionList& instructions, CompilationContext& context,
                                               int32_t step) {
    (void)instructions;
    (void)context;
    (void)step;
    return Result();
}

// Turns the placeholder into the jump over the body. This must run after the whole body has been
// emitted, since only then is the distance known.
Result FunctionDefinitionNode::endCompilation(InstructionList& instructions, CompilationContext& context,
                                              DelayedCallList& delayedCalls) {
    (void)delayedCalls;
    // compile emitted no placeholder for a declaration, so there is nothing to patch.
    if (isDeclaration) return Result();
    // The opcode test below guards against overwriting a real instruction if the recorded position
    // no longer points at the placeholder.
    const int32_t jump = context.positions.empty() ? -1 : context.positions.front().index;
    if (jump < 0 || static_cast<uint32_t>(jump) >= instructions.size() ||
        instructions[static_cast<uint32_t>(jump)].opcode != toCode(Opcode::Nop))
        return Result(9, "Expected a NOP instruction as a placeholder");
    // Running off the end would continue into whatever follows, frame still pushed.
    if (childCount() > static_cast<uint32_t>(std::max(parameterCount, 0)) && bodyCanReachEnd(*child(childCount() - 1)))
        return Result(9, "Function can reach the end of its body without returning a value: " + name.text());
    // The distance is relative to the jump itself: a Nop at index 10 with the next free index at
    // 25 becomes a jump by 15, landing on the first instruction after the body.
    instructions[static_cast<uint32_t>(jump)] =
        makeInstruction(Opcode::Jmp, Operand::constantI64(nextInstructionIndex(instructions) - jump));
    return Result();
}

// ---- Returns -----------------------------------------------------------------------

ValueResult<ContextPtr> ReturnExpressionNode::compile(InstructionList& instructions, BaseNode* parentNode,
                                                      CompilationContext* parentContext, ChildInfo childInfo) {
    (void)instructions;
    (void)parentNode;
    if (parentContext == nullptr || parentContext->functionNode == nullptr) return noFunction();
    const OperandType type = parentContext->functionNode->returnType;
    ContextPtr context = createCompilationContext(this, parentContext, childInfo);
    context->expectedType = type;
    // Offers the return register to the returned expression as its destination. When the value
    // ends up there, endCompilation needs no move.
    context->presetResult = returnRegister(type);
    return context;
}

Result ReturnExpressionNode::endCompilation(InstructionList& instructions, CompilationContext& context,
                                            DelayedCallList& delayedCalls) {
    (void)delayedCalls;
    if (context.functionNode == nullptr) return noFunction();
    const std::string functionName = context.functionNode->name.text();
    CompileInfo* table = programTable(context);
    // The table entry, not the node, supplies the parameter size for Ret below, and its return
    // type is checked along with the preset register's.
    FunctionInfoPtr function = table != nullptr ? table->findFunction(functionName) : nullptr;
    if (!function) return Result(9, "Returning from an undeclared function: " + functionName);
    if (context.results.size() != 1)
        return Result(9,
                      "Expected exactly one result for return value, got: " + std::to_string(context.results.size()));

    const Operand result = context.results[0];
    const Operand returned = context.presetResult;
    // A value of another type would be moved into the return register bit for bit.
    if (result.type != returned.type || result.type != function->returnType)
        return Result(9, "Mismatching types for function return value of: " + functionName);
    // An expression may leave its value elsewhere, for example in a variable's own location, and
    // only then is a move emitted. It precedes the Pop, so a value held in the frame is read while
    // the frame is still in place.
    if (result != returned) emit(instructions, static_cast<Opcode>(moveOpcodeForType(result.type)), returned, result);

    const int64_t pushed = context.stackBytesToFunction();
    // The bytes pushed since function entry must go first, so that Ret finds the return address on
    // top of the stack. Only the instruction is emitted; the context's stack count stays as it is,
    // because code after this return on another path still runs with the frame pushed.
    if (pushed > 0) emit(instructions, Opcode::Pop, Operand::constantI64(pushed));
    // Ret carries the size of the parameters, which lie just above the return address.
    emit(instructions, Opcode::Ret, Operand::constantI64(static_cast<int64_t>(function->parameterSize)));
    return Result();
}

}  // namespace CompilerAST
