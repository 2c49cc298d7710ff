// Tests of ProgressLog chains, ConsoleLog, LogClient and ProgressStream.
#include "core/Logging.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Sends log records through chains of ProgressLog objects and compares what comes out at the far
// end. Each test links its logs with setNext where it needs a chain, points a LogClient at the
// first one and writes through that client, directly or through a ProgressStream. The result is
// read either from the records a RecordingLog has kept or from the standard output and error text
// that GoogleTest captures. Logs are declared before the clients and streams that point at them,
// so they are destroyed after them, and a stream can still deliver its last record from its
// destructor.
struct Record
{
    int32_t level;
    std::string text;
};

// A log that formats every record it receives (consuming the va_list) and keeps it.
class RecordingLog : public ProgressLog
{
public:
    explicit RecordingLog(bool enabled = true) : enabled(enabled) {}

    // Answers for this log alone and ignores the level. A RecordingLog at the head of a chain
    // therefore decides without asking its successors.
    bool isEnabled(int32_t) const override { return enabled; }

    // Never looks at enabled, so a disabled log still shows whether a record was handed to it. The
    // text is formatted before returning because the argument list belongs to the caller;
    // vsnprintf cuts it at 511 characters.
    void log(int32_t level, const char* format, va_list arguments) override
    {
        char buffer[512];
        std::vsnprintf(buffer, sizeof buffer, format, arguments);
        records.push_back({level, buffer});
    }

    bool enabled;
    std::vector<Record> records;
};

std::vector<std::string> textsOf(const RecordingLog& log)
{
    std::vector<std::string> texts;
    for (const Record& record : log.records)
        texts.push_back(record.text);
    return texts;
}

}  // namespace

TEST(ConsoleLogTest, ThresholdDecidesAndLevelPicksTheStream)
{
    // With threshold 1, level 0 is dropped, levels 1 and 2 go to standard output and level 3 goes
    // to standard error.
    ConsoleLog info(1);
    EXPECT_FALSE(info.isEnabled(0));
    EXPECT_TRUE(info.isEnabled(1));
    EXPECT_TRUE(info.isEnabled(7));
    EXPECT_TRUE(ConsoleLog(0).isEnabled(0));
    EXPECT_FALSE(ConsoleLog(0).isEnabled(-1));

    LogClient client{0, &info};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    client.logMessage(0, "hidden %d", 0);
    client.logMessage(1, "info %d %s", 42, "x");
    client.logMessage(2, "two");
    client.logMessage(3, "three %c", 'z');
    // Pushes out what the stdio buffers still hold, so that the capture reads complete records.
    std::fflush(stdout);
    std::fflush(stderr);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "info 42 x\ntwo\n");
    EXPECT_EQ(err, "three z\n");
}

TEST(ConsoleLogTest, NegativeLevelsGoToStandardOutput)
{
    // Level -2 passes a threshold of -5.
    ConsoleLog all(-5);
    LogClient client{0, &all};
    testing::internal::CaptureStdout();
    client.logMessage(-2, "minus");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "minus\n");
}

TEST(ConsoleLogTest, RecordEndingInNewlineIsFollowedByAnEmptyLine)
{
    ConsoleLog log(0);
    LogClient client{0, &log};
    testing::internal::CaptureStdout();
    // The log adds its own line feed after a record's text, even when that text already ends in
    // one.
    client.logInfo("%s", "dump\n");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "dump\n\n");
}

// Records quote the input: its control bytes and bytes from 0x80 up are escaped, on
// both streams and whatever the format; tabs and the line feeds between the lines of
// a record stay.
TEST(ConsoleLogTest, RecordsEscapeBytesThatAreNotPrintable)
{
    ConsoleLog log(0);
    LogClient client{0, &log};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The escape byte becomes the four characters \x1B, the two UTF-8 bytes of the accented letter
    // become \xC3\xA9 and the carriage return becomes \x0D.
    client.logInfo("%s", "+[1] a\x1b[2J\n\t+[2] caf\xc3\xa9\r\n");
    client.logVerbose("Lookahead %s [%d]", "\a", 7);
    client.logMessage(3, "%s", "plain\ttext");
    std::fflush(stdout);
    std::fflush(stderr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "+[1] a\\x1B[2J\n\t+[2] caf\\xC3\\xA9\\x0D\n\nLookahead \\x07 [7]\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "plain\ttext\n");
}

TEST(ConsoleLogTest, ChainAcceptsWhatALaterConsoleLogAccepts)
{
    ConsoleLog strict(5);
    ConsoleLog lenient(0);
    // A ConsoleLog with a successor also accepts what the successor accepts: 1 is below 5 but not
    // below 0. The same threshold without a successor rejects it.
    strict.setNext(&lenient);
    EXPECT_TRUE(strict.isEnabled(1));
    EXPECT_FALSE(ConsoleLog(5).isEnabled(1));

    // Both logs write the record, although the first one's threshold is higher.
    LogClient client{0, &strict};
    testing::internal::CaptureStdout();
    client.logMessage(1, "twice %d", 2);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "twice 2\ntwice 2\n");
}

TEST(LogClientTest, EveryLogOfAChainFormatsTheRecordFromItsOwnArguments)
{
    RecordingLog first;
    RecordingLog second;
    RecordingLog third;
    first.setNext(&second);
    second.setNext(&third);

    LogClient client{0, &first};
    // Reading a va_list uses it up, so each log needs a fresh copy. The mix of int, pointer,
    // double and 64-bit values makes a list that starts at the wrong place show up in the text.
    client.logMessage(4, "%d-%s-%.2f-%lld", 17, "text", 2.5, 1234567890123LL);

    const std::string expected = "17-text-2.50-1234567890123";
    for (const RecordingLog* log : {&first, &second, &third}) {
        ASSERT_EQ(log->records.size(), 1u);
        EXPECT_EQ(log->records[0].level, 4);
        EXPECT_EQ(log->records[0].text, expected);
    }
}

TEST(LogClientTest, BaseLogAcceptsEveryLevel)
{
    // Overrides log alone, so the answers of isEnabled come from the base class.
    struct CountingLog : ProgressLog
    {
        void log(int32_t, const char*, va_list) override { ++count; }
        int count = 0;
    } log;
    LogClient client{0, &log};
    for (int32_t level : {-100, 0, 1, 3, 1000})
        EXPECT_TRUE(client.isEnabled(level)) << level;
    client.logMessage(-100, "x");
    client.logVerbose("y");
    EXPECT_EQ(log.count, 2);
}

TEST(LogClientTest, LogChainSkipsTheEnabledTest)
{
    RecordingLog first;
    RecordingLog disabled(false);
    // The client asks the first log, which accepts, and the record then travels on to a log that
    // would have refused it.
    first.setNext(&disabled);
    LogClient client{0, &first};
    client.logVerbose("v%d", 0);
    client.logInfo("i%d", 1);
    ASSERT_EQ(disabled.records.size(), 2u);
    EXPECT_EQ(disabled.records[0].level, 0);
    EXPECT_EQ(disabled.records[0].text, "v0");
    EXPECT_EQ(disabled.records[1].level, 1);
    EXPECT_EQ(disabled.records[1].text, "i1");
}

TEST(LogClientTest, FirstLogRejectingALevelStopsTheWholeChain)
{
    RecordingLog first(false);
    RecordingLog second;
    // The reverse order: the second log would accept, but the refusal of the first keeps the
    // record from both.
    first.setNext(&second);
    LogClient client{0, &first};
    EXPECT_FALSE(client.isEnabled(1));
    client.logInfo("lost");
    EXPECT_TRUE(first.records.empty());
    EXPECT_TRUE(second.records.empty());
}

TEST(LogClientTest, NullLogSwallowsEverything)
{
    // A client built without a log rejects the levels asked about, and its calls simply return.
    LogClient client;
    EXPECT_FALSE(client.isEnabled(0));
    EXPECT_FALSE(client.isEnabled(100));
    client.logMessage(1, "%s", "nothing");
    client.logInfo("nothing");
    client.logVerbose("nothing");
}

TEST(ProgressStreamTest, EachNonEmptyFlushIsOneRecord)
{
    RecordingLog log;
    LogClient client{0, &log};
    {
        // The inner block ends the stream's life before the records are compared; "b" is never
        // flushed by hand and would otherwise be missing.
        ProgressStream stream(&client, 1);
        stream << "a";
        stream.flush();
        stream.flush();  // nothing written: no record
        stream << "b";
    }  // destruction logs the rest
    EXPECT_EQ(textsOf(log), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(log.records[0].level, 1);
}

TEST(ProgressStreamTest, RecordKeepsNewlinesAndLevel)
{
    RecordingLog log;
    LogClient client{0, &log};
    ProgressStream stream(&client, 0);
    // A line feed in the text does not end a record, a flush does. std::endl adds a line feed and
    // flushes, so both lines arrive together.
    stream << "line 1\n" << "line " << 2 << std::endl;
    stream << "100% done" << std::flush;  // a '%' in the text is not a format
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[0].text, "line 1\nline 2\n");
    EXPECT_EQ(log.records[0].level, 0);
    EXPECT_EQ(log.records[1].text, "100% done");
}

TEST(ProgressStreamTest, RecordsAreFilteredAtTheFirstLog)
{
    ConsoleLog log(1);
    LogClient client{0, &log};
    testing::internal::CaptureStdout();
    {
        ProgressStream verbose(&client, 0);
        verbose << "hidden" << std::endl;
        ProgressStream info(&client, 1);
        // Written out when the stream is destroyed at the end of the block; the console log
        // supplies the line feed. The level 0 text falls below the threshold of 1.
        info << "shown";
    }
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\n");
}

TEST(ProgressStreamTest, NullClientProducesNothing)
{
    ProgressStream stream(nullptr, 1);
    // The flush has nowhere to send the text, yet it must not put the stream into a failed state.
    stream << "ignored" << std::endl;
    EXPECT_TRUE(stream.good());
}
