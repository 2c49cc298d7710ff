// The machine's execution engine, shared by the decoder and the loop: how a run
// refuses an instruction, how an operand is resolved for an access of a given size,
// and the decoding of a program into the entries the fast loops run. Internal to the
// virtual machine (a friend of VirtualMachine and of the profiling fetcher).
#pragma once

#include <cstdint>
#include <cstring>

#include "core/Result.h"
#include "vm/engine/DecodedInstruction.h"
#include "vm/isa/Instruction.h"
#include "vm/machine/VirtualMachine.h"

class InstructionFetcher;
class VerificationContext;
struct VerificationMachineState;

// Why an instruction was refused.
enum class Fault : uint8_t {
    None,
    Unresolved,         // operand of no kind, or a constant of no value type
    OutOfStack,         // value: first byte
    OutOfData,          // value: data address
    OutOfRegisters,     // value: register index
    ConstantTooSmall,   // value: bytes the access needs
    OutsideMachine,     // executeInstruction: an address outside the machine's storage
    StackChange,        // value: the refused stack pointer
    StackPointer,       // executeInstruction: value: a stack pointer outside the stack
    RegisterPushShort,  // value: reserved bytes, second: mask bytes
    RegisterPopBlock,   // value: stack pointer
    ReturnSlot,         // value: stack pointer
    DivisionByZero,
    ModuloByZero,
    NoExternalProvider,
};

struct FaultRecord {
    Fault fault = Fault::None;
    bool right = false;  // operand faults: the right operand
    int64_t value = 0;
    int64_t second = 0;
};

// Code 8 with the location prefix of the instruction and the fault's text.
void reportFault(Result& result, const FaultRecord& record, int64_t ip, uint32_t opcode);

// The constant's value bytes by type into a 16-byte cell (the rest zero); false for
// a constant of no value type.
bool copyConstant(const Operand& operand, uint8_t* cell);

enum LoopKind : int { PlainLoop = 0, ProfilerLoop = 1, GenericLoop = 2, SingleStep = 3 };

struct ExecutionEngine {
    // Address of the operand for an access of `size` bytes at the stack pointer
    // `sp`: the register, stack slot or data byte, or the constant copied into
    // `cell`. Null with the fault filled when the access is not entirely inside
    // the operand's storage.
    static uint8_t* resolveForAccess(VirtualMachine& vm, const Operand& operand, uint32_t size, uint8_t* cell,
                                     int64_t sp, bool right, FaultRecord& fault);

    // Both operands of the instruction resolved for its accesses at stack pointer
    // `sp` into the machine's scratch cells (null where it accesses none): false
    // with the fault filled when one of them is refused. (A pair, not references to
    // the loop's operand addresses, which then stay in registers.)
    struct OperandAddresses {
        uint8_t* left = nullptr;
        uint8_t* right = nullptr;
    };
    static bool resolveForInstruction(VirtualMachine& vm, const Instruction& instruction, int64_t sp,
                                      OperandAddresses& addresses, FaultRecord& fault);

    // executeInstruction: the given address lies inside the machine's storage for
    // the whole access.
    static bool insideMachine(const VirtualMachine& vm, const uint8_t* address, uint32_t size);

    // Builds the entries of the loaded program for the fast loops: operand forms,
    // constant jump targets, fused sequences and, for verified runs, what is left to
    // check on each execution (`verification` describes the machine for that).
    static void decode(VirtualMachine& vm, const VerificationMachineState* verification);

    // What run-time verification reads of the machine, as it is now.
    static VerificationMachineState verificationStateOf(const VirtualMachine& vm);

    // The full run-time verification of instruction `index` at stack pointer `sp`,
    // with the operands resolved as the generic loop resolves them: true when it
    // passes; otherwise `result` holds the failure.
    static bool verifyFully(VirtualMachine& vm, Result& result, VerificationContext& context,
                            VerificationMachineState& state, int64_t index, int64_t sp);

    // The handler the last decode gave instruction `index`, or kHandlerCount when there
    // is no such entry: for tests that want every handler to be exercised.
    static uint32_t decodedHandler(const VirtualMachine& vm, int64_t index) {
        if (!vm.decoded || index < 0 || size_t(index) >= vm.decoded->entries.size()) return kHandlerCount;
        return vm.decoded->entries[size_t(index)].handler;
    }

    template <int Kind>
    static Result& run(VirtualMachine& vm, Result& result, InstructionFetcher& fetcher, VerificationContext* context,
                       const Instruction* single, uint8_t* singleLeft, uint8_t* singleRight, int64_t* singleNext);
};
