// What an instruction touches through its operands, read from the instruction set:
// the bytes of each access, the place of a register access in the register file and
// whether the left operand is written; and the wrapping signed arithmetic that jump
// targets and stack-pointer moves are computed with.
#pragma once

#include <cstdint>

#include "vm/isa/Instruction.h"
#include "vm/isa/InstructionSet.h"

enum class OperandSide : uint8_t { Left, Right };

// Bytes the machine reads or writes through the operand when it performs the opcode:
// the size of the type the instruction set requires, the operand's own size for the
// any-type operand of vpush and vpop, and 0 for an empty slot. Extension opcodes
// (above 98) give 0: the machine itself never touches their operands.
constexpr uint32_t operandAccessSize(uint32_t opcode, const Operand& operand, OperandSide side) {
    if (opcode >= kOpcodeCount) return 0;
    const InstructionDescriptor& descriptor = InstructionSet[opcode];
    const OperandType type = side == OperandSide::Left ? descriptor.leftType : descriptor.rightType;
    if (type == OperandType::Variable) return operand.size;
    return operandTypeSize(type);
}

// Byte offset in the register file (ix bank from 0, fx bank from 128) of a register
// operand accessed with `accessSize` bytes, or -1 when the access leaves the operand's
// bank: integer registers for type i64, float lanes for every other type.
constexpr int64_t registerAccessOffset(const Operand& operand, uint32_t accessSize) {
    const int64_t index = operand.value;
    if (operand.type == OperandType::I64) {
        if (index < 0 || index >= kIntegerRegisterCount) return -1;
        if (index * 8 + int64_t(accessSize) > int64_t(kIntegerRegisterCount) * 8) return -1;
        return index * 8;
    }
    if (index < 0 || index >= kFloatLaneCount) return -1;
    if (index * 4 + int64_t(accessSize) > int64_t(kFloatLaneCount) * 4) return -1;
    return int64_t(kIntegerRegisterCount) * 8 + index * 4;
}

// Signed 64-bit arithmetic that wraps instead of overflowing.
constexpr int64_t wrappingAdd(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
constexpr int64_t wrappingSub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
constexpr int64_t wrappingMul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
constexpr int64_t wrappingNeg(int64_t a) { return int64_t(uint64_t(0) - uint64_t(a)); }

// a + b and a - b into `out`, wrapping; true when the exact result does not fit.
constexpr bool addOverflows(int64_t a, int64_t b, int64_t& out) {
    out = wrappingAdd(a, b);
    return (b > 0 && out < a) || (b < 0 && out > a);
}
constexpr bool subOverflows(int64_t a, int64_t b, int64_t& out) {
    out = wrappingSub(a, b);
    return (b > 0 && out > a) || (b < 0 && out < a);
}
