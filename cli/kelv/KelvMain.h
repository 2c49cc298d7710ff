// The whole kelv command behind main().
#pragma once

// Parses the command line, performs a built-in or runs the driver, and prints the
// final error of a failed run ("[ERROR] " and the message on standard error and to the
// debugger output). Returns the exit code: the code of the failure, 0 on success.
int kelvMain(int argc, char** argv);
