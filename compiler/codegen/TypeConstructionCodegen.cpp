// Code generation of constructions: a vector built from its components (or from one
// value broadcast to every lane), and an int or float built from one value. The
// arguments are stored into a small stack area in component order and the whole
// value is loaded from it; live registers are saved around the area.
#include <string>

#include "compiler/ast/Nodes.h"
#include "compiler/codegen/CompilationContext.h"
#include "compiler/codegen/ConstantFolding.h"
#include "compiler/codegen/Emit.h"
#include "compiler/codegen/ExpressionSupport.h"
#include "compiler/codegen/RegisterSaveSequence.h"

namespace CompilerAST {

namespace {

// Bytes of one component in the argument area.
int64_t componentBytes(OperandType target) { return target == OperandType::I64 ? 8 : 4; }

// A constant construction is folded, unless its value turns out not to be a constant
// (a child that evaluates to no constant): then it is compiled like any other. A
// folding failure is reported when the construction ends.
bool foldsHere(const TypeConstructionNode& node, const CompilationContext& context) {
    if (!canFold(node, context)) return false;
    ValueResult<Operand> value = node.evaluate();
    return value.failed() || value.value.kind == OperandKind::Constant;
}

}  // namespace

ValueResult<ContextPtr> TypeConstructionNode::compile(InstructionList& instructions, BaseNode* parentNode,
                                                      CompilationContext* parentContext, ChildInfo childInfo) {
    (void)instructions;
    (void)parentNode;
    if (parentContext == nullptr) return Result(9, "Expression outside of a compilation context");
    const uint32_t components = componentCount(targetType);
    if (components == 0 || (childCount() != 1 && childCount() != components))
        return Result(8, "Unexpected number of arguments for type construction of " +
                             std::string(languageTypeName(targetType)) + ", got: " + std::to_string(childCount()));
    ValueResult<Operand> result = parentContext->reserveOperand(targetType);
    if (result.failed()) return result.result;

    ContextPtr context = createCompilationContext(this, parentContext, childInfo);
    context->presetResult = result.value;
    context->expectedType = scalarType(targetType);
    return context;
}

Result TypeConstructionNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    if (foldsHere(*this, context)) return Result();
    const OperandType scalar = scalarType(targetType);
    const int64_t bytes = componentBytes(targetType);

    if (step == 0) {
        const RegisterMask live = context.parent != nullptr ? context.parent->liveRegisters : 0;
        Result saved = emitRegisterSaves(instructions, context, live);
        if (saved.failed()) return saved;
        const Instruction area = makeInstruction(Opcode::Push, Operand::constantI64(bytes * childCount()));
        instructions.pushBack(area);
        return context.stackChange(area);
    }

    if (context.results.size() != static_cast<uint32_t>(step))
        return Result(9, "Context result count mismatch with expected constructor parameter count");
    const Operand argument = context.results.back();
    if (argument.type != scalar) return Result(9, "Mismatching types for type construction expression");
    emit(instructions, static_cast<Opcode>(moveOpcodeForType(scalar)), stackOperand(scalar, (step - 1) * bytes),
         argument);
    return Result();
}

Result TypeConstructionNode::endCompilation(InstructionList& instructions, CompilationContext& context,
                                            DelayedCallList& delayedCalls) {
    (void)delayedCalls;
    if (foldsHere(*this, context)) {
        ValueResult<Operand> folded = evaluate();
        if (folded.failed()) return folded.result;
        return deliverToParent(context, folded.value);
    }

    if (childCount() == componentCount(targetType)) {
        emit(instructions, static_cast<Opcode>(moveOpcodeForType(targetType)), context.presetResult,
             stackOperand(targetType, 0));
    } else if (isVectorType(targetType)) {
        emit(instructions, targetType == OperandType::F32x2 ? Opcode::V2bcss : Opcode::V3bcss, context.presetResult,
             stackOperand(OperandType::F32, 0));
    }
    emit(instructions, Opcode::Pop, Operand::constantI64(componentBytes(targetType) * childCount()));
    emitRegisterRestores(instructions, context);
    return deliverToParent(context, context.presetResult);
}

ValueResult<Operand> TypeConstructionNode::evaluate() const { return evaluateSubtree(*this); }

}  // namespace CompilerAST
