// The hook through which the virtual machine fetches each instruction and learns
// where execution continues. The plain fetcher does exactly what the machine would
// do by itself; the profiler and the debugger derive from it. The fetcher also
// decides whether a run ended properly: exactly one past the last instruction.
#pragma once

#include <cstdint>

#include "core/Result.h"
#include "vm/isa/Instruction.h"

class VirtualMachine;

class InstructionFetcher {
public:
    InstructionFetcher() = default;
    InstructionFetcher(const InstructionFetcher&) = delete;
    InstructionFetcher& operator=(const InstructionFetcher&) = delete;
    virtual ~InstructionFetcher() = default;

    // Binds the fetcher to the program of a run; the machine and the start index are
    // not used here. Called once before anything runs.
    virtual Result& initialize(Result& result, VirtualMachine& machine, const ExecutableData& executable,
                               int64_t startIndex);
    // Unbinds the program. Success when the run stopped at instructionCount, else
    // code 9 "Execution did not terminate as expected. IP: " + ip.
    virtual Result& finish(Result& result, int64_t ip);
    // Instruction `index` of the bound program, unchecked: the machine asks only for
    // indices in [0, instructionCount).
    virtual const Instruction* fetch(int64_t index);
    // The index at which execution really continues; here the proposed one.
    virtual int64_t next(int64_t current, int64_t proposed, void* left, void* right);

protected:
    const ExecutableData* program = nullptr;  // null outside a run
    const Instruction* code = nullptr;        // first instruction of the program; null outside a run
};
