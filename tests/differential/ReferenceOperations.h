// The reference meaning of every KELV operator, construction and intrinsic on values,
// written from the language's and the machine's documented semantics: 64-bit wrapping
// integers, single-precision floats rounded after every step in the order written.
// Shares nothing with the compiler or the virtual machine.
#pragma once

#include <optional>
#include <vector>

#include "tests/differential/ProgramModel.h"

namespace differential {

// Negation and logical not; std::nullopt for a combination the language rejects.
std::optional<Value> applyUnary(UnaryOp op, const Value& operand);

// A binary operator on two values. `divisionByZero` is set (and the result empty) for an
// integer division or remainder by 0, which generated programs must never perform.
std::optional<Value> applyBinary(BinaryOp op, const Value& left, const Value& right, bool& divisionByZero);

// int(x), float(x), vec2(x), vec2(x, y), vec3(x), vec3(x, y, z).
std::optional<Value> construct(Type target, const std::vector<Value>& arguments);

std::optional<Value> applyIntrinsic(Intrinsic intrinsic, const std::vector<Value>& arguments);

}  // namespace differential
