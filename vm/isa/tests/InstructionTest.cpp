// Operands, instructions and programs: layout, helpers and the text forms of types.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vm/isa/Instruction.h"

namespace {

// Pins the initial state of operands, instructions and programs and the way an operand stores
// constants, then checks the text forms of types. Float lanes are kept as raw bits in integer
// fields, so those tests copy bytes instead of converting numbers. On the text side,
// splitTypedName separates a name from its type text, and operandTypeFromString turns such a text
// into a type. Both report errors through ValueResult, and the value left behind on failure is
// checked too.
TEST(Operand, DefaultIsAnEmptySlotOfZeroBytes) {
    const Operand empty;
    unsigned char bytes[sizeof(Operand)];
    // Looking at raw bytes covers any padding between the fields, which a comparison of operands
    // could miss.
    std::memcpy(bytes, &empty, sizeof bytes);
    for (unsigned char b : bytes) EXPECT_EQ(b, 0);
    EXPECT_EQ(empty.kind, OperandKind::None);

    const Instruction nop;
    EXPECT_EQ(nop.opcode, 0u);
    EXPECT_EQ(nop.left, Operand());
    EXPECT_EQ(nop.right, Operand());

    const ExecutableData program;
    EXPECT_EQ(program.code, nullptr);
    EXPECT_EQ(program.instructionCount, 0);
    EXPECT_EQ(program.dataSize, 0);
    EXPECT_EQ(program.stackSize, 0);
}

TEST(Operand, IntegerConstantHelpers) {
    const Operand five = Operand::constantI64(5);
    EXPECT_EQ(five, Operand(5, 0, 8, OperandKind::Constant, OperandType::I64));
    EXPECT_EQ(five.constantValueOr(-1), 5);

    // The fallback is returned unless the kind is Constant and the type is I64. Both operands hold
    // 7 in value, but one is a register and the other an F32 constant.
    EXPECT_EQ(Operand(7, 0, 8, OperandKind::Register, OperandType::I64).constantValueOr(-1), -1);
    EXPECT_EQ(Operand(7, 0, 4, OperandKind::Constant, OperandType::F32).constantValueOr(-1), -1);
}

TEST(Operand, FloatLanesLiveInValueThenExtra) {
    Operand constant(0, 0, 12, OperandKind::Constant, OperandType::F32x3);
    constant.setFloatLane(0, 1.5f);
    constant.setFloatLane(1, -2.0f);
    constant.setFloatLane(2, 0.25f);
    EXPECT_EQ(constant.vec3(), Vec3(1.5f, -2.0f, 0.25f));
    // vec2 reads the first two lanes of the same storage, although the operand's type is F32x3.
    EXPECT_EQ(constant.vec2(), Vec2(1.5f, -2.0f));

    // x in the first four bytes of value, y in the next four, z as the bits of extra.
    float lanes[2];
    std::memcpy(lanes, &constant.value, sizeof lanes);
    EXPECT_EQ(lanes[0], 1.5f);
    EXPECT_EQ(lanes[1], -2.0f);
    uint32_t zBits;
    const float z = 0.25f;
    // The bits are compared, not a converted number; converting 0.25 to an integer would give 0.
    std::memcpy(&zBits, &z, sizeof zBits);
    EXPECT_EQ(constant.extra, zBits);
}

TEST(OperandType, SizesAndTexts) {
    struct Case {
        OperandType type;
        uint32_t size;
        const char* text;
    };
    // The two casts produce values outside the named types. They must still give a size of 0 and a
    // printable text.
    const Case cases[] = {{OperandType::I64, 8, "i64"},        {OperandType::F32, 4, "f32"},
                          {OperandType::F32x2, 8, "f32x2"},    {OperandType::F32x3, 12, "f32x3"},
                          {OperandType::Invalid, 0, "invalid"}, {OperandType::Variable, 0, "variable"},
                          {static_cast<OperandType>(6), 0, "<unknown>"},
                          {static_cast<OperandType>(255), 0, "<unknown>"}};
    for (const Case& c : cases) {
        EXPECT_EQ(operandTypeSize(c.type), c.size) << c.text;
        EXPECT_EQ(operandTypeToString(c.type), c.text);
    }
}

TEST(OperandType, FromStringIsExactAndCaseSensitive) {
    struct Case {
        const char* text;
        OperandType type;
    };
    // Each type has two spellings, but operandTypeToString gives only the first, so "int" comes
    // back as "i64".
    const Case accepted[] = {{"i64", OperandType::I64},     {"int", OperandType::I64},
                             {"f32", OperandType::F32},     {"float", OperandType::F32},
                             {"f32x2", OperandType::F32x2}, {"vec2", OperandType::F32x2},
                             {"f32x3", OperandType::F32x3}, {"vec3", OperandType::F32x3}};
    for (const Case& c : accepted) {
        ValueResult<OperandType> parsed = operandTypeFromString(c.text);
        EXPECT_FALSE(parsed.failed()) << c.text;
        EXPECT_EQ(parsed.value, c.type) << c.text;
    }
    // Surrounding spaces are not trimmed here, so the caller has to do that. "invalid" and
    // "variable" are refused although operandTypeToString produces them.
    for (const char* text : {"Float", "INT", "invalid", "variable", " i64", "vec4", ""}) {
        ValueResult<OperandType> parsed = operandTypeFromString(text);
        EXPECT_EQ(parsed.result.code, 2) << text;
        EXPECT_EQ(parsed.result.message, std::string("Unknown type string: ") + text);
        // The value after a failure looks like a proper type, so callers must test failed() before
        // they use it.
        EXPECT_EQ(parsed.value, OperandType::I64);
    }
}

TEST(SplitTypedName, NamesAndTypes) {
    struct Case {
        const char* text;
        const char* name;
        const char* type;
    };
    // Spaces are trimmed around the name and inside the brackets, and text behind the matching
    // closer is dropped. In "t<<i64>>" the outer pair is matched, which leaves "<i64>" as the type
    // text. Without an angle bracket the whole token is the name.
    const Case cases[] = {
        {"  count  ", "count", ""},
        {"t<f32>", "t", "f32"},
        {" t < vec3 > ", "t", "vec3"},
        {"t<i64>rest", "t", "i64"},
        {"t<<i64>>", "t", "<i64>"},
        {"[esp+8]", "[esp+8]", ""},
    };
    for (const Case& c : cases) {
        ValueResult<TypedName> split = splitTypedName(c.text);
        ASSERT_FALSE(split.failed()) << c.text << ": " << split.result.message;
        EXPECT_EQ(split.value.name, c.name) << c.text;
        EXPECT_EQ(split.value.type, c.type) << c.text;
    }
}

TEST(SplitTypedName, Failures) {
    struct Case {
        const char* text;
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"", 2, "Empty token"},
        {"<i64>", 2, "Type specifier without identifier"},
        {"t<i64", 1, "Unbalanced brackets - last open is '<' at position 0"},
    };
    for (const Case& c : cases) {
        ValueResult<TypedName> split = splitTypedName(c.text);
        EXPECT_EQ(split.result.code, c.code) << c.text;
        EXPECT_EQ(split.result.message, c.message) << c.text;
        // The name stays empty even for "t<i64", where a usable "t" stands before the open
        // bracket.
        EXPECT_TRUE(split.value.name.empty());
    }
}

}  // namespace
