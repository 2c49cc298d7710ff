// The vector loop kernels, one per lane width, step and comparison of the loop's
// test; each resolves the body's operands once and runs its steps in a host loop
// (see VectorLoopKernels.h for what decode proved first).
#include "vm/engine/VectorLoopKernels.h"

#include <array>
#include <utility>

#include "vm/engine/InstructionSemantics.h"
#include "vm/isa/InstructionSet.h"

namespace {

#if defined(__GNUC__) || defined(__clang__)
#define KELV_UNREACHABLE_STEP() __builtin_unreachable()
#else
#define KELV_UNREACHABLE_STEP() ((void)0)
#endif

using semantics::Lanes;
using semantics::loadLanes;
using semantics::storeLanes;

// One fused sequence of the body with its operands resolved.
struct VectorStep {
    Opcode operation = Opcode::V3norm;  // v3norm, or the op of a move/operate/store
    bool forwardMoved = false;
    bool storeMoved = false;
    const uint8_t* moved = nullptr;
    const uint8_t* operand = nullptr;
    uint8_t* temporary = nullptr;
    uint8_t* destination = nullptr;
};

Opcode stepOperation(uint32_t handler) { return handlerFacts(handler).operation; }

// v = op(v, Y) for the operations of N lanes; inline in the kernel's loop, where the
// operation is the step's.
template <int N>
[[gnu::always_inline]] inline Lanes<N> operate(Opcode operation, const Lanes<N>& moved, const uint8_t* operand) {
#define KELV_OPERATE_CASE(op) \
    case Opcode::op: return semantics::vectorOperation<Opcode::op, N>(moved, operand);
    if constexpr (N == 3) {
        switch (operation) {
            KELV_FUSED_VECTOR_OPERATIONS(KELV_OPERATE_CASE)
            default: break;
        }
    } else {
        switch (operation) {
            KELV_FUSED_FLOAT_OPERATIONS(KELV_OPERATE_CASE)
            default: break;
        }
    }
#undef KELV_OPERATE_CASE
    KELV_UNREACHABLE_STEP();
    return moved;
}

template <int N, Opcode Step, Opcode Comparison>
uint64_t vectorLoopKernel(const DecodedInstruction* head, int64_t sp, uint8_t* top) {
    // The stack pointer does not move inside the body: one check for all iterations.
    std::array<VectorStep, kMaxVectorLoopSteps> steps;
    int stepCount = 0;
    const DecodedInstruction* const test = head + (head->loopKernel - kLoopTestLength);
    for (const DecodedInstruction* entry = head; entry != test; ++stepCount) {
        if (sp > entry->stackLimit) return kLoopKernelRefused;
        const uint32_t handler = entry == head ? head->verifiedHandler : entry->handler;
        VectorStep& step = steps[size_t(stepCount)];
        step.operation = stepOperation(handler);
        step.forwardMoved = (entry->verification & VectorForwardMoved) != 0;
        step.storeMoved = (entry->verification & VectorStoreMoved) != 0;
        step.temporary = operandAddress(*entry, TemporarySlot, top);
        step.moved = operandAddress(*entry, MovedSlot, top);
        step.operand = operandAddress(*entry, OperationSlot, top);
        step.destination = operandAddress(*entry, StoreSlot, top);
        entry += vectorStepLength(handler);
    }
    if (sp > test->stackLimit) return kLoopKernelRefused;

    // mov T2 I; step T2 C; mov I T2; mov T2 I; cmp T2 K; je/jne head T2
    uint8_t* const t2 = operandAddress(*test, TemporarySlot, top);
    uint8_t* const counterAddress = operandAddress(*test, CounterSlot, top);
    const uint8_t* const increment = operandAddress(*test, StepSlot, top);
    const uint8_t* const bound = operandAddress(*test, BoundSlot, top);
    const int64_t invert = test->invertBranch;

    // Nothing in the body writes the counter's bytes, nor (when forwarded) the first
    // step's X between its reads.
    int64_t counter = semantics::loadInt(counterAddress);
    Lanes<N> held{};
    if (steps[0].forwardMoved) held = loadLanes<N>(steps[0].moved);
    const VectorStep* const end = steps.data() + stepCount;
    uint64_t iterations = 0;
    for (;;) {
        ++iterations;
        for (const VectorStep* step = steps.data(); step != end; ++step) {
            const Lanes<N> moved = step->forwardMoved ? held : loadLanes<N>(step->moved);
            if constexpr (N == 3) {
                if (step->operation == Opcode::V3norm) {
                    held = semantics::normalize3(moved);
                } else {
                    if (step->storeMoved) storeLanes<N>(step->temporary, moved);
                    held = operate<N>(step->operation, moved, step->operand);
                }
            } else {
                if (step->storeMoved) storeLanes<N>(step->temporary, moved);
                held = operate<N>(step->operation, moved, step->operand);
            }
            storeLanes<N>(step->temporary, held);
            storeLanes<N>(step->destination, held);
        }

        counter = semantics::integerOperation<Step>(counter, semantics::loadInt(increment));
        semantics::storeInt(counterAddress, counter);
        const int64_t value = semantics::integerOperation<Comparison>(counter, semantics::loadInt(bound));
        semantics::storeInt(t2, value);
        if ((value ^ invert) == 0) return iterations;
    }
}

using VectorLoopKernel = uint64_t (*)(const DecodedInstruction*, int64_t, uint8_t*);

using handler_list::kFusedComparisons;
using handler_list::kFusedSteps;
constexpr uint32_t kTests = kFusedStepCount * kFusedComparisonCount;

// Kernel `Index`: 3 lanes first, then 1; within each, the order of the step and test
// handlers (step, then comparison).
template <uint32_t Index>
constexpr VectorLoopKernel kernelAt() {
    constexpr int lanes = Index < kTests ? 3 : 1;
    constexpr uint32_t test = Index % kTests;
    return &vectorLoopKernel<lanes, kFusedSteps[test / kFusedComparisonCount],
                             kFusedComparisons[test % kFusedComparisonCount]>;
}

template <uint32_t... Index>
constexpr std::array<VectorLoopKernel, sizeof...(Index)> kernelTable(std::integer_sequence<uint32_t, Index...>) {
    return {kernelAt<Index>()...};
}

constexpr std::array<VectorLoopKernel, 2 * kTests> kKernels =
    kernelTable(std::make_integer_sequence<uint32_t, 2 * kTests>{});

}  // namespace

uint64_t runVectorLoopKernel(const DecodedInstruction* head, int64_t sp, uint8_t* top) {
    const DecodedInstruction& test = head[head->loopKernel - kLoopTestLength];
    const HandlerFacts& facts = handlerFacts(test.handler);
    const uint32_t tested = uint32_t(fusedStepIndex(toCode(facts.operation))) * kFusedComparisonCount +
                            uint32_t(fusedComparisonIndex(toCode(facts.comparison)));
    const uint32_t lanes = vectorStepLanes(head->verifiedHandler) == 3 ? 0 : 1;
    return kKernels[lanes * kTests + tested](head, sp, top);
}
