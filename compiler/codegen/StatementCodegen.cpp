// Code generation of Scopes, statements, declarations and assignments: placeholders until the generator lands.
#include "compiler/ast/StatementNodes.h"
#include "compiler/codegen/CompilationContext.h"

namespace CompilerAST {

namespace {
Result pending(const char* function) {
    return Result::notImplemented(CodeLocation{function, nullptr, 0});
}
}  // namespace

Result ScopeNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    (void)instructions; (void)context; (void)step;
    return pending("ScopeNode::stepCompilation");
}

Result ScopeNode::endCompilation(InstructionList& instructions, CompilationContext& context,
    DelayedCallList& delayedCalls) {
    (void)instructions; (void)context; (void)delayedCalls;
    return pending("ScopeNode::endCompilation");
}

Result StatementNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    (void)instructions; (void)context; (void)step;
    return pending("StatementNode::stepCompilation");
}

Result StatementNode::endCompilation(InstructionList& instructions, CompilationContext& context,
    DelayedCallList& delayedCalls) {
    (void)instructions; (void)context; (void)delayedCalls;
    return pending("StatementNode::endCompilation");
}

ValueResult<ContextPtr> VariableDeclarationNode::compile(InstructionList& instructions, BaseNode* parentNode,
    CompilationContext* parentContext, ChildInfo childInfo) {
    (void)instructions; (void)parentNode; (void)parentContext; (void)childInfo;
    return pending("VariableDeclarationNode::compile");
}

Result AssignmentNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    (void)instructions; (void)context; (void)step;
    return pending("AssignmentNode::stepCompilation");
}

Result AssignmentNode::endCompilation(InstructionList& instructions, CompilationContext& context,
    DelayedCallList& delayedCalls) {
    (void)instructions; (void)context; (void)delayedCalls;
    return pending("AssignmentNode::endCompilation");
}

}  // namespace CompilerAST
