// Code generation of variable references, literals, casts and the unary and binary
// operators. Every operator computes its value in a register of exactly the type
// its consumer expects; constant subtrees are folded instead (ConstantFolding.cpp).
#include <string>
#include <utility>

#include "compiler/ast/Nodes.h"
#include "compiler/codegen/CompilationContext.h"
#include "compiler/codegen/ConstantFolding.h"
#include "compiler/codegen/Emit.h"
#include "compiler/codegen/ExpressionSupport.h"
#include "core/Value.h"

namespace CompilerAST {

namespace {

// Variable references and literals open no context of their own and write straight into their
// parent's, so they fail with this when there is none.
Result missingContext() { return Result(9, "Expression outside of a compilation context"); }

// The component store of a vector variable; Nop when there is no such component.
Opcode componentStore(OperandType type, int32_t component) {
    // The component must fit the vector's width: component 2 exists for a vec3, but for a vec2 it
    // falls through to Nop, which the caller turns into a failure.
    if (type == OperandType::F32x2) {
        if (component == 0) return Opcode::V2st0;
        if (component == 1) return Opcode::V2st1;
    } else if (type == OperandType::F32x3) {
        if (component == 0) return Opcode::V3st0;
        if (component == 1) return Opcode::V3st1;
        if (component == 2) return Opcode::V3st2;
    }
    return Opcode::Nop;
}

// An operator's result register, claimed in its own context before its operands.
Result claimResultRegister(CompilationContext& context) {
    ValueResult<Operand> reserved = context.reserveOperand(context.expectedType);
    if (reserved.failed()) return reserved.result;
    // endCompilation uses this register as its destination. Claiming it before the operands
    // compile keeps it apart from theirs; a shared register would be overwritten by the first move
    // while the second operand is still needed.
    context.presetResult = reserved.value;
    return Result();
}

// Hands the computed constant to the parent without emitting an instruction. Callers check canFold
// first, because evaluating a subtree that is not constant yields an all-zero operand and not a
// failure.
Result deliverFolded(const BaseNode& node, CompilationContext& context) {
    ValueResult<Operand> folded = node.evaluate();
    if (folded.failed()) return folded.result;
    return deliverToParent(context, folded.value);
}

// Negation exists for the integer, float and both vector types, logical not for integers alone.
// Nop marks each other pairing, and endCompilation reports it as not implemented.
Opcode unaryOpcode(OperandType type, UnaryOperation operation) {
    if (operation == UnaryOperation::Negate) {
        switch (type) {
            case OperandType::I64: return Opcode::Neg;
            case OperandType::F32: return Opcode::Vneg;
            case OperandType::F32x2: return Opcode::V2neg;
            case OperandType::F32x3: return Opcode::V3neg;
            default: return Opcode::Nop;
        }
    }
    if (operation == UnaryOperation::Not && type == OperandType::I64) return Opcode::Lnot;
    return Opcode::Nop;
}

// And and Or are plain two-operand instructions: both sides have been computed before they run, so
// the right side is not skipped when the left one already decides the result.
Opcode integerOpcode(BinaryOperation operation) {
    switch (operation) {
        case BinaryOperation::Add: return Opcode::Add;
        case BinaryOperation::Sub: return Opcode::Sub;
        case BinaryOperation::Mul: return Opcode::Mul;
        case BinaryOperation::Div: return Opcode::Div;
        case BinaryOperation::Mod: return Opcode::Mod;
        case BinaryOperation::Equal: return Opcode::Eql;
        case BinaryOperation::NotEqual: return Opcode::Neq;
        case BinaryOperation::Less: return Opcode::Clt;
        case BinaryOperation::LessEqual: return Opcode::Cle;
        case BinaryOperation::Greater: return Opcode::Cgt;
        case BinaryOperation::GreaterEqual: return Opcode::Cge;
        case BinaryOperation::And: return Opcode::Land;
        case BinaryOperation::Or: return Opcode::Lor;
        default: return Opcode::Nop;
    }
}

// Add, Sub, Mul, Div of a float type: the opcodes of each type are in that order.
Opcode floatOpcode(OperandType type, BinaryOperation operation) {
    // Expects one of the three float types; whatever is neither F32 nor F32x2 is treated as a
    // vec3.
    Opcode add = type == OperandType::F32 ? Opcode::Vadd : type == OperandType::F32x2 ? Opcode::V2add : Opcode::V3add;
    switch (operation) {
        case BinaryOperation::Add: return add;
        // The offsets depend on the numbering of the opcodes. Div on a vec2 is V2add + 3, for
        // instance, so reordering the enumeration would silently select another operation.
        case BinaryOperation::Sub: return static_cast<Opcode>(toCode(add) + 1);
        case BinaryOperation::Mul: return static_cast<Opcode>(toCode(add) + 2);
        case BinaryOperation::Div: return static_cast<Opcode>(toCode(add) + 3);
        default: return Opcode::Nop;
    }
}

// Chosen by the type of the result, not of the operands, because that is the type both operands
// have to match.
const char* operandMismatchText(OperandType type) {
    switch (type) {
        case OperandType::I64: return "Expected integer operands for binary expression with integer result";
        case OperandType::F32: return "Expected float operands for binary expression with float result";
        case OperandType::F32x2: return "Expected vec2 operands for binary expression with vec2 result";
        default: return "Expected vec3 operands for binary expression with vec3 result";
    }
}

// The two instructions of a binary operator: a move of the first operand into the
// result register and the operation with the second.
struct BinaryInstructions {
    Opcode move = Opcode::Nop;
    Opcode operation = Opcode::Nop;
    // The operand that is copied into the result register; for a scaled vector this has to be the
    // vector.
    Operand first;
    // Read directly by the operation from wherever it was delivered, without a copy.
    Operand second;
};

// Accepts two operands of the result type, or a vector and a float for a multiplication; other
// combinations fail with code 8. The types are checked before the operator, so an unsupported
// operator on matching types gives the not-implemented failure instead.
ValueResult<BinaryInstructions> selectBinaryInstructions(BinaryOperation operation, OperandType type,
                                                         const Operand& left, const Operand& right) {
    BinaryInstructions selected;
    // The move follows the result type, so the operand placed first must have that type.
    selected.move = static_cast<Opcode>(moveOpcodeForType(type));
    selected.first = left;
    selected.second = right;
    if (left.type == type && right.type == type) {
        selected.operation = type == OperandType::I64 ? integerOpcode(operation) : floatOpcode(type, operation);
    } else if (isVectorType(type) && operation == BinaryOperation::Mul &&
               ((left.type == type && right.type == OperandType::F32) ||
                (left.type == OperandType::F32 && right.type == type))) {
        // A vector scaled by a float, whichever side the vector stands on.
        selected.operation = type == OperandType::F32x2 ? Opcode::V2smul : Opcode::V3smul;
        // For 2.0 * v the operands change places: v is moved into the result register and then
        // scaled by 2.0. Without the swap the vector move would be applied to a float. The order
        // does not matter to the product.
        if (left.type != type) std::swap(selected.first, selected.second);
    } else {
        return Result(8, operandMismatchText(type));
    }
    // Reached, for example, by a Less with two float operands in a float context, since
    // floatOpcode knows just the four arithmetic operators.
    if (selected.operation == Opcode::Nop)
        return notImplementedIn("CompilerAST::BinaryExpressionNode::endCompilation",
                                "for the binary operation: " + std::string(binaryOperationText(operation)));
    return selected;
}

}  // namespace

// ---- Variable references -------------------------------------------------------

ValueResult<ContextPtr> DereferenceVariableNode::compile(InstructionList& instructions, BaseNode* parentNode,
                                                         CompilationContext* parentContext, ChildInfo childInfo) {
    (void)parentNode;
    (void)childInfo;
    if (parentContext == nullptr) return missingContext();
    // The lookup goes through the parent's context, and the result is placed there too. That is
    // why the method returns an empty ContextPtr.
    ValueResult<Operand> found = parentContext->findVariable(name.view());
    if (found.failed()) return found.result;
    const Operand variable = found.value;

    if (!hasComponent) {
        if (variable.type == OperandType::Invalid)
            return Result(9, "Invalid result operands are not accepted at this point");
        // The variable itself is the operand; nothing is emitted and it is not set live.
        parentContext->results.pushBack(variable);
        return ContextPtr();
    }
    if (!isVectorType(variable.type))
        return Result(8, "Can not dereference a variable component of a single scalar type: " + name.text());
    // A component has to be copied out of its vector into a float register of its own, unlike a
    // whole variable, which is passed on in place.
    ValueResult<Operand> lane = parentContext->reserveOperand(OperandType::F32);
    if (lane.failed()) return lane.result;
    const Opcode store = componentStore(variable.type, component);
    if (store == Opcode::Nop)
        return Result(8, "Can not de-reference the specified component from variable: " + name.text());
    emit(instructions, store, lane.value, variable);
    // The lane is a newly reserved register and goes through pushResult, whose failure is passed
    // on; the whole variable above is appended to the results directly.
    Result pushed = parentContext->pushResult(lane.value);
    if (pushed.failed()) return pushed;
    return ContextPtr();
}

// ---- Literals --------------------------------------------------------------------

ValueResult<ContextPtr> ConstantLiteralNode::compile(InstructionList& instructions, BaseNode* parentNode,
                                                     CompilationContext* parentContext, ChildInfo childInfo) {
    (void)instructions;
    (void)parentNode;
    if (parentContext == nullptr) return missingContext();
    // A call states the type of each argument; elsewhere the consumer's context does.
    const OperandType expected =
        childInfo.expectedType != OperandType::Invalid ? childInfo.expectedType : parentContext->expectedType;

    Operand constant;
    // Refuses a consumer that states no value type, since the literal would have no type to be
    // converted to.
    if (isValueType(expected)) {
        // A vector type also asks for a float: in v * 2 with a vec3 result, the literal becomes
        // the f32 constant 2.0, and selectBinaryInstructions then picks the scaling instruction.
        const ValueType wanted = expected == OperandType::I64 ? ValueType::Int64 : ValueType::Float;
        const Value converted = value.type == wanted ? value : value.convertTo(wanted);
        // A failed conversion shows in the type of the returned value, so it is compared with the
        // wanted type before the value is read.
        if (converted.type != wanted)
            return Result(8, "Literal can not be converted to " + std::string(languageTypeName(expected)) + ": " +
                                 value.toString().text());
        constant = wanted == ValueType::Int64 ? Operand::constantI64(converted.int64Value)
                                              : floatConstant(converted.floatValue);
    } else {
        return Result(9, "Unsupported operand type for literal assignment");
    }
    Result pushed = parentContext->pushResult(constant);
    if (pushed.failed()) return pushed;
    return ContextPtr();
}

// Gives the literal in its own type, whereas compile converts it to the type its consumer expects.
ValueResult<Operand> ConstantLiteralNode::evaluate() const { return literalConstant(*this); }

// ---- Casts -----------------------------------------------------------------------

ValueResult<ContextPtr> TypeCastNode::compile(InstructionList& instructions, BaseNode* parentNode,
                                              CompilationContext* parentContext, ChildInfo childInfo) {
    if (!isValueType(targetType)) return Result(10, "Expected a valid type for a type-cast");
    ValueResult<ContextPtr> made = BaseNode::compile(instructions, parentNode, parentContext, childInfo);
    if (made.failed() || !made.value) return made;
    // Passing the target type down makes the operand produce it: under a cast to float, the
    // literal 3 is already delivered as 3.0. The cast itself emits no conversion.
    made.value->expectedType = targetType;
    return made;
}

Result TypeCastNode::endCompilation(InstructionList& instructions, CompilationContext& context,
                                    DelayedCallList& delayedCalls) {
    (void)instructions;
    (void)delayedCalls;
    if (context.results.size() != 1) return Result(9, "Expected exactly one result for a type-cast");
    const Operand operand = context.results[0];
    // An operand that could not adapt ends here; an integer variable cast to float keeps its own
    // type and gives the not-implemented failure.
    if (operand.type != targetType)
        return notImplementedIn("CompilerAST::TypeCastNode::endCompilation", "mismatching types");
    // A register variable (a for loop's variable) is live already where the cast
    // delivers it: it is handed on as it is, like any other variable reference.
    if (context.parent != nullptr && operand.kind == OperandKind::Register && context.parent->isRegisterUsed(operand)) {
        context.parent->results.pushBack(operand);
        return Result();
    }
    return deliverToParent(context, operand);
}

// ---- Unary operators ---------------------------------------------------------------

Result UnaryExpressionNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    (void)instructions;
    // Step 0 comes before the operand is compiled. A foldable node needs no register because its
    // result is a constant. canFold has to answer the same here and in endCompilation, or the
    // preset result would be missing there.
    if (step != 0 || canFold(*this, context)) return Result();
    return claimResultRegister(context);
}

Result UnaryExpressionNode::endCompilation(InstructionList& instructions, CompilationContext& context,
                                           DelayedCallList& delayedCalls) {
    (void)delayedCalls;
    constexpr const char* kFunction = "CompilerAST::UnaryExpressionNode::endCompilation";
    if (context.results.size() != 1) return Result(9, "Expected exactly one result for unary operation");
    if (!isValueType(context.expectedType)) return notImplementedIn(kFunction, "operand type not supported");
    if (canFold(*this, context)) return deliverFolded(*this, context);

    const Operand operand = context.results[0];
    // No conversion takes place at this point: the operand must already have the type the consumer
    // expects.
    if (operand.type != context.expectedType) return Result(9, "Unhandled type mismatch for unary operation");
    const Opcode opcode = unaryOpcode(operand.type, operation);
    if (opcode == Opcode::Nop)
        return notImplementedIn(kFunction, "for the unary operation: " + std::string(unaryOperationText(operation)));
    // The result goes to a separate register, so negating a variable leaves the variable itself
    // unchanged.
    emit(instructions, opcode, context.presetResult, operand);
    return deliverToParent(context, context.presetResult);
}

ValueResult<Operand> UnaryExpressionNode::evaluate() const { return evaluateSubtree(*this); }

// ---- Binary operators --------------------------------------------------------------

Result BinaryExpressionNode::stepCompilation(InstructionList& instructions, CompilationContext& context, int32_t step) {
    (void)instructions;
    // As with the unary operators, the result register is claimed before either operand is
    // compiled, and not at all when the node folds to a constant.
    if (step != 0 || canFold(*this, context)) return Result();
    return claimResultRegister(context);
}

// Turns the two delivered operands into a move and an operation. For a - b with integers it emits
// a move of a into the result register, then Sub of that register and b.
Result BinaryExpressionNode::endCompilation(InstructionList& instructions, CompilationContext& context,
                                            DelayedCallList& delayedCalls) {
    (void)delayedCalls;
    if (context.results.size() != 2) return Result(9, "Expected exactly two results for binary operation");
    if (!isValueType(context.expectedType))
        return notImplementedIn("CompilerAST::BinaryExpressionNode::endCompilation", "operand type not supported");
    // Decided before the instructions are selected, so a constant subtree does not go through the
    // operand type checks that follow.
    if (canFold(*this, context)) return deliverFolded(*this, context);

    // Results stand in the order the operands were delivered, left at 0 and right at 1, which
    // matters for Sub, Div, Mod and the comparisons.
    ValueResult<BinaryInstructions> selected =
        selectBinaryInstructions(operation, context.expectedType, context.results[0], context.results[1]);
    if (selected.failed()) return selected.result;
    // The operation reads its left operand and overwrites it with the result. Working on a copy
    // keeps a variable used as the first operand intact, and the move has to come first.
    emit(instructions, selected.value.move, context.presetResult, selected.value.first);
    emit(instructions, selected.value.operation, context.presetResult, selected.value.second);
    return deliverToParent(context, context.presetResult);
}

// Evaluates the whole subtree from here, not just this operator, so nested constant operands are
// folded along with it.
ValueResult<Operand> BinaryExpressionNode::evaluate() const { return evaluateSubtree(*this); }

}  // namespace CompilerAST
