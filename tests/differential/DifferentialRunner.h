// Compiles a generated program with the KELV compiler and runs it on the virtual
// machine, with inputs as parameters and as literals, each through the plain loop, a
// counting fetcher and a verified run, and compares every global with the reference.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Result.h"
#include "tests/differential/ProgramGenerator.h"
#include "tests/differential/ProgramModel.h"
#include "tests/differential/ReferenceEvaluator.h"

class LanguageCompiler;

namespace differential {

// A program from a seed together with its reference result. A program the evaluator
// finds too expensive is replaced by the next one from the same seed.
struct GeneratedCase {
    uint64_t seed = 0;
    bool registerPressure = false;  // see GeneratorSettings
    int attempts = 0;  // programs generated before this one was kept
    Program program;
    Evaluation expected;
};
// One seed in ten makes a program under register pressure (deeper expressions with no
// register limit).
GeneratedCase makeCase(uint64_t seed);
GeneratedCase makeCase(uint64_t seed, const GeneratorSettings& settings);

class DifferentialRunner {
public:
    DifferentialRunner();
    ~DifferentialRunner();

    // Builds the compiler's tables once; every check reuses them.
    Result initialize();

    // Empty when every run of every form of the program gives the reference values;
    // otherwise a description of the first difference, with the program text.
    // With `registerPressure`, a compile that runs out of registers counts as skipped.
    std::string check(const Program& program, const Evaluation& expected, bool registerPressure = false);

    int64_t skippedForRegisters = 0;  // program forms skipped that way

    // Instructions a counted run may execute before it counts as endless.
    int64_t instructionBudget = 50'000'000;

private:
    std::unique_ptr<LanguageCompiler> compiler;
};

}  // namespace differential
