// Loop kernels: whole iterations of a short integer loop in one dispatch of the fast
// loops. A kernel's body is one of two runs of fused sequences (see
// HandlerList.h), closed by the loop's step and test whose jump lands on the
// run's first entry:
//   MoveOperateStore; StepCompareBranch                  (9 instructions)
//   MoveOperate; MoveOperateStore; StepCompareBranch     (11 instructions)
// with add, sub or mul in the MoveOperate and MoveOperateStore parts. The kernel
// resolves its operands once, then repeats the body in a host loop until the branch
// falls through.
//
// Decode builds a kernel only where it can prove it performs exactly what the
// instructions would: every temporary T is apart from the operands its own sequence
// reads (so only the last of its writes in the sequence can be seen), and the loop
// counter I is apart from every other operand the body writes (so its value can stay
// in a host register from one iteration to the next). Where a sequence reads the
// destination D it writes (s = s + i) and D is apart from every other written operand,
// that read takes the value written in the iteration before (LoopForward bits).
// Every other read and every write happens in the order of the instructions.
// VectorLoopKernels.h does the same for loops of float and vector sequences.
#pragma once

#include <cstdint>

#include "vm/engine/DecodedInstruction.h"

// The stores of every iteration happen; only the reads named here take the value the
// kernel holds instead of reading memory that holds the same bytes.
enum LoopForward : uint8_t {
    ForwardMoved = 1,      // X of the MoveOperateStore part is its D
    ForwardOperation = 2,  // Y of the MoveOperateStore part is its D
};

inline constexpr uint32_t kLoopKernelShapes = kKernelArithmeticCount * kFusedStepCount * kFusedComparisonCount;
inline constexpr uint32_t kLoopKernelCount = kLoopKernelShapes * (1 + kKernelArithmeticCount);

// The kernel's number from the operation indices: `moveOperate` of the
// MoveOperate part (-1 without one), `store` of the MoveOperateStore part, the step
// (0 add, 1 sub) and the comparison (0 eql .. 5 cge).
constexpr uint32_t loopKernelIndex(int moveOperate, uint32_t store, uint32_t step, uint32_t comparison) {
    const uint32_t tail = (store * kFusedStepCount + step) * kFusedComparisonCount + comparison;
    return moveOperate < 0 ? tail : kLoopKernelShapes * (1 + uint32_t(moveOperate)) + tail;
}
static_assert(kLoopKernelCount <= 256, "kernel numbers fit the entries' 8 bits");

constexpr bool loopKernelHasMoveOperate(uint32_t kernel) { return kernel >= kLoopKernelShapes; }
// Instructions (and entries) of one iteration.
constexpr int64_t loopKernelLength(uint32_t kernel) { return loopKernelHasMoveOperate(kernel) ? 11 : 9; }

// The address of an operand of a fused entry: a fixed address, an offset from the
// stack top (computed as an integer, as the fast loops do), or for a constant the
// slot that holds it (only ever read).
inline uint8_t* operandAddress(const DecodedInstruction& entry, int slot, uint8_t* top) {
    const intptr_t value = entry.operand[slot];
    if ((entry.stackForms & constantFormBit(slot)) != 0) {
        return reinterpret_cast<uint8_t*>(const_cast<intptr_t*>(&entry.operand[slot]));
    }
    if ((entry.stackForms & stackFormBit(slot)) != 0) {
        return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(top) + uintptr_t(value));
    }
    return reinterpret_cast<uint8_t*>(value);
}

inline constexpr uint64_t kLoopKernelRefused = ~uint64_t(0);

// Runs the kernel of `head` (a kLoopKernelHandler entry) at stack pointer `sp` with
// the stack top `top`: the number of iterations it performed (at least 1), after which
// the program continues at the entry after the loop; kLoopKernelRefused, with nothing
// done, when the stack pointer lies beyond a limit of the body's entries.
uint64_t runLoopKernel(const DecodedInstruction* head, int64_t sp, uint8_t* top);
