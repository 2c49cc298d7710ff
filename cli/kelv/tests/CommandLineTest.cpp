// Tests of the command line: defaults, option values, parameters, built-ins and the
// failures with their error lines.
#include "cli/kelv/CommandLine.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "StreamCapture.h"

namespace
{

// argv of the program "kelv" followed by the given tokens.
class Arguments
{
public:
    // Builds a modifiable argv as main() would receive it. The tokens are copied because argv
    // needs char pointers that may be written through, and the object must live as long as the
    // pointers are in use.
    Arguments(std::initializer_list<std::string> tokens) : texts{"/usr/local/bin/kelv"}
    {
        texts.insert(texts.end(), tokens.begin(), tokens.end());
        // The pointers are collected only after the last insertion: a growing vector moves its
        // strings, and a short string may hold its characters inside the moved object.
        for (std::string& text : texts)
            pointers.push_back(text.data());
        // argv ends with a null pointer that argc does not count, which is why argc() takes the
        // size of texts and not of pointers.
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts.size()); }
    char** argv() { return pointers.data(); }

private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

// Everything a test checks about one call apart from the options, which the caller owns and passes
// in.
struct Parsed
{
    Result result;
    bool builtin = false;
    std::string out;
    std::string err;
};

// Runs the parser on the tokens with both output streams captured. The capture has to exist before
// the call, and its texts are copied out before it ends with this function.
Parsed parse(CommandLineOptions& options, std::initializer_list<std::string> tokens)
{
    Arguments arguments(tokens);
    StreamCapture capture;
    Parsed parsed;
    parsed.result = parseCommandLine(options, arguments.argc(), arguments.argv(), &parsed.builtin);
    parsed.out = capture.standardOutput();
    parsed.err = capture.standardError();
    return parsed;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(CommandLineTest, DefaultsWithOnlyAnInputFile)
{
    CommandLineOptions options;
    const Parsed parsed = parse(options, {"prog.kelv"});
    ASSERT_FALSE(parsed.result.failed()) << parsed.result.message;
    EXPECT_FALSE(parsed.builtin);
    EXPECT_EQ(options.mode, ExecutionMode::Execute);
    EXPECT_EQ(options.language, InputLanguage::KELV);
    EXPECT_EQ(options.stackSize, 32768);
    EXPECT_EQ(options.level, 1);
    EXPECT_EQ(options.dumpTrees, 0);
    // The four flags are integers that hold 0 or 1, so a sum of 0 means that each of them is
    // cleared.
    EXPECT_EQ(options.debug + options.profile + options.verify + options.verbose, 0);
    // An assertion that ends the test, since the next line would otherwise index an empty list.
    ASSERT_EQ(options.inputFiles.size(), 1u);
    EXPECT_EQ(options.inputFiles[0], "prog.kelv");
    EXPECT_EQ(options.parameters.size(), 0u);
    EXPECT_EQ(options.outputs, "");
    EXPECT_EQ(parsed.out, "");
    EXPECT_EQ(parsed.err, "");
}

// Covers the ways to give a value: joined with '=' or as the next token, for long and short names.
// The value after -l begins with a dash and is still read as the number -1. Mode and language
// names match in any letter case.
TEST(CommandLineTest, OptionValuesReachTheRecord)
{
    CommandLineOptions options;
    const Parsed parsed = parse(options, {"--mode=Compile-Info", "-g", "kasm", "-l", "-1", "-t", "3",
                                          "--output=a, b", "-d", "-p", "-v", "--verbose", "prog"});
    ASSERT_FALSE(parsed.result.failed()) << parsed.result.message;
    EXPECT_EQ(options.mode, ExecutionMode::CompileInfo);
    EXPECT_EQ(options.language, InputLanguage::KASM);
    EXPECT_EQ(options.level, -1);
    EXPECT_EQ(options.dumpTrees, 3);
    EXPECT_EQ(options.outputs, "a, b");  // kept as written
    EXPECT_EQ(options.debug, 1);
    EXPECT_EQ(options.profile, 1);
    // Set by -v, which is the short form of verify; verbose is given by its long name.
    EXPECT_EQ(options.verify, 1);
    EXPECT_EQ(options.verbose, 1);
}

// Both false and 0 clear a flag. Here --verbose first sets the flag to 1 and --verbose=0 then puts
// it back to 0.
TEST(CommandLineTest, FlagsGivenFalseStayCleared)
{
    CommandLineOptions options;
    const Parsed parsed = parse(options, {"--debug=false", "-v=0", "--verbose", "--verbose=0", "prog"});
    ASSERT_FALSE(parsed.result.failed()) << parsed.result.message;
    EXPECT_EQ(options.debug, 0);
    EXPECT_EQ(options.verify, 0);
    EXPECT_EQ(options.verbose, 0);  // the last one given wins
}

// The word --verbose occurs twice and never acts as an option: first it is the value of -o, then
// it follows prog.kelv, after which tokens are taken as file names.
TEST(CommandLineTest, OptionsAfterTheFirstInputFileAreInputFiles)
{
    CommandLineOptions options;
    // File names may hold any byte; only option values and parameters must be ASCII.
    const Parsed parsed = parse(options, {"-o", "--verbose", "prog.kelv", "--verbose", "caf\xc3\xa9.kasm"});
    ASSERT_FALSE(parsed.result.failed()) << parsed.result.message;
    EXPECT_EQ(options.verbose, 0);
    EXPECT_EQ(options.outputs, "--verbose");  // the token after -o is its value
    ASSERT_EQ(options.inputFiles.size(), 3u);
    EXPECT_EQ(options.inputFiles[1], "--verbose");
    EXPECT_EQ(options.inputFiles[2], "caf\xc3\xa9.kasm");
}

// The option counts units of 1024 bytes, so 64 becomes 65536. The top case gives 2097151 * 1024 =
// 2147482624; one more would give 2147483648, just above the largest 32-bit signed value,
// 2147483647.
TEST(CommandLineTest, StackSizeInKilobytes)
{
    struct Case
    {
        std::string value;
        int32_t bytes;
    };
    const Case cases[] = {
        {"64", 65536},
        {"0", 0},
        {"1", 1024},
        {"2097151", 2147482624},  // the largest count whose bytes fit 32 bits
    };
    for (const Case& c : cases)
    {
        // Fresh options for each case, so that no value can be left over from the one before.
        CommandLineOptions options;
        const Parsed parsed = parse(options, {"-s", c.value, "prog"});
        ASSERT_FALSE(parsed.result.failed()) << c.value << ": " << parsed.result.message;
        EXPECT_EQ(options.stackSize, c.bytes) << c.value;
    }
}

// These values all parse as 32-bit integers, so the option parser accepts them and the range check
// that follows has to refuse them. The first is the smallest count whose bytes no longer fit.
TEST(CommandLineTest, StackSizeThatDoesNotFitFails)
{
    for (const std::string value : {"2097152", "2147483647", "-1", "-2147483648"})
    {
        CommandLineOptions options;
        const Parsed parsed = parse(options, {"--stack-size=" + value, "prog"});
        EXPECT_EQ(parsed.result.code, -1) << value;
        EXPECT_EQ(parsed.result.message, "Invalid stack size: " + value);
        EXPECT_EQ(parsed.err, "[ERROR]: (-1) Invalid stack size: " + value + "\n");  // no usage text
        // A refused size leaves the default in place instead of a partly computed value.
        EXPECT_EQ(options.stackSize, 32768) << value;
    }
}

// A parameter reads as name, optional type keyword and value. Without a keyword it is a 64-bit
// integer, and a prefix selects the base: 0x10 is 16 and 010 is octal 8. A run of ':' counts as
// one separator, as in u::int64, and the name may be empty, as in =5.
TEST(CommandLineTest, ParametersWithTypeKeywords)
{
    CommandLineOptions options;
    const Parsed parsed =
        parse(options, {"prog", "--", "x=5", "y:float=1.5", "z:int=-3", "w==7", "v:=0x10", "u::int64=010", "=5",
                        "s:string=a=b", "b:bool=1"});
    ASSERT_FALSE(parsed.result.failed()) << parsed.result.message;
    // Stops the test on a wrong count, because the checks below read p[0] to p[8] through a plain
    // pointer.
    ASSERT_EQ(options.parameters.size(), 9u);
    const Parameter* p = options.parameters.data();
    EXPECT_EQ(p[0].name, "x");
    EXPECT_EQ(p[0].value, Value(int64_t{5}));
    EXPECT_EQ(p[1].name, "y");
    // 1.5 has an exact binary form, so comparing for equality is reliable here.
    EXPECT_EQ(p[1].value, Value(1.5f));
    EXPECT_EQ(p[2].name, "z");
    // The braces fix the integer width: the int keyword yields a 32-bit value, the other integer
    // parameters 64-bit ones.
    EXPECT_EQ(p[2].value, Value(int32_t{-3}));
    EXPECT_EQ(p[3].name, "w");  // a run of '=' separates name and value
    EXPECT_EQ(p[3].value, Value(int64_t{7}));
    EXPECT_EQ(p[4].value, Value(int64_t{16}));  // empty keyword: Int64
    EXPECT_EQ(p[5].name, "u");
    EXPECT_EQ(p[5].value, Value(int64_t{8}));
    EXPECT_EQ(p[6].name, "");
    EXPECT_EQ(p[6].value, Value(int64_t{5}));
    EXPECT_EQ(p[7].value.type, ValueType::String);
    EXPECT_EQ(p[7].value.stringView(), "a=b");  // only the first run of '=' separates
    EXPECT_EQ(p[8].value, Value(true));
}

TEST(CommandLineTest, ParameterFailures)
{
    struct Case
    {
        std::string parameter;
        std::string message;
        std::string printed;  // the message as the error line shows it; empty: the same
    };
    const Case cases[] = {
        {"x", "Invalid parameter syntax: x", ""},
        {"x=", "Invalid parameter syntax: x=", ""},
        {"=", "Invalid parameter syntax: =", ""},
        {"x:word=5", "Unknown explicit parameter type: word", ""},
        {"x=five", "Failed parsing parameter: x=five", ""},
        {"x:int=3000000000", "Failed parsing parameter: x:int=3000000000", ""},
        // Bytes outside ASCII: the number parsers would stop in front of them. The
        // result keeps them; the error line shows them escaped.
        {"x=5\xff", "Failed parsing parameter: x=5\xff", "Failed parsing parameter: x=5\\xFF"},
        {"x:string=caf\xc3\xa9", "Failed parsing parameter: x:string=caf\xc3\xa9",
         "Failed parsing parameter: x:string=caf\\xC3\\xA9"},
        {"n\x80=1", "Failed parsing parameter: n\x80=1", "Failed parsing parameter: n\\x80=1"},
        {"\x1b[2J", "Invalid parameter syntax: \x1b[2J", "Invalid parameter syntax: \\x1B[2J"},
        {"x:\a=1", "Unknown explicit parameter type: \a", "Unknown explicit parameter type: \\x07"},
    };
    for (const Case& c : cases)
    {
        CommandLineOptions options;
        const Parsed parsed = parse(options, {"prog", "--", "a=1", c.parameter});
        EXPECT_EQ(parsed.result.code, -1) << c.parameter;
        EXPECT_EQ(parsed.result.message, c.message);
        EXPECT_EQ(parsed.err, "[ERROR]: (-1) " + (c.printed.empty() ? c.message : c.printed) + "\n");
        EXPECT_FALSE(contains(parsed.err, "Usage:"));
    }
}

// Names outside the tables fail with code -1. The error stream is compared as a whole, which also
// proves that no usage text follows.
TEST(CommandLineTest, UnknownModeAndLanguage)
{
    {
        CommandLineOptions options;
        const Parsed parsed = parse(options, {"--mode=run", "prog"});
        EXPECT_EQ(parsed.result.code, -1);
        EXPECT_EQ(parsed.err, "[ERROR]: (-1) Unknown execution mode: run\n");
    }
    {
        CommandLineOptions options;
        const Parsed parsed = parse(options, {"-g", "C", "prog"});
        EXPECT_EQ(parsed.result.code, -1);
        EXPECT_EQ(parsed.err, "[ERROR]: (-1) Unknown input language: C\n");
    }
}

TEST(CommandLineTest, ParserFailuresPrintTheUsageAfterTheErrorLine)
{
    struct Case
    {
        std::vector<std::string> tokens;
        int32_t code;
        std::string message;
        std::string printed;  // the message as the error line shows it; empty: the same
    };
    const Case cases[] = {
        {{}, 1, "Missing arguments: [String], ", ""},
        {{"-s64", "prog"}, -3, "Missing description for argument: -s64", ""},
        {{"--level=abc", "prog"}, -2, "Failed parsing argument 'level' with value: abc - expected Int", ""},
        {{"prog", "--", "a=1", "--", "b=2"}, -2, "Unexpected positional argument group reached: 2", ""},
        // Option values outside ASCII count as values the parser cannot read; the
        // error line shows their bytes escaped.
        {{"--output=a\xe9", "prog"}, -2, "Failed parsing argument 'output' with value: a\xe9 - expected String",
         "Failed parsing argument 'output' with value: a\\xE9 - expected String"},
        {{"-o", "\xe9", "prog"}, -2, "Failed parsing argument 'output' with value: \xe9 - expected String",
         "Failed parsing argument 'output' with value: \\xE9 - expected String"},
        {{"-l=5\xff", "prog"}, -2, "Failed parsing argument 'level' with value: 5\xff - expected Int",
         "Failed parsing argument 'level' with value: 5\\xFF - expected Int"},
        {{"--mode", "ex\xff", "prog"}, -2, "Failed parsing argument 'mode' with value: ex\xff - expected String",
         "Failed parsing argument 'mode' with value: ex\\xFF - expected String"},
        {{"--no\x1bsuch", "prog"}, -3, "Missing description for argument: --no\x1bsuch",
         "Missing description for argument: --no\\x1Bsuch"},
    };
    for (const Case& c : cases)
    {
        CommandLineOptions options;
        std::vector<std::string> tokens = c.tokens;
        std::vector<char*> argv{const_cast<char*>("kelv")};
        for (std::string& token : tokens)
            argv.push_back(token.data());
        argv.push_back(nullptr);
        StreamCapture capture;
        bool builtin = false;
        const Result result = parseCommandLine(options, static_cast<int>(argv.size() - 1), argv.data(), &builtin);
        const std::string err = capture.standardError();
        EXPECT_EQ(result.code, c.code) << c.message;
        EXPECT_EQ(result.message, c.message);
        const std::string line =
            "[ERROR]: (" + std::to_string(c.code) + ") " + (c.printed.empty() ? c.message : c.printed) + "\n";
        EXPECT_EQ(err.substr(0, line.size()), line);
        EXPECT_EQ(err.substr(line.size(), 7), "Usage:\n");
        EXPECT_TRUE(contains(err, "\tkelv [--help[=(false|0)]]"));
        EXPECT_EQ(capture.standardOutput(), "");
    }
}

// A built-in succeeds even when the rest of the command line would fail: here an unknown mode and
// no input file at all.
TEST(CommandLineTest, BuiltinsPrintAndIgnoreEverythingElse)
{
    {
        CommandLineOptions options;
        const Parsed parsed = parse(options, {"-h", "--mode=nonsense"});
        EXPECT_FALSE(parsed.result.failed());
        EXPECT_TRUE(parsed.builtin);
        EXPECT_EQ(parsed.out.substr(0, 7), "Usage:\n");
        EXPECT_TRUE(contains(parsed.out, "\t--stack-size (-s) : The size of the execution stack in KB\n"));
        EXPECT_TRUE(contains(parsed.out, "\t--help (-h)       : [Flag] [Skip] Print this help\n"));
        EXPECT_TRUE(contains(parsed.out, "Operation to be executed: execute, compile-info, disassemble\n"));
        EXPECT_TRUE(contains(parsed.out, "Input language to be used for the execution: KELV, KASM\n"));
        EXPECT_EQ(parsed.err, "");
        // The option record keeps its defaults, since the mode given next to -h is never applied.
        EXPECT_EQ(options.mode, ExecutionMode::Execute);
    }
    {
        // With two built-ins given, only the about text appears. The parameter x would be a syntax
        // error in a normal run, and prog is not recorded as an input file.
        CommandLineOptions options;
        const Parsed parsed = parse(options, {"--about", "--help", "prog", "--", "x"});
        EXPECT_FALSE(parsed.result.failed());
        EXPECT_TRUE(parsed.builtin);
        EXPECT_EQ(parsed.out.substr(0, 5), "kelv\n");
        EXPECT_TRUE(contains(parsed.out, "Command line tool for parsing, compiling, de-compiling and executing KELV "
                                         "and KASM scripts.\n\nVersion 0.1.0.alpha, revision "));
        EXPECT_FALSE(contains(parsed.out, "Usage:"));
        EXPECT_EQ(options.inputFiles.size(), 0u);
    }
    {
        // A built-in flag can be switched off like any other, so --help=0 does not compete with
        // the credits.
        CommandLineOptions options;
        const Parsed parsed = parse(options, {"--credits", "--help=0"});
        EXPECT_TRUE(parsed.builtin);
        EXPECT_EQ(parsed.out.substr(0, 7), "[kelv]\n");
        EXPECT_TRUE(contains(parsed.out, "Copyright (c)"));
    }
}

// The returned code is that of the result, so a caller can print an error and pass its code on in
// one expression.
TEST(CommandLineTest, PrintErrorWritesOneLineAndReturnsTheCode)
{
    StreamCapture capture;
    EXPECT_EQ(printError(Result(-7, "bad thing")), -7);
    EXPECT_EQ(capture.standardError(), "[ERROR]: (-7) bad thing\n");
}

TEST(CommandLineTest, PrintErrorEscapesBytesThatAreNotPrintable)
{
    StreamCapture capture;
    EXPECT_EQ(printError(Result(-1, "Unknown input language: \x1b]0;title\a\tK\nA")), -1);
    EXPECT_EQ(capture.standardError(), "[ERROR]: (-1) Unknown input language: \\x1B]0;title\\x07\tK\\x0AA\n");
}

// The lists fix both the spelling and the order of the names shown to users. Parsing ignores
// letter case but wants the whole name: an empty text, a trailing space or a part such as asm
// gives Unknown.
TEST(CommandLineTest, NameTables)
{
    EXPECT_EQ(executionModeList(), "execute, compile-info, disassemble");
    EXPECT_EQ(inputLanguageList(), "KELV, KASM");
    EXPECT_EQ(parseExecutionMode("DISASSEMBLE"), ExecutionMode::Disassemble);
    EXPECT_EQ(parseExecutionMode(""), ExecutionMode::Unknown);
    EXPECT_EQ(parseExecutionMode("execute "), ExecutionMode::Unknown);
    EXPECT_EQ(parseInputLanguage("kasm"), InputLanguage::KASM);
    EXPECT_EQ(parseInputLanguage("Kelv"), InputLanguage::KELV);
    EXPECT_EQ(parseInputLanguage("asm"), InputLanguage::Unknown);
}

}  // namespace
