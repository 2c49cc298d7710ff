// Random well-typed KELV programs inside the language's limits: inputs, globals with
// initializers, sinks that functions write, functions with locals, if/else, bounded
// while, do-while and for loops, plain calls and recursion with a depth parameter
// (mutual through forward declarations), every operator, constructions, components
// and all 28 intrinsics.
//
// What the generator guarantees by construction:
// - integer divisors are never 0 (literals, max(e, k), min(e, -k), e % k * e % k + 1,
//   abs(e) % k + 1 with a k for which the most negative value cannot give 0);
// - loops end: a for loop counts its own variable up to a literal bound, a while or
//   do-while loop a counter declared right before it, which nothing else writes;
// - recursion ends: calls within a group of recursive functions pass a smaller depth,
//   calls to an earlier group any depth, and a recursive function returns at depth < 1;
// - every function ends in a return on every path;
// - the registers an expression needs fit beside the loop variables held in registers,
//   and a statement with a return inside never needs a spill area;
// - a global that functions write (a sink) is read only in expressions without user
//   calls, so the moment at which it is read never matters.
// Whether a program is cheap enough to run is left to the reference evaluator's budget.
#pragma once

#include <cstdint>

#include "tests/differential/ProgramModel.h"

namespace differential {

struct GeneratorSettings {
    int maxInputs = 4;
    int maxSinks = 3;
    int maxFunctions = 6;
    int maxGlobalsBetweenFunctions = 2;
    int maxExpressionDepth = 4;
    int maxNesting = 3;          // blocks within a function body
    int maxBlockStatements = 5;  // statements generated per block, before any return
    // Expressions are not kept within the registers: programs probe the edges of the
    // register file, and a compile that runs out of registers is no mismatch.
    bool registerPressure = false;
};

Program generateProgram(uint64_t seed, const GeneratorSettings& settings = {});

}  // namespace differential
