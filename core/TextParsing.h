// Typed text parsing: integers with base prefixes, floats, booleans in words,
// characters, hexadecimal numbers and two- or three-component vectors.
//
// Two families decide what a user may type:
// - The view family (std::string_view) accepts exactly one number at the start of the
//   text: no leading blanks, no '+'; the prefixes "0x"/"0X" select base 16 and a
//   leading '0' base 8; text after the number is ignored. It allocates nothing and
//   serves source text, literals, parameters and debugger commands.
// - The stream family (const char*) serves command-line values: leading blanks and a
//   sign are accepted before the base prefix ("-0x1A" is -26), a '-' fails for unsigned
//   targets, and text after the number is ignored.
// Every parser returns false on failure. A failed parseInteger leaves its target
// unchanged; other parsers may have written part of their target.
#pragma once

#include "core/CharSet.h"

#include <charconv>
#include <concepts>
#include <cstdint>
#include <istream>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

// Integer types the integer parsers accept (bool is not a number here).
template <typename T>
concept ParsableInteger = std::integral<T> && !std::same_as<std::remove_cv_t<T>, bool>;

// Vector records with float lanes x, y (and z): the two- and three-lane vector types.
template <typename V>
concept FloatVector3 = requires(V v) {
    { v.x } -> std::same_as<float&>;
    { v.y } -> std::same_as<float&>;
    { v.z } -> std::same_as<float&>;
};

template <typename V>
concept FloatVector2 = !FloatVector3<V> && requires(V v) {
    { v.x } -> std::same_as<float&>;
    { v.y } -> std::same_as<float&>;
};

// ---------------------------------------------------------------------------
// View family
// ---------------------------------------------------------------------------

// Splits a base prefix off text: "0x"/"0X" (with something after it) gives 16, another
// leading '0' followed by something gives 8, anything else 10.
inline int takeBasePrefix(std::string_view& text)
{
    if (text.size() > 1 && text[0] == '0')
    {
        if (text.size() > 2 && (text[1] == 'x' || text[1] == 'X'))
        {
            text.remove_prefix(2);
            return 16;
        }
        text.remove_prefix(1);
        return 8;
    }
    return 10;
}

// One integer of type T at the start of text, after an optional base prefix. For
// signed T a '-' may follow the prefix ("0x-1F" is -31); a '-' before the prefix reads
// in base 10 ("-0x1F" gives 0). Out-of-range values and unsigned negatives fail.
template <ParsableInteger T>
bool parseInteger(std::string_view text, T& out)
{
    if (text.empty())
        return false;
    const int base = takeBasePrefix(text);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    (void)end;
    if (error != std::errc())
        return false;
    out = value;
    return true;
}

bool parseFloat(std::string_view text, float& out);
bool parseDouble(std::string_view text, double& out);

// "0", "f", "n" / "false", "no" give false; "1".."9", "t", "y" / "true", "yes" give true
// (any case); everything else fails.
bool parseBool(std::string_view text, bool& out);

// The first byte; the empty text fails.
bool parseChar(std::string_view text, char& out);

// The last 2 * sizeof(T) characters of text read as hexadecimal digits (earlier ones are
// ignored unseen). The empty text or a non-hex digit among the used ones fails.
bool parseHexDigits(std::string_view text, uint64_t& out);

template <ParsableInteger T>
    requires std::is_unsigned_v<T>
bool parseHex(std::string_view text, T& out)
{
    constexpr size_t kDigits = 2 * sizeof(T);
    if (text.size() > kDigits)
        text.remove_prefix(text.size() - kDigits);
    uint64_t value = 0;
    if (!parseHexDigits(text, value))
        return false;
    out = static_cast<T>(value);
    return true;
}

// target = target * 16 + digit for every character; fails at the first non-hex
// character, keeping the digits added so far. The target is not cleared first.
bool accumulateHex(std::string_view text, uint64_t& target);

// "x<sep>y" into out[0], out[1]; both parts must be non-empty.
bool parseVec2(std::string_view text, char separator, int32_t out[2]);
bool parseVec2(std::string_view text, char separator, float out[2]);
bool parseVec2(std::string_view text, char separator, double out[2]);

// "x<sep>y<sep>z" into out[0..2]; all three parts must be non-empty. The third part runs
// to the end of the text.
bool parseVec3(std::string_view text, char separator, int32_t out[3]);
bool parseVec3(std::string_view text, char separator, float out[3]);
bool parseVec3(std::string_view text, char separator, double out[3]);

// Every number in the text: runs of digits (and, for signed T, a '-' with the digits
// after it), each parsed with parseInteger; runs that do not parse are dropped.
template <ParsableInteger T>
std::vector<T> extractIntegers(std::string_view text)
{
    std::vector<T> values;
    size_t i = 0;
    while (i < text.size())
    {
        const char c = text[i];
        const bool startsRun = digitSet.test(c) || (std::is_signed_v<T> && c == '-');
        if (!startsRun)
        {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() && digitSet.test(text[end]))
            ++end;
        T value{};
        if (parseInteger(text.substr(i, end - i), value))
            values.push_back(value);
        i = end;
    }
    return values;
}

// One byte from two characters, high nibble first. Each character gives the low four
// bits of its code after adding 9 to codes from 'A' (65) to 127; they are not checked.
uint8_t hexByte(char high, char low);

// fromText over a view: fails on the empty view, otherwise the parser of the type.
bool fromText(int8_t& out, std::string_view text);
bool fromText(int16_t& out, std::string_view text);
bool fromText(int32_t& out, std::string_view text);
bool fromText(int64_t& out, std::string_view text);
bool fromText(uint8_t& out, std::string_view text);
bool fromText(uint16_t& out, std::string_view text);
bool fromText(uint32_t& out, std::string_view text);
bool fromText(uint64_t& out, std::string_view text);
bool fromText(float& out, std::string_view text);
bool fromText(double& out, std::string_view text);
bool fromText(bool& out, std::string_view text);
bool fromText(char& out, std::string_view text);

// ---------------------------------------------------------------------------
// Stream family
// ---------------------------------------------------------------------------

// Leading blanks, an optional sign, a base prefix, then the digits of that base (after a
// prefix, blanks and a sign may still stand before the digits, one sign in all). A '-'
// fails for unsigned targets.
bool streamParse(const char* text, int32_t& out);
bool streamParse(const char* text, uint32_t& out);
bool streamParse(const char* text, int64_t& out);
bool streamParse(const char* text, uint64_t& out);

// Stream extraction of the whole text (leading blanks and a sign accepted).
bool streamParse(const char* text, float& out);
bool streamParse(const char* text, double& out);

// streamParse of an unsigned 32-bit integer that must be at most 255.
bool parseByte(const char* text, uint8_t& out);

// One-character words directly, otherwise the view parseBool of the whole text.
bool parseBool(const char* text, bool& out);

// The first byte; a null or empty text fails.
bool parseChar(const char* text, char& out);

// Reads "(x, y)" or "(x, y, z)" into lanes[0..count) from the stream; one 'f' may stand
// before each punctuation character. Sets the fail state on malformed input.
std::istream& readVectorLiteral(std::istream& in, float* lanes, int count);

template <FloatVector2 V>
std::istream& operator>>(std::istream& in, V& vector)
{
    float lanes[2] = {};
    if (readVectorLiteral(in, lanes, 2))
    {
        vector.x = lanes[0];
        vector.y = lanes[1];
    }
    return in;
}

template <FloatVector3 V>
std::istream& operator>>(std::istream& in, V& vector)
{
    float lanes[3] = {};
    if (readVectorLiteral(in, lanes, 3))
    {
        vector.x = lanes[0];
        vector.y = lanes[1];
        vector.z = lanes[2];
    }
    return in;
}

// Parses a parenthesised vector literal from a C string; text after ')' is ignored.
bool parseVectorLiteral(const char* text, float* lanes, int count);

template <typename V>
    requires FloatVector2<V> || FloatVector3<V>
bool parseVectorLiteral(const char* text, V& vector)
{
    constexpr int kLanes = FloatVector3<V> ? 3 : 2;
    float lanes[3] = {};
    if (!parseVectorLiteral(text, lanes, kLanes))
        return false;
    vector.x = lanes[0];
    vector.y = lanes[1];
    if constexpr (kLanes == 3)
        vector.z = lanes[2];
    return true;
}

// fromText over a C string: fails on a null or empty text, otherwise the stream parser.
bool fromText(char& out, const char* text);
bool fromText(uint8_t& out, const char* text);
bool fromText(int32_t& out, const char* text);
bool fromText(uint32_t& out, const char* text);
bool fromText(int64_t& out, const char* text);
bool fromText(uint64_t& out, const char* text);
bool fromText(float& out, const char* text);
bool fromText(double& out, const char* text);
bool fromText(bool& out, const char* text);

template <typename V>
    requires FloatVector2<V> || FloatVector3<V>
bool fromText(V& out, const char* text)
{
    if (!text || *text == '\0')
        return false;
    return parseVectorLiteral(text, out);
}
