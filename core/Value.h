// Value: the system's small typed variant (one of ten scalar and text types, or
// nothing), with parsing from text by type, conversion between types, the text
// form and equality. Two words: a type tag and an 8-byte payload; a String value
// shares its text block with every copy.
#pragma once

#include "core/SharedString.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class ValueType : uint32_t
{
    None = 0,
    Int = 1,     // signed 32-bit integer
    UInt = 2,    // unsigned 32-bit integer
    Int64 = 3,   // signed 64-bit integer
    UInt64 = 4,  // unsigned 64-bit integer
    Boolean = 5, // one byte, 0 or 1
    Char = 6,    // one byte (signed char)
    Byte = 7,    // one byte (unsigned)
    Float = 8,   // 32-bit float
    Double = 9,  // 64-bit double
    String = 10, // SharedStringRef, never null
};

class Value
{
public:
    // The active member follows `type`. Only the active member is meaningful; the
    // constructors clear all eight bytes first. A String value always holds a block.
    ValueType type;
    union
    {
        int32_t intValue;
        uint32_t uintValue;
        int64_t int64Value;
        uint64_t uint64Value;
        bool boolValue;
        char charValue;
        uint8_t byteValue;
        float floatValue;
        double doubleValue;
        SharedStringRef stringValue;
    };

    constexpr Value() : type(ValueType::None), uint64Value(0) {}
    Value(char v) : type(ValueType::Char), uint64Value(0) { charValue = v; }
    Value(uint8_t v) : type(ValueType::Byte), uint64Value(0) { byteValue = v; }
    Value(int32_t v) : type(ValueType::Int), uint64Value(0) { intValue = v; }
    Value(uint32_t v) : type(ValueType::UInt), uint64Value(0) { uintValue = v; }
    Value(float v) : type(ValueType::Float), uint64Value(0) { floatValue = v; }
    Value(double v) : type(ValueType::Double), uint64Value(0) { doubleValue = v; }
    Value(int64_t v) : type(ValueType::Int64), uint64Value(0) { int64Value = v; }
    Value(uint64_t v) : type(ValueType::UInt64), uint64Value(0) { uint64Value = v; }
    Value(bool v) : type(ValueType::Boolean), uint64Value(0) { boolValue = v; }
    // A text pointer would otherwise silently become a Boolean; use setString.
    Value(const char*) = delete;
    Value(std::nullptr_t) = delete;

    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    // The value becomes a String with a new block that takes the string over.
    void setString(std::string&& text);
    // The value becomes a String with a new block holding a copy (null gives "").
    void setString(const char* text);
    // The value becomes a String sharing the block, or None for a null reference.
    void setSharedString(const SharedStringRef& text);
    // The text of a String; the empty view for every other type.
    std::string_view stringView() const;

    // Resets the value, then parses text as the given type. The C-string form uses the
    // stream parsers (leading blanks and a sign allowed), the view form the view parsers.
    // On failure the value stays None.
    bool parse(ValueType kind, const char* text);
    bool parse(ValueType kind, std::string_view text);

    // "None", "Int", ..., "String"; values outside the enumeration give "None".
    static std::string_view typeName(ValueType kind);
    // The type of a keyword ("int", "uint64", "bool", "int8", "byte", ...), ignoring
    // case; None for anything else.
    static ValueType typeFromKeyword(std::string_view keyword);

    // The value converted to target, or None when there is no conversion.
    Value convertTo(ValueType target) const;

    // The text form: decimal for integers, "%f" for floats, the character of a Char,
    // the value's own block for a String, the null reference for None.
    SharedStringRef toString() const;

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    bool isNone() const { return type == ValueType::None; }

private:
    // Releases a String block and makes the value None.
    void reset();
    // Copies type and payload from other into this (which holds nothing).
    void copyFrom(const Value& other);
    // Moves type and payload from other into this (which holds nothing); other becomes None.
    void moveFrom(Value& other);
};

static_assert(sizeof(Value) == 16, "a Value is two words");

// ---- Copy rules (inline: values are copied and moved in every hot loop) ----

inline Value::Value(const Value& other) : type(ValueType::None), uint64Value(0)
{
    copyFrom(other);
}

inline Value::Value(Value&& other) noexcept : type(ValueType::None), uint64Value(0)
{
    moveFrom(other);
}

inline Value& Value::operator=(const Value& other)
{
    if (this == &other)
        return *this;
    Value copy(other); // taken first: other may live inside the text this value releases
    reset();
    moveFrom(copy);
    return *this;
}

inline Value& Value::operator=(Value&& other) noexcept
{
    if (this == &other)
        return *this;
    Value taken(std::move(other));
    reset();
    moveFrom(taken);
    return *this;
}

inline Value::~Value()
{
    reset();
}

inline void Value::reset()
{
    if (type == ValueType::String)
        stringValue.~SharedStringRef();
    type = ValueType::None;
    uint64Value = 0;
}

inline void Value::copyFrom(const Value& other)
{
    type = other.type;
    switch (other.type)
    {
    case ValueType::Int: intValue = other.intValue; break;
    case ValueType::UInt: uintValue = other.uintValue; break;
    case ValueType::Int64: int64Value = other.int64Value; break;
    case ValueType::UInt64: uint64Value = other.uint64Value; break;
    case ValueType::Boolean: boolValue = other.boolValue; break;
    case ValueType::Char: charValue = other.charValue; break;
    case ValueType::Byte: byteValue = other.byteValue; break;
    case ValueType::Float: floatValue = other.floatValue; break;
    case ValueType::Double: doubleValue = other.doubleValue; break;
    case ValueType::String: ::new (static_cast<void*>(&stringValue)) SharedStringRef(other.stringValue); break;
    default: type = ValueType::None; break;
    }
}

inline void Value::moveFrom(Value& other)
{
    if (other.type == ValueType::String)
    {
        type = ValueType::String;
        ::new (static_cast<void*>(&stringValue)) SharedStringRef(std::move(other.stringValue));
        other.reset();
        return;
    }
    copyFrom(other);
    other.reset();
}

// The value of absent arguments; alive for the whole run.
extern constinit const Value emptyValue;
