// How bytes of the user's input are written where the tool shows them (messages,
// progress lines, listings, dumps): printable ASCII (0x20 to 0x7e) and the tab as they
// are, every other byte as "\x" and two upper-case hex digits. A file or an argument
// therefore never reaches the terminal with control sequences of its own, and text of
// printable bytes prints unchanged. The escaped form is itself printable, so escaping
// it again changes nothing.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

// Whether a line feed is escaped like any other control byte (a one-line message,
// where a line feed can only come from the input) or kept (a record of several lines
// the tool joined with line feeds; input lines never hold one).
enum class LineFeeds
{
    Escape,
    Keep,
};

// Printable ASCII or a tab.
constexpr bool isShownAsIs(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte <= 0x7e) || byte == '\t';
}

// Calls write(std::string_view) with the pieces of the escaped text in order: runs of
// bytes shown as they are, and one "\xHH" per other byte. Text that needs no escaping
// is a single piece (none when it is empty).
template <typename Write>
void forEachEscapedPiece(std::string_view text, LineFeeds lineFeeds, Write&& write)
{
    constexpr char kHexDigits[] = "0123456789ABCDEF";
    const bool keepLineFeeds = lineFeeds == LineFeeds::Keep;
    size_t runStart = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (isShownAsIs(c) || (keepLineFeeds && c == '\n'))
            continue;
        if (i > runStart)
            write(text.substr(runStart, i - runStart));
        const auto byte = static_cast<unsigned char>(c);
        const char escaped[4] = {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0x0f]};
        write(std::string_view(escaped, sizeof escaped));
        runStart = i + 1;
    }
    if (text.size() > runStart)
        write(text.substr(runStart));
}

// The escaped text as a string.
std::string escapeText(std::string_view text, LineFeeds lineFeeds = LineFeeds::Escape);

// Writes the escaped text to a stream without building it first:
//     out << "Name  : " << EscapedText(name) << std::endl;
// The stream's field width does not apply to it and is reset, as after any insertion.
struct EscapedText
{
    explicit EscapedText(std::string_view text, LineFeeds lineFeeds = LineFeeds::Escape)
        : text(text), lineFeeds(lineFeeds)
    {
    }

    std::string_view text;
    LineFeeds lineFeeds;
};

std::ostream& operator<<(std::ostream& out, const EscapedText& escaped);
