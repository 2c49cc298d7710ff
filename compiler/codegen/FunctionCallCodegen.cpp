// Code generation of calls. An intrinsic becomes its one instruction (after a move
// when it reads its left operand). A user function is called after the caller has
// saved its live registers and stored the arguments into an area on the stack; the
// callee releases the area with its ret. An external function is reached through
// callext, saving only the register its result comes back in.
#include <string>

#include "compiler/ast/Nodes.h"
#include "compiler/codegen/CompilationContext.h"
#include "compiler/codegen/Emit.h"
#include "compiler/codegen/ExpressionSupport.h"
#include "compiler/codegen/RegisterSaveSequence.h"

namespace CompilerAST {

namespace {

FunctionInfoPtr findCalledFunction(const CompilationContext& context, std::string_view name) {
    const CompileInfo* table = programTable(context);
    return table != nullptr ? table->findFunction(name) : nullptr;
}

Result undeclaredFunction(const SharedStringRef& name) {
    return Result(8, "Calling an undeclared function: " + name.text());
}

Result mismatchingArgumentType() { return Result(9, "Mismatching types for function call expression"); }

// An external function returns in ix0 or the lanes from fx0; only that register is
// saved, and only when it holds a live value of the caller.
Result saveExternalResultRegister(InstructionList& instructions, CompilationContext& context,
                                  const FunctionInfo& function) {
    if (!isValueType(function.returnType) || context.parent == nullptr) return Result();
    const Operand result = returnRegister(function.returnType);
    if (!context.parent->isRegisterUsed(result)) return Result();
    recordPosition(context, instructions);
    const Instruction save = makeInstruction(Opcode::Vpush, result);
    instructions.pushBack(save);
    context.releaseRegister(result);
    return context.stackChange(save);
}

Result emitIntrinsic(InstructionList& instructions, CompilationContext& context, const FunctionInfo& function) {
    const uint32_t parameters = function.parameterTypes.size();
    const auto& results = context.results;
    if (parameters != 0 && parameters != results.size())
        return Result(9, "An intrinsic call has mismatching parameter count: " + function.name);
    if (parameters > 2)
        return Result(9, "An intrinsic with more than two parameters is not expected: " + function.name);
    const Operand result = context.presetResult;
    // The two-operand intrinsics read their left operand: it starts as the first argument.
    if (parameters == 2)
        emit(instructions, static_cast<Opcode>(moveOpcodeForType(results[0].type)), result, results[0]);
    Instruction operation;
    operation.opcode = function.intrinsicOpcode;
    operation.left = result;
    if (parameters != 0 && !results.empty()) operation.right = results.back();
    instructions.pushBack(operation);
    return Result();
}

Result emitTransfer(InstructionList& instructions, const CompilationContext& context, const FunctionInfo& function,
                    const SharedStringRef& name, DelayedCallList& delayedCalls) {
    if (function.isExternal()) {
        emit(instructions, Opcode::Callext, Operand::constantI64(static_cast<int64_t>(function.externalId)));
        return Result();
    }
    if (function.codeLabel.empty()) {
        // Declared but not yet defined: patched once the walk has seen the definition.
        delayedCalls.pushBack(DelayedCall{static_cast<int64_t>(instructions.size()), name});
        emit(instructions, Opcode::Call, Operand::constantI64(-1));
        return Result();
    }
    const CompileInfo* table = programTable(context);
    std::optional<int64_t> target = table != nullptr ? table->findLabel(function.codeLabel) : std::nullopt;
    if (!target) return Result(9, "Expected the label to be registered when stored in function info");
    emit(instructions, Opcode::Call, Operand::constantI64(*target));
    return Result();
}

}  // namespace

ValueResult<ContextPtr> FunctionCallExpressionNode::compile(InstructionList& instructions, BaseNode* parentNode,
                                                            CompilationContext* parentContext, ChildInfo childInfo) {
    (void)instructions;
    (void)parentNode;
    if (parentContext == nullptr) return undeclaredFunction(name);
    FunctionInfoPtr function = findCalledFunction(*parentContext, name.view());
    if (!function) return undeclaredFunction(name);
    // Too few arguments would leave parameter slots unwritten, too many would be
    // stored outside the argument area.
    if (childCount() != function->parameterTypes.size())
        return Result(9, "Mismatching argument count for function call of: " + name.text());
    ValueResult<Operand> result = parentContext->reserveOperand(function->returnType);
    if (result.failed()) return result.result;

    ContextPtr context = createCompilationContext(this, parentContext, childInfo);
    context->presetResult = result.value;
    return context;
}

ChildInfo FunctionCallExpressionNode::nextChild(int32_t step, CompilationContext& context) const {
    ChildInfo info = BaseNode::nextChild(step, context);
    FunctionInfoPtr function = findCalledFunction(context, name.view());
    if (function && info.index >= 0 && static_cast<uint32_t>(info.index) < function->parameterTypes.size())
        info.expectedType = function->parameterTypes[static_cast<uint32_t>(info.index)];
    return info;
}

Result FunctionCallExpressionNode::stepCompilation(InstructionList& instructions, CompilationContext& context,
                                                   int32_t step) {
    FunctionInfoPtr function = findCalledFunction(context, name.view());
    if (!function) return undeclaredFunction(name);
    const auto& parameterTypes = function->parameterTypes;

    if (function->isIntrinsic()) {
        // The arguments stay where they were delivered; only their types are checked.
        if (step >= 1 && context.results.size() == static_cast<uint32_t>(step) &&
            static_cast<uint32_t>(step) <= parameterTypes.size() &&
            context.results.back().type != parameterTypes[static_cast<uint32_t>(step - 1)])
            return mismatchingArgumentType();
        return Result();
    }

    if (step == 0) {
        Result saved = function->isExternal()
                           ? saveExternalResultRegister(instructions, context, *function)
                           : emitRegisterSaves(instructions, context,
                                               context.parent != nullptr ? context.parent->liveRegisters : 0);
        if (saved.failed()) return saved;
        if (!parameterTypes.empty()) {
            const Instruction area =
                makeInstruction(Opcode::Push, Operand::constantI64(static_cast<int64_t>(function->parameterSize)));
            instructions.pushBack(area);
            return context.stackChange(area);
        }
        return Result();
    }

    if (context.results.size() != static_cast<uint32_t>(step))
        return Result(9, "Context result count mismatch with expected function parameter count");
    ValueResult<Operand> slot = functionParameterOperand(*function, step - 1, 0);
    if (slot.failed()) return slot.result;
    const Operand argument = context.results.back();
    if (argument.type != slot.value.type) return mismatchingArgumentType();
    emit(instructions, static_cast<Opcode>(moveOpcodeForType(argument.type)), slot.value, argument);
    return Result();
}

Result FunctionCallExpressionNode::endCompilation(InstructionList& instructions, CompilationContext& context,
                                                  DelayedCallList& delayedCalls) {
    FunctionInfoPtr function = findCalledFunction(context, name.view());
    if (!function) return undeclaredFunction(name);

    if (function->isIntrinsic()) {
        Result emitted = emitIntrinsic(instructions, context, *function);
        if (emitted.failed()) return emitted;
        return deliverToParent(context, context.presetResult);
    }

    Result transferred = emitTransfer(instructions, context, *function, name, delayedCalls);
    if (transferred.failed()) return transferred;
    emit(instructions, static_cast<Opcode>(moveOpcodeForType(function->returnType)), context.presetResult,
         returnRegister(function->returnType));
    emitRegisterRestores(instructions, context);
    return deliverToParent(context, context.presetResult);
}

}  // namespace CompilerAST
