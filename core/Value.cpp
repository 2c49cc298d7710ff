// Value: copy rules, parsing by type, conversion, text form and equality.
#include "core/Value.h"

#include "core/StringAlgorithms.h"
#include "core/TextParsing.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <utility>

// Turns text into typed values, and typed values into other types or back into text. Parsing
// builds its outcome in a separate Value and replaces the target at the end, with None standing
// for failure. convertTo joins the parts: text sources go through parse, text targets through
// toString, and numbers through the truncation helpers or a common 64-bit integer pattern. String
// is the one type whose payload owns something, so a setter releases the old payload with reset
// before it constructs a new reference in place.
constinit const Value emptyValue;

namespace
{

constexpr double kTwoTo31 = 2147483648.0;
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// Truncation toward zero into a signed 32-bit integer; NaN and values outside
// [-2^31, 2^31) give the minimum.
int32_t truncateToInt32(double d)
{
    // The test is negated so that NaN, which fails both comparisons, also takes this path. The
    // cast below is undefined for values that do not fit, so the range check must come first.
    if (!(d >= -kTwoTo31 && d < kTwoTo31))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

// Truncation toward zero into a signed 64-bit integer; NaN and values outside
// [-2^63, 2^63) give the minimum.
int64_t truncateToInt64(double d)
{
    // The upper bound is exclusive because the largest int64_t has no exact double; 2^63 is the
    // first double that no longer fits.
    if (!(d >= -kTwoTo63 && d < kTwoTo63))
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

// [2^63, 2^64): the truncated value; [-2^63, 2^63): the bits of the signed truncation;
// NaN and everything else: 0x8000000000000000.
uint64_t truncateToUInt64(double d)
{
    // The upper half needs its own direct cast, since going through int64_t would be undefined
    // there. Negative values wrap: -1.0 gives 0xFFFFFFFFFFFFFFFF.
    if (d >= kTwoTo63 && d < kTwoTo64)
        return static_cast<uint64_t>(d);
    if (d >= -kTwoTo63 && d < kTwoTo63)
        return static_cast<uint64_t>(static_cast<int64_t>(d));
    return uint64_t{1} << 63;
}

// The nearest float to a double, rounding as the hardware does, but without the
// undefined behaviour of converting a finite double beyond the float range.
float nearestFloat(double d)
{
    // FLT_MAX plus half of its last place: from here on, round-to-nearest overflows.
    constexpr double kOverflow = static_cast<double>(FLT_MAX) + 0x1p103;
    // Infinities and NaN skip this branch, as the plain cast below handles them.
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX))
    {
        // Between FLT_MAX and the halfway point the value rounds back to FLT_MAX; from that point
        // on it becomes infinity. The work is done on the magnitude and the sign is put back
        // afterwards.
        const float magnitude = std::fabs(d) >= kOverflow ? std::numeric_limits<float>::infinity() : FLT_MAX;
        return d < 0 ? -magnitude : magnitude;
    }
    return static_cast<float>(d);
}

// The payload of an integer, Boolean or character value in two's-complement form of
// 64 bits: sign-extended for the signed types, zero-extended for the unsigned ones.
int64_t integerBits(const Value& v)
{
    switch (v.type)
    {
    case ValueType::Int: return v.intValue;
    case ValueType::UInt: return static_cast<int64_t>(v.uintValue);
    case ValueType::Int64: return v.int64Value;
    // Values from 2^63 up come out negative here with their bits unchanged, so a caller that needs
    // the number must cast back to uint64_t.
    case ValueType::UInt64: return static_cast<int64_t>(v.uint64Value);
    case ValueType::Boolean: return v.boolValue ? 1 : 0;
    // The cast fixes the sign on platforms where plain char is unsigned: the byte 0xFF gives -1
    // everywhere.
    case ValueType::Char: return static_cast<signed char>(v.charValue);
    case ValueType::Byte: return v.byteValue;
    default: return 0;
    }
}

bool isFloating(ValueType type)
{
    return type == ValueType::Float || type == ValueType::Double;
}

// Call only after isFloating has returned true: anything that is not a Float is read through the
// double member.
double floatingValue(const Value& v)
{
    return v.type == ValueType::Float ? static_cast<double>(v.floatValue) : v.doubleValue;
}

// Non-zero test over the whole member of the source's width.
bool isNonZero(const Value& v)
{
    // NaN counts as non-zero, because it compares unequal to 0, while -0.0 counts as zero.
    switch (v.type)
    {
    case ValueType::Int: return v.intValue != 0;
    case ValueType::UInt: return v.uintValue != 0;
    case ValueType::Int64: return v.int64Value != 0;
    case ValueType::UInt64: return v.uint64Value != 0;
    case ValueType::Boolean: return v.boolValue;
    case ValueType::Char: return v.charValue != 0;
    case ValueType::Byte: return v.byteValue != 0;
    case ValueType::Float: return v.floatValue != 0.0f;
    case ValueType::Double: return v.doubleValue != 0.0;
    default: return false;
    }
}

// Nearest float of an integer source (unsigned for UInt64 and Byte, signed otherwise).
float integerToFloat(const Value& v)
{
    // UInt64 must not take the default path: its largest value would arrive from integerBits as -1
    // and give -1.0f. Each cast goes straight to float and not through double, so the number is
    // rounded once.
    switch (v.type)
    {
    case ValueType::UInt: return static_cast<float>(v.uintValue);
    case ValueType::UInt64: return static_cast<float>(v.uint64Value);
    case ValueType::Byte: return static_cast<float>(v.byteValue);
    default: return static_cast<float>(integerBits(v));
    }
}

double integerToDouble(const Value& v)
{
    // Same split by signedness as integerToFloat. The 32-bit sources are exact in a double; 64-bit
    // ones beyond 2^53 may be rounded.
    switch (v.type)
    {
    case ValueType::UInt: return static_cast<double>(v.uintValue);
    case ValueType::UInt64: return static_cast<double>(v.uint64Value);
    case ValueType::Byte: return static_cast<double>(v.byteValue);
    default: return static_cast<double>(integerBits(v));
    }
}

std::string formatFixed(double d)
{
    // The first call only measures. A large double can need over 300 characters in this format, so
    // no small fixed buffer would do.
    const int length = std::snprintf(nullptr, 0, "%f", d);
    if (length <= 0)
        return std::string();
    // One extra byte holds the terminating null that snprintf writes; the resize below cuts it off
    // again. For 1.5 the length is 8, the buffer 9 and the result "1.500000".
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%f", d);
    text.resize(static_cast<size_t>(length));
    return text;
}

// Parses text as kind into result with the given family of parsers. Text is a
// C string (stream family) or a view (view family).
template <typename Text>
bool parseNumber(ValueType kind, Text text, Value& result);

// The result is assigned only after a parser succeeds, so a false return leaves it as it was. None
// and String fall to the default; parse deals with String before it calls this.
template <>
bool parseNumber<const char*>(ValueType kind, const char* text, Value& result)
{
    switch (kind)
    {
    case ValueType::Int: { int32_t v = 0; if (!streamParse(text, v)) return false; result = Value(v); return true; }
    case ValueType::UInt: { uint32_t v = 0; if (!streamParse(text, v)) return false; result = Value(v); return true; }
    case ValueType::Int64: { int64_t v = 0; if (!streamParse(text, v)) return false; result = Value(v); return true; }
    case ValueType::UInt64: { uint64_t v = 0; if (!streamParse(text, v)) return false; result = Value(v); return true; }
    case ValueType::Boolean: { bool v = false; if (!parseBool(text, v)) return false; result = Value(v); return true; }
    case ValueType::Char: { char v = 0; if (!parseChar(text, v)) return false; result = Value(v); return true; }
    case ValueType::Byte: { uint8_t v = 0; if (!parseByte(text, v)) return false; result = Value(v); return true; }
    case ValueType::Float: { float v = 0; if (!streamParse(text, v)) return false; result = Value(v); return true; }
    case ValueType::Double: { double v = 0; if (!streamParse(text, v)) return false; result = Value(v); return true; }
    default: return false;
    }
}

// Keep the cases in step with the C-string form above. Byte is read here by the same parseInteger
// as the wider integers, where the other form calls parseByte.
template <>
bool parseNumber<std::string_view>(ValueType kind, std::string_view text, Value& result)
{
    switch (kind)
    {
    case ValueType::Int: { int32_t v = 0; if (!parseInteger(text, v)) return false; result = Value(v); return true; }
    case ValueType::UInt: { uint32_t v = 0; if (!parseInteger(text, v)) return false; result = Value(v); return true; }
    case ValueType::Int64: { int64_t v = 0; if (!parseInteger(text, v)) return false; result = Value(v); return true; }
    case ValueType::UInt64: { uint64_t v = 0; if (!parseInteger(text, v)) return false; result = Value(v); return true; }
    case ValueType::Boolean: { bool v = false; if (!parseBool(text, v)) return false; result = Value(v); return true; }
    case ValueType::Char: { char v = 0; if (!parseChar(text, v)) return false; result = Value(v); return true; }
    case ValueType::Byte: { uint8_t v = 0; if (!parseInteger(text, v)) return false; result = Value(v); return true; }
    case ValueType::Float: { float v = 0; if (!parseFloat(text, v)) return false; result = Value(v); return true; }
    case ValueType::Double: { double v = 0; if (!parseDouble(text, v)) return false; result = Value(v); return true; }
    default: return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Copy rules
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

void Value::setString(std::string&& text)
{
    // The block is created before the old payload is released, so if the allocation throws, the
    // value still holds what it had.
    SharedStringRef block = SharedString::create(std::move(text));
    reset();
    // After reset no reference object lives in the union, so the next statement constructs one in
    // place; an assignment would act on an object that does not exist.
    type = ValueType::String;
    ::new (static_cast<void*>(&stringValue)) SharedStringRef(std::move(block));
}

void Value::setString(const char* text)
{
    // The copy is made before the old block goes: text may point into it.
    setString(std::string(text ? text : ""));
}

void Value::setSharedString(const SharedStringRef& text)
{
    // Covers setting a value from its own stringValue, where nothing has to change.
    if (type == ValueType::String && stringValue.get() == text.get())
        return;
    // This extra reference keeps the block alive across reset and is then moved into the union.
    SharedStringRef shared(text);
    reset();
    // reset has already made the value None, so returning here keeps the rule that a String holds
    // a block.
    if (shared.isNull())
        return;
    type = ValueType::String;
    ::new (static_cast<void*>(&stringValue)) SharedStringRef(std::move(shared));
}

std::string_view Value::stringView() const
{
    // The tag is checked first because stringValue may be read only while it is the active member.
    // The view does not keep the block alive, so do not hold it across a change to this value.
    return type == ValueType::String ? stringValue.view() : std::string_view();
}

bool Value::parse(ValueType kind, const char* text)
{
    Value parsed;
    bool ok = false;
    // A String target cannot fail to parse: null and empty text both give an empty String. For the
    // other types such text fails without reaching a parser.
    if (kind == ValueType::String)
    {
        parsed.setString(text);
        ok = true;
    }
    else if (text && *text != '\0')
    {
        ok = parseNumber<const char*>(kind, text, parsed);
    }
    // The text may belong to this value's own block: it is only released now.
    *this = ok ? std::move(parsed) : Value();
    return ok;
}

// Takes the same steps as the C-string form, with the view parsers. convertTo uses this overload
// for its text sources.
bool Value::parse(ValueType kind, std::string_view text)
{
    Value parsed;
    bool ok = false;
    if (kind == ValueType::String)
    {
        parsed.setSharedString(SharedStringRef::make(text));
        ok = true;
    }
    else if (!text.empty())
    {
        ok = parseNumber<std::string_view>(kind, text, parsed);
    }
    *this = ok ? std::move(parsed) : Value();
    return ok;
}

std::string_view Value::typeName(ValueType kind)
{
    // Indexed by the number of the ValueType, so the names must stay in the order of the
    // enumeration.
    static constexpr std::string_view kNames[] = {"None", "Int",  "UInt",  "Int64",  "UInt64", "Boolean",
                                                  "Char", "Byte", "Float", "Double", "String"};
    const auto index = static_cast<uint32_t>(kind);
    return index < std::size(kNames) ? kNames[index] : kNames[0];
}

ValueType Value::typeFromKeyword(std::string_view keyword)
{
    struct Keyword
    {
        std::string_view word;
        ValueType type;
    };
    // Several words may lead to one type: "int8" and "char" both give Char, "uint8" and "byte"
    // both give Byte.
    static constexpr Keyword kKeywords[] = {
        {"int", ValueType::Int},         {"uint", ValueType::UInt},     {"int64", ValueType::Int64},
        {"uint64", ValueType::UInt64},   {"boolean", ValueType::Boolean}, {"bool", ValueType::Boolean},
        {"char", ValueType::Char},       {"int8", ValueType::Char},     {"uint8", ValueType::Byte},
        {"byte", ValueType::Byte},       {"string", ValueType::String}, {"float", ValueType::Float},
        {"double", ValueType::Double},
    };
    for (const Keyword& entry : kKeywords)
        if (equalsIgnoreCase(keyword, entry.word))
            return entry.type;
    return ValueType::None;
}

// ---------------------------------------------------------------------------
// Conversion
// ---------------------------------------------------------------------------

Value Value::convertTo(ValueType target) const
{
    // Indexes 1 to 10 are Int to String. The unsigned form lets one pair of comparisons reject
    // None and numbers outside the enumeration.
    const auto targetIndex = static_cast<uint32_t>(target);
    if (type == ValueType::None || targetIndex < 1 || targetIndex > 10)
        return Value();
    // Must precede the text branches, so that a String converted to String shares its block and is
    // not parsed.
    if (target == type)
        return *this;
    if (type == ValueType::String)
    {
        Value parsed;
        // Text that does not parse as the target gives None, not a zero of that type.
        if (!parsed.parse(target, stringView()))
            return Value();
        return parsed;
    }
    if (target == ValueType::String)
    {
        SharedStringRef text = toString();
        Value result;
        result.setSharedString(text);
        return result;
    }

    // Decided before the numeric branches because truncation would lose information: 0.5 is true
    // though it truncates to 0, and 256 is true though its low byte is 0.
    if (target == ValueType::Boolean)
        return Value(isNonZero(*this));

    if (isFloating(type))
    {
        const double d = floatingValue(*this);
        switch (target)
        {
        case ValueType::Int: return Value(truncateToInt32(d));
        // Goes through 64 bits so that the upper half of the range survives: 3000000000.0 stays
        // 3000000000, and -1.0 wraps to 4294967295. NaN gives 0, the low half of the 64-bit
        // minimum.
        case ValueType::UInt: return Value(static_cast<uint32_t>(static_cast<uint64_t>(truncateToInt64(d))));
        case ValueType::Int64: return Value(truncateToInt64(d));
        case ValueType::UInt64: return Value(truncateToUInt64(d));
        // Keeps the low byte of the 32-bit truncation: 300.7 becomes 300, then 44. Input outside
        // the 32-bit range gives 0, the low byte of the minimum.
        case ValueType::Char: return Value(static_cast<char>(static_cast<uint32_t>(truncateToInt32(d)) & 0xFFu));
        case ValueType::Byte: return Value(static_cast<uint8_t>(static_cast<uint32_t>(truncateToInt32(d)) & 0xFFu));
        case ValueType::Float: return Value(nearestFloat(d));
        // Only a Float source gets here, as equal types returned earlier, and widening it is
        // exact.
        case ValueType::Double: return Value(d);
        default: return Value();
        }
    }

    // Integer targets take the low bits of one sign- or zero-extended pattern, without a range
    // check. Int -1 becomes 4294967295 as UInt, Int64 4294967301 becomes 5 as Int, and Byte 200
    // becomes -56 when read as a signed Char.
    const uint64_t bits = static_cast<uint64_t>(integerBits(*this));
    switch (target)
    {
    case ValueType::Int: return Value(static_cast<int32_t>(static_cast<uint32_t>(bits)));
    case ValueType::UInt: return Value(static_cast<uint32_t>(bits));
    case ValueType::Int64: return Value(static_cast<int64_t>(bits));
    case ValueType::UInt64: return Value(bits);
    case ValueType::Char: return Value(static_cast<char>(bits & 0xFFu));
    case ValueType::Byte: return Value(static_cast<uint8_t>(bits & 0xFFu));
    // The floating targets go back to the source value, since the bare pattern no longer tells a
    // large UInt64 from a negative number.
    case ValueType::Float: return Value(integerToFloat(*this));
    case ValueType::Double: return Value(integerToDouble(*this));
    default: return Value();
    }
}

SharedStringRef Value::toString() const
{
    switch (type)
    {
    case ValueType::Int: return SharedString::create(std::to_string(intValue));
    case ValueType::UInt: return SharedString::create(std::to_string(uintValue));
    case ValueType::Int64: return SharedString::create(std::to_string(int64Value));
    case ValueType::UInt64: return SharedString::create(std::to_string(uint64Value));
    case ValueType::Boolean: return SharedString::create(std::string(boolValue ? "1" : "0"));
    // A Char gives its character and a Byte its decimal number: 65 is "A" here and "65" in the
    // next case.
    case ValueType::Char: return SharedString::create(std::string(1, charValue));
    case ValueType::Byte: return SharedString::create(std::to_string(static_cast<unsigned>(byteValue)));
    // "%f" keeps six decimals, so small numbers lose their digits: 0.0000001 becomes "0.000000"
    // and does not parse back to the same value.
    case ValueType::Float: return SharedString::create(formatFixed(static_cast<double>(floatValue)));
    case ValueType::Double: return SharedString::create(formatFixed(doubleValue));
    case ValueType::String: return stringValue;
    default: return SharedStringRef();
    }
}

bool Value::operator==(const Value& other) const
{
    // No conversion takes place before comparing: Int 1 and UInt 1 are different values.
    if (type != other.type)
        return false;
    switch (type)
    {
    case ValueType::None: return true;
    case ValueType::Int: return intValue == other.intValue;
    case ValueType::UInt: return uintValue == other.uintValue;
    case ValueType::Int64: return int64Value == other.int64Value;
    case ValueType::UInt64: return uint64Value == other.uint64Value;
    case ValueType::Boolean: return boolValue == other.boolValue;
    case ValueType::Char: return charValue == other.charValue;
    case ValueType::Byte: return byteValue == other.byteValue;
    // Floating values follow the language's own comparison, so a NaN value is unequal even to
    // itself, and 0.0 equals -0.0.
    case ValueType::Float: return floatValue == other.floatValue;
    case ValueType::Double: return doubleValue == other.doubleValue;
    // Compares the characters, so Strings with separate blocks are equal when their text is.
    case ValueType::String: return stringValue.view() == other.stringValue.view();
    default: return false;
    }
}
