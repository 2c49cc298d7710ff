// The machine's entry points into its engine: execute chooses and runs a loop for
// the fetcher, executeInstruction performs one instruction, verifyInstruction serves
// the fetchers and the debugger.
#include <optional>
#include <typeinfo>

#include "vm/engine/ExecutionEngine.h"
#include "vm/machine/InstructionFetcher.h"
#include "vm/machine/Profiler.h"
#include "vm/machine/Verification.h"
#include "vm/machine/VirtualMachine.h"

// ---- The machine's entry points ---------------------------------------------------------

namespace {

// Marks the machine as running for the lifetime of one execute.
class RunningScope {
public:
    explicit RunningScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningScope() { flag_ = false; }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

Result& VirtualMachine::execute(Result& result, InstructionFetcher& fetcher, int64_t startIndex, uint32_t flags) {
    if (running) {
        result = Result(8, "The machine is already executing a program");
        return result;
    }
    RunningScope runningScope(running);
    // The fetcher sees the machine as the run starts: the debugger's first prompt
    // reads the stack through the stack pointer.
    ip = startIndex;
    stackPointer = program.stackSize;
    result = Result();
    fetcher.initialize(result, *this, program, startIndex);
    if (result.failed()) return result;

    std::optional<VerificationContext> context;
    if (flags & Verify) {
        context.emplace();
        Result initialized = context->initialize();
        if (initialized.failed()) {
            result = std::move(initialized);
            return result;
        }
    }
    VerificationContext* const checks = context ? &*context : nullptr;

    // The loop is chosen once per run: the plain and the profiling fetcher are
    // performed inline on the decoded program (verified or not), any other fetcher
    // goes through the fetcher's virtual operations.
    const std::type_info& fetcherType = typeid(fetcher);
    const bool plain = fetcherType == typeid(InstructionFetcher);
    if (plain || fetcherType == typeid(ProfilerInstructionFetcher)) {
        const VerificationMachineState machine = ExecutionEngine::verificationStateOf(*this);
        ExecutionEngine::decode(*this, checks != nullptr ? &machine : nullptr);
        if (plain) {
            return ExecutionEngine::run<PlainLoop>(*this, result, fetcher, checks, nullptr, nullptr, nullptr, nullptr);
        }
        return ExecutionEngine::run<ProfilerLoop>(*this, result, fetcher, checks, nullptr, nullptr, nullptr, nullptr);
    }
    return ExecutionEngine::run<GenericLoop>(*this, result, fetcher, checks, nullptr, nullptr, nullptr, nullptr);
}

int64_t VirtualMachine::executeInstruction(const Instruction& instruction, uint8_t* left, uint8_t* right,
                                           Result* failure) {
    InstructionFetcher unused;
    Result result;
    int64_t next = -1;
    ExecutionEngine::run<SingleStep>(*this, result, unused, nullptr, &instruction, left, right, &next);
    if (failure != nullptr) *failure = std::move(result);
    return next;
}

Result& VirtualMachine::verifyInstruction(Result& result, const Instruction& instruction, const uint8_t* left,
                                          const uint8_t* right, VerificationContext& context) {
    return ::verifyInstruction(result, ExecutionEngine::verificationStateOf(*this), instruction, left, right, context);
}
