// Tests of Value: type names and keywords, parsing by type (both families), the
// conversion table with its out-of-range results, the text form, equality and the
// sharing of String blocks.
#include "core/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

// Each call fills a new Value through setString, so two calls with equal text give separate
// blocks. The equality and sharing tests depend on that.
Value stringValue(const char* text)
{
    Value v;
    v.setString(text);
    return v;
}

} // namespace

TEST(ValueType, NamesAndKeywords)
{
    EXPECT_EQ(Value::typeName(ValueType::None), "None");
    EXPECT_EQ(Value::typeName(ValueType::UInt64), "UInt64");
    EXPECT_EQ(Value::typeName(ValueType::Boolean), "Boolean");
    EXPECT_EQ(Value::typeName(ValueType::String), "String");
    // Numbers that match no type must still give a name, so typeName has to cope with a value far
    // outside the enumeration.
    EXPECT_EQ(Value::typeName(static_cast<ValueType>(11)), "None");
    EXPECT_EQ(Value::typeName(static_cast<ValueType>(0xFFFFFFFFu)), "None");

    struct Case
    {
        std::string_view keyword;
        ValueType type;
    };
    // Case is ignored and several keywords share a type: int8 and char give Char, uint8 and byte
    // give Byte. The match covers the whole text without trimming, so "int " with its trailing
    // blank gives None.
    const Case cases[] = {
        {"INT64", ValueType::Int64}, {"Bool", ValueType::Boolean}, {"int8", ValueType::Char},
        {"int", ValueType::Int},     {"uint", ValueType::UInt},    {"UINT64", ValueType::UInt64},
        {"boolean", ValueType::Boolean}, {"char", ValueType::Char}, {"uint8", ValueType::Byte},
        {"byte", ValueType::Byte},   {"String", ValueType::String}, {"float", ValueType::Float},
        {"Double", ValueType::Double}, {"signed 32-bit", ValueType::None}, {"", ValueType::None},
        {"int ", ValueType::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value::typeFromKeyword(c.keyword), c.type) << c.keyword;
}

TEST(ValueConstruction, EachScalarGivesItsType)
{
    // The exact C++ type of the argument selects the ValueType, hence the braced types: uint8_t{7}
    // must become Byte, not Int, and 1.5f must become Float, not Double.
    EXPECT_EQ(Value().type, ValueType::None);
    EXPECT_EQ(Value('a').type, ValueType::Char);
    EXPECT_EQ(Value(uint8_t{7}).type, ValueType::Byte);
    EXPECT_EQ(Value(int32_t{-1}).type, ValueType::Int);
    EXPECT_EQ(Value(uint32_t{1}).type, ValueType::UInt);
    EXPECT_EQ(Value(1.5f).type, ValueType::Float);
    EXPECT_EQ(Value(1.5).type, ValueType::Double);
    EXPECT_EQ(Value(int64_t{1}).type, ValueType::Int64);
    EXPECT_EQ(Value(uint64_t{1}).type, ValueType::UInt64);
    EXPECT_EQ(Value(true).type, ValueType::Boolean);
    EXPECT_EQ(emptyValue.type, ValueType::None);
    // Pins the object size, so a new member that makes Value larger fails here.
    EXPECT_EQ(sizeof(Value), 16u);
}

TEST(ValueParse, ViewFamily)
{
    // One value is reused throughout, so each parse also has to replace what the previous one left
    // behind.
    Value v;
    // Number prefixes choose the base: 0x10 is 16, and 0377 further down is octal, 3 * 64 + 7 * 8
    // + 7 = 255.
    EXPECT_TRUE(v.parse(ValueType::Int, std::string_view("0x10")));
    EXPECT_EQ(v, Value(int32_t{16}));
    // A leading blank is an error for a string_view, while the C string overload skips it. The
    // failure also drops the 16 parsed before and leaves None.
    EXPECT_FALSE(v.parse(ValueType::Int, std::string_view(" 5")));
    EXPECT_EQ(v.type, ValueType::None);
    // One above the range of a Byte is refused; parsing does not wrap as convertTo does.
    EXPECT_FALSE(v.parse(ValueType::Byte, std::string_view("256")));
    EXPECT_TRUE(v.parse(ValueType::Byte, std::string_view("0377")));
    EXPECT_EQ(v, Value(uint8_t{255}));
    EXPECT_TRUE(v.parse(ValueType::UInt64, std::string_view("18446744073709551615")));
    EXPECT_EQ(v.uint64Value, ~uint64_t{0});
    EXPECT_TRUE(v.parse(ValueType::Float, std::string_view("2.5")));
    EXPECT_EQ(v, Value(2.5f));
    EXPECT_TRUE(v.parse(ValueType::Boolean, std::string_view("No")));
    EXPECT_EQ(v, Value(false));
    // Char takes the first character and ignores the rest.
    EXPECT_TRUE(v.parse(ValueType::Char, std::string_view("xy")));
    EXPECT_EQ(v, Value('x'));
    EXPECT_FALSE(v.parse(ValueType::Int, std::string_view()));

    // String is the one type that accepts a null view. It gets a real block holding an empty text,
    // not a null reference.
    EXPECT_TRUE(v.parse(ValueType::String, std::string_view()));
    EXPECT_EQ(v.type, ValueType::String);
    EXPECT_EQ(v.stringView(), "");
    EXPECT_FALSE(v.stringValue.isNull());

    // None is not a valid target: the parse fails and also clears the String held until now.
    EXPECT_FALSE(v.parse(ValueType::None, std::string_view("1")));
    EXPECT_EQ(v.type, ValueType::None);
    EXPECT_FALSE(v.parse(static_cast<ValueType>(42), std::string_view("1")));
}

TEST(ValueParse, CStringFamilyAcceptsBlanksAndSigns)
{
    Value v;
    EXPECT_TRUE(v.parse(ValueType::Int, " 5"));
    EXPECT_EQ(v, Value(int32_t{5}));
    // The sign comes before the base prefix: 0x1A is 26, so the result is -26.
    EXPECT_TRUE(v.parse(ValueType::Int64, "-0x1A"));
    EXPECT_EQ(v, Value(int64_t{-26}));
    // A minus sign is refused for an unsigned type, where strtoul would accept it and wrap.
    EXPECT_FALSE(v.parse(ValueType::UInt, "-1"));
    EXPECT_EQ(v.type, ValueType::None);
    EXPECT_TRUE(v.parse(ValueType::Byte, "255"));
    EXPECT_FALSE(v.parse(ValueType::Byte, "256"));
    EXPECT_TRUE(v.parse(ValueType::Double, " +0.5"));
    EXPECT_EQ(v, Value(0.5));
    EXPECT_FALSE(v.parse(ValueType::Float, ""));
    // A null pointer fails for a number but counts as an empty text for String on the next line.
    EXPECT_FALSE(v.parse(ValueType::Int, static_cast<const char*>(nullptr)));
    EXPECT_TRUE(v.parse(ValueType::String, static_cast<const char*>(nullptr)));
    EXPECT_EQ(v.type, ValueType::String);
    EXPECT_EQ(v.stringView(), "");
    // Blanks are skipped for numbers only; String keeps its text unchanged.
    EXPECT_TRUE(v.parse(ValueType::String, " keep blanks "));
    EXPECT_EQ(v.stringView(), " keep blanks ");
}

TEST(ValueParse, TextMayBelongToTheValueItself)
{
    // Parsing a value's own text replaces it safely (the text outlives the reset).
    Value v = stringValue("1234");
    // The view points into the block that v itself holds, so the digits must be read before that
    // block is released.
    EXPECT_TRUE(v.parse(ValueType::Int, v.stringView()));
    EXPECT_EQ(v, Value(int32_t{1234}));

    v = stringValue("abc");
    // data() takes the C string overload, which finds the end by the terminating zero, so the
    // block has to store one.
    EXPECT_TRUE(v.parse(ValueType::String, v.stringView().data()));
    EXPECT_EQ(v.stringView(), "abc");

    v = stringValue("self");
    v.setString(v.stringView().data());
    EXPECT_EQ(v.stringView(), "self");
}

// Between numbers a conversion gives the target type even when the value does not fit. Integers
// keep their low bits: 321 to Char is 321 - 256 = 65, and 0x100000005 to Int is 5. Widening
// follows the source's sign, so Char -1 becomes Int -1 while Byte 255 stays 255. Boolean tests the
// whole value, so 2^32 is true although its low 32 bits are zero.
TEST(ValueConvert, NumericTableWithOutOfRangeResults)
{
    struct Case
    {
        const char* name;
        Value source;
        ValueType target;
        // Carries the expected type as well as the number, since values of different types compare
        // unequal.
        Value expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Fractions are cut towards zero. NaN or a value too large for Int gives the smallest int32_t,
    // which is also the true result for -2^31. UInt keeps the low 32 bits: 1e10 - 2 * 4294967296 =
    // 1410065408. For UInt64, 1e19 fits, -1.5 is cut to -1 and wraps to all ones, and values
    // beyond both 64-bit ranges give 2^63. Byte cuts first and then wraps: 300.7 becomes 300, then
    // 300 - 256 = 44. The largest UInt64 has no exact Double and rounds up to 2^64.
    const std::vector<Case> cases = {
        {"Float 3.99 to Int", Value(3.99f), ValueType::Int, Value(int32_t{3})},
        {"Float -3.99 to Int", Value(-3.99f), ValueType::Int, Value(int32_t{-3})},
        {"Double 1e10 to Int", Value(1e10), ValueType::Int, Value(std::numeric_limits<int32_t>::min())},
        {"Double NaN to Int", Value(double(nan)), ValueType::Int, Value(std::numeric_limits<int32_t>::min())},
        {"Double 2^31 to Int", Value(2147483648.0), ValueType::Int, Value(std::numeric_limits<int32_t>::min())},
        {"Double -2^31 to Int", Value(-2147483648.0), ValueType::Int, Value(std::numeric_limits<int32_t>::min())},
        {"Double 1e10 to UInt", Value(1e10), ValueType::UInt, Value(uint32_t{1410065408u})},
        {"Double -1 to UInt", Value(-1.0), ValueType::UInt, Value(uint32_t{0xFFFFFFFFu})},
        {"Double 1e19 to Int64", Value(1e19), ValueType::Int64, Value(std::numeric_limits<int64_t>::min())},
        {"Double 1e19 to UInt64", Value(1e19), ValueType::UInt64, Value(uint64_t{10000000000000000000u})},
        {"Double -1.5 to UInt64", Value(-1.5), ValueType::UInt64, Value(~uint64_t{0})},
        {"Double 2^64 to UInt64", Value(18446744073709551616.0), ValueType::UInt64, Value(uint64_t{1} << 63)},
        {"Double -1e19 to UInt64", Value(-1e19), ValueType::UInt64, Value(uint64_t{1} << 63)},
        {"Float NaN to UInt64", Value(nan), ValueType::UInt64, Value(uint64_t{1} << 63)},
        {"Int -1 to UInt64", Value(int32_t{-1}), ValueType::UInt64, Value(~uint64_t{0})},
        {"Int -1 to UInt", Value(int32_t{-1}), ValueType::UInt, Value(uint32_t{4294967295u})},
        {"UInt max to Int64", Value(uint32_t{4294967295u}), ValueType::Int64, Value(int64_t{4294967295})},
        {"Int64 to Int keeps low bits", Value(int64_t{0x100000005}), ValueType::Int, Value(int32_t{5})},
        {"Char -1 to Byte", Value(char(-1)), ValueType::Byte, Value(uint8_t{255})},
        {"Char -1 to Int", Value(char(-1)), ValueType::Int, Value(int32_t{-1})},
        {"Byte 255 to Int", Value(uint8_t{255}), ValueType::Int, Value(int32_t{255})},
        {"Byte 255 to Char", Value(uint8_t{255}), ValueType::Char, Value(char(-1))},
        {"Int 256 to Byte", Value(int32_t{256}), ValueType::Byte, Value(uint8_t{0})},
        {"Int 321 to Char", Value(int32_t{321}), ValueType::Char, Value(char(65))},
        {"Float 300.7 to Byte", Value(300.7f), ValueType::Byte, Value(uint8_t{44})},
        {"Float NaN to Boolean", Value(nan), ValueType::Boolean, Value(true)},
        {"Float -0 to Boolean", Value(-0.0f), ValueType::Boolean, Value(false)},
        {"Int64 2^32 to Boolean", Value(int64_t{1} << 32), ValueType::Boolean, Value(true)},
        {"Boolean true to Double", Value(true), ValueType::Double, Value(1.0)},
        {"Boolean true to Int64", Value(true), ValueType::Int64, Value(int64_t{1})},
        {"Char -2 to Float", Value(char(-2)), ValueType::Float, Value(-2.0f)},
        {"Byte 200 to Double", Value(uint8_t{200}), ValueType::Double, Value(200.0)},
        {"UInt64 max to Double", Value(~uint64_t{0}), ValueType::Double, Value(18446744073709551616.0)},
        {"UInt64 max to Float", Value(~uint64_t{0}), ValueType::Float, Value(18446744073709551616.0f)},
        {"Double 0.1 to Float", Value(0.1), ValueType::Float, Value(0.1f)},
        {"Double 1e300 to Float", Value(1e300), ValueType::Float, Value(std::numeric_limits<float>::infinity())},
        {"Double -1e300 to Float", Value(-1e300), ValueType::Float, Value(-std::numeric_limits<float>::infinity())},
        {"Float 0.1 to Double", Value(0.1f), ValueType::Double, Value(double(0.1f))},
    };
    for (const Case& c : cases)
    {
        const Value converted = c.source.convertTo(c.target);
        // Checked apart from the value, so that a failure shows whether the type or the number is
        // wrong.
        EXPECT_EQ(converted.type, c.expected.type) << c.name;
        EXPECT_EQ(converted, c.expected) << c.name;
    }
}

TEST(ValueConvert, StringsNoneAndSameType)
{
    EXPECT_EQ(stringValue("12").convertTo(ValueType::Int), Value(int32_t{12}));
    EXPECT_EQ(stringValue("0x1f").convertTo(ValueType::UInt64), Value(uint64_t{31}));
    // Text that does not parse converts to None, not to zero, so callers can tell failure from a
    // real 0.
    EXPECT_EQ(stringValue("x").convertTo(ValueType::Int).type, ValueType::None);
    EXPECT_EQ(stringValue("").convertTo(ValueType::Double).type, ValueType::None);
    EXPECT_EQ(stringValue(" 1").convertTo(ValueType::Int).type, ValueType::None); // view family

    const Value seven = Value(int32_t{7}).convertTo(ValueType::String);
    EXPECT_EQ(seven.type, ValueType::String);
    EXPECT_EQ(seven.stringView(), "7");

    const Value text = stringValue("shared");
    const Value same = text.convertTo(ValueType::String);
    EXPECT_EQ(same.stringValue.get(), text.stringValue.get()); // a copy shares the block

    const Value anything[] = {Value(int32_t{1}), Value(1.5), stringValue("a"), Value(true)};
    for (const Value& v : anything)
    {
        // A target of None, or one that names no type, gives None whatever the source holds.
        EXPECT_EQ(v.convertTo(ValueType::None).type, ValueType::None);
        EXPECT_EQ(v.convertTo(static_cast<ValueType>(11)).type, ValueType::None);
    }
    EXPECT_EQ(Value().convertTo(ValueType::Int).type, ValueType::None);
    EXPECT_EQ(Value(2.5f).convertTo(ValueType::Float), Value(2.5f));
}

TEST(ValueToString, TextForms)
{
    struct Case
    {
        Value value;
        std::string text;
    };
    // Floating-point values print in fixed form with six decimals, and Booleans as 1 or 0. Char
    // and Byte differ although both are one byte wide: Char writes the raw character, Byte its
    // decimal number, so 200 gives three digits. The smallest int32_t is written as a subtraction
    // because 2147483648 does not fit an int before the minus applies.
    const std::vector<Case> cases = {
        {Value(1.5f), "1.500000"},
        {Value(-0.25), "-0.250000"},
        {Value(true), "1"},
        {Value(false), "0"},
        {Value('A'), "A"},
        {Value(uint32_t{4294967295u}), "4294967295"},
        {Value(int32_t{-2147483647 - 1}), "-2147483648"},
        {Value(int64_t{-9}), "-9"},
        {Value(~uint64_t{0}), "18446744073709551615"},
        {Value(uint8_t{200}), "200"},
        {Value(char(-23)), std::string(1, char(-23))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.toString().text(), c.text) << c.text;

    // None has no text at all: the reference is null, unlike that of an empty String.
    EXPECT_TRUE(Value().toString().isNull());
    const std::string big = Value(1e300).toString().text();
    EXPECT_EQ(big.size(), 301u + 7u); // 301 integer digits, the point and six decimals

    const Value text = stringValue("own");
    const SharedStringRef ref = text.toString();
    // Comparing pointers proves that toString hands out the value's own block and not a copy.
    EXPECT_EQ(ref.get(), text.stringValue.get());
}

TEST(ValueEquality, TypesMustMatchAndFloatsCompareNumerically)
{
    // The two zeros differ in their bits, so equality has to compare numbers and not raw bytes.
    EXPECT_EQ(Value(0.0f), Value(-0.0f));
    EXPECT_NE(Value(int32_t{1}), Value(int64_t{1}));
    EXPECT_EQ(stringValue("abc"), stringValue("abc")); // different blocks, equal texts
    EXPECT_NE(stringValue("abc"), stringValue("abd"));
    EXPECT_EQ(Value(), Value());
    EXPECT_EQ(Value(), emptyValue);
    const Value nan(std::numeric_limits<double>::quiet_NaN());
    // Both sides are the same object, so a shortcut that treats equal addresses as equal values
    // would break this.
    EXPECT_NE(nan, nan);
    EXPECT_NE(Value(uint8_t{1}), Value(char(1)));
    EXPECT_EQ(Value(uint32_t{5}), Value(uint32_t{5}));
}

TEST(ValueStrings, CopiesShareOneBlockAndReleaseIt)
{
    Value original = stringValue("text");
    const SharedString* block = original.stringValue.get();
    // The counts below start from this single owner: copy makes it 2 and assigned makes it 3.
    // Giving assigned an Int drops it to 2, and the end of the scope releases copy, leaving 1.
    EXPECT_EQ(original.stringValue.useCount(), 1);
    {
        Value copy(original);
        EXPECT_EQ(copy.stringValue.get(), block);
        EXPECT_EQ(original.stringValue.useCount(), 2);
        Value assigned;
        assigned = original;
        EXPECT_EQ(original.stringValue.useCount(), 3);
        assigned = Value(int32_t{3}); // releases its share
        EXPECT_EQ(original.stringValue.useCount(), 2);
    }
    EXPECT_EQ(original.stringValue.useCount(), 1);

    Value& self = original;
    // Self-assignment while the count is 1: releasing the old share before taking the new one
    // would free the text being assigned.
    original = self;
    EXPECT_EQ(original.stringValue.useCount(), 1);
    EXPECT_EQ(original.stringView(), "text");

    // A move hands over the block without adding an owner and leaves the source as None.
    Value moved(std::move(original));
    EXPECT_EQ(moved.stringValue.get(), block);
    EXPECT_EQ(original.type, ValueType::None);
    EXPECT_EQ(moved.stringValue.useCount(), 1);

    SharedStringRef ref = SharedStringRef::make(std::string_view("shared"));
    Value holder;
    holder.setSharedString(ref);
    // One share belongs to ref and one to holder.
    EXPECT_EQ(ref.useCount(), 2);
    holder.setSharedString(ref); // the same block: nothing changes
    EXPECT_EQ(ref.useCount(), 2);
    // A null reference does not make an empty String: holder turns to None and gives its share
    // back.
    holder.setSharedString(SharedStringRef());
    EXPECT_EQ(holder.type, ValueType::None);
    EXPECT_EQ(ref.useCount(), 1);

    holder.setString(std::string("moved in"));
    EXPECT_EQ(holder.stringView(), "moved in");
    // Asking a value that is not a String for its view is allowed and gives an empty one.
    EXPECT_EQ(Value(int32_t{1}).stringView(), "");
}

TEST(ValueParse, NullTextsOnlyMakeStrings)
{
    // Runs over each type number and ends with 11, which names no type, so the fallback is covered
    // too.
    for (uint32_t kind = 0; kind <= 11; ++kind)
    {
        const bool isString = kind == static_cast<uint32_t>(ValueType::String);
        Value fromView;
        EXPECT_EQ(fromView.parse(static_cast<ValueType>(kind), std::string_view()), isString) << kind;
        EXPECT_EQ(fromView.type, isString ? ValueType::String : ValueType::None) << kind;
        // Starts with a number so that a failed parse is seen to clear the old value, not merely
        // to leave an empty one empty.
        Value fromNull = Value(int32_t{3});
        EXPECT_EQ(fromNull.parse(static_cast<ValueType>(kind), static_cast<const char*>(nullptr)), isString) << kind;
        EXPECT_EQ(fromNull.type, isString ? ValueType::String : ValueType::None) << kind;
        EXPECT_EQ(fromNull.stringView(), "") << kind;
    }
}
