// DebugStream: an output stream whose text goes to a sink, one string per flush. The
// sink is a template parameter (a function taking a zero-terminated text), so the
// program uses the platform's debugger output and tests use a capturing function.
#pragma once

#include "core/DebugOutput.h"

#include <ostream>
#include <sstream>
#include <string>

using DebugSink = void (*)(const char*);

// String buffer that hands its whole content to the sink on every sync, also when it is
// empty, and once more on destruction.
template <DebugSink Sink>
class DebugBuffer : public std::stringbuf
{
public:
    DebugBuffer() = default;
    ~DebugBuffer() override { emit(); }

protected:
    int sync() override
    {
        emit();
        return 0;
    }

private:
    void emit()
    {
        const std::string text = str();
        Sink(text.c_str());
        str(std::string());
    }
};

// With a non-empty tag the sink first receives "[" tag "] " as a text of its own; without
// one it receives an empty text at construction. Every flush then sends what was written
// since the last one; destruction sends the rest (possibly empty).
template <DebugSink Sink = writeDebugOutput>
class DebugStream : public std::ostream
{
public:
    explicit DebugStream(const char* tag = nullptr) : std::ostream(nullptr)
    {
        rdbuf(&buffer);
        if (tag != nullptr && *tag != '\0')
            buffer.str(std::string("[") + tag + "] ");
        buffer.pubsync();
    }

    DebugStream(const DebugStream&) = delete;
    DebugStream& operator=(const DebugStream&) = delete;

private:
    DebugBuffer<Sink> buffer;
};

// The stream the program uses: the platform's debugger output.
using SystemDebugStream = DebugStream<writeDebugOutput>;
