// Run-time verification of single instructions: the check table and the
// checks, run in a fixed order so that the first violation is the one reported.
//
// All arithmetic on values taken from the program (stack pointer plus offset,
// ip plus a relative target, address plus size, stack pointer plus a change) is
// done without signed overflow: a sum that does not fit counts as out of bounds,
// and the message shows the sum wrapped to 64 bits.
#include "vm/machine/Verification.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "vm/isa/CompileInfo.h"
#include "vm/isa/OperandAccess.h"
#include "vm/machine/VirtualMachine.h"

namespace {

constexpr int32_t kVerificationFailure = 8;
// An absolute target checked on an opcode other than call.
constexpr int32_t kUnexpectedAbsoluteTarget = 11;
// Bytes of the integer a check reads from an operand (L of jumps, calls, stack
// changes, register pairing and external calls; R of register pairing).
constexpr uint32_t kIntegerBytes = 8;
// Bytes of a call frame: the return index.
constexpr int64_t kReturnSlotBytes = 8;

constexpr std::array<VerificationCheckEntry, kOpcodeCount> buildCheckTable() {
    using namespace VerificationCheck;
    constexpr uint32_t kDefault = LeftOperand | RightOperand | WritableLeft;                      // 0xB
    constexpr uint32_t kInput = LeftOperand | WritableLeft | ReadsInput;                          // 0xD
    constexpr uint32_t kStep = LeftOperand | WritableLeft;                                        // 0x9
    constexpr uint32_t kJump = LeftOperand | RelativeTarget;                                      // 0x11
    constexpr uint32_t kConditional = LeftOperand | RightOperand | RelativeTarget;                // 0x13
    constexpr uint32_t kStack = LeftOperand | StackChange;                                        // 0x41
    constexpr uint32_t kSizedStack = LeftOperand | StackChange | OperandSizedChange;              // 0x141
    constexpr uint32_t kRegisters = LeftOperand | RightOperand | StackChange | RegisterPairing;   // 0x443
    constexpr uint32_t kCall = LeftOperand | AbsoluteTarget | StackChange | ImplicitChange;       // 0xE1
    constexpr uint32_t kReturn = LeftOperand | StackChange | ReturnAddress;                       // 0x241
    constexpr uint32_t kExternal = LeftOperand | StackChange | ImplicitChange | ExternalCall;     // 0x8C1

    std::array<VerificationCheckEntry, kOpcodeCount> table{};
    for (auto& entry : table) entry = VerificationCheckEntry{kDefault, StackDirection::None, 0};
    auto set = [&table](Opcode opcode, uint32_t checks, StackDirection direction = StackDirection::None,
                        uint8_t inputBytes = 0) {
        table[toCode(opcode)] = VerificationCheckEntry{checks, direction, inputBytes};
    };
    set(Opcode::Nop, 0);
    set(Opcode::Inp, kInput, StackDirection::None, 8);
    set(Opcode::Vinp, kInput, StackDirection::None, 4);
    set(Opcode::V2inp, kInput, StackDirection::None, 8);
    set(Opcode::V3inp, kInput, StackDirection::None, 12);
    set(Opcode::Inc, kStep);
    set(Opcode::Dec, kStep);
    set(Opcode::Jmp, kJump);
    for (Opcode jump : {Opcode::Je, Opcode::Jne, Opcode::Jl, Opcode::Jle, Opcode::Jg, Opcode::Jge}) {
        set(jump, kConditional);
    }
    set(Opcode::Push, kStack, StackDirection::Down);
    set(Opcode::Pop, kStack, StackDirection::Up);
    set(Opcode::Vpush, kSizedStack, StackDirection::Down);
    set(Opcode::Vpop, kSizedStack, StackDirection::Up);
    set(Opcode::Rpush, kRegisters, StackDirection::Down);
    set(Opcode::Rpop, kRegisters, StackDirection::Up);
    set(Opcode::Call, kCall, StackDirection::Down);
    set(Opcode::Ret, kReturn, StackDirection::Up);
    set(Opcode::Callext, kExternal, StackDirection::Up);
    return table;
}

int64_t readInteger(const void* address) {
    int64_t value = 0;
    std::memcpy(&value, address, sizeof value);
    return value;
}

// Whether `bytes` bytes starting at `first` lie inside a segment of `size` bytes.
bool insideSegment(int64_t first, int64_t bytes, int64_t size) {
    return first >= 0 && first < size && bytes <= size - first;
}

// A register operand names its bank by its type: i64 the 16 integer registers,
// any other type the 48 float lanes. The operand's bytes must end inside it.
bool insideRegisterBank(const Operand& operand, int64_t bytes) {
    const bool integer = operand.type == OperandType::I64;
    const int64_t bankBytes = integer ? kIntegerBankBytes : kFloatBankBytes;
    const int64_t registerBytes = integer ? 8 : 4;
    if (operand.value < 0 || operand.value >= bankBytes / registerBytes) return false;
    return operand.value * registerBytes + bytes <= bankBytes;
}

// The bytes an access to the operand covers: its own size, at least the size of
// its type, and at least the bytes a check reads from it.
int64_t accessBytes(const Operand& operand, uint32_t readBytes) {
    int64_t bytes = operand.size;
    if (operandTypeSize(operand.type) > bytes) bytes = operandTypeSize(operand.type);
    if (readBytes > bytes) bytes = readBytes;
    return bytes;
}

// The location prefix of the instruction being checked, built only when a check
// fails: a passing instruction costs no string work.
class LocationPrefix {
public:
    LocationPrefix(VerificationContext& context, int64_t index, uint32_t opcode)
        : context(context), index(index), opcode(opcode) {}

    std::string text() const { return context.describeLocation(index, opcode); }

private:
    VerificationContext& context;
    int64_t index;
    uint32_t opcode;
};

Result failure(const LocationPrefix& prefix, std::string_view text) {
    std::string message = prefix.text();
    message += text;
    return Result(kVerificationFailure, std::move(message));
}

Result failure(const LocationPrefix& prefix, std::string_view text, int64_t number) {
    std::string message = prefix.text();
    message += text;
    message += std::to_string(number);
    return Result(kVerificationFailure, std::move(message));
}

// Why an operand fails steps 3 and 8; `first` is the byte the message names.
enum class OperandFault : uint8_t { None, Unresolved, OutOfStack, OutOfData };

// Steps 3 and 8 without their messages: the operand resolves (a register inside its
// bank) and lies inside its segment by its full byte size.
OperandFault classifyOperand(const Operand& operand, bool resolved, uint32_t readBytes,
                             const VerificationMachineState& machine, int64_t& first) {
    const int64_t bytes = accessBytes(operand, readBytes);
    if (!resolved || (operand.kind == OperandKind::Register && !insideRegisterBank(operand, bytes))) {
        return OperandFault::Unresolved;
    }
    const int64_t checkedBytes = operand.size > readBytes ? operand.size : readBytes;
    if (operand.kind == OperandKind::Stack) {
        const bool overflow = addOverflows(machine.stackPointer, operand.value, first);
        if (machine.stackBase == nullptr || overflow || !insideSegment(first, checkedBytes, machine.stackSize)) {
            return OperandFault::OutOfStack;
        }
    } else if (operand.kind == OperandKind::Data) {
        first = operand.value;
        if (machine.dataBase == nullptr || !insideSegment(first, checkedBytes, machine.dataSize)) {
            return OperandFault::OutOfData;
        }
    }
    return OperandFault::None;
}

// Steps 3 and 8 with their messages.
bool checkOperand(Result& result, const LocationPrefix& prefix, std::string_view side, const Operand& operand,
                  const void* address, uint32_t readBytes, const VerificationMachineState& machine) {
    int64_t first = 0;
    switch (classifyOperand(operand, address != nullptr, readBytes, machine, first)) {
        case OperandFault::None: return true;
        case OperandFault::Unresolved:
            result = failure(prefix, std::string(side) + " operand failed to resolve, index: ", machine.ip);
            return false;
        case OperandFault::OutOfStack:
            result = failure(prefix, std::string(side) + " operand out-of-stack access: ", first);
            return false;
        case OperandFault::OutOfData:
            result = failure(prefix, std::string(side) + " operand out-of-data-segment access: ", first);
            return false;
    }
    return false;
}

// Step 7: the operand's byte size against the size of its type; the message of a
// mismatch, or null when the sizes agree.
const char* operandSizeFault(const Operand& operand) {
    if (operand.size == 0) return "Left operand size is not valid";
    switch (operand.type) {
        case OperandType::I64: return operand.size == 8 ? nullptr : "Left operand size does not match the type size (int64)";
        case OperandType::F32: return operand.size == 4 ? nullptr : "Left operand size does not match the type size (float)";
        case OperandType::F32x2: return operand.size == 8 ? nullptr : "Left operand size does not match the type size (vec2)";
        case OperandType::F32x3:
            return operand.size == 12 ? nullptr : "Left operand size does not match the type size (vec3)";
        default: return "Left operand has unknown type";
    }
}

bool checkOperandSize(Result& result, const LocationPrefix& prefix, const Operand& operand) {
    if (const char* fault = operandSizeFault(operand)) {
        result = failure(prefix, fault);
        return false;
    }
    return true;
}

// Whether resolveOperand gives an address for the operand (stack and data operands
// outside their segments resolve to the machine's guard cell).
bool resolvesToAddress(const Operand& operand) {
    switch (operand.kind) {
        case OperandKind::Register:
        case OperandKind::Stack:
        case OperandKind::Data: return true;
        case OperandKind::Constant:
            return operand.type == OperandType::I64 || operand.type == OperandType::F32 ||
                   operand.type == OperandType::F32x2 || operand.type == OperandType::F32x3;
        default: return false;
    }
}

// The first 8 bytes of the scratch cell a constant is copied into: what the checks
// read as L of a constant left operand.
int64_t constantCellInteger(const Operand& operand) {
    if (operand.type == OperandType::F32) return static_cast<int64_t>(static_cast<uint64_t>(operand.value) & 0xFFFFFFFFu);
    return operand.value;
}

// Which readings the checks of a set make: L as an integer, R as an integer.
bool readsLeftIntegerFor(uint32_t checks) {
    using namespace VerificationCheck;
    return (checks & (RelativeTarget | AbsoluteTarget | RegisterPairing | ExternalCall)) != 0 ||
           ((checks & StackChange) != 0 && (checks & OperandSizedChange) == 0);
}
bool readsRightIntegerFor(uint32_t checks) { return (checks & VerificationCheck::RegisterPairing) != 0; }

}  // namespace

constinit const std::array<VerificationCheckEntry, kOpcodeCount> VerificationCheckTable = buildCheckTable();

VerificationCheckEntry verificationChecks(uint32_t opcode) {
    return opcode < kOpcodeCount ? VerificationCheckTable[opcode] : VerificationCheckEntry{};
}

Result VerificationContext::initialize() {
    return assembler.initialize(0);
}

std::string VerificationContext::describeLocation(int64_t index, uint32_t opcode) {
    return describeInstructionLocation(index, opcode, assembler.getInstructionDescriptor(opcode).mnemonic);
}

Result& verifyInstruction(Result& result, const VerificationMachineState& machine, const Instruction& instruction,
                          const void* left, const void* right, VerificationContext& context) {
    using namespace VerificationCheck;
    result = Result();
    const uint32_t opcode = instruction.opcode;

    // 1. Extension opcodes are the extension's to verify.
    if (opcode >= kOpcodeCount) {
        if (machine.extension != nullptr) {
            return machine.extension->verify(result, instruction, left, right);
        }
        result = failure(LocationPrefix(context, machine.ip, opcode), "Unverified instruction execution: ", opcode);
        return result;
    }
    // 2.
    if (opcode == toCode(Opcode::Nop)) return result;

    const VerificationCheckEntry entry = VerificationCheckTable[opcode];
    const uint32_t checks = entry.checks;
    const LocationPrefix prefix(context, machine.ip, opcode);
    const bool readsLeftInteger = readsLeftIntegerFor(checks);
    const bool readsRightInteger = readsRightIntegerFor(checks);

    // 3.
    if (!checkOperand(result, prefix, "Left", instruction.left, left, readsLeftInteger ? kIntegerBytes : 0, machine)) {
        return result;
    }
    const int64_t leftValue = readsLeftInteger ? readInteger(left) : 0;

    // 4.
    if ((checks & WritableLeft) != 0 &&
        (instruction.left.kind == OperandKind::None || instruction.left.kind == OperandKind::Constant)) {
        result = failure(prefix, "Left operand should not be constant, but non-variable was resolved");
        return result;
    }
    // 5. A target equal to the instruction count ends the run normally.
    if ((checks & RelativeTarget) != 0) {
        int64_t target = 0;
        const bool overflow = addOverflows(machine.ip, leftValue, target);
        if (overflow || target < 0 || target > machine.instructionCount) {
            result = failure(prefix, "Instruction pointer relative change would execute out-of-code-segment bounds: ",
                             target);
            return result;
        }
    }
    // 6.
    if ((checks & AbsoluteTarget) != 0) {
        const int64_t target = leftValue;
        if (target < 0 || target > machine.instructionCount) {
            result = failure(prefix, "Instruction pointer absolute change would execute out-of-code-segment bounds: ",
                             target);
            return result;
        }
        if (opcode != toCode(Opcode::Call)) {
            result = Result(kUnexpectedAbsoluteTarget,
                            prefix.text() + "Unexpected instruction type for verification of absolute address");
            return result;
        }
        context.callStack.pushBack(machine.ip + 1);
    }
    // 7.
    if ((checks & OperandSizedChange) != 0 && !checkOperandSize(result, prefix, instruction.left)) return result;
    // 8.
    if ((checks & RightOperand) != 0 &&
        !checkOperand(result, prefix, "Right", instruction.right, right, readsRightInteger ? kIntegerBytes : 0,
                      machine)) {
        return result;
    }
    // 9.
    int64_t externalChange = 0;
    if ((checks & ExternalCall) != 0) {
        if (machine.externalFunctionProvider == nullptr) {
            result = failure(prefix, "External function call encountered but no external function provider is set");
            return result;
        }
        ValueResult<int64_t> verified = machine.externalFunctionProvider->verify(static_cast<uint64_t>(leftValue));
        if (verified.failed()) {
            result = Result::combine(failure(prefix, "External function verification failed"), verified.result);
            return result;
        }
        externalChange = verified.value;
    }
    // 10.
    if ((checks & StackChange) != 0) {
        const int64_t sp = machine.stackPointer;
        if (machine.stackBase == nullptr || sp < 0 || sp > machine.stackSize) {
            result = failure(prefix, "Stack pointer register out-of-stack bounds: ", sp);
            return result;
        }
        int64_t change = 0;
        bool overflow = false;
        if ((checks & OperandSizedChange) != 0) {
            change = instruction.left.size;
        } else {
            change = (checks & ImplicitChange) != 0 ? externalChange : leftValue;
            if (opcode == toCode(Opcode::Call) || opcode == toCode(Opcode::Ret)) {
                overflow = addOverflows(change, kReturnSlotBytes, change);
            }
        }
        int64_t moved = 0;
        if (entry.direction == StackDirection::Down) {
            overflow = subOverflows(sp, change, moved) || overflow;
        } else {
            overflow = addOverflows(sp, change, moved) || overflow;
        }
        if (overflow || moved < 0 || moved > machine.stackSize) {
            result = failure(prefix, "Stack pointer change to out-of-stack-bounds: ", moved);
            return result;
        }
    }
    // 11.
    if ((checks & ReturnAddress) != 0) {
        if (context.callStack.empty()) {
            result = failure(prefix, "Call-return mismatch - return instruction not expected");
            return result;
        }
        // A return slot reaching past the stack's top end would be read outside it.
        if (kReturnSlotBytes > machine.stackSize - machine.stackPointer) {
            result = failure(prefix, "Return address out-of-stack access: ", machine.stackPointer);
            return result;
        }
        const int64_t actual = readInteger(machine.stackBase + machine.stackPointer);
        const int64_t expected = context.callStack.back();
        if (actual != expected) {
            result = failure(prefix, "Actual return address mismatches expected address: " + std::to_string(actual) +
                                         " != " + std::to_string(expected));
            return result;
        }
        context.callStack.popBack();
    }
    // 12.
    if ((checks & RegisterPairing) != 0) {
        const RegisterPushRecord record{leftValue, static_cast<uint64_t>(readInteger(right))};
        if (opcode == toCode(Opcode::Rpush)) {
            // The block must hold every register of the mask.
            const uint64_t maskBytes = registerMaskSize(record.mask);
            if (record.size < static_cast<int64_t>(maskBytes)) {
                result = failure(prefix, "Register push reserves fewer bytes than its register mask needs: " +
                                             std::to_string(record.size) + " < " + std::to_string(maskBytes));
                return result;
            }
            context.registerPushes.pushBack(record);
        } else {
            if (context.registerPushes.empty()) {
                result = failure(prefix, "Mismatching register pop without a previous register push");
                return result;
            }
            const RegisterPushRecord last = context.registerPushes.back();
            if (!(last == record)) {
                result = failure(prefix, "Mismatching register push with the current register pop: " +
                                             std::to_string(last.size) + " != " + std::to_string(record.size));
                return result;
            }
            context.registerPushes.popBack();
        }
    }
    // 13.
    if ((checks & ReadsInput) != 0) {
        if (machine.inputProvider == nullptr) {
            result = failure(prefix, "Input stream requested, but none was provided");
            return result;
        }
        if (machine.inputProvider->availableBytes() < entry.inputBytes) {
            result = failure(prefix, "Input stream does not have enough data to read the expected value");
            return result;
        }
    }
    // 14.
    return result;
}

// ---- Planning ---------------------------------------------------------------------

namespace {

// The largest stack pointer at which a stack-slot operand passes steps 3 and 8: its
// first byte sp + offset inside the stack and its checked bytes below the top end.
// Negative when no stack pointer passes.
int64_t stackOperandLimit(const Operand& operand, uint32_t readBytes, int64_t stackSize) {
    const int64_t checkedBytes = std::max<int64_t>(std::max<int64_t>(operand.size, readBytes), 1);
    if (operand.value > stackSize) return -1;
    return stackSize - checkedBytes - operand.value;
}

}  // namespace

VerificationPlan planVerification(const Instruction& instruction, int64_t index, const VerificationMachineState& machine) {
    using namespace VerificationCheck;
    VerificationPlan plan;  // Full
    const uint32_t opcode = instruction.opcode;
    if (opcode >= kOpcodeCount) return plan;
    if (opcode == toCode(Opcode::Nop)) {
        plan.kind = VerificationPlanKind::Nothing;
        return plan;
    }
    const VerificationCheckEntry entry = VerificationCheckTable[opcode];
    const uint32_t checks = entry.checks;
    const uint32_t leftReadBytes = readsLeftIntegerFor(checks) ? kIntegerBytes : 0;
    const uint32_t rightReadBytes = readsRightIntegerFor(checks) ? kIntegerBytes : 0;
    const bool checksRight = (checks & RightOperand) != 0;
    const bool stackLeft = instruction.left.kind == OperandKind::Stack;
    const bool stackRight = checksRight && instruction.right.kind == OperandKind::Stack;

    // Steps 3 and 8 of operands that do not move with the stack pointer; stack-slot
    // operands with a non-negative offset become a limit on the stack pointer.
    auto operandPlan = [&](const Operand& operand, uint32_t readBytes, int64_t& limit) {
        if (operand.kind == OperandKind::Stack) {
            if (machine.stackBase == nullptr || operand.value < 0) return false;
            limit = stackOperandLimit(operand, readBytes, machine.stackSize);
            return limit >= 0;
        }
        int64_t first = 0;
        return classifyOperand(operand, resolvesToAddress(operand), readBytes, machine, first) == OperandFault::None;
    };
    if (!operandPlan(instruction.left, leftReadBytes, plan.leftStackLimit)) return plan;
    // 4.
    if ((checks & WritableLeft) != 0 &&
        (instruction.left.kind == OperandKind::None || instruction.left.kind == OperandKind::Constant)) {
        return plan;
    }
    // 5. and 6. need L before the run: a constant target.
    if ((checks & (RelativeTarget | AbsoluteTarget)) != 0) {
        if (instruction.left.kind != OperandKind::Constant) return plan;
        const int64_t value = constantCellInteger(instruction.left);
        int64_t target = value;
        if ((checks & RelativeTarget) != 0 && addOverflows(index, value, target)) return plan;
        if (target < 0 || target > machine.instructionCount) return plan;
        if ((checks & AbsoluteTarget) != 0 && opcode != toCode(Opcode::Call)) return plan;
    }
    // 7.
    if ((checks & OperandSizedChange) != 0 && operandSizeFault(instruction.left) != nullptr) return plan;
    // 8.
    if (checksRight && !operandPlan(instruction.right, rightReadBytes, plan.rightStackLimit)) return plan;
    // 9. and 13. ask the attachment points on every execution.
    if ((checks & (ExternalCall | ReadsInput)) != 0) return plan;

    if ((checks & StackChange) == 0) {
        plan.kind = stackLeft || stackRight ? VerificationPlanKind::StackOperands : VerificationPlanKind::Nothing;
        return plan;
    }
    // 10. to 12.: the quick checks read their values from fixed places.
    if (stackLeft || stackRight || machine.stackBase == nullptr) {
        plan = VerificationPlan();
        return plan;
    }
    switch (static_cast<Opcode>(opcode)) {
        case Opcode::Push: plan.kind = VerificationPlanKind::Push; break;
        case Opcode::Pop: plan.kind = VerificationPlanKind::Pop; break;
        case Opcode::Vpush: plan.kind = VerificationPlanKind::Vpush; break;
        case Opcode::Vpop: plan.kind = VerificationPlanKind::Vpop; break;
        case Opcode::Rpush: plan.kind = VerificationPlanKind::Rpush; break;
        case Opcode::Rpop: plan.kind = VerificationPlanKind::Rpop; break;
        case Opcode::Call: plan.kind = VerificationPlanKind::Call; break;
        case Opcode::Ret: plan.kind = VerificationPlanKind::Ret; break;
        default: break;
    }
    return plan;
}
