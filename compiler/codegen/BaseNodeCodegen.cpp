// The slot bodies every node inherits unless its class has its own.
#include "compiler/ast/BaseNode.h"
#include "compiler/codegen/CompilationContext.h"

namespace CompilerAST {

// Emits no instruction itself; it only opens the context in which the children are compiled.
ValueResult<ContextPtr> BaseNode::compile(InstructionList& instructions, BaseNode* parentNode,
                                          CompilationContext* parentContext, ChildInfo childInfo) {
    (void)instructions;
    (void)parentNode;
    // A leaf has no child that could supply code, so a leaf class must override compile.
    if (children.empty()) return Result(9, "AST leaf node without compilation: " + describe());
    return createCompilationContext(this, parentContext, childInfo);
}

Result BaseNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    (void)instructions;
    (void)context;
    (void)step;
    // Success by default, so a class overrides this only when it has work at a step.
    return Result();
}

Result BaseNode::endCompilation(InstructionList& instructions, CompilationContext& context,
                                DelayedCallList& delayedCalls) {
    (void)instructions;
    (void)context;
    (void)delayedCalls;
    return Result();
}

// A default operand, not a failure.
ValueResult<Operand> BaseNode::evaluate() const { return Operand(); }

ChildInfo BaseNode::nextChild(int32_t step, CompilationContext& context) const {
    ChildInfo info;
    // The order maps steps to children: with {1, 0}, step 0 asks for child 1. The step must lie
    // within the order's size.
    info.index = context.childOrder.empty() ? step : context.childOrder[static_cast<uint32_t>(step)];
    info.expectedType = OperandType::Invalid;
    return info;
}

}  // namespace CompilerAST
