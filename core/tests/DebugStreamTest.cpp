// Tests of DebugStream with a capturing sink, and of the platform sink.
#include "core/DebugStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The sink is a plain function given as a template argument and has no state of its own, so it
// collects here. Each test that captures must clear the list first.
std::vector<std::string> captured;

void captureSink(const char* text)
{
    captured.emplace_back(text);
}

using CapturingStream = DebugStream<captureSink>;

}  // namespace

TEST(DebugStreamTest, FinalErrorSendsThreeStrings)
{
    captured.clear();
    {
        // The inner scope matters: destroying the stream sends what is left, here the final empty
        // string, and that must happen before the comparison.
        CapturingStream stream("ERROR");
        stream << "Failed to load" << std::endl;
    }
    EXPECT_EQ(captured, (std::vector<std::string>{"[ERROR] ", "Failed to load\n", ""}));
}

TEST(DebugStreamTest, WithoutTagTheSinkFirstReceivesAnEmptyText)
{
    for (const char* tag : {static_cast<const char*>(nullptr), ""}) {
        captured.clear();
        {
            CapturingStream stream(tag);
            // Checked while the stream is alive, since the constructor itself sends the tag.
            EXPECT_EQ(captured, std::vector<std::string>{""});
            stream << "a" << 1 << std::flush;
            stream << "b";
        }
        EXPECT_EQ(captured, (std::vector<std::string>{"", "a1", "b"}));
    }
}

TEST(DebugStreamTest, EveryFlushSendsOneStringEvenWhenEmpty)
{
    captured.clear();
    {
        CapturingStream stream("T");
        stream.flush();
        // An inner newline does not split a text; only a flush does. The second endl sends "\n"
        // alone.
        stream << "x\ny" << std::endl << std::endl;
    }
    EXPECT_EQ(captured, (std::vector<std::string>{"[T] ", "", "x\ny\n", "\n", ""}));
}

TEST(DebugStreamTest, SystemSinkAcceptsAnyText)
{
    writeDebugOutput(nullptr);
    writeDebugOutput("");
    writeDebugOutput("kelv core tests: debug output check");
    SystemDebugStream stream("TEST");
    stream << "kelv core tests: stream check" << std::endl;
    // The real output cannot be read back here, so the check is that the stream reports no error.
    EXPECT_TRUE(stream.good());
}
