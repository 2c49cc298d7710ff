// Checking that everything kelv wrote to standard output arrived: a write that fails
// (a full device, a closed descriptor) must not let the run end as a success with
// its results lost.
#pragma once

#include <optional>
#include <streambuf>

// A stream buffer in front of another that passes every write through unchanged and
// remembers the first one that failed, with the errno value it left.
class CheckedStreamBuffer : public std::streambuf
{
public:
    explicit CheckedStreamBuffer(std::streambuf* target) : target(target) {}

    bool failed() const { return failure; }
    // errno as the first failed write left it (0 when it left none).
    int errorNumber() const { return error; }
    // Records a failure found outside the buffer, unless one is known already.
    void noteFailure(int errorValue);

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    std::streambuf* target;
    bool failure = false;
    int error = 0;
};

// While it lives, std::cout writes through a CheckedStreamBuffer in front of the
// buffer it had; the destructor puts that buffer back.
class StandardOutputCheck
{
public:
    StandardOutputCheck();
    ~StandardOutputCheck();
    StandardOutputCheck(const StandardOutputCheck&) = delete;
    StandardOutputCheck& operator=(const StandardOutputCheck&) = delete;

    // Flushes std::cout and the C library's stdout. Nothing when every write arrived;
    // otherwise the errno value of the first failure (EIO when none was left).
    std::optional<int> finish();

private:
    std::streambuf* original;
    CheckedStreamBuffer checked;
};
