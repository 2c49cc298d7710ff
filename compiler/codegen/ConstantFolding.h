// Constant folding: the values of constant subtrees, computed at compile time with
// the same integer and single-precision arithmetic the machine uses at run time.
#pragma once

#include "core/Result.h"
#include "vm/isa/Instruction.h"

namespace CompilerAST {

class BaseNode;
class ConstantLiteralNode;

// Constant operands of each type (float lanes packed as the machine reads them).
Operand floatConstant(float value);
Operand vec2Constant(Vec2 value);
Operand vec3Constant(Vec3 value);

// A constant converted to another type: integers to the nearest float, floats
// truncated toward zero (NaN and out-of-range values give the most negative
// integer), a scalar broadcast to every lane. Vectors convert only to themselves;
// every other conversion fails with code 8.
ValueResult<Operand> convertConstant(const Operand& constant, OperandType target);

// The literal as a constant of its own type: Int64 gives i64, Float gives f32;
// any other value type fails (code 9).
ValueResult<Operand> literalConstant(const ConstantLiteralNode& literal);

// The value of the subtree below and including root: a Constant operand, the
// all-zero operand when the subtree is not constant, or the failure of folding.
// Computed bottom up with an explicit stack (any depth); the folding nodes keep
// their value, so a subtree already evaluated is not walked again.
ValueResult<Operand> evaluateSubtree(const BaseNode& root);

}  // namespace CompilerAST
