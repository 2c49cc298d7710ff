// Tests of the Timestamp and Repeat manipulators.
#include "core/Timestamp.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

namespace {

// Elapsed times in these tests are in nanoseconds: half of kSecond has to print as 000.500.
constexpr int64_t kSecond = 1000000000;
constexpr int64_t kMillisecond = 1000000;

// 2026-12-18 09:05:03 local time.
std::tm fixedLocalTime()
{
    // The braces zero the remaining fields, such as tm_isdst, so no indeterminate value reaches
    // the formatter.
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so month 11 prints as Dec.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 18;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 3;
    local.tm_wday = 5;
    local.tm_yday = 351;
    return local;
}

// Passes both the elapsed time and the calendar time in, so the text depends on the arguments
// alone and can be compared exactly.
std::string stamp(TimestampFlags flags, int64_t elapsed)
{
    std::ostringstream out;
    writeTimestamp(out, Timestamp(flags), elapsed, fixedLocalTime());
    return out.str();
}

}  // namespace

TEST(TimestampTest, ElapsedFormsAndFlagCombinations)
{
    using F = TimestampFlags;
    const F elapsedInBrackets = F::Elapsed | F::Brackets;
    struct Case
    {
        TimestampFlags flags;
        int64_t elapsed;
        const char* expected;
    };
    // Milliseconds are cut, not rounded: 9999999 ns gives 009. Seconds are padded to three digits
    // but may grow, as in 1234.500, and -5 ns prints as zero without a sign. Next to Time, Elapsed
    // adds only its millisecond part, so 3.042 s after 09:05:03 reads 09:05:03.042; with Date
    // alone it keeps its full form, 007.042.
    const Case cases[] = {
        {elapsedInBrackets, 0, "[000.000]"},
        {elapsedInBrackets, kSecond / 2, "[000.500]"},
        {elapsedInBrackets, 7 * kSecond + 42 * kMillisecond, "[007.042]"},
        {elapsedInBrackets, 12 * kSecond + 345600000, "[012.345]"},
        {elapsedInBrackets, 9 * kMillisecond + 999999, "[000.009]"},
        {elapsedInBrackets, 50 * kMillisecond, "[000.050]"},
        {elapsedInBrackets, 99 * kSecond + 999 * kMillisecond, "[099.999]"},
        {elapsedInBrackets, 100 * kSecond, "[100.000]"},
        {elapsedInBrackets, 1234 * kSecond + kSecond / 2, "[1234.500]"},
        {elapsedInBrackets, -5, "[000.000]"},
        {F::Elapsed, 7 * kSecond + 42 * kMillisecond, "007.042"},
        {F::Date | F::Time | F::Brackets, 7 * kSecond, "[2026-Dec-18 09:05:03]"},
        {F::Date | F::Time, 7 * kSecond, "2026-Dec-18 09:05:03"},
        {F::Time | F::Elapsed, 3 * kSecond + 42 * kMillisecond, "09:05:03.042"},
        {F::Time | F::Elapsed | F::Brackets, 2 * kSecond + 7 * kMillisecond, "[09:05:03.007]"},
        {F::Date | F::Time | F::Elapsed | F::Brackets, 5 * kMillisecond, "[2026-Dec-18 09:05:03.005]"},
        {F::Date | F::Elapsed | F::Brackets, 7 * kSecond + 42 * kMillisecond, "[2026-Dec-18 007.042]"},
        {F::Date, 0, "2026-Dec-18"},
        {F::Date | F::Brackets, 0, "[2026-Dec-18]"},
        {F::Time, 0, "09:05:03"},
        {F::Brackets, 0, "[]"},
        {F::None, 12 * kSecond, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stamp(c.flags, c.elapsed), c.expected)
            << "flags " << static_cast<uint32_t>(c.flags) << ", elapsed " << c.elapsed;
}

TEST(TimestampTest, LiveStampHasTheProgressForm)
{
    std::ostringstream out;
    out << Timestamp(TimestampFlags::Elapsed | TimestampFlags::Brackets);
    // The real clock makes the value unpredictable, so only the shape is checked. regex_match must
    // cover the whole text, so stray characters outside the brackets fail too.
    EXPECT_TRUE(std::regex_match(out.str(), std::regex(R"(\[[0-9]{3,}\.[0-9]{3}\])"))) << out.str();
    // A steady clock does not run backwards, so a start time taken earlier cannot exceed a reading
    // taken now.
    EXPECT_LE(startTime, steadyClockNanoseconds());
}

TEST(TimestampTest, LiveDateAndTimeHaveTheirLayout)
{
    std::ostringstream out;
    out << Timestamp(TimestampFlags::Date | TimestampFlags::Time | TimestampFlags::Brackets);
    EXPECT_TRUE(std::regex_match(out.str(), std::regex(R"(\[[0-9]{4}-[A-Z][a-z]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\])")))
        << out.str();
}

TEST(RepeatTest, WritesCharacterOrTextCountTimes)
{
    // A fresh stream for each call keeps one result from running into the next.
    const auto written = [](const Repeat& repeat) {
        std::ostringstream out;
        out << repeat;
        return out.str();
    };
    EXPECT_EQ(written(Repeat('=', 80)), std::string(80, '='));
    EXPECT_EQ(written(Repeat('-', 1)), "-");
    EXPECT_EQ(written(Repeat('-', 256)), std::string(256, '-'));
    EXPECT_EQ(written(Repeat('#', 1000)), std::string(1000, '#'));
    // Zero and negative counts write nothing; a negative count must not turn into a huge unsigned
    // one.
    EXPECT_EQ(written(Repeat('=', 0)), "");
    EXPECT_EQ(written(Repeat('=', -3)), "");
    EXPECT_EQ(written(Repeat("ab", 3)), "ababab");
    EXPECT_EQ(written(Repeat(std::string_view("xyz"), 0)), "");
    EXPECT_EQ(written(Repeat("", 5)), "");
}

TEST(RepeatTest, ChainsInOneExpression)
{
    std::ostringstream out;
    // Repeat's operator has to return the stream for the text after it to follow in the same
    // expression.
    out << Repeat('=', 3) << " title " << Repeat("-+", 2) << '\n';
    EXPECT_EQ(out.str(), "=== title -+-+\n");
}
