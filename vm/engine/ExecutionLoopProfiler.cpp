// The profiling loop: the decoded program with the profiling fetcher inline.
#include "vm/engine/ExecutionLoop.h"

template Result& ExecutionEngine::run<ProfilerLoop>(VirtualMachine&, Result&, InstructionFetcher&, VerificationContext*,
                                                 const Instruction*, uint8_t*, uint8_t*, int64_t*);
