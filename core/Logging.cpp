// ProgressLog chains, ConsoleLog, LogClient and ProgressStream.
#include "core/Logging.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/EscapedText.h"

// ---------------------------------------------------------------------------
// ProgressLog
// ---------------------------------------------------------------------------

ProgressLog::~ProgressLog() = default;

bool ProgressLog::isEnabled(int32_t) const
{
    return true;
}

void ProgressLog::logChain(int32_t level, const char* format, va_list arguments)
{
    // A va_list may be walked only once: every log gets a fresh copy.
    for (ProgressLog* current = this; current != nullptr; current = current->next) {
        va_list copy;
        va_copy(copy, arguments);
        current->log(level, format, copy);
        va_end(copy);
    }
}

// ---------------------------------------------------------------------------
// ConsoleLog
// ---------------------------------------------------------------------------

bool ConsoleLog::isEnabled(int32_t level) const
{
    if (level >= threshold)
        return true;
    // The answer covers the rest of the chain: a level below this threshold still counts as
    // enabled when a later log accepts it.
    return next != nullptr && next->isEnabled(level);
}

namespace
{

// The record as printf formats it.
std::string formatRecord(const char* format, va_list arguments)
{
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<size_t>(length));
    return text;
}

}  // namespace

void ConsoleLog::log(int32_t level, const char* format, va_list arguments)
{
    FILE* out = level <= 2 ? stdout : stderr;
    // Records quote the input (tokens, names, lines): its bytes that are not printable
    // are escaped; the line feeds between the lines of a dump stay. A "%s" record, the
    // form of every dump, is written from its argument without a formatted copy.
    std::string formatted;
    std::string_view text;
    if (std::strcmp(format, "%s") == 0)
    {
        const char* argument = va_arg(arguments, const char*);
        text = argument != nullptr ? argument : "(null)";
    }
    else
    {
        formatted = formatRecord(format, arguments);
        text = formatted;
    }
    forEachEscapedPiece(text, LineFeeds::Keep,
                        [out](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), out); });
    std::fputs("\n", out);
}

// ---------------------------------------------------------------------------
// LogClient
// ---------------------------------------------------------------------------

bool LogClient::isEnabled(int32_t level) const
{
    return log != nullptr && log->isEnabled(level);
}

void LogClient::logMessageV(int32_t level, const char* format, va_list arguments) const
{
    // This also covers a client without a log, so log is not null below.
    if (!isEnabled(level))
        return;
    // The first log consumes a copy, because the original arguments are still needed for the rest
    // of the chain.
    va_list copy;
    va_copy(copy, arguments);
    log->log(level, format, copy);
    va_end(copy);
    // The chain is entered at the second log, as the first has just been served. logChain itself
    // tests no levels.
    if (ProgressLog* rest = log->getNext())
        rest->logChain(level, format, arguments);
}

void LogClient::logMessage(int32_t level, const char* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    logMessageV(level, format, arguments);
    va_end(arguments);
}

void LogClient::logInfo(const char* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    // Info is level 1 and verbose level 0, so a single ConsoleLog with threshold 1 passes the
    // first and drops the second.
    logMessageV(1, format, arguments);
    va_end(arguments);
}

void LogClient::logVerbose(const char* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    logMessageV(0, format, arguments);
    va_end(arguments);
}

// ---------------------------------------------------------------------------
// ProgressBuffer and ProgressStream
// ---------------------------------------------------------------------------

ProgressBuffer::~ProgressBuffer()
{
    // Sends text written since the last flush, which would otherwise be lost.
    emitRecord();
}

int ProgressBuffer::sync()
{
    emitRecord();
    return 0;
}

void ProgressBuffer::emitRecord()
{
    std::string text = str();
    // A flush with nothing written produces no record.
    if (text.empty())
        return;
    if (client != nullptr)
        client->logMessage(level, "%s", text.c_str());
    // Clearing also happens without a client, so unsent text does not pile up.
    str(std::string());
}

ProgressStream::ProgressStream(LogClient* client, int32_t level) : std::ostream(nullptr), buffer(client, level)
{
    // The base class is constructed before the buffer member, so it starts with a null buffer.
    // Attaching the real one here also clears the error state that the null buffer caused.
    rdbuf(&buffer);
}
