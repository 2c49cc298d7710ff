// The plain loop: the decoded program with the plain fetcher inline.
#include "vm/engine/ExecutionLoop.h"

template Result& ExecutionEngine::run<PlainLoop>(VirtualMachine&, Result&, InstructionFetcher&, VerificationContext*,
                                                 const Instruction*, uint8_t*, uint8_t*, int64_t*);
