// Function definitions and declarations, returns and calls.
#pragma once

#include "compiler/ast/BaseNode.h"
#include "core/SharedString.h"

namespace CompilerAST {

// Its context owns a variable table and passes this node down as functionNode.
// stackBytesToFunction stops its walk at that context, so the link must stay intact for every
// context below.
class FunctionDefinitionNode : public BaseNode {
public:
    FunctionDefinitionNode() : BaseNode(NodeKind::FunctionDefinition) {}
    ValueResult<ContextPtr> compile(InstructionList& instructions, BaseNode* parentNode,
                                    CompilationContext* parentContext, ChildInfo childInfo) override;
    Result stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) override;
    Result endCompilation(InstructionList& instructions, CompilationContext& context,
                          DelayedCallList& delayedCalls) override;
    std::string describe() const override;

    SharedStringRef name;
    uint8_t isDeclaration = 0;  // a declaration without body
    // Just a number; functionParameterOperand takes the parameter types from a FunctionInfo
    // instead.
    int32_t parameterCount = 0;
    OperandType returnType = OperandType::Invalid;
};

// Inherits the stepCompilation that does nothing, so its own instructions can come only from
// compile and endCompilation.
class ReturnExpressionNode : public BaseNode {
public:
    ReturnExpressionNode() : BaseNode(NodeKind::ReturnExpression) {}
    ValueResult<ContextPtr> compile(InstructionList& instructions, BaseNode* parentNode,
                                    CompilationContext* parentContext, ChildInfo childInfo) override;
    Result endCompilation(InstructionList& instructions, CompilationContext& context,
                          DelayedCallList& delayedCalls) override;
};

// Overrides nextChild, which the other node classes here leave to the base. The base version asks
// for Invalid, meaning any type, while an override can demand a particular type for each argument.
class FunctionCallExpressionNode : public BaseNode {
public:
    FunctionCallExpressionNode() : BaseNode(NodeKind::FunctionCallExpression) {}
    ValueResult<ContextPtr> compile(InstructionList& instructions, BaseNode* parentNode,
                                    CompilationContext* parentContext, ChildInfo childInfo) override;
    Result stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) override;
    Result endCompilation(InstructionList& instructions, CompilationContext& context,
                          DelayedCallList& delayedCalls) override;
    ChildInfo nextChild(int32_t step, CompilationContext& context) const override;
    std::string describe() const override;

    SharedStringRef name;  // the called function
};

}  // namespace CompilerAST
