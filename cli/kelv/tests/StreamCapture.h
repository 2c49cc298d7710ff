// Test helper: redirects std::cout and std::cerr into strings for the lifetime of
// the object.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

class StreamCapture
{
public:
    StreamCapture() : savedOut(std::cout.rdbuf(out.rdbuf())), savedErr(std::cerr.rdbuf(err.rdbuf())) {}
    ~StreamCapture()
    {
        std::cout.rdbuf(savedOut);
        std::cerr.rdbuf(savedErr);
    }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    std::string standardOutput() const { return out.str(); }
    std::string standardError() const { return err.str(); }

private:
    std::ostringstream out;
    std::ostringstream err;
    std::streambuf* savedOut;
    std::streambuf* savedErr;
};
