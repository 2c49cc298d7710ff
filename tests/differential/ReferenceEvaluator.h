// Runs a generated program from its own tree, the way KELV defines it: global items in
// source order (function definitions are skipped, globals without initializer start at 0
// or at their input value), statements and expressions left to right, both operands of
// && and || always evaluated, every call with its own frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/differential/ProgramModel.h"

namespace differential {

struct EvaluationLimits {
    int64_t steps = 40000;  // expression nodes and statements evaluated
    int callDepth = 80;
};

struct Evaluation {
    enum class Status : uint8_t {
        Finished,
        StepBudgetExceeded,   // too expensive to run: the generator tries another program
        CallDepthExceeded,    // likewise
        GeneratorFault,       // a program the generator must never make (division by zero, ill-typed, no return)
    };
    Status status = Status::Finished;
    std::string fault;          // GeneratorFault: what went wrong
    int64_t steps = 0;
    // What the run exercised, for the test's summary.
    int64_t calls = 0;
    int64_t loopIterations = 0;
    int maxCallDepth = 0;
    // Final value of every global variable, indexed by VarId (other entries unused).
    std::vector<Value> globals;
};

Evaluation evaluateProgram(const Program& program, const EvaluationLimits& limits = {});

}  // namespace differential
