// Tests of CharSet construction, membership and the global sets.
#include "core/CharSet.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Both ends of a range belong to it, so this set holds all 128 codes. Any code that were reduced
// to seven bits instead of being refused would therefore test true, which makes this the strictest
// set for the checks below.
constexpr CharSet kAllAscii{char(0), char(127)};

// Membership of codes outside 0..127 is decided without touching memory
// outside the two words: undefined behaviour would not compile here.
static_assert(!kAllAscii.test(char(-1)));
static_assert(!kAllAscii.test(char(-128)));
static_assert(!kAllAscii.test(static_cast<unsigned char>(128)));
static_assert(!kAllAscii.test(static_cast<unsigned char>(255)));
// Reduced modulo 128, 1000 would be 104, the letter h and a member. The full value has to be
// compared before it selects a bit.
static_assert(!kAllAscii.test(1000));
static_assert(!kAllAscii.test(-1));
static_assert(kAllAscii.test(char(127)) && kAllAscii.test(char(0)));

// Writes members that would be invisible in a failure message as '#' and their code: a tab becomes
// #9, and a blank #32, since the plain range starts at 33.
std::string printable(const std::string& members) {
    std::string out;
    for (char c : members) {
        if (c >= 33 && c <= 126) {
            out += c;
        } else {
            out += '#' + std::to_string(static_cast<int>(c));
        }
    }
    return out;
}

TEST(CharSetTest, GlobalSetsHoldExactlyTheirMembers) {
    // These five are codes 9 to 13 and come before 32 to 126, so the string is in the ascending
    // order that members() returns.
    std::string printableMembers = "\t\n\v\f\r";
    for (int c = 32; c <= 126; ++c) printableMembers += static_cast<char>(c);

    struct Case {
        const char* name;
        // A reference, so the global set itself is tested and not a copy of it.
        const CharSet& set;
        std::string members;  // in ascending code order
    };
    // Members follow their codes, not their meaning: '_' is 95 and so stands between 'Z' at 90 and
    // 'a' at 97.
    const Case cases[] = {
        {"openBracketSet", openBracketSet, "(<[{"},
        {"closeBracketSet", closeBracketSet, ")>]}"},
        {"bracketSet", bracketSet, "()<>[]{}"},
        {"whitespaceSet", whitespaceSet, "\t\n\v\f\r "},
        {"upperCaseSet", upperCaseSet, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {"lowerCaseSet", lowerCaseSet, "abcdefghijklmnopqrstuvwxyz"},
        {"letterSet", letterSet, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
        {"digitSet", digitSet, "0123456789"},
        {"hexDigitSet", hexDigitSet, "0123456789ABCDEFabcdef"},
        {"alphanumericSet", alphanumericSet, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
        {"identifierStartSet", identifierStartSet, "ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz"},
        {"identifierSet", identifierSet, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz"},
        {"punctuationSet", punctuationSet, "!\"',.:;?`"},
        {"operatorSet", operatorSet, "%*+-/<=>"},
        {"printableSet", printableSet, printableMembers},
        {"newlineSet", newlineSet, "\n"},
        {"carriageReturnSet", carriageReturnSet, "\r"},
        {"listSeparatorSet", listSeparatorSet, " ,"},
        {"squareBracketSet", squareBracketSet, "[]"},
        {"angleBracketSet", angleBracketSet, "<>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the whole list catches surplus members as well as missing ones.
        EXPECT_EQ(printable(c.set.members()), printable(c.members));
    }
}

TEST(CharSetTest, EdgeMembers) {
    EXPECT_TRUE(identifierStartSet.test('_'));
    EXPECT_TRUE(identifierSet.test('_'));
    EXPECT_FALSE(letterSet.test('_'));
    EXPECT_FALSE(alphanumericSet.test('_'));
    EXPECT_FALSE(identifierStartSet.test('0'));

    EXPECT_TRUE(printableSet.test(' '));
    EXPECT_TRUE(printableSet.test('\t'));
    // Code 127 is a control character, so the printable range ends at 126.
    EXPECT_FALSE(printableSet.test(char(127)));
    EXPECT_FALSE(printableSet.test(char(0)));

    EXPECT_TRUE(hexDigitSet.test('a'));
    EXPECT_TRUE(hexDigitSet.test('F'));
    EXPECT_FALSE(hexDigitSet.test('g'));
    EXPECT_FALSE(hexDigitSet.test('x'));

    EXPECT_TRUE(listSeparatorSet.test(','));
    EXPECT_TRUE(listSeparatorSet.test(' '));
    // A tab is whitespace but does not separate list items; only the blank and the comma do.
    EXPECT_FALSE(listSeparatorSet.test('\t'));
}

TEST(CharSetTest, BytesAbove127AreMembersOfNoSet) {
    // Pointers, because an array cannot hold references.
    const CharSet* sets[] = {&kAllAscii,     &printableSet, &whitespaceSet, &identifierSet,
                             &bracketSet,    &operatorSet,  &hexDigitSet,   &punctuationSet,
                             &newlineSet,    &digitSet};
    for (const CharSet* set : sets) {
        for (int code = 128; code <= 255; ++code) {
            SCOPED_TRACE(code);
            const char asChar = static_cast<char>(code);  // negative where char is signed
            // The same byte is passed in four types. Where char is signed, code 200 arrives as
            // -56, 200, -56 and 200, and each form must be refused.
            EXPECT_FALSE(set->test(asChar));
            EXPECT_FALSE(set->test(static_cast<unsigned char>(code)));
            EXPECT_FALSE(set->test(static_cast<signed char>(asChar)));
            EXPECT_FALSE(set->test(code));
        }
        // Codes that alias a member modulo 128 or 2^32 are not members either.
        EXPECT_FALSE(set->test(uint64_t(1) << 32 | ' '));
        // -256 + '0' is -208, whose low byte is 48, the code of '0'. The value above is 2^32 + 32,
        // which cut to 32 bits would be a blank.
        EXPECT_FALSE(set->test(-256 + '0'));
    }
}

TEST(CharSetTest, BytesAbove127AreNeverInserted) {
    // Bytes 0xC3 0xA9 (UTF-8 e acute) around ASCII members.
    const CharSet fromText("a\xC3\xA9z");
    // The two high bytes are skipped one by one and reading goes on behind them, so 'z' is still
    // inserted.
    EXPECT_EQ(fromText.members(), "az");

    const char bytes[] = {'\x80', 'q', '\xFF'};
    EXPECT_EQ(CharSet(std::span<const char>(bytes)).members(), "q");

    // A range that reaches into the upper half keeps only its ASCII part.
    EXPECT_EQ(CharSet(char(126), char(-1)).members(), std::string("~\x7f"));
    // The ends of a char range count as bytes, here 128 to 255, which leaves no ASCII part. In the
    // range above, char(-1) is 255, so 126 to 255 keeps 126 and 127; taken as signed numbers its
    // end would lie before its start.
    EXPECT_TRUE(CharSet(char(-128), char(-1)).empty());

    CharSet inserted;
    // Inserting a code outside 0 to 127 does nothing, whether it arrives as an int or a char.
    inserted.insert(200);
    inserted.insert(-3);
    inserted.insert(char(-100));
    EXPECT_TRUE(inserted.empty());
}

TEST(CharSetTest, Construction) {
    EXPECT_TRUE(CharSet().empty());
    // The cast selects the constructor for C strings, which takes null as an empty text.
    EXPECT_TRUE(CharSet(static_cast<const char*>(nullptr)).empty());
    EXPECT_TRUE(CharSet("").empty());
    // A range whose start lies after its end is empty; the ends are not swapped.
    EXPECT_TRUE(CharSet('z', 'a').empty());
    EXPECT_EQ(CharSet('a', 'a').members(), "a");
    EXPECT_EQ(CharSet('x', 'z').members(), "xyz");
    // A range given as integer codes.
    EXPECT_EQ(CharSet(48, 57), digitSet);
    EXPECT_EQ(CharSet(32, 126) | whitespaceSet, printableSet);

    // A span holds exactly its bytes: an embedded zero is a member, the
    // zero that terminates a literal is not.
    const char withZero[] = {'b', '\0', 'a'};
    // The one-code range is how the zero gets into the expected set, since a C string ends before
    // it.
    EXPECT_EQ(CharSet(std::span<const char>(withZero)), CharSet("ab") | CharSet(char(0), char(0)));
    // The length 2 stops in front of the literal's terminating zero; the whole array would include
    // it.
    EXPECT_FALSE(CharSet(std::span<const char>("ab", 2)).test('\0'));
    EXPECT_TRUE(CharSet(std::span<const char>()).empty());
    const std::string text("b\0a", 3);
    EXPECT_EQ(CharSet(std::string_view(text).substr(0, 1)).members(), "b");
    EXPECT_EQ(CharSet(text).members(), std::string("\0ab", 3));

    // Codes at both ends of each word.
    const CharSet edges(std::span<const char>("\x00\x3f\x40\x7f", 4));
    // The four codes are 0, 63, 64 and 127. Word 0 holds 0 to 63 and word 1 holds 64 to 127, so
    // each has its lowest and its highest bit set.
    EXPECT_EQ(edges.word(0), (uint64_t(1) << 63) | 1u);
    EXPECT_EQ(edges.word(1), (uint64_t(1) << 63) | 1u);

    CharSet copy = operatorSet;
    EXPECT_EQ(copy, operatorSet);
    // Assignment replaces the old members and does not merge with them.
    copy = digitSet;
    EXPECT_EQ(copy, digitSet);
}

TEST(CharSetTest, UnionAndIntersection) {
    EXPECT_EQ((openBracketSet | closeBracketSet), bracketSet);
    EXPECT_EQ((bracketSet & openBracketSet), openBracketSet);
    EXPECT_TRUE((openBracketSet & closeBracketSet).empty());
    // '<' and '>' count both as brackets and as operators, so this intersection is not empty.
    EXPECT_EQ((angleBracketSet & operatorSet).members(), "<>");
    EXPECT_EQ((CharSet("a@") | CharSet("A`")).members(), "@A`a");  // one member per word boundary side
    EXPECT_FALSE(digitSet.empty());
}

TEST(CharSetTest, PrintsItsMembers) {
    std::ostringstream out;
    // Members print in code order, 9, 32, 40 and 97, whatever their order in the text.
    out << CharSet("a(\t ");
    EXPECT_EQ(out.str(), "{#9 #32 ( a}");
    std::ostringstream empty;
    empty << CharSet();
    EXPECT_EQ(empty.str(), "{}");
}

}  // namespace
