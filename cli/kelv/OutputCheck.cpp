// The checked standard output of kelv.
#include "cli/kelv/OutputCheck.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

void CheckedStreamBuffer::noteFailure(int errorValue)
{
    if (failure)
        return;
    failure = true;
    error = errorValue;
}

// Each operation reads errno right after the target's write, before anything else
// can change it.
CheckedStreamBuffer::int_type CheckedStreamBuffer::overflow(int_type character)
{
    if (traits_type::eq_int_type(character, traits_type::eof()))
        return traits_type::not_eof(character);
    errno = 0;
    const int_type written = target->sputc(traits_type::to_char_type(character));
    if (traits_type::eq_int_type(written, traits_type::eof()))
    {
        noteFailure(errno);
        return traits_type::eof();
    }
    return written;
}

std::streamsize CheckedStreamBuffer::xsputn(const char* text, std::streamsize count)
{
    errno = 0;
    const std::streamsize written = target->sputn(text, count);
    if (written < count)
        noteFailure(errno);
    return written;
}

int CheckedStreamBuffer::sync()
{
    errno = 0;
    const int synced = target->pubsync();
    if (synced != 0)
        noteFailure(errno);
    return synced;
}

StandardOutputCheck::StandardOutputCheck() : original(std::cout.rdbuf()), checked(original)
{
    std::cout.rdbuf(&checked);
}

StandardOutputCheck::~StandardOutputCheck()
{
    std::cout.rdbuf(original);
}

std::optional<int> StandardOutputCheck::finish()
{
    std::cout.flush();
    errno = 0;
    if (std::fflush(stdout) != 0)
        checked.noteFailure(errno);
    // A stream that failed for another reason (its own allocation, say) lost output too.
    if (!std::cout || std::ferror(stdout))
        checked.noteFailure(0);
    if (!checked.failed())
        return std::nullopt;
    return checked.errorNumber() != 0 ? checked.errorNumber() : EIO;
}
