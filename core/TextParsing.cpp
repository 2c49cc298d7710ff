// Typed text parsing: the view family over std::from_chars and the stream family
// for command-line values.
#include "core/TextParsing.h"

#include "core/StringAlgorithms.h"

#include <limits>
#include <locale>
#include <sstream>

namespace
{

// The value of one hexadecimal digit, or -1.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// from_chars ignores the locale and takes fixed or exponent notation, but no hexadecimal: "2.5e1x"
// gives 25, and "0x1F" gives 0 because reading stops at the x.
template <typename F>
bool parseFloating(std::string_view text, F& out)
{
    if (text.empty())
        return false;
    F value{};
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    (void)end;
    // Covers a text that does not start with a number as well as a value outside the range of F;
    // out keeps its old value in both cases.
    if (error != std::errc())
        return false;
    out = value;
    return true;
}

// One vector component: 32-bit integers through fromText, floats and doubles through
// from_chars over exactly the part.
bool parseComponent(std::string_view part, int32_t& out)
{
    return fromText(out, part);
}

// Serves float and double. For int32_t the plain overload above wins over this template, so
// integer components keep their base prefixes.
template <typename F>
bool parseComponent(std::string_view part, F& out)
{
    return parseFloating(part, out);
}

// Splits at the first separator only, so "1,2,3" with ',' gives the parts "1" and "2,3" and the
// result 1 and 2, the rest being ignored. "1, 2" fails, because the component parsers do not skip
// the blank.
template <typename T>
bool parseTwo(std::string_view text, char separator, T out[2])
{
    if (text.empty())
        return false;
    const size_t p = text.find(separator);
    if (p == std::string_view::npos)
        return false;
    const std::string_view first = text.substr(0, p);
    const std::string_view second = text.substr(p + 1);
    if (first.empty() || second.empty())
        return false;
    // Both parts are parsed before the results are combined, so out[1] may be written although the
    // first part failed. After false, the contents of out are not usable.
    const bool firstOk = parseComponent(first, out[0]);
    const bool secondOk = parseComponent(second, out[1]);
    return firstOk && secondOk;
}

// For "1,22,3" with ',', p1 is 1 and p2 is 4: the second part is the 2 characters from index 2,
// the third starts at index 5. A further separator stays in the third part, where the number
// parser stops at it.
template <typename T>
bool parseThree(std::string_view text, char separator, T out[3])
{
    if (text.empty())
        return false;
    const size_t p1 = text.find(separator);
    if (p1 == std::string_view::npos || p1 + 1 >= text.size())
        return false;
    const size_t p2 = text.find(separator, p1 + 1);
    if (p2 == std::string_view::npos)
        return false;
    const std::string_view first = text.substr(0, p1);
    const std::string_view second = text.substr(p1 + 1, p2 - p1 - 1);
    const std::string_view third = text.substr(p2 + 1);
    if (first.empty() || second.empty() || third.empty())
        return false;
    const bool firstOk = parseComponent(first, out[0]);
    const bool secondOk = parseComponent(second, out[1]);
    const bool thirdOk = parseComponent(third, out[2]);
    return firstOk && secondOk && thirdOk;
}

// Skips leading white space (the bytes stream extraction skips in the C locale).
void skipBlanks(std::string_view& text)
{
    while (!text.empty() && whitespaceSet.test(text.front()))
        text.remove_prefix(1);
}

// Takes one '+' or '-' off the front: -1 for '-', +1 for '+', 0 when there is none.
int takeSign(std::string_view& text)
{
    if (text.empty() || (text.front() != '+' && text.front() != '-'))
        return 0;
    const int sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
    return sign;
}

// Stream-family integer reading: leading blanks and an optional sign, a base prefix,
// then the number as stream extraction reads it in that base (after a prefix, blanks
// and a sign may still stand before the digits: "0x-1A" is -26); text after the digits
// is ignored. The sign is taken before the prefix so "-0x1A" reads as -26 rather than
// 0; two signs fail; and a '-' fails for unsigned targets rather than wrapping around
// as stream extraction would.
template <typename T>
bool streamParseInteger(const char* text, T& out)
{
    if (!text)
        return false;
    // Trace of " -010": the blank goes, takeSign gives -1, takeBasePrefix leaves "10" with base 8,
    // the magnitude is 8 and out becomes -8.
    std::string_view rest(text);
    skipBlanks(rest);
    int sign = takeSign(rest);
    const int base = takeBasePrefix(rest);
    // In base 10 the digits must follow the sign directly: "- 5" fails, since from_chars skips no
    // blanks.
    if (base != 10)
    {
        skipBlanks(rest);
        const int signAfterPrefix = takeSign(rest);
        if (signAfterPrefix != 0)
        {
            if (sign != 0)
                return false;
            sign = signAfterPrefix;
        }
    }
    const bool negative = sign < 0;
    // Decided from the sign alone, before the digits are read, so "-0" fails for unsigned targets
    // too.
    if (negative && std::is_unsigned_v<T>)
        return false;

    // Each T is read as an unsigned 64-bit magnitude and checked against its own range below. As
    // from_chars takes no sign for an unsigned value, "--5" and "-+5" fail here.
    uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, base);
    (void)end;
    if (error != std::errc())
        return false;

    if constexpr (std::is_signed_v<T>)
    {
        constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<T>::max());
        if (negative)
        {
            // The negative range reaches one further than the positive: for int32_t, "-2147483648"
            // passes while "2147483648" fails. That one magnitude does not fit T, so the minimum
            // is picked directly instead of being negated.
            if (magnitude > kMaxPositive + 1)
                return false;
            // Two's-complement negation of the magnitude, computed without overflow.
            out = magnitude == kMaxPositive + 1 ? std::numeric_limits<T>::min()
                                                : static_cast<T>(-static_cast<T>(magnitude));
        }
        else
        {
            if (magnitude > kMaxPositive)
                return false;
            out = static_cast<T>(magnitude);
        }
    }
    else
    {
        if (magnitude > std::numeric_limits<T>::max())
            return false;
        out = static_cast<T>(magnitude);
    }
    return true;
}

template <typename F>
bool streamParseFloating(const char* text, F& out)
{
    if (!text || *text == '\0')
        return false;
    std::istringstream in{std::string(text)};
    // Must come before the extraction: the classic locale makes '.' the decimal point whatever
    // global locale the program has set.
    in.imbue(std::locale::classic());
    // A failed extraction can still store a value, such as zero, in its target; the local keeps
    // that away from out.
    F value{};
    in >> value;
    // Tests fail() and not good(), because a number that ends the text also sets the end-of-file
    // bit and is still a success.
    if (in.fail())
        return false;
    out = value;
    return true;
}

// Reads one punctuation character, skipping leading white space; a single 'f' (the
// float suffix of the number before it) may stand in front of it.
void expectPunctuation(std::istream& in, char expected)
{
    char c = 0;
    // At the end of the input the extraction sets the fail state itself, so a plain return already
    // reports the missing character.
    if (!(in >> c))
        return;
    // Only one 'f' is dropped: in "f," the comma is read next and compared, while in "ff," the
    // second 'f' is compared and fails.
    if (c == 'f' && !(in >> c))
        return;
    if (c != expected)
        in.setstate(std::ios::failbit);
}

} // namespace

// ---------------------------------------------------------------------------
// View family
// ---------------------------------------------------------------------------

bool parseFloat(std::string_view text, float& out)
{
    return parseFloating(text, out);
}

bool parseDouble(std::string_view text, double& out)
{
    return parseFloating(text, out);
}

bool parseBool(std::string_view text, bool& out)
{
    // A single character is decided completely in this branch. Longer texts must match a whole
    // word, so "7" is true but "10" fails.
    if (text.size() == 1)
    {
        const char c = text[0];
        if (c == '0' || c == 'f' || c == 'F' || c == 'n' || c == 'N')
        {
            out = false;
            return true;
        }
        if ((c >= '1' && c <= '9') || c == 't' || c == 'T' || c == 'y' || c == 'Y')
        {
            out = true;
            return true;
        }
        return false;
    }
    if (equalsIgnoreCase(text, "false") || equalsIgnoreCase(text, "no"))
    {
        out = false;
        return true;
    }
    if (equalsIgnoreCase(text, "true") || equalsIgnoreCase(text, "yes"))
    {
        out = true;
        return true;
    }
    return false;
}

bool parseChar(std::string_view text, char& out)
{
    if (text.empty())
        return false;
    out = text[0];
    return true;
}

bool parseHexDigits(std::string_view text, uint64_t& out)
{
    // Needed because accumulateHex succeeds on an empty text without adding a digit.
    if (text.empty())
        return false;
    // Collected in a local, so digits read before a bad character do not reach out.
    uint64_t value = 0;
    if (!accumulateHex(text, value))
        return false;
    out = value;
    return true;
}

// Can be called repeatedly to append digits: a target of 0x1 and the text "F2" give 0x1F2. Beyond
// 16 significant digits the oldest are shifted out without failure.
bool accumulateHex(std::string_view text, uint64_t& target)
{
    for (char c : text)
    {
        // This test must come before the conversion: the -1 of hexDigitValue, cast to uint64_t,
        // would set all bits of the target.
        if (!hexDigitSet.test(c))
            return false;
        target = (target << 4) | static_cast<uint64_t>(hexDigitValue(c));
    }
    return true;
}

bool parseVec2(std::string_view text, char separator, int32_t out[2])
{
    return parseTwo(text, separator, out);
}

bool parseVec2(std::string_view text, char separator, float out[2])
{
    return parseTwo(text, separator, out);
}

bool parseVec2(std::string_view text, char separator, double out[2])
{
    return parseTwo(text, separator, out);
}

// Each part chooses its own base: "10,0x10,010" with ',' gives 10, 16 and 8.
bool parseVec3(std::string_view text, char separator, int32_t out[3])
{
    return parseThree(text, separator, out);
}

bool parseVec3(std::string_view text, char separator, float out[3])
{
    return parseThree(text, separator, out);
}

bool parseVec3(std::string_view text, char separator, double out[3])
{
    return parseThree(text, separator, out);
}

// For '4' and 'a': code 52 has the low bits 4; code 97 plus 9 is 106, or 0x6A, with the low bits
// 10; the result is 0x4A. Upper and lower case agree because their codes differ by 32, which
// leaves the low four bits alone.
uint8_t hexByte(char high, char low)
{
    auto nibble = [](char c) {
        unsigned code = static_cast<unsigned char>(c);
        if (code >= 65 && code <= 127)
            code += 9;
        return code & 0x0Fu;
    };
    return static_cast<uint8_t>((nibble(high) << 4) | nibble(low));
}

// Reads a number, not a character: "65" gives 65, and "200" fails as out of range.
bool fromText(int8_t& out, std::string_view text)
{
    return !text.empty() && parseInteger(text, out);
}

bool fromText(int16_t& out, std::string_view text)
{
    return !text.empty() && parseInteger(text, out);
}

bool fromText(int32_t& out, std::string_view text)
{
    return !text.empty() && parseInteger(text, out);
}

bool fromText(int64_t& out, std::string_view text)
{
    return !text.empty() && parseInteger(text, out);
}

// Numeric like the int8_t overload: "0xFF" gives 255, while "256" and "-1" fail.
bool fromText(uint8_t& out, std::string_view text)
{
    return !text.empty() && parseInteger(text, out);
}

bool fromText(uint16_t& out, std::string_view text)
{
    return !text.empty() && parseInteger(text, out);
}

bool fromText(uint32_t& out, std::string_view text)
{
    return !text.empty() && parseInteger(text, out);
}

bool fromText(uint64_t& out, std::string_view text)
{
    return !text.empty() && parseInteger(text, out);
}

bool fromText(float& out, std::string_view text)
{
    return !text.empty() && parseFloat(text, out);
}

bool fromText(double& out, std::string_view text)
{
    return !text.empty() && parseDouble(text, out);
}

bool fromText(bool& out, std::string_view text)
{
    return !text.empty() && parseBool(text, out);
}

// Takes the first byte as it stands, so "65" gives the character '6'.
bool fromText(char& out, std::string_view text)
{
    return !text.empty() && parseChar(text, out);
}

// ---------------------------------------------------------------------------
// Stream family
// ---------------------------------------------------------------------------

bool streamParse(const char* text, int32_t& out)
{
    return streamParseInteger(text, out);
}

bool streamParse(const char* text, uint32_t& out)
{
    return streamParseInteger(text, out);
}

bool streamParse(const char* text, int64_t& out)
{
    return streamParseInteger(text, out);
}

bool streamParse(const char* text, uint64_t& out)
{
    return streamParseInteger(text, out);
}

bool streamParse(const char* text, float& out)
{
    return streamParseFloating(text, out);
}

bool streamParse(const char* text, double& out)
{
    return streamParseFloating(text, out);
}

// Goes through uint32_t so that the text is read as a number and the range can be checked before
// narrowing: "0xFF" gives 255, "256" fails.
bool parseByte(const char* text, uint8_t& out)
{
    uint32_t value = 0;
    if (!streamParse(text, value) || value > 255)
        return false;
    out = static_cast<uint8_t>(value);
    return true;
}

bool parseBool(const char* text, bool& out)
{
    if (!text)
        return false;
    // The explicit string_view selects the view overload; passing text itself would call this
    // function again without end.
    return parseBool(std::string_view(text), out);
}

bool parseChar(const char* text, char& out)
{
    if (!text || *text == '\0')
        return false;
    out = text[0];
    return true;
}

// Writes straight into lanes, so a failure midway leaves earlier lanes changed; parseVectorLiteral
// passes a local array for that reason. Reading stops right after ')', and the rest of the stream
// stays available to the caller.
std::istream& readVectorLiteral(std::istream& in, float* lanes, int count)
{
    expectPunctuation(in, '(');
    for (int lane = 0; lane < count && in; ++lane)
    {
        if (lane > 0)
            expectPunctuation(in, ',');
        if (in)
            in >> lanes[lane];
    }
    if (in)
        expectPunctuation(in, ')');
    return in;
}

bool parseVectorLiteral(const char* text, float* lanes, int count)
{
    // The local array below has three places, so a larger count must not get through.
    if (!text || (count != 2 && count != 3))
        return false;
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    float read[3] = {};
    if (!readVectorLiteral(in, read, count))
        return false;
    // Reached only after the closing parenthesis was read, so on failure the caller's lanes stay
    // unchanged.
    for (int lane = 0; lane < count; ++lane)
        lanes[lane] = read[lane];
    return true;
}

bool fromText(char& out, const char* text)
{
    return text && *text != '\0' && parseChar(text, out);
}

// Follows the stream rules, so " +0x10" gives 16, where the view overload fails on the blank.
bool fromText(uint8_t& out, const char* text)
{
    return text && *text != '\0' && parseByte(text, out);
}

// A string literal or char pointer selects this overload, not the view one, and the results can
// differ: "-0x1A" is -26 here and 0 through a string_view.
bool fromText(int32_t& out, const char* text)
{
    return text && *text != '\0' && streamParse(text, out);
}

bool fromText(uint32_t& out, const char* text)
{
    return text && *text != '\0' && streamParse(text, out);
}

bool fromText(int64_t& out, const char* text)
{
    return text && *text != '\0' && streamParse(text, out);
}

bool fromText(uint64_t& out, const char* text)
{
    return text && *text != '\0' && streamParse(text, out);
}

// Accepts " +1.5", which the view overload rejects for its blank and its plus sign.
bool fromText(float& out, const char* text)
{
    return text && *text != '\0' && streamParse(text, out);
}

bool fromText(double& out, const char* text)
{
    return text && *text != '\0' && streamParse(text, out);
}

// Ends in the view parseBool, which skips no blanks, so " yes" fails although the numeric
// overloads here accept a leading blank.
bool fromText(bool& out, const char* text)
{
    return text && *text != '\0' && parseBool(text, out);
}
