// Stream manipulators for progress output: Timestamp writes the local date, the local
// time and the time elapsed since start-up; Repeat writes a character or a text a
// given number of times (rules of '=' and '-').
#pragma once

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string_view>

// Parts of a time stamp (bit set).
enum class TimestampFlags : uint32_t
{
    None = 0,
    Date = 1,      // local date, "%Y-%b-%d"
    Time = 2,      // local time, "%H:%M:%S"
    Elapsed = 4,   // seconds (at least three digits) and milliseconds since start-up
    Brackets = 8,  // the whole stamp in square brackets
};

constexpr TimestampFlags operator|(TimestampFlags a, TimestampFlags b)
{
    return static_cast<TimestampFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}

constexpr TimestampFlags operator&(TimestampFlags a, TimestampFlags b)
{
    return static_cast<TimestampFlags>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}

// Value of the steady clock in nanoseconds, taken once during static initialisation;
// every elapsed-time stamp measures from it.
extern const int64_t startTime;

// Current value of the same steady clock, in nanoseconds.
int64_t steadyClockNanoseconds();

// A time-stamp manipulator: `out << Timestamp{TimestampFlags::Elapsed | TimestampFlags::Brackets}`
// writes "[" three or more digits "." three digits "]", for example [007.042].
struct Timestamp
{
    uint32_t flags = 0;  // set of TimestampFlags

    constexpr Timestamp() = default;
    constexpr Timestamp(TimestampFlags flags) : flags(static_cast<uint32_t>(flags)) {}
    constexpr explicit Timestamp(uint32_t flags) : flags(flags) {}
};

// Writes the stamp for the given elapsed time (nanoseconds since start-up, negative
// values count as 0) and local time. operator<< calls it with the current values.
std::ostream& writeTimestamp(std::ostream& out, Timestamp stamp, int64_t elapsedNanoseconds,
                             const std::tm& localTime);

std::ostream& operator<<(std::ostream& out, Timestamp stamp);

// A character or a text written count times in a row; a count of 0 or less writes nothing.
// The text form keeps a view: the text must outlive the output expression.
class Repeat
{
public:
    constexpr Repeat(char character, int32_t count) : character(character), count(count) {}
    constexpr Repeat(std::string_view text, int32_t count) : text(text), count(count), isText(true) {}

    friend std::ostream& operator<<(std::ostream& out, const Repeat& repeat);

private:
    std::string_view text;
    char character = 0;
    int32_t count;
    bool isText = false;
};
