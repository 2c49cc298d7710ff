// Expression nodes: variable references, literals, casts, operators and
// constructions. Operator and construction nodes fold when their subtree is constant.
#pragma once

#include <memory>

#include "compiler/ast/BaseNode.h"
#include "core/SharedString.h"
#include "core/Value.h"

namespace CompilerAST {

// What evaluate() gave for a folding node. Constant folding fills it bottom up, so
// every node is computed once however many constant ancestors ask for it; the tree
// does not change once it is built.
// A remembered constant value: the operand, and the failure when one came instead
// (kept aside: it is rare and a Result is large). Reads and writes as the
// ValueResult<Operand> it stands for.
class RememberedOperand {
public:
    RememberedOperand() = default;
    RememberedOperand(const RememberedOperand& other) { *this = other; }
    RememberedOperand& operator=(const RememberedOperand& other) {
        if (this != &other) {
            operand_ = other.operand_;
            failure_ = other.failure_ ? std::make_unique<Result>(*other.failure_) : nullptr;
        }
        return *this;
    }
    RememberedOperand& operator=(const ValueResult<Operand>& value) {
        operand_ = value.value;
        failure_ = value.failed() ? std::make_unique<Result>(value.result) : nullptr;
        return *this;
    }
    operator ValueResult<Operand>() const {
        ValueResult<Operand> value(operand_);
        if (failure_) value.result = *failure_;
        return value;
    }

private:
    Operand operand_;
    std::unique_ptr<Result> failure_;
};

struct EvaluationMemo {
    bool computed = false;
    RememberedOperand value;
};

class DereferenceVariableNode : public BaseNode {
public:
    DereferenceVariableNode() : BaseNode(NodeKind::DereferenceVariable) {}
    ValueResult<ContextPtr> compile(InstructionList& instructions, BaseNode* parentNode,
                                    CompilationContext* parentContext, ChildInfo childInfo) override;
    std::string describe() const override;

    // One byte, in the room behind the base's fields.
    uint8_t hasComponent : 1 = 0;
    uint8_t component : 2 = 0;  // 0 x, 1 y, 2 z; meaningful with hasComponent
    SharedStringRef name;
};

// The bottom of constant folding: the value is already stored here, so unlike the operator nodes
// it has no memo.
class ConstantLiteralNode : public BaseNode {
public:
    ConstantLiteralNode() : BaseNode(NodeKind::ConstantLiteral) {}
    ValueResult<ContextPtr> compile(InstructionList& instructions, BaseNode* parentNode,
                                    CompilationContext* parentContext, ChildInfo childInfo) override;
    ValueResult<Operand> evaluate() const override;
    std::string describe() const override;

    Value value;
};

// Inherits evaluate(), which returns a default operand, so a cast gives no folded value of its
// own.
class TypeCastNode : public BaseNode {
public:
    TypeCastNode() : BaseNode(NodeKind::TypeCast) {}
    ValueResult<ContextPtr> compile(InstructionList& instructions, BaseNode* parentNode,
                                    CompilationContext* parentContext, ChildInfo childInfo) override;
    Result endCompilation(InstructionList& instructions, CompilationContext& context,
                          DelayedCallList& delayedCalls) override;

    // Must be set before compiling: for Invalid, componentCount gives 0 and moveOpcodeForType
    // gives Nop.
    OperandType targetType = OperandType::Invalid;
};

// Has no compile of its own. The base version opens the context and fails when the operand child
// is missing.
class UnaryExpressionNode : public BaseNode {
public:
    UnaryExpressionNode() : BaseNode(NodeKind::UnaryExpression) {}
    Result stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) override;
    Result endCompilation(InstructionList& instructions, CompilationContext& context,
                          DelayedCallList& delayedCalls) override;
    ValueResult<Operand> evaluate() const override;
    std::string describe() const override;

    UnaryOperation operation = UnaryOperation::None;
    mutable EvaluationMemo evaluation;
};

// Uses the base compile and nextChild, so a childOrder in the context decides which operand is
// compiled first. canFold refuses to fold in a context that has such an order.
class BinaryExpressionNode : public BaseNode {
public:
    BinaryExpressionNode() : BaseNode(NodeKind::BinaryExpression) {}
    Result stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) override;
    Result endCompilation(InstructionList& instructions, CompilationContext& context,
                          DelayedCallList& delayedCalls) override;
    ValueResult<Operand> evaluate() const override;
    std::string describe() const override;

    BinaryOperation operation = BinaryOperation::None;
    mutable EvaluationMemo evaluation;
};

// Unlike the operator nodes it replaces compile, so the base check for missing children does not
// run by itself.
class TypeConstructionNode : public BaseNode {
public:
    TypeConstructionNode() : BaseNode(NodeKind::TypeConstruction) {}
    ValueResult<ContextPtr> compile(InstructionList& instructions, BaseNode* parentNode,
                                    CompilationContext* parentContext, ChildInfo childInfo) override;
    Result stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) override;
    Result endCompilation(InstructionList& instructions, CompilationContext& context,
                          DelayedCallList& delayedCalls) override;
    ValueResult<Operand> evaluate() const override;
    std::string describe() const override;

    // describe() prints it through languageTypeName, so an unset type shows as "<invalid>".
    OperandType targetType = OperandType::Invalid;
    mutable EvaluationMemo evaluation;
};

}  // namespace CompilerAST
