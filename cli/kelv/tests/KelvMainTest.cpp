// Tests of the whole command behind main(): how the end of a run becomes the exit
// status and the final error lines, also when memory runs out or standard output
// does not take what is written to it.
#include "cli/kelv/KelvMain.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "StreamCapture.h"
#include "core/SmallVector.h"

namespace
{

struct Command
{
    int status = 0;
    std::string out;
    std::string err;
};

// Runs kelvMain on the words (the program name is put first), capturing both streams;
// standard output goes to `standardOutput` instead when one is given.
Command runKelv(std::vector<std::string> words, std::streambuf* standardOutput = nullptr)
{
    words.insert(words.begin(), "kelv");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    Command command;
    {
        StreamCapture capture;
        if (standardOutput != nullptr)
            std::cout.rdbuf(standardOutput);
        command.status = kelvMain(static_cast<int>(words.size()), argv.data());
        command.out = capture.standardOutput();
        command.err = capture.standardError();
    }
    std::cout.clear();  // a failed write leaves the stream failed for whoever comes next
    return command;
}

// A standard output whose every write fails the way a full device fails.
class FullDeviceBuffer : public std::streambuf
{
protected:
    int_type overflow(int_type) override
    {
        errno = ENOSPC;
        return traits_type::eof();
    }
    std::streamsize xsputn(const char*, std::streamsize) override
    {
        errno = ENOSPC;
        return 0;
    }
};

class KelvMainTest : public ::testing::Test
{
protected:
    KelvMainTest()
    {
        directory = std::filesystem::temp_directory_path() /
                    ("kelv_main_tests_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory);
        program = (directory / "sum.kasm").string();
        std::ofstream(program, std::ios::binary) << "mov sum a\nadd sum b\n";
    }
    ~KelvMainTest() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    std::filesystem::path directory;
    std::string program;
};

TEST_F(KelvMainTest, ResultBecomesTheStatus)
{
    Command ok = runKelv({"-g", "KASM", "-o", "sum", program, "--", "a=2", "b=3"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "5\n");
    EXPECT_EQ(ok.err, "");

    Command missing = runKelv({"-g", "KASM", "-o", "sum,nothere", program});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "0\n");
    EXPECT_EQ(missing.err, "[ERROR] The requested output parameter is missing from the executed script: nothere\n");
}

TEST_F(KelvMainTest, RunningOutOfMemoryEndsWithItsOwnStatus)
{
    // The containers' allocator fails from now on; the ten parameters outgrow the
    // inline room of their list while the command line is read.
    const SmallVectorAllocator previous =
        setSmallVectorAllocator({[](std::size_t) -> void* { return nullptr; },
                                 [](void*, std::size_t) -> void* { return nullptr; },
                                 [](void* block) { std::free(block); }});
    std::vector<std::string> words = {"-g", "KASM", "-o", "sum", program, "--"};
    for (int i = 0; i < 10; ++i)
        words.push_back("p" + std::to_string(i) + "=1");
    const Command command = runKelv(words);
    setSmallVectorAllocator(previous);

    EXPECT_EQ(command.status, kOutOfMemoryStatus);
    EXPECT_EQ(command.out, "");
    EXPECT_EQ(command.err, "[ERROR] Out of memory\n");
}

TEST_F(KelvMainTest, FailedStandardOutputEndsWithTheWriteFailureCode)
{
    struct Case
    {
        std::vector<std::string> words;
        std::string err;
    };
    const std::string writeError = "[ERROR] Failed writing to standard output: No space left on device\n";
    const Case cases[] = {
        {{"-g", "KASM", "-o", "sum", program, "--", "a=2"}, writeError},
        {{"-g", "KASM", "-m", "disassemble", program}, writeError},
        {{"--help"}, writeError},
        // The run's own failure is reported too; the status is the write failure's.
        {{"-g", "KASM", "-o", "sum,nothere", program},
         "[ERROR] The requested output parameter is missing from the executed script: nothere\n" + writeError},
    };
    for (const Case& c : cases)
    {
        FullDeviceBuffer full;
        const Command command = runKelv(c.words, &full);
        EXPECT_EQ(command.status, 4) << c.words.back();
        EXPECT_EQ(command.err, c.err) << c.words.back();
    }
}

}  // namespace
