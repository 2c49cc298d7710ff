// KASM text into the assembler. What compiles is disassembled at the levels 0 to 3
// and run under an instruction budget, loaded with and without Verify. A run that
// ends within the budget is repeated with the plain fetcher (the machine's fast
// loop) and with the profiler on fresh machines: both must end with the same result
// and leave the same machine state, and the profiler must count the same
// instructions.
#include <algorithm>
#include <cstddef>
#include <cstdint>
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

void checkRun(const ExecutableData& program, uint32_t flags) {
    VirtualMachine bounded;
    fuzz::BudgetFetcher budget;
    Result boundedResult;
    if (!runOnFreshMachine(bounded, program, ZeroMemory | flags, budget, boundedResult)) return;
    if (budget.budgetExhausted()) return;

    // The same run through the plain fetcher, with the span lists planned at load
    // time this once: nothing may change.
    VirtualMachine plain;
    InstructionFetcher plainFetcher;
    Result plainResult;
    if (!runOnFreshMachine(plain, program, ZeroMemory | PrecomputeRegisterSpans | flags, plainFetcher, plainResult)) {
        fuzz::fail("a program that loaded once does not load again");
    }
    if (!(plainResult == boundedResult)) {
        fuzz::fail("plain run ends differently", fuzz::describe(boundedResult) + "\n" + fuzz::describe(plainResult));
    }
    if (const std::string difference = fuzz::compareMachines(bounded, plain); !difference.empty()) {
        fuzz::fail("plain run leaves another machine state", difference);
    }

    VirtualMachine profiled;
    ProfilerInstructionFetcher profiler;
    Result profiledResult;
    runOnFreshMachine(profiled, program, ZeroMemory | flags, profiler, profiledResult);
    if (!(profiledResult == boundedResult)) {
        fuzz::fail("profiled run ends differently",
                   fuzz::describe(boundedResult) + "\n" + fuzz::describe(profiledResult));
    }
    if (const std::string difference = fuzz::compareMachines(bounded, profiled); !difference.empty()) {
        fuzz::fail("profiled run leaves another machine state", difference);
    }
    if (profiler.getInstructionCount() != budget.executedInstructions()) {
        fuzz::fail("profiler counts other instructions", std::to_string(profiler.getInstructionCount()) +
                                                             " != " + std::to_string(budget.executedInstructions()));
    }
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
    checkRun(program, 0);
    checkRun(program, Verify);
    return 0;
}
