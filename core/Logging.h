// Diagnostic logging of the compilers: ProgressLog chains, the console log, the
// LogClient a component logs through, and ProgressStream, which turns everything
// written to it between two flushes into one log record.
//
// Levels are small signed integers: 0 verbose traces, 1 information (tree dumps),
// 2 and above more important records. Logging never fails from the caller's view:
// a null log means no output, and C library output errors are ignored.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <sstream>

#if defined(__GNUC__) || defined(__clang__)
#define KELV_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define KELV_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

// A log that decides per level whether it wants a record and writes it. Logs form a
// singly linked chain through `next`; whoever builds a chain keeps its members alive.
class ProgressLog
{
public:
    ProgressLog() = default;
    ProgressLog(const ProgressLog&) = delete;
    ProgressLog& operator=(const ProgressLog&) = delete;
    virtual ~ProgressLog();

    // Whether a record of this level is wanted. The base answers true for every level.
    virtual bool isEnabled(int32_t level) const;

    // Writes one record: a printf-style format with its arguments. The arguments are
    // consumed; a caller that needs them again passes a copy (va_copy).
    virtual void log(int32_t level, const char* format, va_list arguments) = 0;

    // Calls log on this log and on every following log of the chain, in chain order,
    // without asking isEnabled. Each log receives its own copy of the arguments.
    void logChain(int32_t level, const char* format, va_list arguments);

    // Links another log behind this one (null ends the chain here). Not owned.
    void setNext(ProgressLog* log) { next = log; }
    ProgressLog* getNext() const { return next; }

protected:
    ProgressLog* next = nullptr;  // next log of the chain, or null; not owned
};

// Writes records to the console: levels up to 2 (negative ones included) to standard
// output, 3 and above to standard error, each followed by "\n". No prefix, no stamp.
// Bytes of a record that are neither printable ASCII, a tab nor a line feed are
// written as "\x" and two hex digits (core/EscapedText.h).
class ConsoleLog : public ProgressLog
{
public:
    explicit ConsoleLog(int32_t threshold) : threshold(threshold) {}

    // True when level >= threshold; otherwise whatever the next log of the chain
    // answers, or false at the end of the chain.
    bool isEnabled(int32_t level) const override;
    void log(int32_t level, const char* format, va_list arguments) override;

    int32_t getThreshold() const { return threshold; }

private:
    int32_t threshold;  // lowest level this log accepts
};

// What a component holds to log through a chain. Level filtering happens once, at the
// first log; every log of the chain then writes the record.
struct LogClient
{
    uint64_t context = 0;        // copied along when a component hands its log on; unread
    ProgressLog* log = nullptr;  // first log of the chain, or null (no logging); not owned

    // `log` is not null and accepts the level.
    bool isEnabled(int32_t level) const;

    // When isEnabled(level): the record goes to the first log, then along the rest of
    // the chain with the same level, format and arguments.
    void logMessage(int32_t level, const char* format, ...) const KELV_PRINTF_FORMAT(3, 4);
    void logMessageV(int32_t level, const char* format, va_list arguments) const;

    // logMessage at level 1 and at level 0.
    void logInfo(const char* format, ...) const KELV_PRINTF_FORMAT(2, 3);
    void logVerbose(const char* format, ...) const KELV_PRINTF_FORMAT(2, 3);
};

// String buffer whose every sync hands the collected text to a LogClient as one record
// (format "%s") at a fixed level. Empty text produces no record.
class ProgressBuffer : public std::stringbuf
{
public:
    ProgressBuffer(LogClient* client, int32_t level) : client(client), level(level) {}
    ~ProgressBuffer() override;

protected:
    int sync() override;

private:
    void emitRecord();

    LogClient* client;  // not owned; null swallows every record
    int32_t level;      // level of every record this buffer produces
};

// An output stream whose flushes (std::flush, std::endl, destruction) each become at most
// one log record holding everything written since the previous flush, newlines included.
class ProgressStream : public std::ostream
{
public:
    ProgressStream(LogClient* client, int32_t level);
    ~ProgressStream() override = default;

private:
    ProgressBuffer buffer;
};
