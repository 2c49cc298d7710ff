// Splitting of source text into lines with code part, text and position.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "vm/isa/SourceLine.h"

namespace {

// Checks how source text becomes numbered lines, each with its full text, the code left after
// cutting comment and surrounding whitespace, and the column of that code. Lines are views into
// the caller's text, so the text must outlive them, and calls with a temporary string are ruled
// out at compile time. Splitting appends to the container but restarts the numbering, so a line
// number alone does not identify a line after several calls. splitOk serves the tests that expect
// success and starts from an empty container.
SourceLines splitOk(std::string_view text) {
    SourceLines lines;
    Result result;
    splitSourceLines(result, lines, text);
    EXPECT_FALSE(result.failed()) << result.message;
    return lines;
}

TEST(SourceLine, LineFeedsAndCarriageReturns) {
    SourceLines one = splitOk("mov ix0 1");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].line, 1);
    EXPECT_EQ(one[0].code, "mov ix0 1");

    // A line feed separates lines and does not end one, so text that ends in a line feed has an
    // empty last line.
    SourceLines two = splitOk("mov ix0 1\n");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].line, 2);
    EXPECT_TRUE(two[1].code.empty());
    EXPECT_TRUE(two[1].text.empty());

    SourceLines crlf = splitOk("a\r\nb");
    ASSERT_EQ(crlf.size(), 2u);
    EXPECT_EQ(crlf[0].text, "a");
    EXPECT_EQ(crlf[1].text, "b");

    // Only carriage returns at the ends go; one inside a line stays in text.
    SourceLines inner = splitOk("\ra\rb\r\r");
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].text, "a\rb");
}

TEST(SourceLine, CodeParts) {
    struct Case {
        const char* piece;
        const char* code;
        int64_t column;
    };
    // The column is a byte offset in which a tab counts as one, so three spaces and a tab give 4.
    // When only a comment follows, the column is where the comment starts. A single '/' is code,
    // and the first "//" ends the code.
    const Case cases[] = {
        {"   \tinc ix1 // count", "inc ix1", 4},
        {"  // only a comment", "", 2},
        {"name//comment", "name", 0},
        {"/", "/", 0},
        {"  /  ", "/", 2},
        {"//", "", 0},
        {"a // b // c", "a", 0},
        {"mov\tix0 1", "mov\tix0 1", 0},
    };
    for (const Case& c : cases) {
        SourceLines lines = splitOk(c.piece);
        ASSERT_EQ(lines.size(), 1u) << c.piece;
        EXPECT_EQ(lines[0].code, c.code) << c.piece;
        EXPECT_EQ(lines[0].text, c.piece);
        EXPECT_EQ(lines[0].column, c.column) << c.piece;
    }
}

TEST(SourceLine, NumbersRestartForEachCall) {
    SourceLines lines;
    Result result;
    splitSourceLines(result, lines, "a\nb");
    // The container keeps its two lines and the new one follows them, numbered from 1 again.
    splitSourceLines(result, lines, "c");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].line, 2);
    EXPECT_EQ(lines[2].line, 1);
    EXPECT_EQ(lines[2].code, "c");
}

TEST(SourceLine, EmptySourceFailsAndAppendsNothing) {
    SourceLines lines = splitOk("kept");
    Result result;
    EXPECT_EQ(splitSourceLines(result, lines, "").code, 8);
    EXPECT_EQ(result.message, "Empty source");
    EXPECT_EQ(buildSourceLines(lines, {}).message, "Empty source");
    EXPECT_EQ(lines.size(), 1u);

    const std::vector<std::string_view> pieces = {"x", "", " y "};
    EXPECT_FALSE(buildSourceLines(lines, pieces).failed());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3].code, "y");
    EXPECT_EQ(lines[3].line, 3);
}

TEST(SourceLine, LinesViewTheTextTheyWereSplitFrom) {
    const std::string text = "mov ix0 1 // one\n\n  // note\ninc ix0";
    SourceLines lines = splitOk(text);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text.data(), text.data());
    EXPECT_EQ(lines[0].code.data(), text.data());
    // "inc ix0" is 7 bytes long and ends the text. Equal pointers show that the line refers to the
    // original and not to a copy.
    EXPECT_EQ(lines[3].text.data(), text.data() + text.size() - 7);
    EXPECT_EQ(lines[2].code, "");
    EXPECT_EQ(lines[2].text, "  // note");
}

TEST(SourceLine, IterationAndIndexAgreeAcrossBlankLinesAndRestarts) {
    // Blank lines are not stored; both ways of reading must still see them, numbered.
    const std::string first = "\n\na\n\n b\n";
    const std::string second = "c\n\n";
    SourceLines lines;
    Result result;
    splitSourceLines(result, lines, first);
    splitSourceLines(result, lines, second);
    // The first text has five line feeds and gives 6 lines, the second has two and gives 3.
    ASSERT_EQ(lines.size(), 9u);

    struct Expected {
        int64_t line;
        const char* text;
        const char* code;
    };
    const Expected expected[] = {{1, "", ""}, {2, "", ""}, {3, "a", "a"}, {4, "", ""}, {5, " b", "b"},
                                 {6, "", ""}, {1, "c", "c"}, {2, "", ""}, {3, "", ""}};
    size_t index = 0;
    for (const SourceLine& line : lines) {
        // Stops before the expected array is read past its end if the iteration yields too many
        // lines; the count after the loop catches too few.
        ASSERT_LT(index, std::size(expected));
        const SourceLine byIndex = lines[index];
        EXPECT_EQ(line.line, expected[index].line) << index;
        EXPECT_EQ(line.text, expected[index].text) << index;
        EXPECT_EQ(line.code, expected[index].code) << index;
        EXPECT_EQ(byIndex.line, line.line) << index;
        EXPECT_EQ(byIndex.text, line.text) << index;
        EXPECT_EQ(byIndex.column, line.column) << index;
        ++index;
    }
    EXPECT_EQ(index, 9u);
}

TEST(SourceLine, LinesAddedOneByOne) {
    SourceLines lines;
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(lines.add("  int x; // first"));
    // A view without data is an empty line, and it uses up number 2.
    EXPECT_TRUE(lines.add(std::string_view()));
    const std::string kept = "return x;";
    EXPECT_TRUE(lines.add(kept));
    // Only lines added afterwards are affected: "return x;" keeps number 3 and "y" gets 1.
    lines.restartNumbering();
    EXPECT_TRUE(lines.add("y"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].code, "int x;");
    EXPECT_EQ(lines[0].column, 2);
    EXPECT_EQ(lines[1].line, 2);
    EXPECT_TRUE(lines[1].text.empty());
    EXPECT_EQ(lines[2].text.data(), kept.data());
    EXPECT_EQ(lines[2].line, 3);
    EXPECT_EQ(lines[3].line, 1);
}

// A temporary string would be gone before its lines are read: not accepted.
template <typename Lines>
concept TakesTemporaryLine = requires(Lines lines, std::string text) { lines.add(std::move(text)); };
// A requires expression asks whether the call would compile and does not run it. std::move turns
// the parameter into an rvalue, as a temporary would be.
template <typename Lines>
concept SplitsTemporaryText = requires(Result result, Lines lines, std::string text) {
    splitSourceLines(result, lines, std::move(text));
};
// A std::string converts implicitly to a string_view, so a plain view parameter would accept a
// temporary. These assertions fail the build if that becomes possible.
static_assert(!TakesTemporaryLine<SourceLines>);
static_assert(!SplitsTemporaryText<SourceLines>);

TEST(SourceLine, BytesAbove127AreNotWhitespace) {
    // A non-breaking space (0xA0) and UTF-8 bytes stay part of the code.
    SourceLines lines = splitOk("\xA0mov ix0 1\xC3\xA9");
    ASSERT_EQ(lines.size(), 1u);
    // Where char is signed these bytes are negative, so a whitespace test must not use them
    // unconverted as an index. Column 0 shows that the leading 0xA0 was not trimmed.
    EXPECT_EQ(lines[0].code, "\xA0mov ix0 1\xC3\xA9");
    EXPECT_EQ(lines[0].column, 0);
}

}  // namespace
