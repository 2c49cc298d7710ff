// Compile-time checks of the instruction-set table: the table is the one place the
// encoding is declared, so its shape is pinned here once for every user.
#include "vm/isa/InstructionSet.h"

namespace {

constexpr bool everyOpcodeEqualsItsIndex() {
    for (uint32_t index = 0; index < kOpcodeCount; ++index) {
        if (InstructionSet[index].opcode != index) return false;
    }
    return true;
}

constexpr bool everyEntryIsWellFormed() {
    for (const InstructionDescriptor& descriptor : InstructionSet) {
        if (descriptor.mnemonic.empty() || descriptor.reserved != 0 || descriptor.operandCount > 2) return false;
        // Empty slots, and only those, have type invalid.
        if ((descriptor.operandCount < 1) != (descriptor.leftType == OperandType::Invalid)) return false;
        if ((descriptor.operandCount < 2) != (descriptor.rightType == OperandType::Invalid)) return false;
        // No descriptor carries both flags.
        if (descriptor.hasFlag(InstructionFlags::ControlTransfer) && descriptor.hasFlag(InstructionFlags::ReadsLeft))
            return false;
    }
    return true;
}

constexpr bool mnemonicsAreLowerCase() {
    for (const InstructionDescriptor& descriptor : InstructionSet) {
        for (char c : descriptor.mnemonic) {
            if (c >= 'A' && c <= 'Z') return false;
        }
    }
    return true;
}

}  // namespace

static_assert(InstructionSet.size() == kOpcodeCount);
static_assert(everyOpcodeEqualsItsIndex(), "InstructionSet entry opcode must equal its index");
static_assert(everyEntryIsWellFormed(), "InstructionSet entry with a malformed operand shape or flags");
static_assert(mnemonicsAreLowerCase(), "mnemonics are lower case");
static_assert(InstructionSet[toCode(Opcode::V3len)].mnemonic == "v3len");
static_assert(getInstructionDescriptor(kOpcodeCount).isUnknown());
