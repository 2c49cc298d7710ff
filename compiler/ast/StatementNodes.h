// Nodes that structure a program: blocks and the global scope, statements,
// variable declarations and assignments.
#pragma once

#include <memory>

#include "compiler/ast/BaseNode.h"
#include "core/SharedString.h"

namespace CompilerAST {

class ScopeNode : public BaseNode {
public:
    ScopeNode() : BaseNode(NodeKind::Scope) {}
    // The nodes go before the arena they live in.
    ~ScopeNode() override { deleteDescendants(); }
    Result stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) override;
    Result endCompilation(InstructionList& instructions, CompilationContext& context,
                          DelayedCallList& delayedCalls) override;

    // The arena of the other nodes of this tree: the root of a built tree holds it.
    void adoptArena(std::unique_ptr<Arena> nodes) { arena_ = std::move(nodes); }

private:
    std::unique_ptr<Arena> arena_;  // set on the root of a built tree only
};

class StatementNode : public BaseNode {
public:
    StatementNode() : BaseNode(NodeKind::Statement) {}
    Result stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) override;
    Result endCompilation(InstructionList& instructions, CompilationContext& context,
                          DelayedCallList& delayedCalls) override;
};

class VariableDeclarationNode : public BaseNode {
public:
    VariableDeclarationNode() : BaseNode(NodeKind::VariableDeclaration) {}
    ValueResult<ContextPtr> compile(InstructionList& instructions, BaseNode* parentNode,
                                    CompilationContext* parentContext, ChildInfo childInfo) override;
    std::string describe() const override;

    OperandType type = OperandType::Invalid;
    SharedStringRef name;
    uint8_t isParameter = 0;
    uint8_t isLoopVariable = 0;
};

class AssignmentNode : public BaseNode {
public:
    AssignmentNode() : BaseNode(NodeKind::Assignment) {}
    Result stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) override;
    Result endCompilation(InstructionList& instructions, CompilationContext& context,
                          DelayedCallList& delayedCalls) override;

    uint8_t isInitializer = 0;  // the initializer of a declaration
    SharedStringRef name;       // the destination variable
};

}  // namespace CompilerAST
