// The loop kernels, one per combination of operations, each a host loop over the
// body's operands resolved once (see LoopKernels.h for what decode proved first).
#include "vm/engine/LoopKernels.h"

#include <array>
#include <utility>

#include "vm/engine/InstructionSemantics.h"
#include "vm/isa/InstructionSet.h"

namespace {

using semantics::loadInt;
using semantics::storeInt;

inline uint8_t* fixedAddress(const DecodedInstruction& entry, int slot) {
    return reinterpret_cast<uint8_t*>(entry.operand[slot]);
}

// Opcode::Nop as MoveOperation: the body has no MoveOperate part.
template <Opcode MoveOperation, Opcode StoreOperation, Opcode Step, Opcode Comparison>
uint64_t loopKernel(const DecodedInstruction* head, int64_t sp, uint8_t* top) {
    constexpr bool kMoveOperate = MoveOperation != Opcode::Nop;
    const DecodedInstruction& operate = *head;
    const DecodedInstruction& store = head[kMoveOperate ? 2 : 0];
    const DecodedInstruction& test = head[kMoveOperate ? 5 : 3];
    // The stack pointer does not move inside the body: one check for all iterations.
    if (sp > store.stackLimit || sp > test.stackLimit || (kMoveOperate && sp > operate.stackLimit)) {
        return kLoopKernelRefused;
    }

    // mov T0 X0; op T0 Y0
    uint8_t* const t0 = fixedAddress(operate, TemporarySlot);
    const uint8_t* const x0 = operandAddress(operate, MovedSlot, top);
    const uint8_t* const y0 = operandAddress(operate, OperationSlot, top);
    // mov T1 X; op T1 Y; mov D T1
    uint8_t* const t1 = fixedAddress(store, TemporarySlot);
    const uint8_t* const x = operandAddress(store, MovedSlot, top);
    const uint8_t* const y = operandAddress(store, OperationSlot, top);
    uint8_t* const destination = operandAddress(store, StoreSlot, top);
    // mov T2 I; step T2 C; mov I T2; mov T2 I; cmp T2 K; je/jne head T2
    uint8_t* const t2 = fixedAddress(test, TemporarySlot);
    uint8_t* const counterAddress = operandAddress(test, CounterSlot, top);
    const uint8_t* const step = fixedAddress(test, StepSlot);
    const uint8_t* const bound = operandAddress(test, BoundSlot, top);
    const int64_t invert = test.invertBranch;
    const bool forwardMoved = (head->verification & ForwardMoved) != 0;
    const bool forwardOperation = (head->verification & ForwardOperation) != 0;

    // Nothing else in the body writes the counter's bytes, nor (when forwarded) D's.
    int64_t counter = loadInt(counterAddress);
    int64_t stored = loadInt(destination);
    uint64_t iterations = 0;
    for (;;) {
        ++iterations;
        if constexpr (kMoveOperate) {
            const int64_t moved = loadInt(x0);
            storeInt(t0, semantics::integerOperation<MoveOperation>(moved, loadInt(y0)));
        }
        const int64_t moved = forwardMoved ? stored : loadInt(x);
        const int64_t operand = forwardOperation ? stored : loadInt(y);
        stored = semantics::integerOperation<StoreOperation>(moved, operand);
        storeInt(t1, stored);
        storeInt(destination, stored);

        counter = semantics::integerOperation<Step>(counter, loadInt(step));
        storeInt(counterAddress, counter);
        const int64_t value = semantics::integerOperation<Comparison>(counter, loadInt(bound));
        storeInt(t2, value);
        if ((value ^ invert) == 0) return iterations;
    }
}

using LoopKernel = uint64_t (*)(const DecodedInstruction*, int64_t, uint8_t*);

using handler_list::kKernelArithmetic;
using handler_list::kFusedComparisons;
using handler_list::kFusedSteps;

// The kernel of number `Index` (the order of loopKernelIndex).
template <uint32_t Index>
constexpr LoopKernel kernelAt() {
    constexpr uint32_t tail = Index % kLoopKernelShapes;
    constexpr uint32_t part = Index / kLoopKernelShapes;
    constexpr Opcode move = part == 0 ? Opcode::Nop : kKernelArithmetic[part - 1];
    constexpr Opcode store = kKernelArithmetic[tail / (kFusedStepCount * kFusedComparisonCount)];
    constexpr Opcode step = kFusedSteps[(tail / kFusedComparisonCount) % kFusedStepCount];
    constexpr Opcode comparison = kFusedComparisons[tail % kFusedComparisonCount];
    static_assert(loopKernelIndex(part == 0 ? -1 : int(part - 1), tail / (kFusedStepCount * kFusedComparisonCount),
                                  (tail / kFusedComparisonCount) % kFusedStepCount,
                                  tail % kFusedComparisonCount) == Index);
    return &loopKernel<move, store, step, comparison>;
}

template <uint32_t... Index>
constexpr std::array<LoopKernel, sizeof...(Index)> kernelTable(std::integer_sequence<uint32_t, Index...>) {
    return {kernelAt<Index>()...};
}

constexpr std::array<LoopKernel, kLoopKernelCount> kKernels =
    kernelTable(std::make_integer_sequence<uint32_t, kLoopKernelCount>{});

}  // namespace

uint64_t runLoopKernel(const DecodedInstruction* head, int64_t sp, uint8_t* top) {
    return kKernels[head->loopKernel](head, sp, top);
}
