// Code generation of if / if-else and loops: placeholders until the generator lands.
#include "compiler/ast/ControlFlowNodes.h"
#include "compiler/codegen/CompilationContext.h"

namespace CompilerAST {

namespace {
Result pending(const char* function) {
    return Result::notImplemented(CodeLocation{function, nullptr, 0});
}
}  // namespace

ValueResult<ContextPtr> ConditionalStatementNode::compile(InstructionList& instructions, BaseNode* parentNode,
    CompilationContext* parentContext, ChildInfo childInfo) {
    (void)instructions; (void)parentNode; (void)parentContext; (void)childInfo;
    return pending("ConditionalStatementNode::compile");
}

Result ConditionalStatementNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    (void)instructions; (void)context; (void)step;
    return pending("ConditionalStatementNode::stepCompilation");
}

Result ConditionalStatementNode::endCompilation(InstructionList& instructions, CompilationContext& context,
    DelayedCallList& delayedCalls) {
    (void)instructions; (void)context; (void)delayedCalls;
    return pending("ConditionalStatementNode::endCompilation");
}

ValueResult<ContextPtr> LoopStatementNode::compile(InstructionList& instructions, BaseNode* parentNode,
    CompilationContext* parentContext, ChildInfo childInfo) {
    (void)instructions; (void)parentNode; (void)parentContext; (void)childInfo;
    return pending("LoopStatementNode::compile");
}

Result LoopStatementNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    (void)instructions; (void)context; (void)step;
    return pending("LoopStatementNode::stepCompilation");
}

Result LoopStatementNode::endCompilation(InstructionList& instructions, CompilationContext& context,
    DelayedCallList& delayedCalls) {
    (void)instructions; (void)context; (void)delayedCalls;
    return pending("LoopStatementNode::endCompilation");
}

}  // namespace CompilerAST
