// The kelv command line: the input, split at line feeds, becomes the arguments after
// the program path (an empty line is an empty argument; a last line feed only ends
// the last argument). They go through the option
// table, the built-ins and the parameter syntax exactly as main hands them over;
// the output names of a successful parse are then printed against a small program.
// A second parse of the same arguments must give the same outcome, and a successful
// one must leave options the run driver can take.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/kelv/CommandLine.h"
#include "cli/kelv/CommandLineOptions.h"
#include "cli/kelv/Reports.h"
#include "fuzz/FuzzSupport.h"
#include "vm/isa/CompileInfo.h"

namespace {

// Standard output and error go nowhere while a target call runs.
class SilencedConsole {
public:
    SilencedConsole() : out(std::cout.rdbuf(&sink)), err(std::cerr.rdbuf(&sink)) {}
    ~SilencedConsole() {
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
    }
    SilencedConsole(const SilencedConsole&) = delete;
    SilencedConsole& operator=(const SilencedConsole&) = delete;

private:
    fuzz::NullBuffer sink;
    std::streambuf* out;
    std::streambuf* err;
};

struct Outcome {
    Result result;
    bool builtin = false;
};

Outcome parse(std::vector<std::string>& arguments, CommandLineOptions& options) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    Outcome outcome;
    outcome.result = parseCommandLine(options, int(argv.size() - 1), argv.data(), &outcome.builtin);
    return outcome;
}

// What the run driver relies on after a successful parse.
void checkOptions(const CommandLineOptions& options) {
    if (options.mode == ExecutionMode::Unknown) fuzz::fail("unknown mode accepted");
    if (options.language == InputLanguage::Unknown) fuzz::fail("unknown language accepted");
    if (options.stackSize < 0 || options.stackSize % 1024 != 0) {
        fuzz::fail("stack size is no whole number of kilobytes", std::to_string(options.stackSize));
    }
    if (options.inputFiles.empty()) fuzz::fail("no input file, yet the parse succeeded");
}

// A program with one global of each printed type and the register names.
CompileInfo outputProgram() {
    CompileInfo info;
    info.registerRegisterVariables();
    info.registerVariable("n", OperandType::I64);
    info.registerVariable("f", OperandType::F32);
    info.registerVariable("v", OperandType::F32x2);
    info.registerVariable("w", OperandType::F32x3);
    return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    std::vector<std::string> arguments{"kelv"};
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t length = end == std::string_view::npos ? std::string_view::npos : end - start;
        arguments.emplace_back(text.substr(start, length));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    SilencedConsole silenced;
    CommandLineOptions options;
    std::vector<std::string> firstArguments = arguments;
    const Outcome first = parse(firstArguments, options);

    CommandLineOptions again;
    std::vector<std::string> secondArguments = arguments;
    const Outcome second = parse(secondArguments, again);
    if (!(first.result == second.result) || first.builtin != second.builtin) {
        fuzz::fail("the same command line parses differently", fuzz::describe(first.result) + "\n" +
                                                                    fuzz::describe(second.result));
    }
    if (firstArguments != arguments) fuzz::fail("the parser changed its arguments");
    if (first.result.failed() || first.builtin) return 0;
    checkOptions(options);

    if (!options.outputs.empty()) {
        static const CompileInfo info = outputProgram();
        uint8_t data[64] = {};
        int64_t integers[16] = {};
        float lanes[48] = {};
        OutputSource source{data, sizeof data, integers, lanes};
        fuzz::NullStream out;
        printOutputs(out, options.outputs, info, source, options.verbose);
    }
    return 0;
}
