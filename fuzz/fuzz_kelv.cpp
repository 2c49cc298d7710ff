// libFuzzer target for the KELV compiler: the input is KELV source. Whatever the
// compiler accepts must pass the static checks of a verified load, and must run the
// same with and without run-time verification: each run stops after a fixed number of
// instructions (so endless programs end), and the two runs must agree on whether they
// failed or ran out of instructions, and, when neither failed, on the whole machine
// state (data segment, registers, stack pointer, instruction pointer, count).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "compiler/LanguageCompiler.h"
#include "vm/CompileInfo.h"
#include "vm/InstructionFetcher.h"
#include "vm/SourceLine.h"
#include "vm/VirtualMachine.h"

namespace {

constexpr int64_t kInstructionBudget = 200000;
constexpr size_t kMaxInputBytes = 64 * 1024;
// The command line's default stack; a program that estimates more gets its estimate,
// up to a bound that keeps each run's memory small.
constexpr int64_t kStackBytes = 32 * 1024;
constexpr int64_t kMaxStackBytes = 4 * 1024 * 1024;

// Ends a run after kInstructionBudget instructions by continuing outside the program.
class BudgetFetcher : public InstructionFetcher {
public:
    int64_t next(int64_t current, int64_t proposed, void* left, void* right) override {
        if (++executed >= kInstructionBudget) {
            exhausted = true;
            return -1;
        }
        return InstructionFetcher::next(current, proposed, left, right);
    }

    int64_t executed = 0;
    bool exhausted = false;
};

struct RunOutcome {
    bool failed = false;
    bool exhausted = false;
    int64_t executed = 0;
    int64_t ip = 0;
    int64_t stackPointer = 0;
    std::vector<uint8_t> data;
    int64_t ix[kIntegerRegisterCount] = {};
    uint32_t fx[kFloatLaneCount] = {};  // bit patterns, so that NaNs compare too
    std::string message;
};

[[noreturn]] void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "fuzz_kelv: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

RunOutcome run(const ExecutableData& program, uint32_t flags) {
    RunOutcome outcome;
    VirtualMachine machine;
    Result loaded;
    if (machine.load(loaded, program, flags).failed()) {
        if (flags & LoadFlags::Verify) fail("a compiled program failed static verification", loaded.message);
        fail("a compiled program failed to load", loaded.message);
    }
    BudgetFetcher fetcher;
    Result executed;
    machine.execute(executed, fetcher, 0, flags);
    outcome.failed = executed.failed();
    outcome.message = executed.message;
    outcome.exhausted = fetcher.exhausted;
    outcome.executed = fetcher.executed;
    outcome.ip = machine.ip;
    outcome.stackPointer = machine.stackPointer;
    if (machine.dataBase != nullptr) outcome.data.assign(machine.dataBase, machine.dataBase + program.dataSize);
    std::memcpy(outcome.ix, machine.ix, sizeof outcome.ix);
    std::memcpy(outcome.fx, machine.fx, sizeof outcome.fx);
    return outcome;
}

bool sameState(const RunOutcome& a, const RunOutcome& b) {
    return a.executed == b.executed && a.ip == b.ip && a.stackPointer == b.stackPointer && a.data == b.data &&
           std::memcmp(a.ix, b.ix, sizeof a.ix) == 0 && std::memcmp(a.fx, b.fx, sizeof a.fx) == 0;
}

LanguageCompiler& compiler() {
    static LanguageCompiler* instance = [] {
        auto* created = new LanguageCompiler();
        const Result initialized = created->initialize(0);
        if (initialized.failed()) fail("the compiler did not initialise", initialized.message);
        return created;
    }();
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > kMaxInputBytes) return 0;
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);

    SourceLines lines;
    Result split;
    if (splitSourceLines(split, lines, text).failed()) return 0;
    ValueResult<ParseDataPtr> parsed = compiler().parse(lines);
    if (parsed.failed() || !parsed.value) return 0;
    ExecutableData program;
    CompileInfo info;
    if (compiler().compile(*parsed.value, program, &info).failed()) return 0;
    program.stackSize = std::clamp(program.stackSize, kStackBytes, kMaxStackBytes);

    const RunOutcome plain = run(program, LoadFlags::ZeroMemory);
    const RunOutcome verified = run(program, LoadFlags::ZeroMemory | LoadFlags::Verify);
    if (plain.failed != verified.failed || plain.exhausted != verified.exhausted) {
        fail("runs with and without verification ended differently",
             "without: " + plain.message + " | with: " + verified.message);
    }
    if (!plain.failed || plain.exhausted) {
        if (!sameState(plain, verified)) fail("runs with and without verification left different states", text);
    }
    return 0;
}
