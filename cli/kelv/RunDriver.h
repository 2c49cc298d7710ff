// The pipeline behind one kelv command: read the input files into source lines,
// compile the first one with the compiler of the selected language, then print the
// compile information, print the program as KASM text, or execute it with the
// parameters written in and the requested outputs printed.
#pragma once

#include "cli/kelv/CommandLineOptions.h"
#include "core/Result.h"
#include "core/Timestamp.h"
#include "vm/isa/CompileInfo.h"
#include "vm/isa/CompilerBase.h"
#include "vm/isa/Instruction.h"

// Runs the command; success or the first failure met. Prints progress lines on
// standard output with verbose, but never the failure itself (main does that).
// Everything it creates is released before it returns, in the reverse order of
// creation (see leaveRunObjectsToProcessExit for the exception).
Result run(const CommandLineOptions& options);

// For the executable, which ends right after its one run: the next run that returns
// leaves what it created (grammar tables, program, machine) to the end of the
// process instead of freeing it piece by piece. The objects stay reachable from a
// global until then, so a leak checker sees no leak. Their destructors have no
// effect but freeing memory.
void leaveRunObjectsToProcessExit();

// The disassemble mode: writes the program as KASM text to standard output with the
// options of the level (the compile information only from level 1 on), framed by
// progress lines with verbose. out receives the disassembler's result.
Result& decompile(Result& out, const CommandLineOptions& options, const ExecutableData& program, CompileInfo* info,
                  CompilerBase* compiler, Timestamp& stamp);
