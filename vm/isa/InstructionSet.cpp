// Compile-time checks of the instruction-set table: the table is the one place the
// encoding is declared, so its shape is pinned here once for every user.
#include "vm/isa/InstructionSet.h"

#include <initializer_list>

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

// Opcodes that stand in a range of consecutive codes: exactly the ones named, in
// that order from `first`.
constexpr bool consecutive(Opcode first, std::initializer_list<Opcode> opcodes) {
    uint32_t code = toCode(first);
    for (Opcode opcode : opcodes) {
        if (toCode(opcode) != code++) return false;
    }
    return true;
}

}  // namespace

// Ranges the code relies on (isJumpOpcode; the stack instructions the machine checks
// the stack pointer for; add, sub, mul and div of each float type, which the KELV
// code generator selects by offset from the type's add).
static_assert(consecutive(Opcode::Jmp, {Opcode::Jmp, Opcode::Je, Opcode::Jne, Opcode::Jl, Opcode::Jle, Opcode::Jg,
                                        Opcode::Jge}));
static_assert(consecutive(Opcode::Push, {Opcode::Push, Opcode::Pop, Opcode::Vpush, Opcode::Vpop, Opcode::Rpush,
                                         Opcode::Rpop, Opcode::Call, Opcode::Ret, Opcode::Callext}));
static_assert(consecutive(Opcode::Vadd, {Opcode::Vadd, Opcode::Vsub, Opcode::Vmul, Opcode::Vdiv}));
static_assert(consecutive(Opcode::V2add, {Opcode::V2add, Opcode::V2sub, Opcode::V2mul, Opcode::V2div}));
static_assert(consecutive(Opcode::V3add, {Opcode::V3add, Opcode::V3sub, Opcode::V3mul, Opcode::V3div}));
// Instructions that move no left operand's value in: the control and stack ones and nop.
static_assert(!writesLeftOperand(toCode(Opcode::Nop)) && !writesLeftOperand(toCode(Opcode::Jge)) &&
              !writesLeftOperand(toCode(Opcode::Callext)) && writesLeftOperand(toCode(Opcode::Vpop)) &&
              writesLeftOperand(toCode(Opcode::Mov)) && !writesLeftOperand(kOpcodeCount));

static_assert(InstructionSet.size() == kOpcodeCount);
static_assert(everyOpcodeEqualsItsIndex(), "InstructionSet entry opcode must equal its index");
static_assert(everyEntryIsWellFormed(), "InstructionSet entry with a malformed operand shape or flags");
static_assert(mnemonicsAreLowerCase(), "mnemonics are lower case");
static_assert(InstructionSet[toCode(Opcode::V3len)].mnemonic == "v3len");
static_assert(getInstructionDescriptor(kOpcodeCount).isUnknown());
