// The form in which the machine's fast loops read a program: each instruction with
// the addresses of its operands worked out once per run where they cannot change
// (registers, data addresses, read-only constants) and the handler that performs it.
#pragma once

#include <cstdint>
#include <vector>

#include "vm/isa/Instruction.h"
#include "vm/isa/InstructionSet.h"
#include "vm/isa/OperandAccess.h"

// ---- Handlers of the fast loops ------------------------------------------------
//
// Every opcode has four handlers, one per operand form: both operands at addresses
// fixed for the run (numbered as the opcode itself), the left one a stack slot, the
// right one a stack slot, both. A stack-slot operand costs one bound check of the
// stack pointer and an add, not a second dispatch. Then come the loop's own handlers
// and the fused ones, each performing a short sequence of instructions that compiled
// code runs all the time.

enum class OperandForm : uint8_t { Fixed = 0, Stack = 1 };

constexpr uint32_t formHandler(uint32_t opcode, OperandForm left, OperandForm right) {
    return opcode + kOpcodeCount * (uint32_t(left) + 2 * uint32_t(right));
}
// Operands resolved and checked in full on every execution (constants the instruction
// writes, operands outside their storage, stack pointers beyond an entry's limit); in
// verified runs also the full verification first.
inline constexpr uint32_t kResolveHandler = 4 * kOpcodeCount;
inline constexpr uint32_t kVerifyHandler = kResolveHandler + 1;     // verified runs: quick stack checks first
inline constexpr uint32_t kExtensionHandler = kResolveHandler + 2;  // opcodes above 98
inline constexpr uint32_t kEndHandler = kResolveHandler + 3;        // the entry after the last instruction

// Fused sequences, found when the program is decoded (T is an integer register or
// global, the same in every instruction of the sequence; X, Y and D are any operand
// with a fixed address or a stack slot):
//   MoveOperate        mov T X; op T Y           (op: add sub mul eql neq clt cle cgt cge)
//   MoveOperateStore   mov T X; op T Y; mov D T  (op: add sub mul)
//   CompareBranch      cmp T Y; je/jne L T       (cmp: eql neq clt cle cgt cge)
//   MoveCompareBranch  mov T X; cmp T Y; je/jne L T
//   StepCompareBranch  mov T I; op T C; mov I T; mov T I; cmp T K; je/jne L T
//                      (op: add sub; C a fixed address: the step and test of a loop)
// The jump of a branch sequence has a constant target inside the program. A fused
// entry performs exactly what its instructions would one after the other, counts as
// all of them for the profiler, and leaves the entries of its later instructions as
// they are, so a jump into the middle of a sequence runs the rest of it unfused.
#define KELV_FUSED_ARITHMETIC(X) X(Add) X(Sub) X(Mul)
#define KELV_FUSED_COMPARISONS(X) X(Eql) X(Neq) X(Clt) X(Cle) X(Cgt) X(Cge)
#define KELV_FUSED_OPERATIONS(X) KELV_FUSED_ARITHMETIC(X) KELV_FUSED_COMPARISONS(X)

inline constexpr uint32_t kFusedArithmeticCount = 3;
inline constexpr uint32_t kFusedComparisonCount = 6;

// Index of an opcode among the fused operations (arithmetic first), or -1.
constexpr int fusedOperationIndex(uint32_t opcode) {
    switch (static_cast<Opcode>(opcode)) {
        case Opcode::Add: return 0;
        case Opcode::Sub: return 1;
        case Opcode::Mul: return 2;
        case Opcode::Eql: return 3;
        case Opcode::Neq: return 4;
        case Opcode::Clt: return 5;
        case Opcode::Cle: return 6;
        case Opcode::Cgt: return 7;
        case Opcode::Cge: return 8;
        default: return -1;
    }
}
constexpr bool isFusedArithmetic(uint32_t opcode) {
    const int index = fusedOperationIndex(opcode);
    return index >= 0 && index < int(kFusedArithmeticCount);
}
constexpr bool isFusedComparison(uint32_t opcode) { return fusedOperationIndex(opcode) >= int(kFusedArithmeticCount); }

// Handler numbers of the fused entries; each shape has one handler per operation and
// per combination of forms of X, Y (and D), X in bit 0, Y in bit 1, D in bit 2.
inline constexpr uint32_t kMoveOperateHandlers = kResolveHandler + 4;
inline constexpr uint32_t kMoveOperateStoreHandlers = kMoveOperateHandlers + (kFusedArithmeticCount + kFusedComparisonCount) * 4;
inline constexpr uint32_t kCompareBranchHandlers = kMoveOperateStoreHandlers + kFusedArithmeticCount * 8;
inline constexpr uint32_t kMoveCompareBranchHandlers = kCompareBranchHandlers + kFusedComparisonCount * 2;
inline constexpr uint32_t kStepCompareBranchHandlers = kMoveCompareBranchHandlers + kFusedComparisonCount * 4;
// add and sub, each with every comparison, per form of I and K.
inline constexpr uint32_t kFusedStepCount = 2;
// Stack instructions with their amounts fixed at decode time (constant operands, or
// the operand's own size): one compare against a prepared limit checks the move, and
// the opcode's general handler takes over when it fails (and reports the fault).
inline constexpr uint32_t kStackHandlers = kStepCompareBranchHandlers + kFusedStepCount * kFusedComparisonCount * 4;
inline constexpr uint32_t kPushConstantHandler = kStackHandlers;
inline constexpr uint32_t kPopConstantHandler = kStackHandlers + 1;
inline constexpr uint32_t kCallConstantHandler = kStackHandlers + 2;
inline constexpr uint32_t kRetConstantHandler = kStackHandlers + 3;
inline constexpr uint32_t kVpushFixedHandler = kStackHandlers + 4;
inline constexpr uint32_t kVpopFixedHandler = kStackHandlers + 5;
// Fused float and vector sequences (T a float register, X, Y and D any operand with a
// fixed address or a stack slot; the forms are read from `stackForms` at run time, the
// float work outweighs that):
//   v3mov T X; op T Y; v3mov D T   (op: v3add v3sub v3mul v3div v3smul)
//   v3norm T X; v3mov D T
//   vmov T X; op T Y; vmov D T     (op: vadd vsub vmul vdiv)
#define KELV_FUSED_VECTOR_OPERATIONS(X) X(V3add) X(V3sub) X(V3mul) X(V3div) X(V3smul)
#define KELV_FUSED_FLOAT_OPERATIONS(X) X(Vadd) X(Vsub) X(Vmul) X(Vdiv)
inline constexpr uint32_t kVectorMoveOperateStoreHandlers = kStackHandlers + 6;
inline constexpr uint32_t kVectorNormalizeStoreHandler = kVectorMoveOperateStoreHandlers + 5;
inline constexpr uint32_t kFloatMoveOperateStoreHandlers = kVectorNormalizeStoreHandler + 1;
// Loop kernels: the head of a loop whose body is a short run of fused integer
// sequences closed by the loop's step and test, jumping back to the head, performs
// whole iterations in one dispatch (see LoopKernels.h); `loopKernel` says which.
inline constexpr uint32_t kLoopKernelHandler = kFloatMoveOperateStoreHandlers + 4;
// The same for a loop whose body is a run of fused float or vector sequences that
// all have lanes of one width (see VectorLoopKernels.h).
inline constexpr uint32_t kVectorLoopKernelHandler = kLoopKernelHandler + 1;
inline constexpr uint32_t kHandlerCount = kVectorLoopKernelHandler + 1;

// Index among the fused vector (or float) operations, or -1.
constexpr int fusedVectorIndex(uint32_t opcode) {
    return opcode >= toCode(Opcode::V3add) && opcode <= toCode(Opcode::V3smul) ? int(opcode - toCode(Opcode::V3add))
                                                                              : -1;
}
constexpr int fusedFloatIndex(uint32_t opcode) {
    return opcode >= toCode(Opcode::Vadd) && opcode <= toCode(Opcode::Vdiv) ? int(opcode - toCode(Opcode::Vadd)) : -1;
}
// Bits of `stackForms`: the slot is a stack slot.
constexpr uint8_t stackFormBit(int slot) { return uint8_t(1u << slot); }

constexpr uint32_t formBits(OperandForm x, OperandForm y = OperandForm::Fixed, OperandForm d = OperandForm::Fixed) {
    return uint32_t(x) + 2 * uint32_t(y) + 4 * uint32_t(d);
}
constexpr uint32_t moveOperateHandler(uint32_t opcode, OperandForm x, OperandForm y) {
    return kMoveOperateHandlers + uint32_t(fusedOperationIndex(opcode)) * 4 + formBits(x, y);
}
constexpr uint32_t moveOperateStoreHandler(uint32_t opcode, OperandForm x, OperandForm y, OperandForm d) {
    return kMoveOperateStoreHandlers + uint32_t(fusedOperationIndex(opcode)) * 8 + formBits(x, y, d);
}
constexpr uint32_t compareBranchHandler(uint32_t opcode, OperandForm y) {
    return kCompareBranchHandlers + uint32_t(fusedOperationIndex(opcode) - int(kFusedArithmeticCount)) * 2 +
           uint32_t(y);
}
constexpr uint32_t moveCompareBranchHandler(uint32_t opcode, OperandForm x, OperandForm y) {
    return kMoveCompareBranchHandlers +
           uint32_t(fusedOperationIndex(opcode) - int(kFusedArithmeticCount)) * 4 + formBits(x, y);
}

constexpr bool isFusedStep(uint32_t opcode) {
    return opcode == toCode(Opcode::Add) || opcode == toCode(Opcode::Sub);
}
constexpr uint32_t stepCompareBranchHandler(uint32_t step, uint32_t comparison, OperandForm counter,
                                            OperandForm bound) {
    return kStepCompareBranchHandlers +
           (uint32_t(fusedOperationIndex(step)) * kFusedComparisonCount +
            uint32_t(fusedOperationIndex(comparison) - int(kFusedArithmeticCount))) * 4 +
           formBits(counter, bound);
}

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
    // Fused sequences: which slots are stack slots (stackFormBit).
    uint8_t stackForms = 0;
    // kLoopKernelHandler: the kernel's number (loopKernelIndex).
    // kVectorLoopKernelHandler: the instructions (and entries) of one iteration.
    uint8_t loopKernel = 0;
};

// One cache line per entry, and indexing by a shift.
static_assert(sizeof(DecodedInstruction) == 64);

// The decoded program the machine keeps between runs: one entry per instruction and
// one for the end of the program, and the cells of the constants the entries read.
struct DecodedProgram {
    std::vector<DecodedInstruction> entries;
    std::vector<uint8_t> constants;
};
