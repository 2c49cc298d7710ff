// How the machine's loops resolve an operand for an access of a given size, and the
// machine resolves one for the fetchers and the debugger (resolveOperand); how a
// single step's addresses are checked, a refused instruction is reported, and the
// full run-time verification of one instruction is run.
#include <cstring>
#include <string>

#include "vm/engine/ExecutionEngine.h"
#include "vm/isa/OperandAccess.h"
#include "vm/machine/Verification.h"
#include "vm/machine/VirtualMachine.h"

namespace {

// What record.value means depends on the fault: an offset or address for out-of-range accesses, a
// byte count where a size is at issue, and nothing for the division faults. RegisterPushShort
// alone also reads record.second. A record with right set, fault OutOfStack and value 4096 gives
// "Right operand out-of-stack access: 4096".
std::string faultMessage(const FaultRecord& record, int64_t ip) {
    const std::string side = record.right ? "Right" : "Left";
    const std::string value = std::to_string(record.value);
    switch (record.fault) {
        case Fault::Unresolved: return side + " operand failed to resolve, index: " + std::to_string(ip);
        case Fault::OutOfStack: return side + " operand out-of-stack access: " + value;
        case Fault::OutOfData: return side + " operand out-of-data-segment access: " + value;
        case Fault::OutOfRegisters: return side + " operand out-of-register-file access: " + value;
        case Fault::ConstantTooSmall: return side + " operand constant cannot supply an access of " + value + " bytes";
        case Fault::OutsideMachine: return side + " operand address lies outside the machine's memory";
        case Fault::StackChange: return "Stack pointer change to out-of-stack-bounds: " + value;
        case Fault::StackPointer: return "Stack pointer register out-of-stack bounds: " + value;
        case Fault::RegisterPushShort:
            return "Register push reserves fewer bytes than its register mask needs: " + value + " < " +
                   std::to_string(record.second);
        case Fault::RegisterPopBlock: return "Register pop block out-of-stack access: " + value;
        case Fault::ReturnSlot: return "Return address out-of-stack access: " + value;
        case Fault::DivisionByZero: return "Integer division by zero";
        case Fault::ModuloByZero: return "Integer modulo by zero";
        case Fault::NoExternalProvider:
            return "External function call encountered but no external function provider is set";
        case Fault::None: break;
    }
    return "Unknown execution failure";
}

// Byte offset s with [s, s + size) inside [0, limit); the sum may not overflow.
bool spanInside(int64_t offset, int64_t size, int64_t limit) {
    // Comparing size with limit - offset avoids forming offset + size. The earlier tests keep the
    // subtraction within 0 to limit: with limit 64, offset 60 takes 4 bytes (4 <= 4) but not 8,
    // and an empty span at offset 64 still passes.
    return offset >= 0 && size >= 0 && offset <= limit && size <= limit - offset;
}

// Works on integers because the address may belong to another array than base, and C++ leaves the
// ordering of such pointers unspecified. A null base or an empty region contains nothing, not even
// a zero-sized access.
bool addressInside(const uint8_t* address, uint32_t size, const void* base, int64_t limit) {
    if (base == nullptr || limit <= 0) return false;
    const uintptr_t first = reinterpret_cast<uintptr_t>(address);
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    // The first test keeps first - start from wrapping below zero, and the second does the same
    // for limit - (first - start).
    return first >= start && first - start <= uintptr_t(limit) && uintptr_t(size) <= uintptr_t(limit) - (first - start);
}

}  // namespace

[[gnu::cold]] void reportFault(Result& result, const FaultRecord& record, int64_t ip, uint32_t opcode) {
    result = Result(8, describeInstructionLocation(ip, opcode) + faultMessage(record, ip));
}

// Clears the whole cell first, so an access wider than the constant reads zeros after it: an F32
// read as three lanes gives its value, then 0 and 0. An unsupported type returns false with the
// cell left zeroed.
bool copyConstant(const Operand& operand, uint8_t* cell) {
    std::memset(cell, 0, kImmediateBytes);
    switch (operand.type) {
        case OperandType::I64:
        case OperandType::F32x2: std::memcpy(cell, &operand.value, 8); return true;
        case OperandType::F32: std::memcpy(cell, &operand.value, 4); return true;
        case OperandType::F32x3:
            std::memcpy(cell, &operand.value, 8);
            std::memcpy(cell + 8, &operand.extra, 4);
            return true;
        default: return false;
    }
}

// Gives the address at which size bytes may be accessed, or null with fault filled in. Only a
// constant uses cell: its bytes are copied there and the address of the copy is returned, so a
// write through it leaves the instruction's own constant as it was.
uint8_t* ExecutionEngine::resolveForAccess(VirtualMachine& vm, const Operand& operand, uint32_t size, uint8_t* cell,
                                           int64_t sp, bool right, FaultRecord& fault) {
    fault.right = right;
    switch (operand.kind) {
        case OperandKind::Register: {
            const int64_t offset = registerAccessOffset(operand, size);
            if (offset < 0) break;
            // Register offsets run through the integer bank first and the float bank after it, so
            // offset kIntegerBankBytes + 4 is byte 4 of fx.
            return offset < kIntegerBankBytes ? reinterpret_cast<uint8_t*>(vm.ix) + offset
                                              : reinterpret_cast<uint8_t*>(vm.fx) + (offset - kIntegerBankBytes);
        }
        case OperandKind::Stack: {
            const int64_t slot = wrappingAdd(sp, operand.value);
            // A sum that wrapped lands on the wrong side of sp: a positive displacement gives a
            // smaller slot, or a negative one a larger. Without this test a wrapped slot could
            // pass for a valid one.
            const bool overflow = (operand.value > 0 && slot < sp) || (operand.value < 0 && slot > sp);
            if (!overflow && vm.stackBase != nullptr && spanInside(slot, size, vm.program.stackSize)) {
                return vm.stackBase + slot;
            }
            fault.fault = Fault::OutOfStack;
            fault.value = slot;
            return nullptr;
        }
        case OperandKind::Data:
            if (vm.dataBase != nullptr && spanInside(operand.value, size, vm.program.dataSize)) {
                return vm.dataBase + operand.value;
            }
            fault.fault = Fault::OutOfData;
            fault.value = operand.value;
            return nullptr;
        case OperandKind::Constant:
            if (!copyConstant(operand, cell)) {
                fault.fault = Fault::Unresolved;
                return nullptr;
            }
            // The cell has room for kImmediateBytes, so a wider access would run past its end.
            if (size > kImmediateBytes) {
                fault.fault = Fault::ConstantTooSmall;
                fault.value = size;
                return nullptr;
            }
            return cell;
        default:
            fault.fault = Fault::Unresolved;
            return nullptr;
    }
    fault.fault = Fault::OutOfRegisters;
    fault.value = operand.value;
    return nullptr;
}

// Unlike resolveForAccess, checks only where the operand starts, not how many bytes follow, and
// answers a location outside its storage with guardCell instead of null. Null is left for
// constants of an unsupported type and for unknown kinds. Stack slots are taken from the machine's
// own stackPointer, which the caller must have brought up to date.
uint8_t* VirtualMachine::resolveOperand(const Operand& operand, uint8_t* immediate) {
    // Whatever a caller did with the guard cell before, it reads as zeros again.
    std::memset(guardCell, 0, sizeof guardCell);
    switch (operand.kind) {
        case OperandKind::Register:
            if (operand.type == OperandType::I64) {
                if (operand.value >= 0 && operand.value < kIntegerRegisterCount) {
                    return reinterpret_cast<uint8_t*>(&ix[operand.value]);
                }
            } else if (operand.value >= 0 && operand.value < kFloatLaneCount) {
                return reinterpret_cast<uint8_t*>(&fx[operand.value]);
            }
            return guardCell;
        case OperandKind::Stack: {
            int64_t slot;
            if (stackBase != nullptr && !addOverflows(stackPointer, operand.value, slot) && slot >= 0 &&
                slot < program.stackSize) {
                return stackBase + slot;
            }
            return guardCell;
        }
        case OperandKind::Data:
            if (dataBase != nullptr && operand.value >= 0 && operand.value < program.dataSize) {
                return dataBase + operand.value;
            }
            return guardCell;
        case OperandKind::Constant: return copyConstant(operand, immediate) ? immediate : nullptr;
        default: return nullptr;
    }
}

// An operand with access size 0 is not used by the instruction and keeps a null address, which is
// not a failure. Left is resolved before right, so when both are bad the fault names the left one.
bool ExecutionEngine::resolveForInstruction(VirtualMachine& vm, const Instruction& instruction, int64_t sp,
                                            OperandAddresses& addresses, FaultRecord& fault) {
    const uint32_t leftSize = operandAccessSize(instruction.opcode, instruction.left, OperandSide::Left);
    const uint32_t rightSize = operandAccessSize(instruction.opcode, instruction.right, OperandSide::Right);
    addresses = OperandAddresses{};
    if (leftSize > 0) {
        addresses.left = resolveForAccess(vm, instruction.left, leftSize, vm.leftImmediate, sp, false, fault);
        if (addresses.left == nullptr) return false;
    }
    if (rightSize > 0) {
        addresses.right = resolveForAccess(vm, instruction.right, rightSize, vm.rightImmediate, sp, true, fault);
        if (addresses.right == nullptr) return false;
    }
    return true;
}

bool ExecutionEngine::insideMachine(const VirtualMachine& vm, const uint8_t* address, uint32_t size) {
    return addressInside(address, size, vm.dataBase, vm.program.dataSize) ||
           addressInside(address, size, vm.stackBase, vm.program.stackSize) ||
           addressInside(address, size, vm.ix, kIntegerBankBytes) ||
           addressInside(address, size, vm.fx, kFloatBankBytes) ||
           addressInside(address, size, vm.leftImmediate, kImmediateBytes) ||
           addressInside(address, size, vm.rightImmediate, kImmediateBytes);
}

VerificationMachineState ExecutionEngine::verificationStateOf(const VirtualMachine& vm) {
    VerificationMachineState state;
    state.ip = vm.ip;
    state.stackPointer = vm.stackPointer;
    state.instructionCount = vm.program.instructionCount;
    state.stackSize = vm.program.stackSize;
    state.dataSize = vm.program.dataSize;
    state.stackBase = vm.stackBase;
    state.dataBase = vm.dataBase;
    state.inputProvider = vm.inputProvider;
    state.extension = vm.extension;
    state.externalFunctionProvider = vm.externalFunctionProvider;
    return state;
}

[[gnu::cold]] bool ExecutionEngine::verifyFully(VirtualMachine& vm, Result& result, VerificationContext& context,
                                            VerificationMachineState& state, int64_t index, int64_t sp) {
    const Instruction& instruction = vm.program.code[index];
    vm.ip = index;
    // Must come before the two resolveOperand calls, which compute stack slots from
    // vm.stackPointer.
    vm.stackPointer = sp;
    uint8_t* left = vm.resolveOperand(instruction.left, vm.leftImmediate);
    uint8_t* right = vm.resolveOperand(instruction.right, vm.rightImmediate);
    state.ip = index;
    state.stackPointer = sp;
    // Read again on each check, so that verification sees the providers and the extension attached
    // now.
    state.inputProvider = vm.inputProvider;
    state.extension = vm.extension;
    state.externalFunctionProvider = vm.externalFunctionProvider;
    ::verifyInstruction(result, state, instruction, left, right, context);
    return !result.failed();
}
