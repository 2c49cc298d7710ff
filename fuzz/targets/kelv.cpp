// KELV source into the compiler. Whatever the compiler accepts must pass the static
// checks of a verified load, and is run under an instruction budget, loaded with and
// without Verify: a verified run that no check refused must end exactly like the
// unverified one, with the same machine state; and since compiled code never breaks
// the machine's rules, a check may refuse an instruction only where the unverified
// run fails at the same place (a stack overflow of deep recursion, say).
//
// Unlike the KASM target, the runs are not repeated through the fast loops: when both
// operands of a float instruction are NaNs, the plain loop may produce a NaN of the
// other sign than the generic loop, which KELV programs (0 / 0, then arithmetic)
// reach at once, and the bit-for-bit comparison of the machines would report nothing
// else. tests/differential compares the fast loop's results with a reference instead.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/LanguageCompiler.h"
#include "fuzz/FuzzSupport.h"
#include "vm/isa/CompileInfo.h"
#include "vm/isa/SourceLine.h"

namespace {

// The command line's default stack, or the compiler's estimate up to a bound that
// keeps a run's memory small.
constexpr int64_t kMinStackBytes = 32 * 1024;
constexpr int64_t kMaxStackBytes = 1024 * 1024;
// Longer sources only cost time: the front end is linear in them.
constexpr size_t kMaxSourceBytes = 64 * 1024;

// Building the grammar's tables once keeps the fuzzer fast; parse and compile keep
// no state from one source to the next.
LanguageCompiler& compiler() {
    static LanguageCompiler* instance = [] {
        auto* created = new LanguageCompiler();
        const Result initialized = created->initialize(0);
        if (initialized.failed()) fuzz::fail("the KELV compiler does not initialise", fuzz::describe(initialized));
        return created;
    }();
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > kMaxSourceBytes) return 0;
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    SourceLines lines;
    Result split;
    if (splitSourceLines(split, lines, text).failed()) return 0;

    ValueResult<ParseDataPtr> parsed = compiler().parse(lines);
    if (parsed.failed() || !parsed.value) return 0;
    ExecutableData program;
    CompileInfo info;
    if (compiler().compile(*parsed.value, program, &info).failed()) return 0;

    program.stackSize = std::clamp(program.stackSize, kMinStackBytes, kMaxStackBytes);
    {
        VirtualMachine machine;
        Result loaded;
        if (machine.load(loaded, program, ZeroMemory | Verify).failed()) {
            fuzz::fail("a compiled program fails static verification", fuzz::describe(loaded));
        }
    }
    fuzz::ProgramRuns runs;
    runs.unverified.run(program, ZeroMemory);
    runs.verified.run(program, ZeroMemory | Verify);
    fuzz::checkVerificationChangesNothing(runs.verified, runs.unverified);
    const fuzz::BoundedRun& verified = runs.verified;
    const fuzz::BoundedRun& unverified = runs.unverified;
    const bool refused = verified.result.code == 8 || verified.result.code == 11;
    if (refused && (!unverified.result.failed() || unverified.fetcher.budgetExhausted() ||
                    unverified.fetcher.executedInstructions() != verified.fetcher.executedInstructions())) {
        fuzz::fail("verification refuses compiled code that runs without it",
                   fuzz::describe(verified.result) + "\n" + fuzz::describe(unverified.result) + "\nafter " +
                       std::to_string(verified.fetcher.executedInstructions()) + " and " +
                       std::to_string(unverified.fetcher.executedInstructions()) + " instructions");
    }
    return 0;
}
