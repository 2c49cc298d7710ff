// Test support: the text a log record's format and arguments make.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

inline std::string logRecordText(const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    return text;
}
