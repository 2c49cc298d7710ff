// The form in which the machine's fast loops read a program: each instruction with
// the addresses of its operands worked out once per run where they cannot change
// (registers, data addresses, read-only constants) and the handler that performs it.
#pragma once

#include <cstdint>
#include <vector>

#include "vm/engine/HandlerList.h"
#include "vm/isa/Instruction.h"
#include "vm/isa/InstructionSet.h"
#include "vm/isa/OperandAccess.h"

// Bits of `stackForms`: the slot is a stack slot, or holds a constant's value.
constexpr uint8_t stackFormBit(int slot) { return uint8_t(1u << slot); }
constexpr uint8_t constantFormBit(int slot) { return uint8_t(0x10u << slot); }

// Operand slots of a decoded entry. One instruction: 0 is the left operand, 1 the
// right one. A fused sequence: 0 is T, 1 X (or the counter I), 2 Y (or the step C),
// 3 D (or the bound K); so slots 0 and 1 are still the operands of its first
// instruction.
enum DecodedSlot : int {
    LeftSlot = 0,
    RightSlot = 1,
    TemporarySlot = 0,
    MovedSlot = 1,
    OperationSlot = 2,
    StoreSlot = 3,
    CounterSlot = 1,
    StepSlot = 2,
    BoundSlot = 3,
    // The stack handlers: the bytes the stack pointer moves by (a push, pop or vpush
    // of that many, a ret releasing them with its return slot), or the return index a
    // call stores.
    StackChangeSlot = 2,
};

// One instruction (or fused sequence) as the fast loops read it.
struct alignas(64) DecodedInstruction {
    // Computed-goto dispatch: the address of `handler`'s code in the loop that runs
    // the program, filled in by that loop when it starts.
    const void* code = nullptr;
    // Per slot: an address valid for the whole access (fixed form), or a byte offset
    // from the stack top (stack form), as the handler's form says; null for an
    // operand the instruction does not access.
    intptr_t operand[4] = {};
    // Jumps, calls and fused branches whose target is a constant: the entry they
    // continue at when taken, if that lies inside the program; null otherwise (the
    // target is then worked out and checked on every taken jump).
    const DecodedInstruction* jump = nullptr;
    // The largest stack pointer at which every stack-slot operand of the entry lies
    // inside the stack for its whole access (and, in verified runs, passes the
    // checks); the loop's stack pointer never is negative and stack-slot forms have
    // offsets >= 0, so no lower limit is needed. The stack handlers that move the
    // stack pointer up: the largest one from which the move stays inside the stack.
    int64_t stackLimit = -1;
    uint16_t handler = 0;
    // kVerifyHandler: the handler that performs the instruction after the checks, and
    // the checks (a VerificationPlanKind). kLoopKernelHandler: the entry's fused
    // handler, which runs when the kernel cannot (the stack pointer beyond a limit),
    // and the kernel's forwarding flags (LoopForward bits). kVectorLoopKernelHandler:
    // the entry's fused handler likewise; in `verification` the head and every other
    // fused entry of the kernel's body hold their step's VectorStepFlags.
    uint16_t verifiedHandler = 0;
    uint8_t verification = 0;
    // Fused branches: 1 when the jump is je (taken when the comparison gave 0).
    uint8_t invertBranch = 0;
    // Fused sequences: which slots are stack slots (stackFormBit) or constants
    // (constantFormBit).
    uint8_t stackForms = 0;
    // kLoopKernelHandler: the kernel's number (loopKernelIndex).
    // kVectorLoopKernelHandler: the instructions (and entries) of one iteration.
    uint8_t loopKernel = 0;
};

// The sizes the fast vpush and vpop handlers move: those of the registers' types.
constexpr bool isRegisterMove(int64_t size) { return size == 4 || size == 8 || size == 12 || size == 16; }

// One cache line per entry, and indexing by a shift.
static_assert(sizeof(DecodedInstruction) == 64);

// The decoded program the machine keeps between runs: one entry per instruction and
// one for the end of the program, and the cells of the constants the entries read.
struct DecodedProgram {
    std::vector<DecodedInstruction> entries;
    std::vector<uint8_t> constants;
};
