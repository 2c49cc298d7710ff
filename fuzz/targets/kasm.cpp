// KASM text into the assembler. What compiles is disassembled at the levels 0 to 3
// and run under an instruction budget, loaded with and without Verify. A run that
// ends within the budget is repeated with the plain fetcher (the machine's fast
// loop) and with the profiler on fresh machines: both must end with the same result
// and leave the same machine state, and the profiler must count the same
// instructions. A verified run that no check refused must match the unverified one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "vm/AssemblyCompiler.h"
#include "vm/CompileInfo.h"
#include "vm/Disassembler.h"
#include "vm/InstructionFetcher.h"
#include "vm/Profiler.h"
#include "vm/SourceLine.h"
#include "vm/VirtualMachine.h"

namespace {

// The stack a fuzzed program gets: the assembler's estimate within these bounds, as
// a user would pick it with --stack-size.
constexpr int64_t kMinStackBytes = 256;
constexpr int64_t kMaxStackBytes = 64 * 1024;

void disassembleAtEveryLevel(const ExecutableData& program, const CompileInfo& info) {
    fuzz::NullStream out;
    for (int level = 0; level <= 3; ++level) {
        AssemblyCompiler compiler;
        Result result;
        disassembleExecutable(result, program, out, disassemblyOptionsForLevel(level), level >= 1 ? &info : nullptr,
                              &compiler);
    }
}

// Runs the program on a fresh machine with the given fetcher; false when it does
// not load.
bool runOnFreshMachine(VirtualMachine& machine, const ExecutableData& program, uint32_t loadFlags,
                       InstructionFetcher& fetcher, Result& executed) {
    Result loaded;
    if (machine.load(loaded, program, loadFlags).failed()) return false;
    machine.execute(executed, fetcher, 0, loadFlags & Verify);
    return true;
}

// One bounded run on a fresh machine, kept for comparison with other runs.
struct BoundedRun {
    std::unique_ptr<VirtualMachine> machine = std::make_unique<VirtualMachine>();
    fuzz::BudgetFetcher fetcher;
    Result result;
    bool loaded = false;

    // Ended by itself: loaded, and not stopped by the budget.
    bool ended() const { return loaded && !fetcher.budgetExhausted(); }
};

void compareRuns(std::string_view what, const Result& expected, const VirtualMachine& expectedMachine,
                 const Result& actual, const VirtualMachine& actualMachine) {
    if (!(actual == expected)) {
        fuzz::fail(std::string(what) + " ends differently", fuzz::describe(expected) + "\n" + fuzz::describe(actual));
    }
    if (const std::string difference = fuzz::compareMachines(expectedMachine, actualMachine); !difference.empty()) {
        fuzz::fail(std::string(what) + " leaves another machine state", difference);
    }
}

// The bounded run; when it ends by itself, the same run through the plain fetcher
// (with the span lists planned at load time this once) and through the profiler,
// which must change nothing.
void checkRun(BoundedRun& run, const ExecutableData& program, uint32_t flags) {
    run.loaded = runOnFreshMachine(*run.machine, program, ZeroMemory | flags, run.fetcher, run.result);
    if (!run.ended()) return;

    VirtualMachine plain;
    InstructionFetcher plainFetcher;
    Result plainResult;
    if (!runOnFreshMachine(plain, program, ZeroMemory | PrecomputeRegisterSpans | flags, plainFetcher, plainResult)) {
        fuzz::fail("a program that loaded once does not load again");
    }
    compareRuns("plain run", run.result, *run.machine, plainResult, plain);

    VirtualMachine profiled;
    ProfilerInstructionFetcher profiler;
    Result profiledResult;
    runOnFreshMachine(profiled, program, ZeroMemory | flags, profiler, profiledResult);
    compareRuns("profiled run", run.result, *run.machine, profiledResult, profiled);
    if (profiler.getInstructionCount() != run.fetcher.executedInstructions()) {
        fuzz::fail("profiler counts other instructions", std::to_string(profiler.getInstructionCount()) + " != " +
                                                             std::to_string(run.fetcher.executedInstructions()));
    }
}

// Verification only refuses instructions: a verified run that no check stopped
// (it succeeded, or ended at a wrong index) is exactly the unverified run.
void checkVerificationChangesNothing(const BoundedRun& verified, const BoundedRun& unverified) {
    if (!verified.ended() || verified.result.code == 8 || verified.result.code == 11) return;
    if (!unverified.ended()) fuzz::fail("a verified run ends, the same run without verification does not");
    compareRuns("run without verification", verified.result, *verified.machine, unverified.result,
                *unverified.machine);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    SourceLines lines;
    Result split;
    if (splitSourceLines(split, lines, text).failed()) return 0;

    AssemblyCompiler compiler;
    ValueResult<ParseDataPtr> parsed = compiler.parse(lines);
    if (parsed.failed()) return 0;
    ExecutableData program;
    CompileInfo info;
    if (compiler.compile(*parsed.value, program, &info).failed()) return 0;

    disassembleAtEveryLevel(program, info);

    program.stackSize = std::clamp(program.stackSize, kMinStackBytes, kMaxStackBytes);
    BoundedRun unverified;
    checkRun(unverified, program, 0);
    BoundedRun verified;
    checkRun(verified, program, Verify);
    checkVerificationChangesNothing(verified, unverified);
    return 0;
}
