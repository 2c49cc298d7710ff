// String algorithms over byte strings: splitting, trimming, searching, counting,
// joining, quoting and bracket matching, driven by CharSets.
//
// Two families live here. The view family takes std::string_view and returns views
// into the caller's text (valid as long as that text is); it allocates nothing but
// its result vectors. The C-string family takes zero-terminated texts (a null
// pointer reads as the empty text) and returns owned std::strings. Bytes are bytes:
// nothing here knows about encodings, and bytes from 128 to 255 belong to no set.
#pragma once

#include "core/CharSet.h"
#include "core/Result.h"
#include "core/SmallVector.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Position meaning "not found": all bits set.
constexpr uint64_t kNotFound = ~uint64_t{0};

// Flags of the split operations (bit set).
constexpr uint32_t kSplitSkipEmpty = 1;     // drop empty pieces
constexpr uint32_t kSplitAfterMatch = 8;    // after a match, search on behind it (not one byte further)

// Flags of `between`.
constexpr uint32_t kBetweenLastOpen = 2;    // use the last open character instead of the first
constexpr uint32_t kBetweenLastClose = 4;   // use the last close character instead of the first

using ViewPair = std::pair<std::string_view, std::string_view>;
using StringPair = std::pair<std::string, std::string>;

// ---------------------------------------------------------------------------
// String-view family
// ---------------------------------------------------------------------------

// Equal lengths and equal bytes after ASCII lower-casing (only 'A'..'Z' change).
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// (text before the first separator, text after the run of separators starting there).
// No separator, or an empty set: (text, empty).
ViewPair splitOnce(std::string_view text, const CharSet& separators);

// (text before the first occurrence of separator, text after it). The separator must be
// non-empty and shorter than the text, else (text, empty).
ViewPair splitOnce(std::string_view text, std::string_view separator);

// Pieces between separator bytes. An empty text or empty set gives one piece, the text.
std::vector<std::string_view> split(std::string_view text, const CharSet& separators, uint32_t flags);

// Pieces between occurrences of any of the separator texts. Matches that overlap an
// earlier match are ignored, so no byte of the text lands in two pieces.
std::vector<std::string_view> split(std::string_view text, std::span<const std::string_view> separators,
                                    uint32_t flags);
inline std::vector<std::string_view> split(std::string_view text, std::initializer_list<std::string_view> separators,
                                           uint32_t flags)
{
    return split(text, std::span<const std::string_view>(separators.begin(), separators.size()), flags);
}

// Positions of every occurrence of pattern (overlapping ones unless kSplitAfterMatch).
std::vector<uint64_t> findAll(std::string_view text, std::string_view pattern, uint32_t flags);

// Number of bytes of text that are members of the set.
int64_t countOf(std::string_view text, const CharSet& set);

// Position of the first member at or after start; kNotFound when none or start >= length.
uint64_t findFirstOf(std::string_view text, const CharSet& set, uint64_t start);

// Position of the first run of at least n equal consecutive bytes; kNotFound when n <= 1,
// n > length, or there is none.
uint64_t findRun(std::string_view text, uint64_t n);

// True when no byte occurs twice; false for the empty text.
bool allDistinct(std::string_view text);

// Text without leading and trailing members. All members (or empty): the empty view
// with a null data pointer.
std::string_view trim(std::string_view text, const CharSet& set);

// The content of the first bracket pair of text (the text between the first bracket and
// its matching closer). No bracket: the whole text. A closer of the wrong kind: the empty
// view. Unclosed: failure code 1 "Unbalanced brackets - last open is '<c>' at position <n>".
ValueResult<std::string_view> extractBracketed(std::string_view text, const CharSet& brackets);

// Pieces between separators that stand outside brackets. An unbalanced bracket makes the
// rest of the text (from the current piece on) the last piece. The last piece is only
// appended when it is not empty.
std::vector<std::string_view> splitOutsideBrackets(std::string_view text, const CharSet& separators,
                                                   const CharSet& brackets, uint32_t flags);

// The parts with the separator (when non-null and non-empty) between each two.
std::string join(std::span<const std::string_view> parts, const char* separator);

template <auto N>
std::string join(const SmallVector<std::string_view, N>& parts, const char* separator)
{
    return join(std::span<const std::string_view>(parts.begin(), parts.size()), separator);
}

// The text in double quotes, with a backslash before every '"' and '\'.
std::string quote(std::string_view text);

// The inverse of quote: the content between the first and last double quote, with the
// escapes \" \\ \xHH resolved; any other escape gives '?'. Malformed input gives "".
std::string unquote(std::string_view text);

// View of text up to its first zero byte, but at most maximum bytes. Null text: empty.
std::string_view boundedView(const char* text, uint64_t maximum);

// ---------------------------------------------------------------------------
// C-string family (owned results; a null text reads as the empty text)
// ---------------------------------------------------------------------------

// (before the first separator, after that one separator). No separator, or separator 0:
// (text, ""). Null or empty text: ("", "").
StringPair splitOnce(const char* text, char separator);

// (before the first member, after the run of members starting there). Empty set: (text, "").
StringPair splitOnce(const char* text, const CharSet& separators);

// As the view split; an empty text with kSplitSkipEmpty gives no piece, a null text none,
// and separator 0 one piece, the whole text.
std::vector<std::string> split(const char* text, char separator, uint32_t flags);
std::vector<std::string> split(const char* text, const CharSet& separators, uint32_t flags);

// Count of c (or of members) up to end (exclusive, when not null) or the terminating zero.
uint32_t countOf(const char* text, char c, const char* end);
uint32_t countOf(const char* text, const CharSet& set, const char* end);

// Pointer to the first c (or member), or null.
const char* findFirst(const char* text, char c);
const char* findFirstOf(const char* text, const CharSet& set);

// The text without any c (or any member).
std::string removeAll(const char* text, char c);
std::string removeAll(const char* text, const CharSet& set);

// Owned copy of the view trim's range.
std::string trim(const char* text, const CharSet& set);

// The text between open and close (see kBetweenLastOpen, kBetweenLastClose). Open 0 starts
// at the first byte; close 0 runs to the end; a missing close runs to the end.
std::string between(const char* text, char open, char close, uint32_t flags);

// Index of the first separator-delimited field that starts with word (ignoring case);
// 0xFFFFFFFF when none, for a null or empty text or word, or for separator 0.
uint32_t indexOfField(const char* text, const char* word, char separator);

std::string join(const std::vector<std::string>& parts, char separator);
std::string join(const std::vector<std::string>& parts, const std::string& separator);

// ---------------------------------------------------------------------------
// Numeric helpers
// ---------------------------------------------------------------------------

// Number of decimal digits of v; 1 for 0.
uint32_t decimalDigits(uint32_t v);

// One entry of sortedCharacterCounts.
struct CharacterCount
{
    int32_t count;
    char character;
};

// Fills out with one entry per byte value whose count is above 0, largest count first;
// ties by character ascending, the character taken as signed (bytes 128..255 first).
template <auto N>
void sortedCharacterCounts(const int32_t (&counts)[256], SmallVector<CharacterCount, N>& out)
{
    out.clear();
    for (int byte = 0; byte < 256; ++byte)
        if (counts[byte] > 0)
            out.pushBack(CharacterCount{counts[byte], static_cast<char>(byte)});
    std::sort(out.begin(), out.end(), [](const CharacterCount& a, const CharacterCount& b) {
        if (a.count != b.count)
            return a.count > b.count;
        return static_cast<signed char>(a.character) < static_cast<signed char>(b.character);
    });
}
