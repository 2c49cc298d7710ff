// The instruction set of the virtual machine, declared once (OpcodeList.h): one
// constant table of 99 descriptors indexed by opcode. The assembler builds its
// mnemonic lookup from it, the disassembler prints from it, the verifiers check
// operands against it and the machine dispatches on the same opcode numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "vm/isa/Instruction.h"
#include "vm/isa/OpcodeList.h"

// Opcodes 0..98 in the order of the list; codes above kOpcodeCount - 1 belong to
// extensions.
enum class Opcode : uint32_t {
#define KELV_OPCODE_ENUMERATOR(name, ...) name,
    KELV_OPCODES(KELV_OPCODE_ENUMERATOR)
#undef KELV_OPCODE_ENUMERATOR
    Count
};

inline constexpr uint32_t kOpcodeCount = static_cast<uint32_t>(Opcode::Count);
static_assert(kOpcodeCount == 99, "the instruction set has 99 opcodes");

constexpr uint32_t toCode(Opcode opcode) { return static_cast<uint32_t>(opcode); }

// Properties of an instruction, as bits of InstructionDescriptor::flags.
struct InstructionFlags {
    // Sets the instruction pointer: jumps (left = target relative to the jump's own
    // index), call (left = absolute index) and ret (left = argument bytes to release).
    static constexpr uint8_t ControlTransfer = 1;
    // The left operand is read as well as written.
    static constexpr uint8_t ReadsLeft = 2;
};

// One entry of the instruction set. A default descriptor (empty mnemonic, all
// numbers 0) stands for an unknown instruction: callers test opcode 0 together
// with an empty mnemonic, since opcode 0 alone is nop.
struct InstructionDescriptor {
    std::string_view mnemonic;
    uint32_t opcode = 0;
    uint32_t operandCount = 0;  // 0..2
    uint8_t flags = 0;          // InstructionFlags bits
    uint8_t reserved = 0;       // always 0
    OperandType leftType = OperandType::I64;   // type required of the left operand, Invalid = no slot
    OperandType rightType = OperandType::I64;  // the same for the right operand

    constexpr bool isUnknown() const { return opcode == 0 && mnemonic.empty(); }
    constexpr bool hasFlag(uint8_t flag) const { return (flags & flag) != 0; }
};

namespace instruction_table {
inline constexpr OperandType I = OperandType::I64;
inline constexpr OperandType F = OperandType::F32;
inline constexpr OperandType F2 = OperandType::F32x2;
inline constexpr OperandType F3 = OperandType::F32x3;
inline constexpr OperandType N = OperandType::Invalid;
inline constexpr OperandType V = OperandType::Variable;
inline constexpr uint8_t CT = InstructionFlags::ControlTransfer;
inline constexpr uint8_t RL = InstructionFlags::ReadsLeft;
}  // namespace instruction_table

// The descriptors of the list, indexed by opcode.
inline constexpr std::array<InstructionDescriptor, kOpcodeCount> InstructionSet = [] {
    using namespace instruction_table;
    return std::array<InstructionDescriptor, kOpcodeCount>{{
#define KELV_OPCODE_DESCRIPTOR(name, mnemonic, operands, flags, left, right, writesLeft) \
    InstructionDescriptor{mnemonic, toCode(Opcode::name), operands, flags, 0, left, right},
        KELV_OPCODES(KELV_OPCODE_DESCRIPTOR)
#undef KELV_OPCODE_DESCRIPTOR
    }};
}();

// Whether performing the opcode stores into its left operand (the list's last
// column); false for opcodes outside the table.
constexpr bool writesLeftOperand(uint32_t opcode) {
    constexpr bool kWritesLeft[] = {
#define KELV_OPCODE_WRITES_LEFT(name, mnemonic, operands, flags, left, right, writesLeft) writesLeft != 0,
        KELV_OPCODES(KELV_OPCODE_WRITES_LEFT)
#undef KELV_OPCODE_WRITES_LEFT
    };
    return opcode < kOpcodeCount && kWritesLeft[opcode];
}

// Copy of the entry for opcodes 0..98; the default descriptor for larger codes.
constexpr InstructionDescriptor getInstructionDescriptor(uint32_t opcode) {
    return opcode < kOpcodeCount ? InstructionSet[opcode] : InstructionDescriptor{};
}

// The jumps jmp, je, jne, jl, jle, jg, jge (opcodes 23..29); call and ret are not jumps.
constexpr bool isJumpOpcode(uint32_t opcode) {
    return opcode >= toCode(Opcode::Jmp) && opcode <= toCode(Opcode::Jge);
}
constexpr bool isJump(Opcode opcode) { return isJumpOpcode(toCode(opcode)); }

// Flag queries; false for opcodes outside the table.
constexpr bool transfersControl(uint32_t opcode) {
    return opcode < kOpcodeCount && InstructionSet[opcode].hasFlag(InstructionFlags::ControlTransfer);
}
constexpr bool transfersControl(Opcode opcode) { return transfersControl(toCode(opcode)); }
constexpr bool readsLeft(uint32_t opcode) {
    return opcode < kOpcodeCount && InstructionSet[opcode].hasFlag(InstructionFlags::ReadsLeft);
}
constexpr bool readsLeft(Opcode opcode) { return readsLeft(toCode(opcode)); }

// Mnemonic of an opcode of the table; empty for larger codes.
constexpr std::string_view mnemonicOf(uint32_t opcode) { return getInstructionDescriptor(opcode).mnemonic; }
