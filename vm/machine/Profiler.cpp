// The profiling fetcher.
#include "vm/machine/Profiler.h"

#include <algorithm>

#include "vm/machine/VirtualMachine.h"

Result& ProfilerInstructionFetcher::initialize(Result& result, VirtualMachine& machine,
                                               const ExecutableData& executable, int64_t startIndex) {
    // Keeps the address of the live field, not a copy of its value, so each later sample sees the
    // current stack pointer.
    stackPointer = &machine.stackPointer;
    return InstructionFetcher::initialize(result, machine, executable, startIndex);
}

Result& ProfilerInstructionFetcher::finish(Result& result, int64_t ip) { return InstructionFetcher::finish(result, ip); }

const Instruction* ProfilerInstructionFetcher::fetch(int64_t index) {
    ++executedInstructions;
    return InstructionFetcher::fetch(index);
}

int64_t ProfilerInstructionFetcher::next(int64_t current, int64_t proposed, void* left, void* right) {
    (void)current;
    (void)left;
    (void)right;
    if (program != nullptr && stackPointer != nullptr) {
        // The stack grows downward, so its use is the size minus the pointer: with 1024 bytes and
        // the pointer at 1000, 24 bytes are in use.
        maxStackSize = std::max(maxStackSize, program->stackSize - *stackPointer);
    }
    return proposed;
}
