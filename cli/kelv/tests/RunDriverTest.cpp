// Tests of the run driver on small KASM files: parameters in, outputs out, the
// failures of each step and the progress lines.
#include "cli/kelv/RunDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "StreamCapture.h"

namespace
{

class RunDriverTest : public ::testing::Test
{
protected:
    RunDriverTest()
    {
        // The test's name keeps the directories of different tests apart. It is already known here
        // because the framework constructs the fixture while that test is current.
        directory = std::filesystem::temp_directory_path() /
                    ("kelv_cli_tests_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory);
    }
    ~RunDriverTest() override
    {
        // With an error_code, a failed removal is reported there instead of thrown; an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    std::string writeFile(const std::string& name, const std::string& text)
    {
        const std::string path = (directory / name).string();
        // The temporary stream is closed at the end of this statement, so the text is written out
        // before the path is used. Binary mode keeps the newlines as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    void addParameter(const std::string& name, Value value)
    {
        Parameter parameter;
        parameter.name = name;
        parameter.value = value;
        options.parameters.pushBack(std::move(parameter));
    }

    Result runCaptured()
    {
        // Both texts must be copied before the capture goes out of scope, which restores the
        // streams; the caller's assertions then run with the real ones.
        StreamCapture capture;
        const Result result = run(options);
        out = capture.standardOutput();
        err = capture.standardError();
        return result;
    }

    std::filesystem::path directory;
    CommandLineOptions options;
    std::string out;
    std::string err;
};

// a, b and ix1 are read but not set by the program, so a test controls them through parameters. f
// is there as a float global for the type checks.
constexpr const char* kSumProgram = "mov sum a\nadd sum b\nadd sum ix1\nvmov f 1.0\n";

TEST_F(RunDriverTest, ParametersReachGlobalsAndRegisters)
{
    options.language = InputLanguage::KASM;
    options.inputFiles.pushBack(writeFile("sum.kasm", kSumProgram));
    options.outputs = "sum,ix1,f";
    // The sum is 40 - 3 + 5 = 42. b receives a 32-bit value in an 8-byte global, so it must be
    // sign-extended; with zero extension -3 would arrive as 4294967293.
    addParameter("a", Value(int64_t{40}));
    addParameter("b", Value(int32_t{-3}));
    addParameter("ix1", Value(int64_t{5}));
    const Result result = runCaptured();
    ASSERT_FALSE(result.failed()) << result.message;
    EXPECT_EQ(out, "42\n5\n1\n");
    EXPECT_EQ(err, "");
}

TEST_F(RunDriverTest, ParameterFailures)
{
    struct Case
    {
        std::string name;
        Value value;
        std::string message;
    };
    Value text;
    text.setString("5");
    // The type decides, not just the value: the text "5" is not converted, and uint32_t is refused
    // for a although the test above passes an int32_t to b. Register names obey the same rule, as
    // fx1 shows.
    const Case cases[] = {
        {"c", Value(int64_t{1}), "Input parameter is not present: c"},
        {"f", Value(int64_t{1}), "Input parameter is not compatible with execution type: f"},
        {"a", Value(1.5f), "Input parameter is not compatible with execution type: a"},
        {"a", text, "Input parameter is not compatible with execution type: a"},
        {"a", Value(uint32_t{1}), "Input parameter is not compatible with execution type: a"},
        {"fx1", Value(int64_t{1}), "Input parameter is not compatible with execution type: fx1"},
    };
    const std::string path = writeFile("sum.kasm", kSumProgram);
    for (const Case& c : cases)
    {
        // Each case gets fresh options, because a rejected parameter left over from an earlier
        // case could stop the run first.
        CommandLineOptions local;
        local.language = InputLanguage::KASM;
        local.inputFiles.pushBack(path);
        Parameter parameter;
        parameter.name = c.name;
        parameter.value = c.value;
        local.parameters.pushBack(std::move(parameter));
        StreamCapture capture;
        const Result result = run(local);
        EXPECT_EQ(result.code, -1) << c.message;
        EXPECT_EQ(result.message, c.message);
    }
}

TEST_F(RunDriverTest, InputFailures)
{
    options.language = InputLanguage::KASM;
    EXPECT_EQ(runCaptured().message, "Empty input file list");

    options.inputFiles.pushBack(writeFile("ok.kasm", kSumProgram));
    options.inputFiles.pushBack((directory / "missing.kasm").string());
    Result result = runCaptured();
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.message, "Failed reading input file: " + (directory / "missing.kasm").string());

    // Takes out the missing file and leaves ok.kasm in front, so the empty file is refused even
    // beside one with code.
    options.inputFiles.popBack();
    options.inputFiles.pushBack(writeFile("empty.kasm", ""));
    result = runCaptured();
    EXPECT_EQ(result.code, 8);
    EXPECT_EQ(result.message, "Empty source");
}

TEST_F(RunDriverTest, KelvIsTheDefaultLanguage)
{
    // x has no initialiser, so the parameter's 21 is still there when y = twice(x) is evaluated,
    // which gives 42.
    options.inputFiles.pushBack(writeFile("prog.kelv", "int x;\nint twice(int a) {\n    return a * 2;\n}\nint y = twice(x);\n"));
    options.outputs = "y";
    addParameter("x", Value(int64_t{21}));
    const Result result = runCaptured();
    EXPECT_FALSE(result.failed()) << result.message;
    EXPECT_EQ(out, "42\n");
}

TEST_F(RunDriverTest, CompilerFailuresArePassedOnUnchanged)
{
    options.language = InputLanguage::KASM;
    // The first line is valid and the error belongs to the second; the message must arrive without
    // added text.
    options.inputFiles.pushBack(writeFile("bad.kasm", "mov ix0 1\nfoo ix0\n"));
    const Result result = runCaptured();
    EXPECT_EQ(result.code, 13);
    EXPECT_EQ(result.message, "Unknown input instruction: foo");
}

TEST_F(RunDriverTest, VerboseRunNarratesEveryStep)
{
    options.language = InputLanguage::KASM;
    options.verbose = 1;
    options.profile = 1;
    options.stackSize = 1024;
    options.inputFiles.pushBack(writeFile("sum.kasm", kSumProgram));
    options.outputs = "sum";
    // b and ix1 get no parameter and count as 0, so sum ends as 1.
    addParameter("a", Value(int64_t{1}));
    const Result result = runCaptured();
    ASSERT_FALSE(result.failed()) << result.message;
    const std::string stamp = R"(\[\d{3,}\.\d{3}\])";
    const std::string equals(80, '='), dashes(80, '-');
    const std::regex expected(stamp + " > Program start\n" + equals + "\n" + stamp +
                              " > Read input file 1:\n"
                              "1\\| mov sum a\n2\\| add sum b\n3\\| add sum ix1\n4\\| vmov f 1.0\n5\\| \n" +
                              dashes + "\n" + stamp + " > Input parameters:\n a \\(Int64\\) = 1\n" + dashes + "\n" +
                              stamp + " > Initializing compiler\n" + stamp + " > Parsing input\n" + stamp +
                              " > Compiling input\n" + stamp + " > Loading execution \\(min-stack: 0, stack: 1024\\)\n" +
                              stamp + " > Starting execution\n" + stamp +
                              " > Ending execution\n"
                              " > Executed instructions: 4\n"
                              " > Maximum stack size:    0\n"
                              " > Output \\[sum\\]:\n1\n");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
}

TEST_F(RunDriverTest, DisassembleLevelZeroUsesGeneratedNames)
{
    options.language = InputLanguage::KASM;
    options.mode = ExecutionMode::Disassemble;
    options.level = 0;
    // Generated names carry the byte offset: sum, a, b and f lie at 0, 8, 16 and 24, in order of
    // first appearance, while ix1 keeps its register name.
    options.inputFiles.pushBack(writeFile("sum.kasm", kSumProgram));
    const Result result = runCaptured();
    ASSERT_FALSE(result.failed()) << result.message;
    // Level 0: no names from the compile information, no tab in front.
    EXPECT_EQ(out, "mov global_0 global_8\nadd global_0 global_16\nadd global_0 ix1\nvmov global_24 1.000000\n");
}

TEST_F(RunDriverTest, DecompileClosesItsFrameAlsoWhenTheDisassemblyFails)
{
    options.verbose = 1;
    const ExecutableData empty;  // no instructions: the disassembler refuses it
    CompileInfo info;
    Timestamp stamp(TimestampFlags::Elapsed | TimestampFlags::Brackets);
    Result result;
    {
        StreamCapture capture;
        decompile(result, options, empty, &info, nullptr, stamp);
        out = capture.standardOutput();
    }
    EXPECT_TRUE(result.failed());
    const std::string stampPattern = R"(\[\d{3,}\.\d{3}\])";
    const std::string dashes(80, '-');
    // The two adjacent dash lines are the opening and the closing of the frame, with no listing
    // between them.
    const std::regex expected(stampPattern + " > Decompiling binary\n" + dashes + "\n" + dashes + "\n" + stampPattern +
                              " > Decompilation finished\n");
    EXPECT_TRUE(std::regex_match(out, expected)) << out;
}

}  // namespace
