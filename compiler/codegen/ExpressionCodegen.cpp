// Code generation of expressions, casts and constructions: placeholders until the generator lands.
#include "compiler/ast/ExpressionNodes.h"
#include "compiler/codegen/CompilationContext.h"

namespace CompilerAST {

namespace {
Result pending(const char* function) {
    return Result::notImplemented(CodeLocation{function, nullptr, 0});
}
}  // namespace

ValueResult<ContextPtr> DereferenceVariableNode::compile(InstructionList& instructions, BaseNode* parentNode,
    CompilationContext* parentContext, ChildInfo childInfo) {
    (void)instructions; (void)parentNode; (void)parentContext; (void)childInfo;
    return pending("DereferenceVariableNode::compile");
}

ValueResult<ContextPtr> ConstantLiteralNode::compile(InstructionList& instructions, BaseNode* parentNode,
    CompilationContext* parentContext, ChildInfo childInfo) {
    (void)instructions; (void)parentNode; (void)parentContext; (void)childInfo;
    return pending("ConstantLiteralNode::compile");
}

ValueResult<Operand> ConstantLiteralNode::evaluate() const { return pending("ConstantLiteralNode::evaluate"); }

ValueResult<ContextPtr> TypeCastNode::compile(InstructionList& instructions, BaseNode* parentNode,
    CompilationContext* parentContext, ChildInfo childInfo) {
    (void)instructions; (void)parentNode; (void)parentContext; (void)childInfo;
    return pending("TypeCastNode::compile");
}

Result TypeCastNode::endCompilation(InstructionList& instructions, CompilationContext& context,
    DelayedCallList& delayedCalls) {
    (void)instructions; (void)context; (void)delayedCalls;
    return pending("TypeCastNode::endCompilation");
}

Result UnaryExpressionNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    (void)instructions; (void)context; (void)step;
    return pending("UnaryExpressionNode::stepCompilation");
}

Result UnaryExpressionNode::endCompilation(InstructionList& instructions, CompilationContext& context,
    DelayedCallList& delayedCalls) {
    (void)instructions; (void)context; (void)delayedCalls;
    return pending("UnaryExpressionNode::endCompilation");
}

ValueResult<Operand> UnaryExpressionNode::evaluate() const { return pending("UnaryExpressionNode::evaluate"); }

Result BinaryExpressionNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    (void)instructions; (void)context; (void)step;
    return pending("BinaryExpressionNode::stepCompilation");
}

Result BinaryExpressionNode::endCompilation(InstructionList& instructions, CompilationContext& context,
    DelayedCallList& delayedCalls) {
    (void)instructions; (void)context; (void)delayedCalls;
    return pending("BinaryExpressionNode::endCompilation");
}

ValueResult<Operand> BinaryExpressionNode::evaluate() const { return pending("BinaryExpressionNode::evaluate"); }

ValueResult<ContextPtr> TypeConstructionNode::compile(InstructionList& instructions, BaseNode* parentNode,
    CompilationContext* parentContext, ChildInfo childInfo) {
    (void)instructions; (void)parentNode; (void)parentContext; (void)childInfo;
    return pending("TypeConstructionNode::compile");
}

Result TypeConstructionNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    (void)instructions; (void)context; (void)step;
    return pending("TypeConstructionNode::stepCompilation");
}

Result TypeConstructionNode::endCompilation(InstructionList& instructions, CompilationContext& context,
    DelayedCallList& delayedCalls) {
    (void)instructions; (void)context; (void)delayedCalls;
    return pending("TypeConstructionNode::endCompilation");
}

ValueResult<Operand> TypeConstructionNode::evaluate() const { return pending("TypeConstructionNode::evaluate"); }

}  // namespace CompilerAST
