// The generic loop through any fetcher's virtual operations, and single steps.
#include "vm/engine/ExecutionLoop.h"

template Result& ExecutionEngine::run<GenericLoop>(VirtualMachine&, Result&, InstructionFetcher&, VerificationContext*,
                                                 const Instruction*, uint8_t*, uint8_t*, int64_t*);
template Result& ExecutionEngine::run<SingleStep>(VirtualMachine&, Result&, InstructionFetcher&, VerificationContext*,
                                                 const Instruction*, uint8_t*, uint8_t*, int64_t*);
