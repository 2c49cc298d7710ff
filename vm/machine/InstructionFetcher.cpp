// The plain instruction fetcher.
#include "vm/machine/InstructionFetcher.h"

#include <string>

Result& InstructionFetcher::initialize(Result& result, VirtualMachine& machine, const ExecutableData& executable,
                                       int64_t startIndex) {
    (void)machine;
    (void)startIndex;
    program = &executable;
    // The pointer is borrowed from the executable, which keeps ownership and must stay alive until
    // finish clears it.
    code = executable.code.get();
    result = Result();
    return result;
}

Result& InstructionFetcher::finish(Result& result, int64_t ip) {
    // The count is read before the program is unbound, and without a bound program it is 0. With 5
    // instructions, ip 5 succeeds, while 4 or 6 gives code 9.
    const int64_t count = program != nullptr ? program->instructionCount : 0;
    program = nullptr;
    code = nullptr;
    if (ip == count) {
        result = Result();
    } else {
        result = Result(9, "Execution did not terminate as expected. IP: " + std::to_string(ip));
    }
    return result;
}

const Instruction* InstructionFetcher::fetch(int64_t index) { return code + index; }

int64_t InstructionFetcher::next(int64_t current, int64_t proposed, void* left, void* right) {
    (void)current;
    (void)left;
    (void)right;
    return proposed;
}
