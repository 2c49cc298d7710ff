// Source text prepared for the compilers: one SourceLine per line, with the code part
// (trimmed, "//" comment removed) beside the full line text and its position.
//
// The lines are views into the text they were made from, which the owner keeps alive
// for as long as the lines, or anything parsed from them, are read (the run driver
// keeps every file's text until the compile no longer needs it). A SourceLines stores
// nothing per blank line and 16 bytes per other line, so that a large input costs
// little beyond its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"

// One line, as the compilers read it; the texts view the source text.
struct SourceLine {
    // The line trimmed of whitespace, with a "//" comment and the whitespace in front
    // of it removed; empty for blank and comment-only lines.
    std::string_view code;
    // The whole line, without its line break and without carriage returns at its ends.
    std::string_view text;
    int64_t line = 0;    // 1 for the first line of the text
    int64_t column = 0;  // bytes in front of the first non-whitespace byte (where code starts)
};

// The lines of a source text in order, blank lines included. Lines are made when they
// are read (by index or by iteration), from a view of the line's text and its number.
class SourceLines {
public:
    // Limits of the compact storage: a line's length and the number of lines both fit
    // 32 bits. Inputs are far below them (files are read up to 1 GiB).
    static constexpr size_t kMaxLineBytes = UINT32_MAX;
    static constexpr size_t kMaxLines = UINT32_MAX;

    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = SourceLine;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = SourceLine;

        Iterator() = default;
        SourceLine operator*() const;
        Iterator& operator++();
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return position == other.position; }

    private:
        friend class SourceLines;
        Iterator(const SourceLines* owner, size_t position) : owner(owner), position(position) {}

        const SourceLines* owner = nullptr;
        size_t position = 0;    // index of the line among all lines
        size_t stored = 0;      // index of the first stored line at or after position
        size_t numbering = 0;   // index of the numbering that position belongs to
    };

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // Line `index` (0-based, blank lines included); index < size().
    SourceLine operator[](size_t index) const;
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, count); }

    // Appends a line numbered one after the previous line (1 for the first, and after
    // restartNumbering). `text` is the whole line without its line break; it must
    // stay alive and in place while the lines are read. False, and nothing added, when
    // the line is longer than kMaxLineBytes or kMaxLines lines are held.
    bool add(std::string_view text);
    bool add(const char* text) { return add(std::string_view(text != nullptr ? text : "")); }
    // A temporary string would be gone before its line is read.
    bool add(std::string&& text) = delete;
    // The next line added is numbered 1.
    void restartNumbering();
    // Room for this many more lines with text (blank lines take no room).
    void reserve(size_t moreLinesWithText) { stored.reserve(stored.size() + moreLinesWithText); }

private:
    // A line with text: where its text lies and its index among all lines.
    struct StoredLine {
        const char* text;
        uint32_t length;
        uint32_t position;
    };
    static_assert(sizeof(StoredLine) == 16);

    // The line at `position`, given the index of the first stored line at or after
    // it and the numbering it belongs to. Inline: parses read every line this way.
    SourceLine makeLine(size_t position, size_t storedIndex, size_t numbering) const {
        SourceLine line;  // unless stored, a blank line: empty texts, column 0
        line.line = static_cast<int64_t>(position - numberingStarts[numbering]) + 1;
        if (storedIndex < stored.size() && stored[storedIndex].position == position)
            describeStoredLine(line, stored[storedIndex]);
        return line;
    }
    // Fills in the texts and the column of a stored line.
    static void describeStoredLine(SourceLine& line, const StoredLine& stored);

    std::vector<StoredLine> stored;  // ascending positions
    // Positions at which the numbering starts again at 1, ascending; the first is 0.
    std::vector<size_t> numberingStarts;
    size_t count = 0;
};

inline SourceLine SourceLines::Iterator::operator*() const { return owner->makeLine(position, stored, numbering); }

inline SourceLines::Iterator& SourceLines::Iterator::operator++() {
    if (stored < owner->stored.size() && owner->stored[stored].position == position) ++stored;
    ++position;
    const std::vector<size_t>& starts = owner->numberingStarts;
    while (numbering + 1 < starts.size() && starts[numbering + 1] <= position) ++numbering;
    return *this;
}

// Splits text at line feeds (a trailing line feed gives a last, empty line), trims
// carriage returns at both ends of each piece and appends the lines, numbered from 1.
// The lines view `text`, which must outlive them. An empty text fails with code 8
// "Empty source" and appends nothing; so does a text beyond the limits of SourceLines.
Result& splitSourceLines(Result& result, SourceLines& lines, std::string_view text);
Result& splitSourceLines(Result& result, SourceLines& lines, const char* text);
// A temporary string would be gone before its lines are read.
Result& splitSourceLines(Result& result, SourceLines& lines, std::string&& text) = delete;

// Appends one SourceLine per raw line view, numbered from 1 within this call. The
// lines view the pieces' texts. No pieces fail with code 8 "Empty source".
Result buildSourceLines(SourceLines& lines, std::span<const std::string_view> pieces);
