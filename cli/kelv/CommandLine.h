// The command line of kelv: the option table on the argument parser, the built-ins
// help, about and credits, the conversion of the parsed values into the options
// record, and the error line of a command-line failure.
#pragma once

#include <cstdint>

#include "cli/kelv/CommandLineOptions.h"
#include "core/Result.h"

// Fills options from argc and argv (argv[0] is the program path). Every failure is
// printed on standard error before it is returned: a failure of the argument parser
// itself with the usage text after its error line, the tool's own checks without.
// When help, about or credits was given, its text is printed on standard output,
// nothing else is read, *builtinPerformed (when given) becomes true and the result is
// success.
Result parseCommandLine(CommandLineOptions& options, int argc, char** argv, bool* builtinPerformed = nullptr);

// Writes "[ERROR]: (" code ") " message and a line end to standard error; returns the code.
int32_t printError(const Result& result);

