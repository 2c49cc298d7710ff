// main() of kelv: the command line, then the run driver, then the final error line.
#include "cli/kelv/KelvMain.h"

#include <iostream>

#include "cli/kelv/CommandLine.h"
#include "cli/kelv/CommandLineOptions.h"
#include "cli/kelv/RunDriver.h"
#include "core/DebugStream.h"

int kelvMain(int argc, char** argv)
{
    CommandLineOptions options;
    bool builtinPerformed = false;
    const Result parsed = parseCommandLine(options, argc, argv, &builtinPerformed);
    if (parsed.failed())
        return parsed.code;  // already printed
    if (builtinPerformed)
        return 0;

    const Result result = run(options);
    if (!result.failed())
        return 0;
    std::cerr << "[ERROR] " << result.message << std::endl;
    {
        SystemDebugStream debugOutput("ERROR");
        debugOutput << result.message << std::endl;
    }
    return result.code;
}
