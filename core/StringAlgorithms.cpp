// String algorithms over byte strings (view family and C-string family).
#include "core/StringAlgorithms.h"

#include "core/TextParsing.h"

#include <cstring>

namespace
{

// ASCII lower-casing as tolower does in the C locale: only 'A'..'Z' change. Works on
// every byte value, so bytes 128..255 (negative chars) are safe.
char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isMember(const CharSet& set, char c)
{
    return set.test(c);
}

// Shared split loop: pieces between bytes for which isSeparator holds.
template <typename Piece, typename IsSeparator>
void splitInto(std::string_view text, IsSeparator isSeparator, uint32_t flags, std::vector<Piece>& pieces)
{
    const bool skipEmpty = (flags & kSplitSkipEmpty) != 0;
    const size_t length = text.size();
    pieces.reserve(length / 6);
    size_t i = 0;
    for (;;)
    {
        if (skipEmpty)
            while (i < length && isSeparator(text[i]))
                ++i;
        size_t j = i;
        while (j < length && !isSeparator(text[j]))
            ++j;
        if (j > i || !skipEmpty)
            pieces.emplace_back(text.substr(i, j - i));
        if (j >= length)
            break;
        i = j + 1;
    }
}

std::string_view cView(const char* text)
{
    return text ? std::string_view(text) : std::string_view();
}

std::vector<std::string> toStrings(const std::vector<std::string_view>& views)
{
    std::vector<std::string> strings;
    strings.reserve(views.size());
    for (std::string_view view : views)
        strings.emplace_back(view);
    return strings;
}

// Whether the opener and closer form one of the four bracket pairs.
bool isBracketPair(char open, char close)
{
    return (open == '(' && close == ')') || (open == '[' && close == ']') || (open == '{' && close == '}') ||
           (open == '<' && close == '>');
}

// How a bracket match that starts at an opening bracket ended.
enum class BracketEnd
{
    Matched,     // position: the closer that pairs with the first bracket
    WrongCloser, // position: a closer that does not pair with the bracket on top
    Unbalanced,  // position: the bracket on top when the text ran out
};

struct BracketScan
{
    BracketEnd end;
    uint64_t position;
};

// Matches brackets from the bracket at `first` (pushed first, whatever it is) to the
// end of text: openers are pushed, a closer must pair with the byte on top and pops it,
// other bytes are ignored. `open` is cleared first and holds the positions still open
// (ascending) when the scan ends.
BracketScan scanBrackets(std::string_view text, uint64_t first, const CharSet& openers, const CharSet& closers,
                         SmallVector<uint64_t, 32>& open)
{
    open.clear();
    open.pushBack(first);
    for (uint64_t j = first + 1; j < text.size(); ++j)
    {
        const char c = text[j];
        if (isMember(openers, c))
        {
            open.pushBack(j);
        }
        else if (isMember(closers, c))
        {
            if (!isBracketPair(text[open.back()], c))
                return {BracketEnd::WrongCloser, j};
            open.popBack();
            if (open.empty())
                return {BracketEnd::Matched, j};
        }
    }
    return {BracketEnd::Unbalanced, open.back()};
}

// The closer of the opener at `first`, counting nesting depth only, searched before
// `limit`; kNotFound when the depth does not return to 0 there. Correct only where
// every closer before `limit` is known to pair with the opener it pops.
uint64_t closerByDepth(std::string_view text, uint64_t first, uint64_t limit, const CharSet& openers,
                       const CharSet& closers)
{
    uint64_t depth = 1;
    for (uint64_t j = first + 1; j < limit && j < text.size(); ++j)
    {
        const char c = text[j];
        if (isMember(openers, c))
            ++depth;
        else if (isMember(closers, c) && --depth == 0)
            return j;
    }
    return kNotFound;
}

// Number of consecutive backslashes directly before position.
size_t backslashesBefore(std::string_view text, size_t position)
{
    size_t count = 0;
    while (count < position && text[position - 1 - count] == '\\')
        ++count;
    return count;
}

} // namespace

// ---------------------------------------------------------------------------
// String-view family
// ---------------------------------------------------------------------------

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

ViewPair splitOnce(std::string_view text, const CharSet& separators)
{
    if (text.empty())
        return {};
    if (separators.empty())
        return {text, std::string_view()};
    size_t p = 0;
    while (p < text.size() && !isMember(separators, text[p]))
        ++p;
    if (p == text.size())
        return {text, std::string_view()};
    size_t q = p;
    while (q < text.size() && isMember(separators, text[q]))
        ++q;
    std::string_view rest = q < text.size() ? text.substr(q) : std::string_view();
    return {text.substr(0, p), rest};
}

ViewPair splitOnce(std::string_view text, std::string_view separator)
{
    if (separator.empty() || separator.size() >= text.size())
        return {text, std::string_view()};
    const size_t p = text.find(separator);
    if (p == std::string_view::npos)
        return {text, std::string_view()};
    return {text.substr(0, p), text.substr(p + separator.size())};
}

std::vector<std::string_view> split(std::string_view text, const CharSet& separators, uint32_t flags)
{
    std::vector<std::string_view> pieces;
    if (text.empty() || separators.empty())
    {
        pieces.push_back(text);
        return pieces;
    }
    splitInto(text, [&](char c) { return isMember(separators, c); }, flags, pieces);
    return pieces;
}

std::vector<std::string_view> split(std::string_view text, std::span<const std::string_view> separators,
                                    uint32_t flags)
{
    std::vector<std::string_view> pieces;
    if (text.empty() || separators.empty())
    {
        pieces.push_back(text);
        return pieces;
    }

    struct Match
    {
        uint64_t position;
        uint64_t length;
    };
    SmallVector<Match, 32> matches;
    for (std::string_view separator : separators)
    {
        if (separator.empty())
            continue;
        for (uint64_t position : findAll(text, separator, flags))
            matches.pushBack(Match{position, separator.size()});
    }
    if (matches.empty())
    {
        pieces.push_back(text);
        return pieces;
    }
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        return a.position != b.position ? a.position < b.position : a.length < b.length;
    });

    const bool skipEmpty = (flags & kSplitSkipEmpty) != 0;
    uint64_t start = 0;
    for (const Match& match : matches)
    {
        // A match that begins inside an earlier one has already been consumed by it;
        // using it would put the same bytes into two pieces.
        if (match.position < start)
            continue;
        std::string_view piece = text.substr(start, match.position - start);
        if (!piece.empty() || !skipEmpty)
            pieces.push_back(piece);
        start = match.position + match.length;
    }
    std::string_view last = text.substr(start);
    if (!last.empty() || !skipEmpty)
        pieces.push_back(last);
    return pieces;
}

std::vector<uint64_t> findAll(std::string_view text, std::string_view pattern, uint32_t flags)
{
    std::vector<uint64_t> positions;
    if (text.empty() || pattern.empty())
        return positions;
    const size_t step = (flags & kSplitAfterMatch) ? pattern.size() : 1;
    size_t from = 0;
    while (from + pattern.size() <= text.size())
    {
        const size_t p = text.find(pattern, from);
        if (p == std::string_view::npos)
            break;
        positions.push_back(p);
        from = p + step;
    }
    return positions;
}

int64_t countOf(std::string_view text, const CharSet& set)
{
    if (set.empty())
        return 0;
    int64_t count = 0;
    for (char c : text)
        if (isMember(set, c))
            ++count;
    return count;
}

uint64_t findFirstOf(std::string_view text, const CharSet& set, uint64_t start)
{
    for (uint64_t i = start; i < text.size(); ++i)
        if (isMember(set, text[i]))
            return i;
    return kNotFound;
}

uint64_t findRun(std::string_view text, uint64_t n)
{
    if (n <= 1 || n > text.size())
        return kNotFound;
    uint64_t runStart = 0;
    for (uint64_t i = 1; i < text.size(); ++i)
    {
        if (text[i] != text[runStart])
            runStart = i;
        else if (i - runStart + 1 >= n)
            return runStart;
    }
    return kNotFound;
}

bool allDistinct(std::string_view text)
{
    if (text.empty())
        return false;
    bool seen[256] = {};
    for (char c : text)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (seen[byte])
            return false;
        seen[byte] = true;
    }
    return true;
}

std::string_view trim(std::string_view text, const CharSet& set)
{
    size_t i = 0;
    while (i < text.size() && isMember(set, text[i]))
        ++i;
    if (i == text.size())
        return std::string_view();
    size_t j = text.size() - 1;
    while (j > i && isMember(set, text[j]))
        --j;
    return text.substr(i, j - i + 1);
}

ValueResult<std::string_view> extractBracketed(std::string_view text, const CharSet& brackets)
{
    if (text.empty())
        return ValueResult<std::string_view>(std::string_view());
    const CharSet openers = brackets & openBracketSet;
    const CharSet closers = brackets & closeBracketSet;

    const uint64_t first = findFirstOf(text, brackets, 0);
    if (first == kNotFound)
        return ValueResult<std::string_view>(text);

    SmallVector<uint64_t, 32> open;
    const BracketScan scan = scanBrackets(text, first, openers, closers, open);
    switch (scan.end)
    {
    case BracketEnd::Matched: return ValueResult<std::string_view>(text.substr(first + 1, scan.position - first - 1));
    case BracketEnd::WrongCloser: return ValueResult<std::string_view>(std::string_view());
    case BracketEnd::Unbalanced: break;
    }
    std::string message = "Unbalanced brackets - last open is '";
    message += text[scan.position];
    message += "' at position ";
    message += std::to_string(scan.position);
    return ValueResult<std::string_view>(Result(1, std::move(message)));
}

std::vector<std::string_view> splitOutsideBrackets(std::string_view text, const CharSet& separators,
                                                   const CharSet& brackets, uint32_t flags)
{
    std::vector<std::string_view> pieces;
    if (text.empty())
        return pieces;
    const bool skipEmpty = (flags & kSplitSkipEmpty) != 0;
    const CharSet openers = brackets & openBracketSet;
    const CharSet closers = brackets & closeBracketSet;

    // Every opener outside a matched pair starts a bracket match of its own, and after
    // a closer of the wrong kind the split resumes two bytes behind the opener. Scanning
    // anew from each such opener would be quadratic on lines like "((((...]", so the
    // last scan that stopped at a wrong closer is kept: its stack (`open`, ascending)
    // and that closer's position (`wrongCloser`, 0 while there is none; a wrong closer
    // always lies behind its scan's first byte). Every opener q before that closer was
    // pushed by that scan, and a scan from q sees the same bytes and the same stack
    // above q: when q is still on the stack, it stops at the same wrong closer (empty
    // content); otherwise it ends at the closer that popped q, found by counting depth.
    // Each byte is thus scanned at most twice.
    SmallVector<uint64_t, 32> open;
    uint64_t wrongCloser = 0;
    uint64_t nextOpen = 0; // index of the first entry of `open` at or after p

    size_t start = 0;
    size_t p = 0;
    while (p < text.size())
    {
        const char c = text[p];
        if (isMember(separators, c))
        {
            if (p > start || !skipEmpty)
                pieces.push_back(text.substr(start, p - start));
            start = p + 1;
            ++p;
            continue;
        }
        if (!isMember(openers, c))
        {
            ++p;
            continue;
        }

        if (p < wrongCloser)
        {
            while (nextOpen < open.size() && open[nextOpen] < p)
                ++nextOpen;
            if (nextOpen < open.size() && open[nextOpen] == p)
            {
                p += 2; // still open at the wrong closer: an empty content
                continue;
            }
            const uint64_t partner = closerByDepth(text, p, wrongCloser, openers, closers);
            if (partner != kNotFound)
            {
                p = partner + 1;
                continue;
            }
            // Not reached: the earlier scan popped q before its wrong closer.
        }

        const BracketScan scan = scanBrackets(text, p, openers, closers, open);
        if (scan.end == BracketEnd::Unbalanced)
        {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        if (scan.end == BracketEnd::Matched)
        {
            p = scan.position + 1;
        }
        else
        {
            wrongCloser = scan.position;
            nextOpen = 1; // entry 0 is p itself
            p += 2;
        }
    }
    if (start < text.size())
        pieces.push_back(text.substr(start));
    return pieces;
}

std::string join(std::span<const std::string_view> parts, const char* separator)
{
    std::string joined;
    if (parts.empty())
        return joined;
    const std::string_view between = cView(separator);
    joined.append(parts[0]);
    for (size_t i = 1; i < parts.size(); ++i)
    {
        joined.append(between);
        joined.append(parts[i]);
    }
    return joined;
}

std::string quote(std::string_view text)
{
    const CharSet escaped("\\\"");
    const int64_t count = countOf(text, escaped);
    std::string quoted;
    quoted.reserve(text.size() + static_cast<size_t>(count) + 2);
    quoted += '"';
    for (char c : text)
    {
        if (count > 0 && isMember(escaped, c))
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string unquote(std::string_view text)
{
    if (text.size() <= 2)
        return std::string();
    const size_t first = text.find('"');
    const size_t last = text.rfind('"');
    if (first == std::string_view::npos || last == std::string_view::npos || first == last)
        return std::string();
    if (backslashesBefore(text, first) % 2 == 1 || backslashesBefore(text, last) % 2 == 1)
        return std::string();
    const std::string_view content = text.substr(first + 1, last - first - 1);
    std::string result;
    result.reserve(content.size());
    size_t i = 0;
    while (i < content.size())
    {
        const char c = content[i];
        if (c != '\\')
        {
            result += c;
            ++i;
            continue;
        }
        if (i + 1 >= content.size())
            break; // a trailing backslash is dropped
        const char next = content[i + 1];
        if (next == '"' || next == '\\')
        {
            result += next;
            i += 2;
        }
        else if ((next == 'x' || next == 'X') && i + 3 < content.size())
        {
            result += static_cast<char>(hexByte(content[i + 2], content[i + 3]));
            i += 4;
        }
        else
        {
            result += '?';
            i += 2;
        }
    }
    return result;
}

std::string_view boundedView(const char* text, uint64_t maximum)
{
    if (!text || maximum == 0)
        return std::string_view();
    uint64_t length = 0;
    while (length < maximum && text[length] != '\0')
        ++length;
    if (length == 0)
        return std::string_view();
    return std::string_view(text, length);
}

// ---------------------------------------------------------------------------
// C-string family
// ---------------------------------------------------------------------------

StringPair splitOnce(const char* text, char separator)
{
    if (!text || *text == '\0')
        return {};
    const char* found = separator != '\0' ? std::strchr(text, separator) : nullptr;
    if (!found)
        return {std::string(text), std::string()};
    return {std::string(text, found), std::string(found + 1)};
}

StringPair splitOnce(const char* text, const CharSet& separators)
{
    if (!text || *text == '\0')
        return {};
    const ViewPair parts = splitOnce(std::string_view(text), separators);
    return {std::string(parts.first), std::string(parts.second)};
}

std::vector<std::string> split(const char* text, char separator, uint32_t flags)
{
    std::vector<std::string> pieces;
    if (!text)
        return pieces;
    const std::string_view view(text);
    if (view.empty() && (flags & kSplitSkipEmpty))
        return pieces;
    if (view.empty() || separator == '\0')
    {
        pieces.emplace_back(view);
        return pieces;
    }
    splitInto(view, [separator](char c) { return c == separator; }, flags, pieces);
    return pieces;
}

std::vector<std::string> split(const char* text, const CharSet& separators, uint32_t flags)
{
    if (!text)
        return {};
    const std::string_view view(text);
    if (view.empty() && (flags & kSplitSkipEmpty))
        return {};
    return toStrings(split(view, separators, flags));
}

uint32_t countOf(const char* text, char c, const char* end)
{
    if (!text || c == '\0')
        return 0;
    uint32_t count = 0;
    for (const char* p = text; p != end && *p != '\0'; ++p)
        if (*p == c)
            ++count;
    return count;
}

uint32_t countOf(const char* text, const CharSet& set, const char* end)
{
    if (!text || set.empty())
        return 0;
    uint32_t count = 0;
    for (const char* p = text; p != end && *p != '\0'; ++p)
        if (isMember(set, *p))
            ++count;
    return count;
}

const char* findFirst(const char* text, char c)
{
    if (!text || c == '\0')
        return nullptr;
    return std::strchr(text, c);
}

const char* findFirstOf(const char* text, const CharSet& set)
{
    if (!text || set.empty())
        return nullptr;
    for (const char* p = text; *p != '\0'; ++p)
        if (isMember(set, *p))
            return p;
    return nullptr;
}

std::string removeAll(const char* text, char c)
{
    std::string result;
    if (!text)
        return result;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p != c)
            result += *p;
    return result;
}

std::string removeAll(const char* text, const CharSet& set)
{
    std::string result;
    if (!text)
        return result;
    for (const char* p = text; *p != '\0'; ++p)
        if (!isMember(set, *p))
            result += *p;
    return result;
}

std::string trim(const char* text, const CharSet& set)
{
    return std::string(trim(cView(text), set));
}

std::string between(const char* text, char open, char close, uint32_t flags)
{
    if (!text || *text == '\0')
        return std::string();
    const std::string_view view(text);
    if (open == '\0' && close == '\0')
        return std::string(view);

    size_t start = 0;
    if (open != '\0')
    {
        const size_t at = (flags & kBetweenLastOpen) ? view.rfind(open) : view.find(open);
        if (at == std::string_view::npos || at + 1 == view.size())
            return std::string();
        start = at + 1;
    }
    if (close == '\0')
        return std::string(view.substr(start));

    size_t end = (flags & kBetweenLastClose) ? view.rfind(close) : view.find(close, start);
    if (end == std::string_view::npos || end < start)
        end = view.size();
    return std::string(view.substr(start, end - start));
}

uint32_t indexOfField(const char* text, const char* word, char separator)
{
    constexpr uint32_t kNoField = 0xFFFFFFFFu;
    if (!text || *text == '\0' || !word || *word == '\0' || separator == '\0')
        return kNoField;
    const std::string_view view(text);
    const std::string_view wanted(word);
    uint32_t index = 0;
    size_t fieldStart = 0;
    for (;;)
    {
        const std::string_view candidate = view.substr(fieldStart, wanted.size());
        if (candidate.size() == wanted.size() && equalsIgnoreCase(candidate, wanted))
            return index;
        const size_t next = view.find(separator, fieldStart);
        if (next == std::string_view::npos)
            return kNoField;
        fieldStart = next + 1;
        ++index;
    }
}

std::string join(const std::vector<std::string>& parts, char separator)
{
    return join(parts, std::string(1, separator));
}

std::string join(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        if (i > 0)
            joined += separator;
        joined += parts[i];
    }
    return joined;
}

// ---------------------------------------------------------------------------
// Numeric helpers
// ---------------------------------------------------------------------------

uint32_t decimalDigits(uint32_t v)
{
    // Digit count of the largest number of each bit length (2^bits - 1).
    static constexpr uint32_t kDigitsOfBitLength[33] = {1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5,
                                                       6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10};
    static constexpr uint32_t kPowersOfTen[10] = {1,      10,      100,      1000,      10000,
                                                  100000, 1000000, 10000000, 100000000, 1000000000};
    uint32_t bits = 0;
    for (uint32_t rest = v; rest != 0; rest >>= 1)
        ++bits;
    uint32_t digits = kDigitsOfBitLength[bits];
    if (digits > 1 && v < kPowersOfTen[digits - 1])
        --digits;
    return digits;
}
