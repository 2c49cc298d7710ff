// Run-time verification: the checks the virtual machine performs on every
// instruction just before it executes it when a run is verified. A fixed table
// gives each opcode its set of checks; a VerificationContext carries the pairing
// state (calls and returns, register pushes and pops) from one instruction to
// the next; verifyInstruction runs the checks in their fixed order and reports
// the first violation with a location prefix naming the instruction.
#pragma once

#include <array>
#include <cstring>
#include <cstdint>
#include <limits>
#include <string>

#include "core/Result.h"
#include "core/SmallVector.h"
#include "vm/isa/CompileInfo.h"
#include "vm/isa/Instruction.h"
#include "vm/isa/InstructionSet.h"
#include "vm/kasm/AssemblyCompiler.h"

class InputProvider;
class ExecutionExtension;
class ExternalFunctionProvider;

// Bits of a check set.
namespace VerificationCheck {
inline constexpr uint32_t LeftOperand = 0x1;          // left operand resolves and lies inside its segment
inline constexpr uint32_t RightOperand = 0x2;         // right operand resolves and lies inside its segment
inline constexpr uint32_t ReadsInput = 0x4;           // reads from the input provider
inline constexpr uint32_t WritableLeft = 0x8;         // left operand is neither None nor Constant
inline constexpr uint32_t RelativeTarget = 0x10;      // ip + L is a valid continuation index
inline constexpr uint32_t AbsoluteTarget = 0x20;      // L is a valid continuation index (calls)
inline constexpr uint32_t StackChange = 0x40;         // stack pointer and its change stay inside the stack
inline constexpr uint32_t ImplicitChange = 0x80;      // the change is not the left value
inline constexpr uint32_t OperandSizedChange = 0x100; // the change is the left operand's byte size
inline constexpr uint32_t ReturnAddress = 0x200;      // stack top holds the index the matching call pushed
inline constexpr uint32_t RegisterPairing = 0x400;    // rpush and rpop pair up
inline constexpr uint32_t ExternalCall = 0x800;       // a provider exists and verifies the call
}  // namespace VerificationCheck

// Which way an instruction moves the stack pointer (the stack grows towards 0).
enum class StackDirection : uint8_t { None = 0, Down = 1, Up = 2 };

// One row of the check table.
struct VerificationCheckEntry {
    uint32_t checks = 0;                              // VerificationCheck bits
    StackDirection direction = StackDirection::None;  // meaningful with StackChange
    uint8_t inputBytes = 0;                           // bytes read with ReadsInput
};

// The check set of every opcode 0..98, indexed by opcode. Opcodes above 98 have
// no entry: the machine's extension verifies them.
extern const std::array<VerificationCheckEntry, kOpcodeCount> VerificationCheckTable;

// The row of an opcode; an empty row (no checks) for opcodes above 98.
VerificationCheckEntry verificationChecks(uint32_t opcode);

// One rpush not yet matched by an rpop: the bytes it reserved and its register mask.
struct RegisterPushRecord {
    int64_t size = 0;
    uint64_t mask = 0;
    friend bool operator==(const RegisterPushRecord&, const RegisterPushRecord&) = default;
};

// State carried between the instructions of one verified run. Created per run
// (and by load for its static checks); nothing is kept from one run to the next.
class VerificationContext {
public:
    VerificationContext() = default;

    // Initialises the assembler used for mnemonic lookup (initialize with flags 0).
    Result initialize();

    // "[" index ":" mnemonic "] ", or "[" index ":<" opcode ">] " for an opcode
    // without a mnemonic (numbers in decimal).
    std::string describeLocation(int64_t index, uint32_t opcode);

    // Return index expected by each active call, innermost last.
    SmallVector<int64_t, 128> callStack;
    // One record per rpush not yet matched by an rpop, innermost last.
    SmallVector<RegisterPushRecord, 64> registerPushes;
    // Used only to find the mnemonic of an opcode.
    AssemblyCompiler assembler;
};

// What the checks read of the machine: its state just before the instruction
// runs. The machine fills it from its own fields (or from the locals of its loop).
struct VerificationMachineState {
    int64_t ip = 0;                 // index of the instruction being checked
    int64_t stackPointer = 0;       // byte offset of the stack top inside the stack
    int64_t instructionCount = 0;
    int64_t stackSize = 0;
    int64_t dataSize = 0;
    const uint8_t* stackBase = nullptr;  // null when the machine has no stack
    const uint8_t* dataBase = nullptr;   // null when the machine has no data segment
    InputProvider* inputProvider = nullptr;
    ExecutionExtension* extension = nullptr;
    ExternalFunctionProvider* externalFunctionProvider = nullptr;
};

// Checks one instruction before it runs: success, or the first violation (code 8,
// code 11 for an absolute target on an opcode other than call), its message
// starting with the location prefix of the instruction. left and right are the
// resolved addresses of the two operands (null when an operand does not resolve).
// Updates the context's call and register-push stacks on the assumption that the
// instruction then runs. VirtualMachine::verifyInstruction forwards to this.
Result& verifyInstruction(Result& result, const VerificationMachineState& machine, const Instruction& instruction,
                          const void* left, const void* right, VerificationContext& context);

// ---- Verification planned once per run ----------------------------------------
// Most of an instruction's checks give the same answer on every execution: operands
// that are registers, data addresses or constants, written constants, constant jump
// and call targets, operand sizes. The machine's fast loops ask once per run what is
// left to check on each execution, and run the full verifyInstruction only where the
// quick form below cannot confirm that the instruction passes.

enum class VerificationPlanKind : uint8_t {
    Nothing,        // every check passes whatever the state (nop, or all checks fixed and passing)
    StackOperands,  // the rest passes; stack-slot operands must lie below their stack-pointer limits
    // Stack instructions whose operands are registers, data or constants and pass:
    // the stack change and the pairing remain (verifyStackInstructionQuickly).
    Push,
    Pop,
    Vpush,
    Vpop,
    Rpush,
    Rpop,
    Call,
    Ret,
    Full,  // verifyInstruction on every execution (it may fail on the first)
};

struct VerificationPlan {
    VerificationPlanKind kind = VerificationPlanKind::Full;
    // StackOperands: the largest stack pointer at which each stack-slot operand passes
    // (stack-slot operands of a plan have offsets >= 0, so there is no lower limit);
    // the largest value there is for other operands.
    int64_t leftStackLimit = std::numeric_limits<int64_t>::max();
    int64_t rightStackLimit = std::numeric_limits<int64_t>::max();
};

// What remains to check of instruction `index` in every execution of a run on a
// machine with these segments, instruction count and attachment points (the stack
// pointer and ip of `machine` are not read).
VerificationPlan planVerification(const Instruction& instruction, int64_t index, const VerificationMachineState& machine);

// The remaining checks of a stack instruction planned as Push .. Ret, at stack
// pointer `sp` inside [0, stackSize] of a machine with a stack: true when they pass,
// with the context's call and push stacks updated as verifyInstruction would;
// false leaves the context untouched, and verifyInstruction then gives the verdict.
// `left` and `right` hold the operands' values (8 bytes read where the checks read
// them), `leftSize` the left operand's byte size.
inline bool verifyStackInstructionQuickly(VerificationContext& context, VerificationPlanKind kind, int64_t ip,
                                          int64_t sp, int64_t stackSize, const uint8_t* stackBase,
                                          const uint8_t* left, const uint8_t* right, int64_t leftSize) {
    auto read = [](const uint8_t* address) {
        int64_t value;
        std::memcpy(&value, address, sizeof value);
        return value;
    };
    // sp - change and sp + change inside [0, stackSize], without overflow.
    auto fitsBelow = [sp](int64_t change) { return change >= 0 ? change <= sp : false; };
    auto fitsAbove = [sp, stackSize](int64_t change) { return change >= 0 && change <= stackSize - sp; };
    switch (kind) {
        case VerificationPlanKind::Push: return fitsBelow(read(left));
        case VerificationPlanKind::Pop: return fitsAbove(read(left));
        case VerificationPlanKind::Vpush: return fitsBelow(leftSize);
        case VerificationPlanKind::Vpop: return fitsAbove(leftSize);
        case VerificationPlanKind::Rpush: {
            const RegisterPushRecord record{read(left), static_cast<uint64_t>(read(right))};
            if (!fitsBelow(record.size) || record.size < static_cast<int64_t>(registerMaskSize(record.mask))) {
                return false;
            }
            context.registerPushes.pushBack(record);
            return true;
        }
        case VerificationPlanKind::Rpop: {
            const RegisterPushRecord record{read(left), static_cast<uint64_t>(read(right))};
            if (!fitsAbove(record.size) || context.registerPushes.empty() || !(context.registerPushes.back() == record)) {
                return false;
            }
            context.registerPushes.popBack();
            return true;
        }
        case VerificationPlanKind::Call:
            if (!fitsBelow(8)) return false;
            context.callStack.pushBack(ip + 1);
            return true;
        case VerificationPlanKind::Ret: {
            const int64_t released = read(left);
            if (released < 0 || released > stackSize || !fitsAbove(released + 8) || context.callStack.empty()) {
                return false;
            }
            if (read(stackBase + sp) != context.callStack.back()) return false;
            context.callStack.popBack();
            return true;
        }
        default: return false;
    }
}
