// Nodes of control flow: if / if-else and the three loops.
#pragma once

#include "compiler/ast/BaseNode.h"

namespace CompilerAST {

// Has its own compile, stepCompilation and endCompilation but keeps the base nextChild, so its
// children are taken in step order unless the context carries a childOrder.
class ConditionalStatementNode : public BaseNode {
public:
    ConditionalStatementNode() : BaseNode(NodeKind::ConditionalStatement) {}
    ValueResult<ContextPtr> compile(InstructionList& instructions, BaseNode* parentNode,
                                    CompilationContext* parentContext, ChildInfo childInfo) override;
    Result stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) override;
    Result endCompilation(InstructionList& instructions, CompilationContext& context,
                          DelayedCallList& delayedCalls) override;

    // Starts at 0, so the node counts as a plain if until the flag is set.
    uint8_t hasElse = 0;
};

// createCompilationContext recognises this class through asLoopStatement: the loop gets its own
// variable table and becomes the loopNode of the contexts created below it.
class LoopStatementNode : public BaseNode {
public:
    LoopStatementNode() : BaseNode(NodeKind::LoopStatement) {}
    ValueResult<ContextPtr> compile(InstructionList& instructions, BaseNode* parentNode,
                                    CompilationContext* parentContext, ChildInfo childInfo) override;
    Result stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) override;
    Result endCompilation(InstructionList& instructions, CompilationContext& context,
                          DelayedCallList& delayedCalls) override;
    std::string describe() const override;

    uint8_t hasInitializer = 0;
    uint8_t hasLoopVariable = 0;  // the initializer declares a variable
    // describe() names While and For; DoWhile shares the default branch with the remaining values.
    LoopKind loopKind = LoopKind::None;
};

}  // namespace CompilerAST
