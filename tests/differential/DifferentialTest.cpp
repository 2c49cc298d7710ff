// The differential test: generated programs compiled and run against the reference
// evaluator. A few hundred programs by default; for long runs (see run.sh):
//   KELV_DIFF_COUNT  programs to check (default 300, 60 in the sanitizer build)
//   KELV_DIFF_SEED   seed of the first program (default 1); program k has seed SEED + k
//   KELV_DIFF_SHOW   when set, print the text of every program checked (inputs as
//                    parameters; "literals" prints the form with literal inputs)
//   KELV_DIFF_REDUCE when set, a program with a wrong value is shrunk to a small one
//                    that still shows a wrong value, and both are reported
//   KELV_DIFF_WRITE  a directory into which every program is written, inputs as
//                    literals, as seed-<seed>.kelv (seeds for the KELV fuzz corpus)
// A mismatch names the seed; KELV_DIFF_SEED=<seed> KELV_DIFF_COUNT=1 KELV_DIFF_SHOW=1
// reproduces it alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/differential/DifferentialRunner.h"
#include "tests/differential/ProgramPrinter.h"
#include "tests/differential/ProgramReducer.h"

#ifndef KELV_DIFF_DEFAULT_COUNT
#define KELV_DIFF_DEFAULT_COUNT 300
#endif

namespace differential {
namespace {

// A value mismatch, as opposed to a program that does not compile or run.
bool isWrongValue(const std::string& difference) {
    return difference.find(": global ") != std::string::npos && difference.find(", expected ") != std::string::npos;
}

std::string reduced(DifferentialRunner& runner, const Program& program) {
    const Program small = reduceProgram(program, [&](const Program& candidate) {
        const Evaluation expected = evaluateProgram(candidate);
        return expected.status == Evaluation::Status::Finished && isWrongValue(runner.check(candidate, expected));
    });
    const Evaluation expected = evaluateProgram(small);
    return runner.check(small, expected) + "\n--- the same program with inputs as literals ---\n" +
           printProgram(small, InputStyle::Literals);
}

uint64_t environmentNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return std::strtoull(text, nullptr, 10);
}

TEST(DifferentialTest, GeneratedProgramsMatchTheReferenceEvaluator) {
    const uint64_t count = environmentNumber("KELV_DIFF_COUNT", KELV_DIFF_DEFAULT_COUNT);
    const uint64_t firstSeed = environmentNumber("KELV_DIFF_SEED", 1);
    const char* showText = std::getenv("KELV_DIFF_SHOW");
    const bool show = showText != nullptr;
    const char* writeDirectory = std::getenv("KELV_DIFF_WRITE");
    const bool reduce = std::getenv("KELV_DIFF_REDUCE") != nullptr;
    const InputStyle shownStyle =
        show && std::string(showText) == "literals" ? InputStyle::Literals : InputStyle::Parameters;

    DifferentialRunner runner;
    const Result initialized = runner.initialize();
    ASSERT_FALSE(initialized.failed()) << initialized.message;

    uint64_t checked = 0;
    uint64_t mismatches = 0;
    uint64_t retries = 0;
    uint64_t withCalls = 0;
    uint64_t withRecursion = 0;
    uint64_t withLoops = 0;
    int64_t steps = 0;
    for (uint64_t k = 0; k < count; ++k) {
        const uint64_t seed = firstSeed + k;
        const GeneratedCase generated = makeCase(seed);
        retries += static_cast<uint64_t>(generated.attempts);
        withCalls += generated.expected.calls > 0;
        withRecursion += generated.expected.maxCallDepth > 1;
        withLoops += generated.expected.loopIterations > 0;
        steps += generated.expected.steps;
        if (writeDirectory != nullptr) {
            std::ofstream(std::string(writeDirectory) + "/seed-" + std::to_string(seed) + ".kelv")
                << printProgram(generated.program, InputStyle::Literals);
        }
        if (show) std::cout << "// seed " << seed << "\n" << printProgram(generated.program, shownStyle);
        const std::string difference = runner.check(generated.program, generated.expected, generated.registerPressure);
        ++checked;
        if (difference.empty()) continue;
        ++mismatches;
        ADD_FAILURE() << "seed " << seed << ": " << difference;
        if (reduce && isWrongValue(difference)) {
            std::cout << "seed " << seed << " reduced: " << reduced(runner, generated.program) << std::endl;
        }
        if (mismatches >= 5) break;
    }
    std::cout << "[differential] programs " << checked << ", first seed " << firstSeed << ", mismatches " << mismatches
              << ", regenerated as too expensive " << retries << "; programs that ran calls " << withCalls
              << ", nested calls " << withRecursion << ", loop iterations " << withLoops << ", forms out of registers " << runner.skippedForRegisters << ", mean reference steps "
              << (checked > 0 ? steps / static_cast<int64_t>(checked) : 0) << std::endl;
}

TEST(DifferentialTest, GenerationIsDeterministic) {
    for (uint64_t seed : {7u, 1234u, 99999u}) {
        const GeneratedCase a = makeCase(seed);
        const GeneratedCase b = makeCase(seed);
        EXPECT_EQ(printProgram(a.program, InputStyle::Literals), printProgram(b.program, InputStyle::Literals));
        EXPECT_EQ(a.attempts, b.attempts);
    }
}

}  // namespace
}  // namespace differential
