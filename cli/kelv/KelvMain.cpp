// main() of kelv: the command line, then the run driver, then the final error lines.
#include "cli/kelv/KelvMain.h"

#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <string>

#include "cli/kelv/CommandLine.h"
#include "cli/kelv/CommandLineOptions.h"
#include "cli/kelv/OutputCheck.h"
#include "cli/kelv/RunDriver.h"
#include "core/DebugStream.h"
#include "core/EscapedText.h"
#include "core/FileUtils.h"

namespace
{

// The command line and the run. A failed run leaves its result in `failure` for
// the caller to report; command-line failures are printed where they are found.
int runCommand(int argc, char** argv, std::optional<Result>& failure)
{
    CommandLineOptions options;
    bool builtinPerformed = false;
    const Result parsed = parseCommandLine(options, argc, argv, &builtinPerformed);
    if (parsed.failed())
        return parsed.code;  // already printed
    if (builtinPerformed)
        return 0;

    Result result = run(options);
    if (!result.failed())
        return 0;
    const int code = result.code;
    failure = std::move(result);
    return code;
}

// "[ERROR] " and the message on standard error, the message to the debugger output.
// Messages quote the input (file names, names, source text); its bytes that are not
// printable are escaped, the same way in both places.
void reportFinalError(const std::string& message)
{
    const EscapedText shown(message);
    std::cerr << "[ERROR] " << shown << std::endl;
    SystemDebugStream debugOutput("ERROR");
    debugOutput << shown << std::endl;
}

}  // namespace

int kelvMain(int argc, char** argv)
{
    StandardOutputCheck output;
    std::optional<Result> failure;
    int status = 0;
    bool outOfMemory = false;
    try
    {
        status = runCommand(argc, argv, failure);
    }
    catch (const std::bad_alloc&)
    {
        // Everything the run held is released by now.
        failure.reset();
        outOfMemory = true;
        status = kOutOfMemoryStatus;
    }

    // Standard output is settled before the final errors go anywhere: reporting to
    // the debugger output may open a descriptor, and a closed standard output would
    // then write into it.
    const std::optional<int> writeError = output.finish();

    try
    {
        if (outOfMemory)
            reportFinalError("Out of memory");
        else if (failure)
            reportFinalError(failure->message);
        if (writeError)
        {
            reportFinalError(std::string("Failed writing to standard output: ") + std::strerror(*writeError));
            status = kFileWriteFailed;
        }
    }
    catch (const std::bad_alloc&)
    {
        std::cerr << "[ERROR] Out of memory" << std::endl;
        status = writeError ? kFileWriteFailed : kOutOfMemoryStatus;
    }
    return status;
}
