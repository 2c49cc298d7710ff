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
    // The heap nodes below go before the pool (and its nodes) does.
    ~ScopeNode() override { deleteDescendants(); }
    Result stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) override;
    Result endCompilation(InstructionList& instructions, CompilationContext& context,
                          DelayedCallList& delayedCalls) override;

    // The pool of the other nodes of this tree: the root of a built tree holds it.
    void adoptPool(std::unique_ptr<AstNodePool> nodes) { pool_ = std::move(nodes); }
    // The pool of a built tree's root; null for any other scope.
    const AstNodePool* pool() const { return pool_.get(); }

private:
    std::unique_ptr<AstNodePool> pool_;  // set on the root of a built tree only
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
