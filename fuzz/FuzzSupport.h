// Pieces the fuzz targets share: a stream that swallows output, a fetcher that ends
// endless programs after a fixed budget of instructions, the runs of a compiled
// program compared with each other (fast loops, profiler, with and without
// verification), and the report that turns a broken property into a crash
// libFuzzer records (with the input that caused it).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "core/Result.h"
#include "vm/machine/InstructionFetcher.h"
#include "vm/machine/Profiler.h"
#include "vm/machine/VirtualMachine.h"

namespace fuzz {

// ---- Output that goes nowhere ---------------------------------------------------
// The targets print through the tool's own code paths (disassembly, debugger
// answers, usage texts); the bytes are not needed, only the work. The stream stays
// good, so code that checks its state runs as it would on a console.

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

class NullStream : public std::ostream {
public:
    NullStream() : std::ostream(&buffer) {}

private:
    NullBuffer buffer;
};

// ---- Broken properties ------------------------------------------------------------

// A property the target checks does not hold: say which and why, then abort, so the
// fuzzer keeps the input as a crash reproducer.
[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "\n==== fuzz property broken: %.*s\n%.*s\n", int(what.size()), what.data(),
                 int(detail.size()), detail.data());
    std::fflush(stderr);
    std::abort();
}

inline std::string describe(const Result& result) {
    return "(" + std::to_string(result.code) + ") " + result.message;
}

// ---- Bounded runs -------------------------------------------------------------------

// Instructions a fuzzed run may execute before it is stopped; enough for loops of
// a thousand rounds, small enough that an endless program costs little.
inline constexpr uint64_t kInstructionBudget = 5000;

// The plain fetcher with a budget: once `budget` instructions have run, the next
// index becomes -1 and the run ends (its result is then the fetcher's code-9
// failure, which the targets do not compare). Not the plain fetcher's own type, so
// the machine runs it through its generic loop.
class BudgetFetcher : public InstructionFetcher {
public:
    explicit BudgetFetcher(uint64_t budget = kInstructionBudget) : budget(budget) {}

    const Instruction* fetch(int64_t index) override {
        ++executed;
        return InstructionFetcher::fetch(index);
    }

    int64_t next(int64_t current, int64_t proposed, void* left, void* right) override {
        const int64_t continued = InstructionFetcher::next(current, proposed, left, right);
        if (executed >= budget && continued >= 0 && continued < program->instructionCount) {
            exhausted = true;
            return -1;
        }
        return continued;
    }

    // The run was stopped by the budget (rather than ending by itself).
    bool budgetExhausted() const { return exhausted; }
    uint64_t executedInstructions() const { return executed; }

private:
    uint64_t budget;
    uint64_t executed = 0;
    bool exhausted = false;
};

// ---- Machine state ------------------------------------------------------------------

// Empty when both machines hold the same registers (bit for bit, so NaN lanes
// compare too), data segment, stack contents, stack pointer and instruction
// pointer; otherwise the first difference.
inline std::string compareMachines(const VirtualMachine& a, const VirtualMachine& b) {
    if (std::memcmp(a.ix, b.ix, sizeof a.ix) != 0) return "integer registers differ";
    if (std::memcmp(a.fx, b.fx, sizeof a.fx) != 0) return "float lanes differ";
    if (a.stackPointer != b.stackPointer) {
        return "stack pointer " + std::to_string(a.stackPointer) + " != " + std::to_string(b.stackPointer);
    }
    if (a.ip != b.ip) return "instruction pointer " + std::to_string(a.ip) + " != " + std::to_string(b.ip);
    if (a.program.dataSize != b.program.dataSize || (a.dataBase == nullptr) != (b.dataBase == nullptr)) {
        return "data segments of different sizes";
    }
    if (a.dataBase != nullptr && std::memcmp(a.dataBase, b.dataBase, size_t(a.program.dataSize)) != 0) {
        return "data segments differ";
    }
    if (a.program.stackSize != b.program.stackSize || (a.stackBase == nullptr) != (b.stackBase == nullptr)) {
        return "stacks of different sizes";
    }
    if (a.stackBase != nullptr && std::memcmp(a.stackBase, b.stackBase, size_t(a.program.stackSize)) != 0) {
        return "stack contents differ";
    }
    return {};
}

// ---- Runs to compare ----------------------------------------------------------------

// Loads the program into the (fresh) machine and runs it from index 0 with the
// fetcher; the run is verified when the load flags ask for it. False when the
// program does not load.
inline bool runOnFreshMachine(VirtualMachine& machine, const ExecutableData& program, uint32_t loadFlags,
                              InstructionFetcher& fetcher, Result& executed) {
    Result loaded;
    if (machine.load(loaded, program, loadFlags).failed()) return false;
    machine.execute(executed, fetcher, 0, loadFlags & Verify);
    return true;
}

// One bounded run on its own machine, kept for comparison with other runs.
struct BoundedRun {
    std::unique_ptr<VirtualMachine> machine = std::make_unique<VirtualMachine>();
    BudgetFetcher fetcher;
    Result result;
    bool loaded = false;

    void run(const ExecutableData& program, uint32_t loadFlags) {
        loaded = runOnFreshMachine(*machine, program, loadFlags, fetcher, result);
    }
    // Ended by itself: loaded, and not stopped by the budget.
    bool ended() const { return loaded && !fetcher.budgetExhausted(); }
};

// Two runs of one program must end with the same result and machine state.
inline void compareRuns(std::string_view what, const Result& expected, const VirtualMachine& expectedMachine,
                        const Result& actual, const VirtualMachine& actualMachine) {
    if (!(actual == expected)) {
        fail(std::string(what) + " ends differently", describe(expected) + "\n" + describe(actual));
    }
    if (const std::string difference = compareMachines(expectedMachine, actualMachine); !difference.empty()) {
        fail(std::string(what) + " leaves another machine state", difference);
    }
}

// ---- The runs of a compiled program -------------------------------------------------

// When the bounded run ended by itself: the same run through the plain fetcher (the
// machine's fast loop, with the span lists planned at load time this once) and
// through the profiler must change nothing, and the profiler must count the same
// instructions.
inline void checkFastLoops(const BoundedRun& run, const ExecutableData& program, uint32_t flags) {
    if (!run.ended()) return;

    VirtualMachine plain;
    InstructionFetcher plainFetcher;
    Result plainResult;
    if (!runOnFreshMachine(plain, program, ZeroMemory | PrecomputeRegisterSpans | flags, plainFetcher,
                           plainResult)) {
        fail("a program that loaded once does not load again");
    }
    compareRuns("plain run", run.result, *run.machine, plainResult, plain);

    VirtualMachine profiled;
    ProfilerInstructionFetcher profiler;
    Result profiledResult;
    runOnFreshMachine(profiled, program, ZeroMemory | flags, profiler, profiledResult);
    compareRuns("profiled run", run.result, *run.machine, profiledResult, profiled);
    if (profiler.getInstructionCount() != run.fetcher.executedInstructions()) {
        fail("profiler counts other instructions", std::to_string(profiler.getInstructionCount()) + " != " +
                                                       std::to_string(run.fetcher.executedInstructions()));
    }
}

// Verification only refuses instructions: a verified run that no check stopped (it
// succeeded, or ended at a wrong index) is exactly the unverified run.
inline void checkVerificationChangesNothing(const BoundedRun& verified, const BoundedRun& unverified) {
    if (!verified.ended() || verified.result.code == 8 || verified.result.code == 11) return;
    if (!unverified.ended()) fail("a verified run ends, the same run without verification does not");
    compareRuns("run without verification", verified.result, *verified.machine, unverified.result,
                *unverified.machine);
}

struct ProgramRuns {
    BoundedRun unverified;  // loaded with ZeroMemory
    BoundedRun verified;    // loaded and run with Verify too
};

// Runs the program bounded, loaded without and with Verify, and checks both runs
// against the fast loops and against each other. The runs are returned for checks
// of the caller's own.
inline std::unique_ptr<ProgramRuns> checkRuns(const ExecutableData& program) {
    auto runs = std::make_unique<ProgramRuns>();
    runs->unverified.run(program, ZeroMemory);
    checkFastLoops(runs->unverified, program, 0);
    runs->verified.run(program, ZeroMemory | Verify);
    checkFastLoops(runs->verified, program, Verify);
    checkVerificationChangesNothing(runs->verified, runs->unverified);
    return runs;
}

}  // namespace fuzz
