// The profiling fetcher: counts executed instructions and records the deepest stack
// use, measured after each instruction as the distance of the stack pointer from the
// stack's top end. Its counters accumulate over runs.
#pragma once

#include <cstdint>

#include "vm/machine/InstructionFetcher.h"

class ProfilerInstructionFetcher : public InstructionFetcher {
public:
    ProfilerInstructionFetcher() = default;

    // Remembers the machine's stack pointer, then binds the program.
    Result& initialize(Result& result, VirtualMachine& machine, const ExecutableData& executable,
                       int64_t startIndex) override;
    Result& finish(Result& result, int64_t ip) override;
    // Counts the instruction, then fetches it.
    const Instruction* fetch(int64_t index) override;
    // Samples the stack use, then continues at the proposed index.
    int64_t next(int64_t current, int64_t proposed, void* left, void* right) override;

    uint64_t getInstructionCount() const { return executedInstructions; }
    int64_t getMaxStackSize() const { return maxStackSize; }

private:
    // The machine's fast loop performs fetch and next inline on these fields.
    friend struct ExecutionEngine;

    uint64_t executedInstructions = 0;    // fetched instructions, over all runs
    int64_t maxStackSize = 0;             // largest stack use in bytes seen so far
    const int64_t* stackPointer = nullptr;  // the profiled machine's stackPointer; null until initialize
};
