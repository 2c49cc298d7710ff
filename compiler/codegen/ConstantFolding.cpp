/*
 * Computes the values of constant expressions at compile time. evaluateSubtree walks an expression
 * bottom up with explicit stacks, takes literals and remembered values directly, and passes the
 * finished child values to the fold function for the node's kind. Results and failures are stored
 * in the node's memo, so a later evaluation of the same node returns at once. Mixed operand types
 * meet in convertConstant, which widens integers and floats to the float or vector type in use. An
 * empty operand with a successful result means "not a constant", which is different from a
 * failure.
 */
#include "compiler/codegen/ConstantFolding.h"

#include <cstdint>
#include <span>
#include <string>

#include "compiler/ast/Nodes.h"
#include "compiler/codegen/CompilationContext.h"
#include "compiler/codegen/ExpressionSupport.h"
#include "core/Value.h"

namespace CompilerAST {

namespace {

using Constants = std::span<const Operand>;

// Bit 31, the sign of a single-precision float. Being unsigned, it widens to 64 bits with the
// upper half clear, so flipping it cannot touch the neighbouring lane.
constexpr uint32_t kSignBit = 0x80000000u;

std::string typeText(OperandType type) { return std::string(operandTypeToString(type)); }

// ---- Constants and lanes -------------------------------------------------------

struct Lanes {
    // Lanes beyond the type's component count stay 0.
    float lane[3] = {0.0f, 0.0f, 0.0f};
};

Lanes lanesOf(const Operand& constant) {
    Lanes lanes;
    for (uint32_t i = 0; i < componentCount(constant.type); ++i)
        lanes.lane[i] = constant.floatLane(static_cast<int>(i));
    return lanes;
}

Operand laneConstant(OperandType type, const Lanes& lanes) {
    // Starts with all value bits at zero and takes the size from the type, then writes only the
    // lanes the type has.
    Operand constant(0, 0, static_cast<uint16_t>(operandTypeSize(type)), OperandKind::Constant, type);
    for (uint32_t i = 0; i < componentCount(type); ++i) constant.setFloatLane(static_cast<int>(i), lanes.lane[i]);
    return constant;
}

Operand broadcast(OperandType type, float value) {
    Lanes lanes;
    // All three lanes are filled whatever the type; laneConstant drops the ones a float or vec2
    // does not have.
    lanes.lane[0] = lanes.lane[1] = lanes.lane[2] = value;
    return laneConstant(type, lanes);
}

// Both scalar conversions go through Value, so folded constants follow the conversion rules of
// that class instead of a cast of their own.
float nearestFloat(int64_t value) { return Value(value).convertTo(ValueType::Float).floatValue; }

int64_t truncatedInteger(float value) { return Value(value).convertTo(ValueType::Int64).int64Value; }

// ---- Unary operators -----------------------------------------------------------

ValueResult<Operand> foldUnary(const UnaryExpressionNode& node, Constants children) {
    constexpr const char* kFunction = "CompilerAST::UnaryExpressionNode::evaluate";
    if (children.size() != 1) return Result(9, "Unexpected child evaluation size: " + std::to_string(children.size()));
    const Operand& operand = children[0];
    // Children must be real constants here; the empty operand of a non-constant child ends in an
    // error, unlike in foldConstruction, which passes it on.
    if (operand.kind != OperandKind::Constant) return Result(9, "Unexpected evaluation type from child evaluation");

    switch (operand.type) {
        case OperandType::I64: {
            int64_t value = 0;
            if (node.operation == UnaryOperation::Negate)
                value = static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(operand.value));
            else if (node.operation == UnaryOperation::Not)
                value = operand.value == 0 ? 1 : 0;
            else
                return notImplementedIn(kFunction, "unary operation for integrals");
            return Operand(value, 0, operand.size, OperandKind::Constant, OperandType::I64);
        }
        case OperandType::F32:
        case OperandType::F32x2:
        case OperandType::F32x3: {
            if (node.operation != UnaryOperation::Negate)
                return notImplementedIn(kFunction, "unary operation for reals");
            Operand negated = operand;
            // Flips sign bits instead of computing 0 - x, so 0.0 becomes -0.0. Lane 0 is the low
            // half of value, lane 1 the high half, and lane 2 sits in extra.
            negated.value ^= static_cast<int64_t>(kSignBit);
            // Both vector types have a lane 1; for a plain float the upper half must stay as it
            // is.
            if (operand.type != OperandType::F32) negated.value ^= static_cast<int64_t>(uint64_t{kSignBit} << 32);
            if (operand.type == OperandType::F32x3) negated.extra ^= kSignBit;
            return negated;
        }
        default: return notImplementedIn(kFunction, "missing type constant specialization");
    }
}

// ---- Binary operators ----------------------------------------------------------

ValueResult<Operand> foldIntegers(BinaryOperation operation, int64_t left, int64_t right) {
    // Add, Sub and Mul work on unsigned copies so that overflow wraps around: the largest 64-bit
    // integer plus 1 gives the smallest. The comparisons and the division keep the signed values.
    const uint64_t l = static_cast<uint64_t>(left);
    const uint64_t r = static_cast<uint64_t>(right);
    int64_t value = 0;
    switch (operation) {
        case BinaryOperation::Add: value = static_cast<int64_t>(l + r); break;
        case BinaryOperation::Sub: value = static_cast<int64_t>(l - r); break;
        case BinaryOperation::Mul: value = static_cast<int64_t>(l * r); break;
        case BinaryOperation::Div:
            // The zero check has to come first, since dividing by zero is undefined in C++ and
            // would hit the compiler itself.
            if (right == 0) return Result(8, "Integer division by zero in constant expression");
            // The one quotient that does not fit wraps to itself, as the machine computes it.
            value = right == -1 ? static_cast<int64_t>(uint64_t{0} - l) : left / right;
            break;
        case BinaryOperation::Mod:
            if (right == 0) return Result(8, "Integer modulo by zero in constant expression");
            // Any integer modulo -1 is 0, and taking that shortcut avoids the overflow of the
            // smallest integer % -1. Otherwise the sign follows the left operand: -7 % 2 gives -1.
            value = right == -1 ? 0 : left % right;
            break;
        case BinaryOperation::Equal: value = left == right; break;
        case BinaryOperation::NotEqual: value = left != right; break;
        case BinaryOperation::Less: value = left < right; break;
        case BinaryOperation::LessEqual: value = left <= right; break;
        case BinaryOperation::Greater: value = left > right; break;
        case BinaryOperation::GreaterEqual: value = left >= right; break;
        // Both sides are already evaluated at this point, so there is no short circuit: an error
        // in the right operand fails the fold even when the left one is 0.
        case BinaryOperation::And: value = left != 0 && right != 0; break;
        case BinaryOperation::Or: value = left != 0 || right != 0; break;
        default:
            return Result(8, "Unsupported operation type for constant evaluation between int operands: " +
                                 std::string(binaryOperationText(operation)));
    }
    return Operand::constantI64(value);
}

// Add, Sub, Mul or Div of one lane in single precision; false for other operations.
bool foldLane(BinaryOperation operation, float left, float right, float& result) {
    // Division has no zero check, unlike foldIntegers. Modulo, comparisons and logical operations
    // return false, which foldLanes turns into an error for floats and vectors alike.
    switch (operation) {
        case BinaryOperation::Add: result = left + right; return true;
        case BinaryOperation::Sub: result = left - right; return true;
        case BinaryOperation::Mul: result = left * right; return true;
        case BinaryOperation::Div: result = left / right; return true;
        default: return false;
    }
}

// Component-wise arithmetic of two constants of the same float type.
ValueResult<Operand> foldLanes(BinaryOperation operation, const Operand& left, const Operand& right,
                               const char* typeName) {
    const Lanes l = lanesOf(left);
    const Lanes r = lanesOf(right);
    Lanes result;
    // Both operands must already have the same type, because the left one alone decides how many
    // lanes are computed and what type the result has.
    for (uint32_t i = 0; i < componentCount(left.type); ++i) {
        if (!foldLane(operation, l.lane[i], r.lane[i], result.lane[i]))
            return Result(8, std::string("Unsupported operation type for constant evaluation between ") + typeName +
                                 " operands: " + std::string(binaryOperationText(operation)));
    }
    return laneConstant(left.type, result);
}

// Either operand is of the vector type: both vectors, or a product with a scalar.
ValueResult<Operand> foldVectors(BinaryOperation operation, const Operand& left, const Operand& right,
                                 OperandType vector, const char* typeName) {
    if ((left.type != vector || right.type != vector) && operation != BinaryOperation::Mul)
        return Result(8, std::string("Expected ") + typeName +
                             " operands for binary expression constant evaluation with " + typeName + " result");
    // Conversion spreads a scalar over all lanes: 2 * vec3(1, 2, 3) becomes (2, 2, 2) * (1, 2, 3)
    // and gives (2, 4, 6). A vec2 times a vec3 passes the check above but fails here, as no vector
    // converts to another vector type.
    ValueResult<Operand> l = convertConstant(left, vector);
    if (l.failed()) return l;
    ValueResult<Operand> r = convertConstant(right, vector);
    if (r.failed()) return r;
    return foldLanes(operation, l.value, r.value, typeName);
}

ValueResult<Operand> foldBinary(const BinaryExpressionNode& node, Constants children) {
    if (children.size() != 2) return Result(9, "Unexpected child evaluation size: " + std::to_string(children.size()));
    const Operand& left = children[0];
    const Operand& right = children[1];
    if (left.kind != OperandKind::Constant || right.kind != OperandKind::Constant)
        return Result(9, "Unexpected evaluation type from child evaluation");

    const BinaryOperation operation = node.operation;
    // The types are tested from widest to narrowest, and the first match decides the type of the
    // calculation. An integer with a float is therefore computed as float: 7 / 2.0 gives 3.5,
    // while 7 / 2 reaches foldIntegers and gives 3.
    if (left.type == OperandType::F32x3 || right.type == OperandType::F32x3)
        return foldVectors(operation, left, right, OperandType::F32x3, "vec3");
    if (left.type == OperandType::F32x2 || right.type == OperandType::F32x2)
        return foldVectors(operation, left, right, OperandType::F32x2, "vec2");
    if (left.type == OperandType::F32 || right.type == OperandType::F32) {
        ValueResult<Operand> l = convertConstant(left, OperandType::F32);
        if (l.failed()) return l;
        ValueResult<Operand> r = convertConstant(right, OperandType::F32);
        if (r.failed()) return r;
        return foldLanes(operation, l.value, r.value, "float");
    }
    if (left.type == OperandType::I64 && right.type == OperandType::I64)
        return foldIntegers(operation, left.value, right.value);
    return Result(8, "Unexpected combination of evaluated constant operands for constant evaluation: " +
                         typeText(left.type) + " and " + typeText(right.type));
}

// ---- Constructions -------------------------------------------------------------

ValueResult<Operand> foldConstruction(const TypeConstructionNode& node, Constants children) {
    const OperandType target = node.targetType;
    const uint32_t components = componentCount(target);
    const size_t count = children.size();
    // Takes either a single value to convert or spread, or exactly one value per component; vec3
    // from two values is refused. This also keeps the lane index below within the three lanes.
    if (count == 0 || (count != 1 && count != components))
        return Result(9, "Unexpected child evaluation size: " + std::to_string(count));
    if (!isValueType(target))
        return Result(9, "Unsupported type construction for constant evaluation: " + typeText(target));
    // A construction from values that are not all constants is no constant: it is
    // compiled, never folded from placeholder operands.
    for (const Operand& child : children) {
        if (child.kind != OperandKind::Constant) return Operand();
    }

    // A single child is converted as a whole, so vec3(1) gives (1, 1, 1), and a vec3 built from a
    // vec3 is returned unchanged.
    if (count == 1) return convertConstant(children[0], target);
    Lanes lanes;
    for (size_t i = 0; i < count; ++i) {
        // Each component must be an integer or a float; a vector among several arguments fails in
        // the conversion.
        ValueResult<Operand> component = convertConstant(children[i], OperandType::F32);
        if (component.failed()) return component;
        lanes.lane[i] = component.value.floatLane(0);
    }
    return laneConstant(target, lanes);
}

// ---- The bottom-up walk ----------------------------------------------------------

EvaluationMemo* memoOf(const BaseNode& node) {
    // Only these three kinds can hold a memo, and null marks a node that is never folded from its
    // children. The memo is writable through a const node, so evaluation can store results without
    // changing the node's other fields.
    switch (node.kind) {
        case NodeKind::UnaryExpression: return &static_cast<const UnaryExpressionNode&>(node).evaluation;
        case NodeKind::BinaryExpression: return &static_cast<const BinaryExpressionNode&>(node).evaluation;
        case NodeKind::TypeConstruction: return &static_cast<const TypeConstructionNode&>(node).evaluation;
        default: return nullptr;
    }
}

// Expects one entry in children per child, in child order. evaluateSubtree opens frames only for
// nodes with a memo, so the default is not reached from there.
ValueResult<Operand> foldNode(const BaseNode& node, Constants children) {
    switch (node.kind) {
        case NodeKind::UnaryExpression: return foldUnary(static_cast<const UnaryExpressionNode&>(node), children);
        case NodeKind::BinaryExpression: return foldBinary(static_cast<const BinaryExpressionNode&>(node), children);
        case NodeKind::TypeConstruction:
            return foldConstruction(static_cast<const TypeConstructionNode&>(node), children);
        default: return Operand();
    }
}

// The node's value when it needs none of its children's: literals, remembered
// values, nodes that are not constant and nodes that never fold. False when the
// children must be evaluated first.
bool knownValue(const BaseNode& node, ValueResult<Operand>& value) {
    if (const ConstantLiteralNode* literal = asConstantLiteral(&node)) {
        value = literalConstant(*literal);
        return true;
    }
    EvaluationMemo* memo = memoOf(node);
    if (memo == nullptr) {
        value = node.evaluate();  // the base slot: not a constant
        return true;
    }
    // Checked before the Const flag, so a stored result wins over the current flags. The stored
    // value may also be a failure, which is then reported again without another fold. Nothing here
    // resets a memo, so changes made below the node after its first evaluation are not noticed.
    if (memo->computed) {
        value = memo->value;
        return true;
    }
    if (!node.hasFlag(NodeFlags::Const)) {
        // The empty operand is not stored in the memo, so the flag is looked at again the next
        // time.
        value = Operand();
        return true;
    }
    return false;
}

void remember(const BaseNode& node, const ValueResult<Operand>& value) {
    // Does nothing for kinds without a memo; otherwise it overwrites whatever was stored.
    if (EvaluationMemo* memo = memoOf(node)) {
        memo->computed = true;
        memo->value = value;
    }
}

}  // namespace

Operand floatConstant(float value) { return broadcast(OperandType::F32, value); }

Operand vec2Constant(Vec2 value) {
    Lanes lanes;
    lanes.lane[0] = value.x;
    lanes.lane[1] = value.y;
    return laneConstant(OperandType::F32x2, lanes);
}

Operand vec3Constant(Vec3 value) {
    Lanes lanes;
    lanes.lane[0] = value.x;
    lanes.lane[1] = value.y;
    lanes.lane[2] = value.z;
    return laneConstant(OperandType::F32x3, lanes);
}

// Looks only at the type, not at the operand kind, so callers must make sure they pass a constant;
// foldBinary and foldConstruction check this first.
ValueResult<Operand> convertConstant(const Operand& constant, OperandType target) {
    const OperandType source = constant.type;
    switch (target) {
        case OperandType::I64:
            if (source == OperandType::I64) return constant;
            // Only scalars convert to an integer; a vector source falls through to the error.
            if (source == OperandType::F32) return Operand::constantI64(truncatedInteger(constant.floatLane(0)));
            return Result(8, "Invalid operand input type for conversion to int: " + typeText(source));
        case OperandType::F32:
        case OperandType::F32x2:
        case OperandType::F32x3: {
            // The equal-type case must come first, as the only way a vec2 or vec3 source is
            // accepted. Scalars are spread over every lane, so 3 converted to vec2 gives (3, 3).
            if (source == target) return constant;
            if (source == OperandType::I64) return broadcast(target, nearestFloat(constant.value));
            if (source == OperandType::F32) return broadcast(target, constant.floatLane(0));
            const char* name = target == OperandType::F32 ? "float" : target == OperandType::F32x2 ? "vec2" : "vec3";
            return Result(
                8, std::string("Invalid operand input type for conversion to ") + name + ": " + typeText(source));
        }
        default: return Result(8, "Invalid target type for constant conversion: " + typeText(target));
    }
}

ValueResult<Operand> literalConstant(const ConstantLiteralNode& literal) {
    // Integer and float literals are the only ones with a constant form; vector constants arise
    // from folding a construction.
    switch (literal.value.type) {
        case ValueType::Int64: return Operand::constantI64(literal.value.int64Value);
        case ValueType::Float: return floatConstant(literal.value.floatValue);
        default:
            return Result(9, "Unsupported constant literal type for constant evaluation: " +
                                 std::string(Value::typeName(literal.value.type)));
    }
}

ValueResult<Operand> evaluateSubtree(const BaseNode& root) {
    ValueResult<Operand> value;
    // Answers literals, remembered values and non-constant nodes without setting up the stacks, so
    // the loop below starts only for a Const node not yet computed.
    if (knownValue(root, value)) return value;

    // A frame per node whose children are being evaluated; the values of the
    // children finished so far sit in `values` from the frame's base on.
    struct Frame {
        const BaseNode* node;
        uint32_t nextChild;
        // Size of the value stack when the frame was opened; everything from there on belongs to
        // this node's children.
        uint32_t valuesBase;
    };
    // Take 2 * (3 + 4): the product's frame has base 0 and pushes 2, then the sum opens a frame
    // with base 1 and the values become 2, 3, 4. Folding the sum cuts them back to 2 and appends
    // 7, and the product then folds 2 and 7 to 14.
    SmallVector<Frame, 32> frames;
    SmallVector<Operand, 64> values;

    // A failure ends every evaluation on the stack: each node returns the first
    // failure among its children.
    auto failAll = [&](const ValueResult<Operand>& failure) {
        // Every frame still open is an ancestor of the failed node, so each one stores the same
        // failure and later siblings are never evaluated.
        for (const Frame& frame : frames) remember(*frame.node, failure);
        return failure;
    };

    frames.pushBack(Frame{&root, 0, 0});
    while (true) {
        Frame& frame = frames.back();
        if (frame.nextChild < frame.node->childCount()) {
            // The index is advanced before a child frame may be pushed, because pushing can move
            // the frames and leave the reference invalid; the continue then fetches the top frame
            // again.
            const BaseNode* child = frame.node->child(frame.nextChild++);
            ValueResult<Operand> childValue;
            if (child == nullptr) {
                // A missing child still takes a place, so that the following values keep their
                // positions and the count check in the fold functions holds.
                values.pushBack(Operand());
            } else if (knownValue(*child, childValue)) {
                if (childValue.failed()) return failAll(childValue);
                values.pushBack(childValue.value);
            } else {
                frames.pushBack(Frame{child, 0, values.size()});
            }
            continue;
        }

        const BaseNode& node = *frame.node;
        // Copied out because the frame is popped before the result is handed on.
        const uint32_t base = frame.valuesBase;
        ValueResult<Operand> folded = foldNode(node, Constants(values.begin() + base, values.size() - base));
        remember(node, folded);
        // Only allowed after folding, since the fold reads its operands directly from this stack.
        values.resize(base);
        frames.popBack();
        // The node itself has been popped and has stored its failure already, so this passes it to
        // the remaining ancestors.
        if (folded.failed()) return failAll(folded);
        // An empty frame stack means the root was just folded; otherwise the value becomes the
        // next operand of the parent frame.
        if (frames.empty()) return folded;
        values.pushBack(folded.value);
    }
}

}  // namespace CompilerAST
