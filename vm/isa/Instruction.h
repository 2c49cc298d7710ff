// The program format shared by the assembler, the disassembler, the machine and the
// KELV code generator: operands, instructions, compiled programs, the register names
// and the conversions of operand types to byte sizes and to and from text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "core/Result.h"

// Where an operand's value lives. The same numbers are the storage kind of new
// variables in CompileInfo, where only Stack and Data are used.
enum class OperandKind : uint8_t {
    None = 0,      // empty operand slot
    Register = 1,  // value: register index in the bank chosen by the operand's type
    Stack = 2,     // value: signed byte offset from the current stack pointer
    Data = 3,      // value: byte address of a global in the data segment
    Constant = 4,  // value: the immediate itself
};

// The value type of an operand or variable.
enum class OperandType : uint8_t {
    I64 = 0,       // signed 64-bit integer, 8 bytes ("i64", also "int")
    F32 = 1,       // 32-bit float, 4 bytes ("f32", also "float")
    F32x2 = 2,     // Vec2, 8 bytes ("f32x2", also "vec2")
    F32x3 = 3,     // Vec3, 12 bytes ("f32x3", also "vec3")
    Invalid = 4,   // no value: empty operand slot, result of a function returning nothing
    Variable = 5,  // any type: the operand's own type decides (vpush, vpop)
};

// Two and three float lanes, stored x, y, z without gaps.
struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    constexpr Vec2() = default;
    constexpr Vec2(float xValue, float yValue) : x(xValue), y(yValue) {}
    friend constexpr bool operator==(const Vec2&, const Vec2&) = default;
};

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    constexpr Vec3() = default;
    constexpr Vec3(float xValue, float yValue, float zValue) : x(xValue), y(yValue), z(zValue) {}
    friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
};

static_assert(sizeof(Vec2) == 8 && sizeof(Vec3) == 12, "vector lanes are packed");

// Bit 0 of Operand::extra: an i64 constant that stands for a label (an absolute
// instruction index). Jump targets lose the bit when made relative; call targets keep it.
inline constexpr uint32_t kLabelBit = 1;

// The operand of an instruction, and the record CompileInfo keeps per variable.
// 16 bytes, packed without gaps; an all-zero Operand is an empty slot (kind None).
struct Operand {
    // By kind: register index, stack offset, data address or the constant. Float
    // constants keep lane x in bytes 0..3 and lane y in bytes 4..7 (read them with
    // floatLane / vec2 / vec3, which copy bytes and never alias).
    int64_t value = 0;
    // f32x3 constant: the bits of lane z. Otherwise bit 0 is the label bit, the rest 0.
    uint32_t extra = 0;
    // Byte size of the value: operandTypeSize(type), 0 for an empty slot.
    uint16_t size = 0;
    OperandKind kind = OperandKind::None;
    OperandType type = OperandType::I64;

    constexpr Operand() = default;
    constexpr Operand(int64_t valueField, uint32_t extraField, uint16_t sizeField, OperandKind kindField,
                      OperandType typeField)
        : value(valueField), extra(extraField), size(sizeField), kind(kindField), type(typeField) {}

    // An i64 constant: value, extra 0, size 8, kind Constant, type i64.
    static constexpr Operand constantI64(int64_t constant) {
        return Operand(constant, 0, 8, OperandKind::Constant, OperandType::I64);
    }
    // The value of an i64 Constant operand; fallback for any other operand.
    constexpr int64_t constantValueOr(int64_t fallback) const {
        return (kind == OperandKind::Constant && type == OperandType::I64) ? value : fallback;
    }
    constexpr bool isLabel() const { return (extra & kLabelBit) != 0; }
    // The slot holds an operand (its kind is not None).
    constexpr bool isValid() const { return kind != OperandKind::None; }

    // Float lanes of a constant: lanes 0 and 1 live in value, lane 2 in extra.
    float floatLane(int lane) const;
    void setFloatLane(int lane, float laneValue);
    Vec2 vec2() const { return Vec2(floatLane(0), floatLane(1)); }
    Vec3 vec3() const { return Vec3(floatLane(0), floatLane(1), floatLane(2)); }

    friend constexpr bool operator==(const Operand&, const Operand&) = default;
};

static_assert(sizeof(Operand) == 16, "an operand is 16 bytes");
static_assert(offsetof(Operand, value) == 0);
static_assert(offsetof(Operand, extra) == 8);
static_assert(offsetof(Operand, size) == 12);
static_assert(offsetof(Operand, kind) == 14);
static_assert(offsetof(Operand, type) == 15);

// One instruction: opcode (0..98 index InstructionSet, larger codes belong to
// extensions) and two operands. A default instruction is a nop with empty operands.
struct Instruction {
    uint32_t opcode = 0;
    Operand left;
    Operand right;

    friend constexpr bool operator==(const Instruction&, const Instruction&) = default;
};

static_assert(sizeof(Instruction) == 40, "an instruction is 40 bytes");
static_assert(offsetof(Instruction, opcode) == 0);
static_assert(offsetof(Instruction, left) == 8);
static_assert(offsetof(Instruction, right) == 24);

// A compiled program. The instruction array is shared between the compiler's result
// and the loaded machine.
struct ExecutableData {
    std::shared_ptr<Instruction[]> code;  // instructionCount entries, or null
    int64_t instructionCount = 0;
    int64_t dataSize = 0;   // bytes of the data segment (all globals)
    int64_t stackSize = 0;  // bytes of stack the program needs
};

// ---- Register file names ----------------------------------------------------

inline constexpr int kIntegerRegisterCount = 16;  // "ix0".."ix15"
inline constexpr int kFloatLaneCount = 48;        // "fx0".."fx47"
inline constexpr int kRegisterAliasCount = 4;
// Aliases of integer registers 0..3.
inline constexpr std::string_view RegisterAliases[kRegisterAliasCount] = {"rax", "rbx", "rcx", "rdx"};
inline constexpr std::string_view kIntegerRegisterPrefix = "ix";
inline constexpr std::string_view kFloatRegisterPrefix = "fx";
inline constexpr std::string_view kStackPointerName = "esp";

// ---- Operand types ----------------------------------------------------------

// Byte size of a type: i64 8, f32 4, f32x2 8, f32x3 12, every other value 0.
constexpr uint32_t operandTypeSize(OperandType type) {
    switch (type) {
        case OperandType::I64: return 8;
        case OperandType::F32: return 4;
        case OperandType::F32x2: return 8;
        case OperandType::F32x3: return 12;
        default: return 0;
    }
}

// "i64", "f32", "f32x2", "f32x3", "invalid", "variable", or "<unknown>".
std::string_view operandTypeToString(OperandType type);

// Exact, case-sensitive: "i64"/"int", "f32"/"float", "f32x2"/"vec2", "f32x3"/"vec3".
// Anything else fails with code 2 "Unknown type string: " + text (value i64).
ValueResult<OperandType> operandTypeFromString(std::string_view text);

// A name optionally followed by a type in angle brackets, as in "t<vec3>"; both
// views point into the input text.
struct TypedName {
    std::string_view name;
    std::string_view type;  // empty when no type is given
};

// Splits "name<type>" into its trimmed parts; text after the closing '>' is ignored.
// Fails with code 2 for an empty text or a text starting with '<', and passes on
// the failure of an unbalanced '<'.
ValueResult<TypedName> splitTypedName(std::string_view text);
