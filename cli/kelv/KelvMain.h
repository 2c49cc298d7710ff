// The whole kelv command behind main().
#pragma once

// Exit status of a run that ran out of memory; it ends with "[ERROR] Out of memory".
// Apart from the codes that results carry, so that a script can tell it from them.
constexpr int kOutOfMemoryStatus = 71;

// Parses the command line, performs a built-in or runs the driver, and prints the
// final error of a failed run ("[ERROR] " and the message on standard error and to the
// debugger output). Returns the exit code: the code of the failure, 0 on success;
// kOutOfMemoryStatus when memory ran out anywhere; the file utilities' write-failure
// code 4 when standard output did not take everything written to it, whatever the
// run's result was.
int kelvMain(int argc, char** argv);
