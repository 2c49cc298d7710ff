// Writes a generated program as KELV source. Inputs are either parameters (globals
// without initializer, written before the run) or literals at every use, where the
// compiler folds the constant parts.
//
// A literal takes its type when the tree is built, from the nearest enclosing
// declaration, construction or function, and only then the type its place expects; the
// printer wraps a literal whose two types differ in class in int(...) or float(...), so
// that every literal reads as the value it has in the tree.
#pragma once

#include <string>

#include "tests/differential/ProgramModel.h"

namespace differential {

enum class InputStyle : uint8_t { Parameters, Literals };

std::string printProgram(const Program& program, InputStyle style);

// True when the literal text of the value is a binary expression (the most negative
// integer, infinities and NaN): the register estimate counts such literals as operators.
bool literalPrintsAsBinary(const Value& value);

}  // namespace differential
