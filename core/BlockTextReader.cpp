// Reading block-structured text in two passes: the text is first cut into block
// spans (brace matching that skips comments), then each span has its comments
// removed and is split into header and body, and the body into properties.
#include "core/BlockTextReader.h"

#include "core/CharSet.h"
#include "core/FileUtils.h"
#include "core/StringAlgorithms.h"

#include <limits>
#include <optional>
#include <string_view>

namespace
{

constexpr std::string_view kLineComment = "//";
constexpr std::string_view kCommentOpen = "/*";
constexpr std::string_view kCommentClose = "*/";

// Lines past the 32-bit range are reported as the last one it holds.
int32_t clampLine(int64_t line)
{
    return line > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(line);
}

BlockTextResult failure(const char* message, int64_t line)
{
    BlockTextResult result;
    result.message = message;
    result.line = clampLine(line);
    return result;
}

bool startsAt(std::string_view text, size_t position, std::string_view prefix)
{
    return text.substr(position, prefix.size()) == prefix;
}

int64_t linesIn(std::string_view text, size_t from, size_t to)
{
    int64_t lines = 0;
    for (size_t i = from; i < to; ++i)
        lines += text[i] == '\n';
    return lines;
}

// ---------------------------------------------------------------------------
// Cutting the text into block spans

// Nothing but whitespace, comments and blocks may stand between blocks. Lines are
// counted over the whole text, comments included.
BlockTextResult cutSpans(std::string_view text, std::vector<BlockSpan>& spans)
{
    const size_t n = text.size();
    size_t i = 0;
    int64_t line = 0;
    while (true)
    {
        for (; i < n && whitespaceSet.test(text[i]); ++i)
            line += text[i] == '\n';
        if (i >= n)
            break;
        if (startsAt(text, i, kLineComment))
        {
            const size_t end = text.find('\n', i + kLineComment.size());
            if (end == std::string_view::npos)
                break;
            ++line;
            i = end + 1;
            continue;
        }
        if (startsAt(text, i, kCommentOpen))
        {
            const size_t end = text.find(kCommentClose, i + kCommentOpen.size());
            if (end == std::string_view::npos)
                return failure("Unmatched comment block", line);
            line += linesIn(text, i, end);
            i = end + kCommentClose.size();
            continue;
        }

        // A block starts at any other character and ends at the brace that closes
        // its first one.
        const size_t start = i;
        const int64_t blockLine = line;
        int64_t depth = 0;
        size_t close = std::string_view::npos;
        size_t j = i;
        while (j < n && close == std::string_view::npos)
        {
            const char c = text[j];
            if (c == '\n')
            {
                ++line;
                ++j;
            }
            else if (startsAt(text, j, kLineComment))
            {
                const size_t end = text.find('\n', j + kLineComment.size());
                if (end == std::string_view::npos)
                    return failure("Unmatched block", blockLine);
                j = end;  // the line break is counted above
            }
            else if (startsAt(text, j, kCommentOpen))
            {
                const size_t end = text.find(kCommentClose, j + kCommentOpen.size());
                if (end == std::string_view::npos)
                    return failure("Unmatched comment block", line);
                line += linesIn(text, j, end);
                j = end + kCommentClose.size();
            }
            else if (c == '{')
            {
                ++depth;
                ++j;
            }
            else if (c == '}')
            {
                if (--depth < 0)
                    return failure("Closing bracket has no opening one", line);
                if (depth == 0)
                    close = j;
                ++j;
            }
            else
            {
                ++j;
            }
        }
        if (close == std::string_view::npos)
            return failure("Unmatched block", blockLine);
        BlockSpan& span = spans.emplace_back();
        span.line = clampLine(blockLine);
        span.text.assign(text.substr(start, close + 1 - start));
        i = close + 1;
    }
    return BlockTextResult();
}

// ---------------------------------------------------------------------------
// Parsing one span

// The text without its comments; a line comment keeps its line break, an
// unclosed comment drops the rest.
std::string withoutComments(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
    {
        if (startsAt(text, i, kLineComment))
        {
            const size_t end = text.find('\n', i + kLineComment.size());
            if (end == std::string_view::npos)
                break;
            i = end;
        }
        else if (startsAt(text, i, kCommentOpen))
        {
            const size_t end = text.find(kCommentClose, i + kCommentOpen.size());
            if (end == std::string_view::npos)
                break;
            i = end + kCommentClose.size();
        }
        else
        {
            kept += text[i++];
        }
    }
    return kept;
}

bool isDelimiter(char c, char terminator) { return c == '{' || c == '}' || c == terminator; }

// The '}' that closes each '{' of a text, found once by a stack pass. Nested bodies
// are views into that text, and reading a body steps over the bodies nested in it
// instead of scanning them again at every level, so deep nesting reads in time
// linear in the text.
class BraceMatches
{
public:
    explicit BraceMatches(std::string_view text) : base_(text.data()), closing_(text.size(), kNone)
    {
        std::vector<size_t> open;
        for (size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == '{')
            {
                open.push_back(i);
            }
            else if (text[i] == '}' && !open.empty())
            {
                closing_[open.back()] = i;
                open.pop_back();
            }
        }
    }

    // Position in view of the '}' closing the '{' at view[at], or npos when that
    // brace is not closed inside the view. The view lies inside the text.
    size_t closingIn(std::string_view view, size_t at) const
    {
        const size_t offset = static_cast<size_t>(view.data() - base_);
        const size_t close = closing_[offset + at];
        if (close == kNone || close - offset >= view.size())
            return std::string_view::npos;
        return close - offset;
    }

private:
    static constexpr size_t kNone = ~size_t{0};
    const char* base_;
    std::vector<size_t> closing_;
};

// Cuts a body into statements at the terminators outside braces; after a brace
// that closes a nested body, the next delimiter ends the statement. False when
// non-blank text follows the last statement. A statement still open at the end
// of the body is dropped. With brace matches, a closed nested body is stepped
// over: inside it no delimiter ends a statement, and after it the depth is what
// it was before.
bool cutStatements(std::string_view body, char terminator, const BraceMatches* matches,
                   std::vector<std::string_view>& statements)
{
    size_t start = 0;
    int64_t depth = 0;
    bool endAtNextDelimiter = false;
    for (size_t j = 0; j < body.size(); ++j)
    {
        const char c = body[j];
        if (!isDelimiter(c, terminator))
            continue;
        bool ends = false;
        if (endAtNextDelimiter)
        {
            ends = true;
            endAtNextDelimiter = false;
        }
        else if (c == '{')
        {
            const size_t close = matches != nullptr && depth >= 0 ? matches->closingIn(body, j)
                                                                  : std::string_view::npos;
            if (close != std::string_view::npos)
            {
                j = close;
                endAtNextDelimiter = depth == 0;
            }
            else
            {
                ++depth;
            }
        }
        else if (c == '}')
        {
            endAtNextDelimiter = --depth == 0;
        }
        else
        {
            ends = depth == 0;
        }
        if (ends)
        {
            statements.push_back(body.substr(start, j - start));
            start = j + 1;
        }
    }
    if (depth > 0)
        return true;
    return trim(body.substr(start), whitespaceSet).empty();
}

// (before the first assignment character, after it); no assignment: (text, "").
std::pair<std::string_view, std::string_view> splitAssignment(std::string_view statement, char assignment)
{
    const size_t at = assignment != '\0' ? statement.find(assignment) : std::string_view::npos;
    if (at == std::string_view::npos)
        return {statement, std::string_view()};
    return {statement.substr(0, at), statement.substr(at + 1)};
}

// Whether the text holds two or more brace characters (it stops at the second).
bool hasTwoBraces(std::string_view text)
{
    int count = 0;
    for (char c : text)
        if ((c == '{' || c == '}') && ++count == 2)
            return true;
    return false;
}

// Between the first '{' and the last '}' (to the end when no '}' follows it).
std::string_view nestedBody(std::string_view value)
{
    const size_t open = value.find('{');
    if (open == std::string_view::npos || open + 1 == value.size())
        return std::string_view();
    size_t close = value.rfind('}');
    if (close == std::string_view::npos || close < open + 1)
        close = value.size();
    return value.substr(open + 1, close - open - 1);
}

// Reads the properties of a body, nested bodies depth first. The nesting is kept
// on a stack of its own, so any depth of braces reads without deep recursion, and
// the enclosing names are kept once, in one prefix shared by all levels.
BlockTextResult readProperties(std::string_view body, int32_t line, const BlockTextFormat& format,
                               const BraceMatches* matches, std::vector<BlockProperty>& properties)
{
    struct Level
    {
        std::vector<std::string_view> statements;
        size_t next = 0;
        size_t prefixLength = 0;  // of the shared prefix, for this level's names
    };
    const bool formatted = (format.flags & BlockTextFlags::Formatted) != 0;
    const bool nested = (format.flags & BlockTextFlags::NestedNames) != 0;

    std::string prefix;  // the enclosing names, each followed by the separator
    std::vector<Level> levels(1);
    if (!cutStatements(body, format.terminator, matches, levels.back().statements))
        return failure("Property end not found", line);
    while (!levels.empty())
    {
        Level& level = levels.back();
        if (level.next == level.statements.size())
        {
            levels.pop_back();
            continue;
        }
        prefix.resize(level.prefixLength);
        auto [name, value] = splitAssignment(level.statements[level.next++], format.assignment);
        if (formatted)
        {
            name = trim(name, whitespaceSet);
            value = trim(value, whitespaceSet);
        }
        // After trimming, so that "a = ;" is no property with an empty value.
        if (name.empty() || value.empty())
            return failure("Property has no name or value", line);
        if (nested && hasTwoBraces(value))
        {
            Level inner;
            prefix.append(name);
            prefix += format.separator;
            inner.prefixLength = prefix.size();
            if (!cutStatements(nestedBody(value), format.terminator, matches, inner.statements))
                return failure("Property end not found", line);
            levels.push_back(std::move(inner));
            continue;
        }
        std::string fullName = prefix;
        fullName.append(name);
        properties.emplace_back(std::move(fullName), std::string(value));
    }
    return BlockTextResult();
}

BlockTextResult parseSpan(const BlockSpan& span, const BlockTextFormat& format, TextBlock& block)
{
    const std::string text = withoutComments(span.text);
    const size_t open = text.find('{');
    if (open == std::string::npos)
        return failure("Block doesn't have data", span.line);
    const std::string_view header = trim(std::string_view(text).substr(0, open), whitespaceSet);
    if (header.empty())
        return failure("Block doesn't have type", -1);
    const auto [type, rest] = splitOnce(header, whitespaceSet);
    if (!rest.empty() && findFirstOf(rest, whitespaceSet, 0) != kNotFound)
        return failure("Block contains more than one name!", span.line);
    block.type.assign(type);
    block.name.assign(rest);

    size_t close = text.rfind('}');
    if (close == std::string::npos || close < open)
        close = text.size();
    const std::string_view body = std::string_view(text).substr(open + 1, close - open - 1);
    // Only nested names read bodies inside bodies.
    std::optional<BraceMatches> matches;
    if (format.flags & BlockTextFlags::NestedNames)
        matches.emplace(text);
    return readProperties(body, span.line, format, matches ? &*matches : nullptr, block.properties);
}

}  // namespace

BlockTextResult BlockTextReader::parse(const char* text)
{
    if (text == nullptr || *text == '\0')
        return failure("Empty parse data", -1);
    std::vector<BlockSpan> spans;
    BlockTextResult result = cutSpans(std::string_view(text), spans);
    if (result.failed())
        return result;
    blocks_.clear();
    for (const BlockSpan& span : spans)
    {
        TextBlock block;
        result = parseSpan(span, format_, block);
        if (result.failed())
            return result;
        blocks_.push_back(std::move(block));
    }
    return BlockTextResult();
}

BlockTextResult BlockTextReader::load(const char* path)
{
    if (path == nullptr || *path == '\0')
        return failure("Missing file name", -1);
    std::string text;
    if (readFile(text, path) != kFileOk)
        return failure("Could not open file", -1);
    return parse(text.c_str());
}
