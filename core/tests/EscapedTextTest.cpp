// Tests of the escaping of input bytes that are not printable ASCII.
#include "core/EscapedText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct EscapeCase
{
    std::string text;
    LineFeeds lineFeeds;
    std::string expected;
};

const std::vector<EscapeCase> kEscapeCases = {
    // printable ASCII, both ends of the range, and the tab stay as they are
    {"", LineFeeds::Escape, ""},
    {"plain text, 123 (ok)", LineFeeds::Escape, "plain text, 123 (ok)"},
    {" ~", LineFeeds::Escape, " ~"},
    {"a\tb", LineFeeds::Escape, "a\tb"},
    {"back\\slash \\x1B", LineFeeds::Escape, "back\\slash \\x1B"},
    // the bytes just outside the printable range, and every kind of control byte
    {std::string("\x1f\x7f", 2), LineFeeds::Escape, "\\x1F\\x7F"},
    {std::string("\0", 1), LineFeeds::Escape, "\\x00"},
    {"\x1b[31mred\x1b[0m", LineFeeds::Escape, "\\x1B[31mred\\x1B[0m"},
    {"bell\a", LineFeeds::Escape, "bell\\x07"},
    {"\r", LineFeeds::Escape, "\\x0D"},
    {"\v\f\b", LineFeeds::Escape, "\\x0B\\x0C\\x08"},
    // bytes from 0x80 up, such as UTF-8, with upper-case hex digits
    {"caf\xc3\xa9", LineFeeds::Escape, "caf\\xC3\\xA9"},
    {"\x80\xff", LineFeeds::Escape, "\\x80\\xFF"},
    // line feeds: escaped in a one-line message, kept between the lines of a record
    {"a\nb", LineFeeds::Escape, "a\\x0Ab"},
    {"a\nb\n", LineFeeds::Keep, "a\nb\n"},
    {"line\r\n\x1b\n", LineFeeds::Keep, "line\\x0D\n\\x1B\n"},
};

TEST(EscapedTextTest, EscapesEveryByteThatIsNeitherPrintableNorATab)
{
    for (const EscapeCase& c : kEscapeCases) {
        EXPECT_EQ(escapeText(c.text, c.lineFeeds), c.expected) << "text: " << escapeText(c.expected);
        std::ostringstream streamed;
        streamed << EscapedText(c.text, c.lineFeeds);
        EXPECT_EQ(streamed.str(), c.expected) << "text: " << escapeText(c.expected);
    }
}

TEST(EscapedTextTest, EscapingTheEscapedTextChangesNothing)
{
    for (const EscapeCase& c : kEscapeCases) EXPECT_EQ(escapeText(c.expected, c.lineFeeds), c.expected);
}

TEST(EscapedTextTest, EveryByteValueHasOneForm)
{
    for (int byte = 0; byte < 256; ++byte) {
        const std::string text(1, static_cast<char>(byte));
        const std::string escaped = escapeText(text);
        if ((byte >= 0x20 && byte <= 0x7e) || byte == '\t') {
            EXPECT_EQ(escaped, text);
        } else {
            char expected[5];
            std::snprintf(expected, sizeof expected, "\\x%02X", byte);
            EXPECT_EQ(escaped, expected);
        }
    }
}

TEST(EscapedTextTest, PrintableTextIsOnePiece)
{
    std::vector<std::string> pieces;
    forEachEscapedPiece("a line\twith tabs", LineFeeds::Escape,
                        [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
    EXPECT_EQ(pieces, std::vector<std::string>{"a line\twith tabs"});
    pieces.clear();
    forEachEscapedPiece("", LineFeeds::Escape, [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
    EXPECT_TRUE(pieces.empty());
    forEachEscapedPiece("\x1b" "ab\x07", LineFeeds::Escape,
                        [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
    EXPECT_EQ(pieces, (std::vector<std::string>{"\\x1B", "ab", "\\x07"}));
}

TEST(EscapedTextTest, FieldWidthDoesNotApplyAndIsUsedUp)
{
    std::ostringstream out;
    out << std::setw(8) << EscapedText("ab") << '|';
    EXPECT_EQ(out.str(), "ab|");
}

}  // namespace
