// Code generation of functions, calls and returns: placeholders until the generator lands.
#include "compiler/ast/FunctionNodes.h"
#include "compiler/codegen/CompilationContext.h"

namespace CompilerAST {

namespace {
Result pending(const char* function) {
    return Result::notImplemented(CodeLocation{function, nullptr, 0});
}
}  // namespace

ValueResult<ContextPtr> FunctionDefinitionNode::compile(InstructionList& instructions, BaseNode* parentNode,
    CompilationContext* parentContext, ChildInfo childInfo) {
    (void)instructions; (void)parentNode; (void)parentContext; (void)childInfo;
    return pending("FunctionDefinitionNode::compile");
}

Result FunctionDefinitionNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    (void)instructions; (void)context; (void)step;
    return pending("FunctionDefinitionNode::stepCompilation");
}

Result FunctionDefinitionNode::endCompilation(InstructionList& instructions, CompilationContext& context,
    DelayedCallList& delayedCalls) {
    (void)instructions; (void)context; (void)delayedCalls;
    return pending("FunctionDefinitionNode::endCompilation");
}

ValueResult<ContextPtr> ReturnExpressionNode::compile(InstructionList& instructions, BaseNode* parentNode,
    CompilationContext* parentContext, ChildInfo childInfo) {
    (void)instructions; (void)parentNode; (void)parentContext; (void)childInfo;
    return pending("ReturnExpressionNode::compile");
}

Result ReturnExpressionNode::endCompilation(InstructionList& instructions, CompilationContext& context,
    DelayedCallList& delayedCalls) {
    (void)instructions; (void)context; (void)delayedCalls;
    return pending("ReturnExpressionNode::endCompilation");
}

ValueResult<ContextPtr> FunctionCallExpressionNode::compile(InstructionList& instructions, BaseNode* parentNode,
    CompilationContext* parentContext, ChildInfo childInfo) {
    (void)instructions; (void)parentNode; (void)parentContext; (void)childInfo;
    return pending("FunctionCallExpressionNode::compile");
}

Result FunctionCallExpressionNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    (void)instructions; (void)context; (void)step;
    return pending("FunctionCallExpressionNode::stepCompilation");
}

Result FunctionCallExpressionNode::endCompilation(InstructionList& instructions, CompilationContext& context,
    DelayedCallList& delayedCalls) {
    (void)instructions; (void)context; (void)delayedCalls;
    return pending("FunctionCallExpressionNode::endCompilation");
}

ChildInfo FunctionCallExpressionNode::nextChild(int32_t step, CompilationContext& context) const {
    return BaseNode::nextChild(step, context);
}

}  // namespace CompilerAST
