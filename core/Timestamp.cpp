// Timestamp and Repeat output, and the start time of the elapsed-time stamps.
#include "core/Timestamp.h"

#include <chrono>
#include <cstring>
#include <iomanip>

// Writes progress stamps and repeated text straight to an output stream. The stream operator for a
// stamp reads the steady clock, subtracts the value captured during static initialisation, and
// passes the difference and the local time to writeTimestamp. That function formats from its
// arguments alone, so fixed inputs give a repeatable stamp. The elapsed part rests on the steady
// clock, so setting the system clock does not shift it.
int64_t steadyClockNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

const int64_t startTime = steadyClockNanoseconds();

namespace {

bool has(uint32_t flags, TimestampFlags flag)
{
    return (flags & static_cast<uint32_t>(flag)) != 0;
}

std::tm currentLocalTime()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own structure, where localtime would return a buffer shared
    // by the whole process.
    localtime_r(&now, &local);
    return local;
}

}  // namespace

std::ostream& writeTimestamp(std::ostream& out, Timestamp stamp, int64_t elapsedNanoseconds,
                             const std::tm& localTime)
{
    const uint32_t flags = stamp.flags;
    const bool brackets = has(flags, TimestampFlags::Brackets);
    const bool date = has(flags, TimestampFlags::Date);
    const bool time = has(flags, TimestampFlags::Time);
    const bool elapsed = has(flags, TimestampFlags::Elapsed);
    if (elapsedNanoseconds < 0)
        elapsedNanoseconds = 0;

    if (brackets)
        out << '[';
    if (date) {
        out << std::put_time(&localTime, "%Y-%b-%d");
        if (time || elapsed)
            out << ' ';
    }
    if (time) {
        out << std::put_time(&localTime, "%H:%M:%S");
        // Without an elapsed part the stamp ends here, so this early return has to close the
        // bracket itself.
        if (!elapsed) {
            if (brackets)
                out << ']';
            return out;
        }
        out << '.';
    }
    if (elapsed) {
        if (!time) {
            const int64_t seconds = elapsedNanoseconds / 1000000000;
            if (seconds < 10)
                out << "00";
            else if (seconds < 100)
                out << "0";
            out << seconds << '.';
        }
        // Remainder below one second, padded to three digits: 65042000000 ns gives 42, written as
        // "042". After a clock time only these digits follow, as in 12:30:05.042; alone, the stamp
        // reads 65 seconds as "065.042".
        const int64_t milliseconds = (elapsedNanoseconds / 1000000) % 1000;
        if (milliseconds < 10)
            out << "00";
        else if (milliseconds < 100)
            out << "0";
        out << milliseconds;
    }
    if (brackets)
        out << ']';
    return out;
}

std::ostream& operator<<(std::ostream& out, Timestamp stamp)
{
    const int64_t now = steadyClockNanoseconds();
    return writeTimestamp(out, stamp, now - startTime, currentLocalTime());
}

std::ostream& operator<<(std::ostream& out, const Repeat& repeat)
{
    if (repeat.count <= 0)
        return out;
    if (repeat.isText) {
        if (repeat.text.empty())
            return out;
        for (int32_t i = 0; i < repeat.count; ++i)
            out.write(repeat.text.data(), static_cast<std::streamsize>(repeat.text.size()));
    } else {
        // Written in chunks, so a long run needs no buffer of its own length.
        char chunk[256];
        std::memset(chunk, repeat.character, sizeof chunk);
        for (int32_t left = repeat.count; left > 0;) {
            // A count of 600 goes out as 256, 256 and 88 characters.
            const int32_t now = left < static_cast<int32_t>(sizeof chunk) ? left : static_cast<int32_t>(sizeof chunk);
            out.write(chunk, now);
            left -= now;
        }
    }
    return out;
}
