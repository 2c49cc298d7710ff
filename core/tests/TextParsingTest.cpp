// Tests of the typed text parsers: the view family (exactly one number at the start,
// no blanks, no '+') and the stream family (command-line values).
#include "core/TextParsing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{

// Target for parseVectorLiteral and operator>>, both of which put the parsed components into the
// named members x and y. TestVec2{} starts at zero, so an expected nonzero component has to come
// from the text.
struct TestVec2
{
    float x, y;
};

// The target type decides how many components the literal must hold: "(1, 2)" fails for this type,
// though two components are what TestVec2 needs.
struct TestVec3
{
    float x, y, z;
};

// One row of an expectIntegers table. The value is compared only when ok is true, so failing rows
// carry a 0 there that means nothing.
template <typename T>
struct IntegerCase
{
    std::string_view text;
    bool ok;
    T value;
};

// Runs a table through parseInteger; a failed parse must leave the target unchanged.
template <typename T>
void expectIntegers(std::initializer_list<IntegerCase<T>> cases)
{
    for (const IntegerCase<T>& c : cases)
    {
        // 42 fits every integer type the tables use, down to int8_t, and no row expects it as a
        // result. A parse that reports success without writing, or writes before failing,
        // therefore shows in the second check.
        T out = static_cast<T>(42);
        EXPECT_EQ(parseInteger(c.text, out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, c.ok ? c.value : static_cast<T>(42)) << '"' << c.text << '"';
    }
}

} // namespace

TEST(ParseInteger, SignedSixtyFourBitLimitsAndPrefixes)
{
    // T is named explicitly because it cannot be deduced from nested braces. The base comes from
    // the prefix: "010" is octal 8, while "08" fails because 8 is no octal digit. Trailing text
    // does not matter once a digit has been read, so "12abc" gives 12.
    expectIntegers<int64_t>({
        {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
        {"9223372036854775808", false, 0},
        {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
        {"-9223372036854775809", false, 0},
        {"0x7fffffffffffffff", true, std::numeric_limits<int64_t>::max()},
        {"0X1F", true, 31},
        {"0x-1F", true, -31}, // the sign may follow the prefix
        {"-0x1F", true, 0},   // but not precede it: base 10 reads "-0"
        {"010", true, 8},
        {"08", false, 0},
        {"0", true, 0},
        {"0x", false, 0}, // becomes octal "x"
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", true, 1},
        {"12abc", true, 12},
        {"", false, 0},
        {"-", false, 0},
        {"abc", false, 0},
        {"\xB9", false, 0},
        {"1\xB9", true, 1},
    });
}

TEST(ParseInteger, NarrowAndUnsignedTypes)
{
    // The range is that of the target type, whatever the base: octal 0377 is 3*64 + 7*8 + 7 = 255
    // and just fits, while 256 fails instead of wrapping to 0.
    expectIntegers<uint8_t>({
        {"255", true, 255},
        {"256", false, 0},
        {"0377", true, 255},
        {"0xff", true, 255},
        {"-1", false, 0},
        {"0", true, 0},
    });
    expectIntegers<int8_t>({
        {"-128", true, -128},
        {"127", true, 127},
        {"128", false, 0},
    });
    expectIntegers<int16_t>({{"-32768", true, -32768}, {"32768", false, 0}});
    // "-0" fails although its value would fit: for an unsigned target the sign itself is refused,
    // not just a negative result.
    expectIntegers<uint32_t>({{"4294967295", true, 4294967295u}, {"4294967296", false, 0}, {"-0", false, 0}});
    expectIntegers<uint64_t>({{"0xFFFFFFFFFFFFFFFF", true, ~uint64_t{0}}, {"-5", false, 0}});
}

TEST(ParseFloat, GeneralFormatFromTheStart)
{
    float f = 0;
    EXPECT_TRUE(parseFloat("1.5", f));
    EXPECT_EQ(f, 1.5f);
    // Parsing stops at the first character that cannot continue the number, so the trailing x is
    // ignored and -2.5 * 1000 is stored.
    EXPECT_TRUE(parseFloat("-2.5e3x", f));
    EXPECT_EQ(f, -2500.0f);
    EXPECT_TRUE(parseFloat("inf", f));
    EXPECT_TRUE(std::isinf(f));
    EXPECT_TRUE(parseFloat("nan", f));
    EXPECT_TRUE(std::isnan(f));
    // The target still holds NaN from the previous parse, so the check for 0 also shows that this
    // call wrote to it.
    EXPECT_TRUE(parseFloat("0x1p3", f)); // no hexadecimal notation: reads the 0
    EXPECT_EQ(f, 0.0f);
    EXPECT_FALSE(parseFloat("+1", f));
    EXPECT_FALSE(parseFloat(" 1", f));
    EXPECT_FALSE(parseFloat("", f));
    // The largest float is about 3.4e38. The same text succeeds below for a double, so the target
    // type sets the limit.
    EXPECT_FALSE(parseFloat("1e40", f)); // out of the float range
    double d = 0;
    EXPECT_TRUE(parseDouble("1e40", d));
    EXPECT_EQ(d, 1e40);
    // An exponent needs digits in front of it; "e5" has none and is not read as a number.
    EXPECT_FALSE(parseDouble("e5", d));
}

TEST(ParseBool, WordsAndSingleCharacters)
{
    const std::string_view trueWords[] = {"Yes", "TRUE", "1", "7", "t", "Y", "yes", "true"};
    const std::string_view falseWords[] = {"No", "False", "0", "f", "N", "FALSE", "no"};
    // A single character counts only when it is the whole text: "1" and "t" are accepted above,
    // but "2x" and "tru" fail. Words must match in full, so "yess" fails too.
    const std::string_view badWords[] = {"ok", "", "2x", "x", "yess", "tru", "nope", "\xFF"};
    for (std::string_view word : trueWords)
    {
        // The flag starts as the opposite of the expected result, and is reset before the second
        // call, so success without a write would be caught.
        bool b = false;
        EXPECT_TRUE(parseBool(word, b)) << word;
        EXPECT_TRUE(b) << word;
        b = false;
        // The same word goes through the C string overload. The temporary string lives until the
        // end of the full expression, which covers the call but not a pointer kept after it.
        EXPECT_TRUE(parseBool(std::string(word).c_str(), b)) << word;
        EXPECT_TRUE(b) << word;
    }
    for (std::string_view word : falseWords)
    {
        bool b = true;
        EXPECT_TRUE(parseBool(word, b)) << word;
        EXPECT_FALSE(b) << word;
        b = true;
        EXPECT_TRUE(parseBool(std::string(word).c_str(), b)) << word;
        EXPECT_FALSE(b) << word;
    }
    for (std::string_view word : badWords)
    {
        bool b = false;
        EXPECT_FALSE(parseBool(word, b)) << word;
        EXPECT_FALSE(parseBool(std::string(word).c_str(), b)) << word;
    }
    bool b = false;
    // The cast gives the null pointer the C string type, so this reaches that overload and must
    // return false without reading through it.
    EXPECT_FALSE(parseBool(static_cast<const char*>(nullptr), b));
}

TEST(ParseChar, FirstByte)
{
    char c = 0;
    // The string_view wrapper selects the view overload; the bare literals further down go to the
    // C string overload, which has to agree on empty text and high bytes.
    EXPECT_TRUE(parseChar(std::string_view("xyz"), c));
    EXPECT_EQ(c, 'x');
    EXPECT_FALSE(parseChar(std::string_view(), c));
    EXPECT_TRUE(parseChar("\xE9", c));
    EXPECT_EQ(c, '\xE9');
    EXPECT_FALSE(parseChar("", c));
    EXPECT_FALSE(parseChar(static_cast<const char*>(nullptr), c));
}

TEST(ParseHex, UsesTheLastDigitsOfTheType)
{
    uint8_t byte = 0;
    // A uint8_t holds two hex digits, so only the last two characters, "ff", are used and the
    // leading 1 is dropped instead of causing an overflow.
    EXPECT_TRUE(parseHex(std::string_view("1ff"), byte));
    EXPECT_EQ(byte, 0xff);
    EXPECT_TRUE(parseHex(std::string_view("zz1A"), byte)); // earlier characters are not seen
    EXPECT_EQ(byte, 0x1a);
    // Here the g lies within the last two characters, unlike the leading z characters above, so it
    // is examined and fails.
    EXPECT_FALSE(parseHex(std::string_view("g1"), byte));
    EXPECT_FALSE(parseHex(std::string_view(""), byte));
    // The literal is split because a hex escape takes as many digits as follow it; "\xE91" would
    // be one oversized escape.
    EXPECT_FALSE(parseHex(std::string_view("\xE9" "1"), byte)); // high bytes are no digits
    uint16_t word = 0;
    EXPECT_TRUE(parseHex(std::string_view("BEEF"), word));
    EXPECT_EQ(word, 0xBEEF);
    uint64_t wide = 0;
    // The text has 18 digits and a uint64_t takes 16, so the leading "01" falls away and the value
    // starts at 23.
    EXPECT_TRUE(parseHex(std::string_view("0123456789abcdefAB"), wide));
    EXPECT_EQ(wide, 0x23456789abcdefABu);
}

TEST(AccumulateHex, ShiftsDigitsInAndKeepsThemOnFailure)
{
    uint64_t target = 0x1;
    // The target is an input as well: every digit shifts it left by four bits and fills the low
    // ones, so 0x1 becomes 0x12 and then 0x12f. Callers who want just the new digits must start
    // from 0.
    EXPECT_TRUE(accumulateHex("2f", target));
    EXPECT_EQ(target, 0x12fu);
    EXPECT_TRUE(accumulateHex("", target));
    EXPECT_EQ(target, 0x12fu);
    // The 3 is already shifted in when the x stops the parse, and the 4 is never reached. After a
    // failure the target differs from what it was before the call.
    EXPECT_FALSE(accumulateHex("3x4", target));
    EXPECT_EQ(target, 0x12f3u);
    target = 0xF;
    // Sixteen digits of four bits push out all 64 old bits, so the initial 0xF is gone.
    EXPECT_TRUE(accumulateHex("0000000000000000", target)); // top digits shift out
    EXPECT_EQ(target, 0u);
}

TEST(HexByte, NibblesFromAnyCase)
{
    // The first character supplies the high nibble: 4 * 16 + 10 = 0x4A.
    EXPECT_EQ(hexByte('4', 'A'), 0x4A);
    EXPECT_EQ(hexByte('4', 'a'), 0x4A);
    EXPECT_EQ(hexByte('f', 'F'), 0xFF);
    EXPECT_EQ(hexByte('0', '0'), 0x00);
    // Unchecked characters still give a byte without reading anything else.
    EXPECT_EQ(hexByte('\xFF', '\x80'), 0xF0);
}

TEST(ParseVec, TwoAndThreeComponents)
{
    float v2[2] = {};
    EXPECT_TRUE(parseVec2("1,2", ',', v2));
    EXPECT_EQ(v2[0], 1.0f);
    EXPECT_EQ(v2[1], 2.0f);
    EXPECT_FALSE(parseVec2(",2", ',', v2));
    EXPECT_FALSE(parseVec2("1,", ',', v2));
    // Without a separator there is no second part; the text is not divided in some other way.
    EXPECT_FALSE(parseVec2("12", ',', v2));
    EXPECT_FALSE(parseVec2("", ',', v2));
    // A false result does not mean an untouched array, so callers who need the old values must
    // keep a copy.
    float partial[2] = {0, 0};
    EXPECT_FALSE(parseVec2("3,x", ',', partial));
    EXPECT_EQ(partial[0], 3.0f); // the first component is written even when the second fails

    int32_t i2[2] = {};
    // Components follow the rules of the target's own parser, so integer parts may carry a base
    // prefix: 0x10 is stored as 16.
    EXPECT_TRUE(parseVec2("0x10;-3", ';', i2));
    EXPECT_EQ(i2[0], 16);
    EXPECT_EQ(i2[1], -3);
    double d2[2] = {};
    // The separator can be a blank because the text is split before the parts are parsed; 1e300
    // also shows that doubles do not pass through float.
    EXPECT_TRUE(parseVec2("1e300 2", ' ', d2));
    EXPECT_EQ(d2[0], 1e300);

    float v3[3] = {};
    EXPECT_TRUE(parseVec3("1.5,2,-3", ',', v3));
    EXPECT_EQ(v3[0], 1.5f);
    EXPECT_EQ(v3[1], 2.0f);
    EXPECT_EQ(v3[2], -3.0f);
    // The third part is "3,4", and the number parser stops at the comma after reading 3.
    EXPECT_TRUE(parseVec3("1,2,3,4", ',', v3)); // the third part runs to the end
    EXPECT_EQ(v3[2], 3.0f);
    EXPECT_FALSE(parseVec3("1,2", ',', v3));
    EXPECT_FALSE(parseVec3("1,,3", ',', v3));
    EXPECT_FALSE(parseVec3("1,2,", ',', v3));
    EXPECT_FALSE(parseVec3("1,", ',', v3));
    EXPECT_FALSE(parseVec3(",2,3", ',', v3));
    int32_t i3[3] = {};
    EXPECT_TRUE(parseVec3("1,2,3", ',', i3));
    EXPECT_EQ(i3[2], 3);
    double d3[3] = {};
    EXPECT_FALSE(parseVec3("1,2,z", ',', d3));
}

TEST(ExtractIntegers, EveryNumberInTheText)
{
    // A '-' directly before digits belongs to the number, and a leading 0 selects octal: 034 is
    // 3*8 + 4 = 28.
    EXPECT_THAT(extractIntegers<int32_t>("a-12b 034,7"), ElementsAre(-12, 28, 7));
    // For an unsigned type the '-' is just another character to skip, so the 5 is still found,
    // whereas parseInteger fails on "-5".
    EXPECT_THAT(extractIntegers<uint32_t>("-5"), ElementsAre(5u));
    EXPECT_THAT(extractIntegers<int64_t>("-"), IsEmpty());
    EXPECT_THAT(extractIntegers<int64_t>(""), IsEmpty());
    EXPECT_THAT(extractIntegers<uint64_t>("v1.22.333"), ElementsAre(1u, 22u, 333u));
    // An out-of-range run is dropped; "09" is octal and does not parse.
    EXPECT_THAT(extractIntegers<int32_t>("99999999999 3 09 4"), ElementsAre(3, 4));
    // High bytes separate numbers like other non-digits. The literal is split so that the 2 does
    // not become part of the \x80 escape.
    EXPECT_THAT(extractIntegers<int32_t>("\xFF" "1\x80" "2"), ElementsAre(1, 2));
}

TEST(FromText, ViewOverloadsRejectTheEmptyText)
{
    int32_t i = 5;
    // The explicit string_view selects the strict view family. A failure leaves the 5 in place.
    EXPECT_FALSE(fromText(i, std::string_view()));
    EXPECT_EQ(i, 5);
    EXPECT_TRUE(fromText(i, std::string_view("0x20")));
    EXPECT_EQ(i, 32);
    EXPECT_FALSE(fromText(i, std::string_view(" 1")));
    // An int8_t is a character type in C++, yet the text is read as a number here, not as the
    // single character '-'.
    int8_t s8 = 0;
    EXPECT_TRUE(fromText(s8, std::string_view("-7")));
    EXPECT_EQ(s8, -7);
    double d = 0;
    EXPECT_TRUE(fromText(d, std::string_view("0.25")));
    EXPECT_EQ(d, 0.25);
    bool b = false;
    EXPECT_TRUE(fromText(b, std::string_view("yes")));
    EXPECT_TRUE(b);
    char c = 0;
    EXPECT_TRUE(fromText(c, std::string_view("q")));
    EXPECT_EQ(c, 'q');
}

TEST(StreamParse, IntegersAcceptBlanksAndSignBeforeThePrefix)
{
    struct Case
    {
        const char* text;
        bool ok;
        int64_t value;
    };
    // Signs are counted across the prefix: one may stand before or after it, but not both. In
    // "0-17" the leading 0 is the octal prefix, so the rest is -(1*8 + 7) = -15. "-0x1A" gives -26
    // here, while parseInteger would stop after "-0".
    const Case cases[] = {
        {" +42", true, 42},  {"0x1A", true, 26},  {"017", true, 15},    {"abc", false, 0},
        {"-0x1A", true, -26}, {"+0x1A", true, 26}, {" 0x1A", true, 26},  {"\t-017", true, -15},
        {"-42", true, -42},  {"42abc", true, 42}, {"", false, 0},       {"-", false, 0},
        {"0x", false, 0},    {"08", false, 0},    {"0", true, 0},       {"--1", false, 0},
        {"+-1", false, 0},   {"- 1", false, 0},   {"0xG", false, 0},    {"-0", true, 0},
        // After the prefix the number is read as stream extraction reads it: blanks and one
        // sign may precede the digits, but not a second sign.
        {"0x-1A", true, -26}, {"0x+1A", true, 26}, {"0x 1A", true, 26},  {"0-17", true, -15},
        {"-0x-1A", false, 0}, {"+0x+1", false, 0}, {"0x- 1", false, 0},  {"0x ", false, 0},
    };
    for (const Case& c : cases)
    {
        // No row expects 99, so it reveals a write on failure as well as a missing write on
        // success. All values fit 32 bits, so both widths must give the same answer.
        int32_t i32 = 99;
        EXPECT_EQ(streamParse(c.text, i32), c.ok) << c.text;
        EXPECT_EQ(i32, c.ok ? c.value : 99) << c.text;
        int64_t i64 = 99;
        EXPECT_EQ(streamParse(c.text, i64), c.ok) << c.text;
        EXPECT_EQ(i64, c.ok ? c.value : 99) << c.text;
    }
    int32_t i = 0;
    EXPECT_FALSE(streamParse(static_cast<const char*>(nullptr), i));
}

TEST(StreamParse, IntegerRangesAndUnsignedNegatives)
{
    int32_t i32 = 0;
    EXPECT_TRUE(streamParse("2147483647", i32));
    EXPECT_EQ(i32, 2147483647);
    EXPECT_TRUE(streamParse("-2147483648", i32));
    EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());
    // The magnitude 0x80000000 is one more than the largest int32_t, so the sign has to be taken
    // into account before the range is checked.
    EXPECT_TRUE(streamParse("-0x80000000", i32));
    EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());
    EXPECT_FALSE(streamParse("2147483648", i32));
    EXPECT_FALSE(streamParse("-2147483649", i32));
    int64_t i64 = 0;
    EXPECT_TRUE(streamParse("-9223372036854775808", i64));
    EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
    EXPECT_FALSE(streamParse("9223372036854775808", i64));

    // A '-' fails for unsigned targets instead of wrapping around.
    uint32_t u32 = 7;
    EXPECT_FALSE(streamParse("-1", u32));
    EXPECT_FALSE(streamParse(" -0x1", u32));
    EXPECT_FALSE(streamParse("0x-1", u32));
    EXPECT_FALSE(streamParse("0-0", u32));
    // One check covers the four failures above: none of them may change the target, not even
    // "0-0", whose value would be zero.
    EXPECT_EQ(u32, 7u);
    EXPECT_TRUE(streamParse("+4294967295", u32));
    EXPECT_EQ(u32, 4294967295u);
    EXPECT_FALSE(streamParse("4294967296", u32));
    uint64_t u64 = 0;
    EXPECT_FALSE(streamParse("-1", u64));
    EXPECT_TRUE(streamParse(" 0xFFFFFFFFFFFFFFFF", u64));
    EXPECT_EQ(u64, ~uint64_t{0});
    EXPECT_FALSE(streamParse("18446744073709551616", u64));
}

TEST(StreamParse, FloatsAndBytes)
{
    float f = 0;
    // Leading blanks and a '+' are accepted here, while parseFloat refuses both.
    EXPECT_TRUE(streamParse("  +2.5", f));
    EXPECT_EQ(f, 2.5f);
    EXPECT_TRUE(streamParse("-1e3 tail", f));
    EXPECT_EQ(f, -1000.0f);
    EXPECT_FALSE(streamParse("x", f));
    EXPECT_FALSE(streamParse("", f));
    EXPECT_FALSE(streamParse(static_cast<const char*>(nullptr), f));
    double d = 0;
    EXPECT_TRUE(streamParse("\t0.125", d));
    EXPECT_EQ(d, 0.125);

    uint8_t byte = 0;
    // The text is read as a number. Plain stream extraction into a uint8_t would take the single
    // character '2' instead.
    EXPECT_TRUE(parseByte("255", byte));
    EXPECT_EQ(byte, 255);
    EXPECT_TRUE(parseByte(" 0x7f", byte));
    EXPECT_EQ(byte, 0x7f);
    EXPECT_FALSE(parseByte("256", byte));
    EXPECT_FALSE(parseByte("-1", byte));
}

TEST(VectorLiteral, ParenthesisedListsWithOptionalFloatSuffix)
{
    TestVec2 v2{};
    EXPECT_TRUE(parseVectorLiteral("(1.5f, 2f)", v2));
    EXPECT_EQ(v2.x, 1.5f);
    EXPECT_EQ(v2.y, 2.0f);
    // Blanks may surround the parentheses and the components, and text after the closing
    // parenthesis is ignored; a missing ')' fails, as "(1, 2" shows below.
    EXPECT_TRUE(parseVectorLiteral(" ( -1 , 3 ) tail", v2));
    EXPECT_EQ(v2.x, -1.0f);
    EXPECT_TRUE(parseVectorLiteral("f(1,2)", v2)); // an 'f' may even stand before '('
    // One f suffix per component is the limit, so the second f stands where a comma is expected.
    EXPECT_FALSE(parseVectorLiteral("(1ff, 2)", v2));
    EXPECT_FALSE(parseVectorLiteral("(1; 2)", v2));
    EXPECT_FALSE(parseVectorLiteral("(1, 2", v2));
    EXPECT_FALSE(parseVectorLiteral("(x, 2)", v2));
    EXPECT_FALSE(parseVectorLiteral("", v2));
    EXPECT_FALSE(parseVectorLiteral(static_cast<const char*>(nullptr), v2));

    TestVec3 v3{};
    EXPECT_TRUE(parseVectorLiteral("(1, 2, 3)", v3));
    EXPECT_EQ(v3.z, 3.0f);
    EXPECT_FALSE(parseVectorLiteral("(1, 2)", v3));
    EXPECT_TRUE(fromText(v3, "(4,5,6f)"));
    EXPECT_EQ(v3.x, 4.0f);
    EXPECT_FALSE(fromText(v3, ""));

    // Both literals come from one stream: the first extraction must end after its ')' so that the
    // second can begin at the next literal. The x in the last component then has to set the fail
    // state.
    std::istringstream in("(7, 8) (1, 2, x)");
    TestVec2 a{};
    TestVec3 b{};
    in >> a;
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(a.y, 8.0f);
    in >> b;
    EXPECT_TRUE(in.fail());
}

TEST(FromText, CStringOverloadsUseTheStreamFamily)
{
    int32_t i = 0;
    // A bare literal selects the C string overload and with it the stream rules, so the blank and
    // '+' that the view overload rejects are accepted.
    EXPECT_TRUE(fromText(i, " +5"));
    EXPECT_EQ(i, 5);
    EXPECT_FALSE(fromText(i, ""));
    EXPECT_FALSE(fromText(i, static_cast<const char*>(nullptr)));
    uint64_t u = 0;
    EXPECT_FALSE(fromText(u, "-3"));
    uint8_t byte = 0;
    EXPECT_TRUE(fromText(byte, "200"));
    EXPECT_EQ(byte, 200);
    EXPECT_FALSE(fromText(byte, "300"));
    char c = 0;
    EXPECT_TRUE(fromText(c, "z"));
    EXPECT_EQ(c, 'z');
    bool b = false;
    EXPECT_TRUE(fromText(b, "TRUE"));
    EXPECT_TRUE(b);
    float f = 0;
    EXPECT_TRUE(fromText(f, " 0.5"));
    EXPECT_EQ(f, 0.5f);
}

TEST(HostileText, HugeNumbersAndNullViewsFailCleanly)
{
    // All nines are valid in decimal and in hex, so these texts fail by size alone, not because of
    // a bad character.
    const std::string nines(100000, '9');
    int64_t i64 = 5;
    uint64_t u64 = 5;
    int32_t i32 = 5;
    float f = 5;
    double d = 5;
    EXPECT_FALSE(parseInteger(nines, i64));
    EXPECT_FALSE(parseInteger("0x" + nines, u64));
    EXPECT_FALSE(parseFloat(nines, f));
    // Here the exponent is the huge number, so its own accumulation must cope with overflow too.
    EXPECT_FALSE(parseDouble("1e" + nines, d));
    EXPECT_FALSE(streamParse(nines.c_str(), i64));
    EXPECT_FALSE(streamParse(("-0x" + nines).c_str(), i32));
    EXPECT_FALSE(streamParse(nines.c_str(), f));
    EXPECT_FALSE(streamParse(("1e" + nines).c_str(), d));
    EXPECT_EQ(i64, 5);
    EXPECT_EQ(i32, 5);
    // The oversized run is dropped as a whole instead of being cut into pieces that fit, which
    // leaves just the 7.
    EXPECT_TRUE(extractIntegers<int32_t>(nines + " 7").size() == 1);

    // Views with a null data pointer are the empty text.
    const std::string_view none;
    // A default-constructed view has a null data pointer and length 0, so the parsers must check
    // the length before reading a first character.
    bool b = false;
    char c = 0;
    uint8_t byte = 0;
    EXPECT_FALSE(parseInteger(none, i64));
    EXPECT_FALSE(parseFloat(none, f));
    EXPECT_FALSE(parseDouble(none, d));
    EXPECT_FALSE(parseBool(none, b));
    EXPECT_FALSE(parseChar(none, c));
    EXPECT_FALSE(parseHex(none, byte));
    // Empty text counts as success here, unlike in parseHex: there are no digits to shift in and
    // nothing invalid was met.
    EXPECT_TRUE(accumulateHex(none, u64));
    float v2[2] = {};
    float v3[3] = {};
    EXPECT_FALSE(parseVec2(none, ',', v2));
    EXPECT_FALSE(parseVec3(none, ',', v3));
    EXPECT_THAT(extractIntegers<int64_t>(none), IsEmpty());
    EXPECT_FALSE(fromText(i32, none));
}
