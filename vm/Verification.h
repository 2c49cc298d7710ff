// Run-time verification: the checks the virtual machine performs on every
// instruction just before it executes it when a run is verified. A fixed table
// gives each opcode its set of checks; a VerificationContext carries the pairing
// state (calls and returns, register pushes and pops) from one instruction to
// the next; verifyInstruction runs the checks in their fixed order and reports
// the first violation with a location prefix naming the instruction.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/Result.h"
#include "core/SmallVector.h"
#include "vm/AssemblyCompiler.h"
#include "vm/Instruction.h"
#include "vm/InstructionSet.h"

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
