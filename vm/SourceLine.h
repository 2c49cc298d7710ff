// Source text prepared for the compilers: one SourceLine per line, with the code part
// (trimmed, "//" comment removed) beside the full line text and its position.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"

struct SourceLine {
    // The line trimmed of whitespace, with a "//" comment and the whitespace in front
    // of it removed; empty for blank and comment-only lines.
    std::string code;
    // The whole line, without its line break and without carriage returns at its ends.
    std::string text;
    int64_t line = 0;    // 1 for the first line of the text
    int64_t column = 0;  // bytes in front of the first non-whitespace byte (where code starts)
};

using SourceLines = std::vector<SourceLine>;

// Splits text at line feeds (a trailing line feed gives a last, empty line), trims
// carriage returns at both ends of each piece and appends the lines, numbered from 1.
// An empty text fails with code 8 "Empty source" and appends nothing.
Result& splitSourceLines(Result& result, SourceLines& lines, std::string_view text);

// Appends one SourceLine per raw line view, numbered from 1 within this call. No
// pieces fail with code 8 "Empty source".
Result buildSourceLines(SourceLines& lines, std::span<const std::string_view> pieces);
