// Shrinks a generated program that shows a mismatch, for the report: one change at a
// time (drop a global item or a statement, inline a block, replace an expression by
// one of its operands or by a literal), kept when the program still shows the
// problem, until no single change is kept.
#pragma once

#include <functional>

#include "tests/differential/ProgramModel.h"

namespace differential {

// `stillFails` decides whether a candidate keeps the problem; it is called on
// candidates that may be ill-formed (an undeclared variable, say) and must say no
// to those. At most `maxChecks` candidates are tried.
Program reduceProgram(Program program, const std::function<bool(const Program&)>& stillFails, int maxChecks = 20000);

}  // namespace differential
