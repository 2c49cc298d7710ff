// Vector loop kernels: whole iterations of a short float or vector loop in one
// dispatch of the fast loops. A kernel's body is a run of 1 to kMaxVectorLoopSteps
// fused float or vector sequences (see HandlerList.h), all on lanes of one
// width, closed by the loop's step and test whose jump lands on the run's first entry:
//   v3norm T X; v3mov D T                (3 lanes)
//   v3mov T X; op T Y; v3mov D T         (3 lanes; op: v3add v3sub v3mul v3div v3smul)
//   vmov T X; op T Y; vmov D T           (1 lane; op: every f32 operation of two operands)
//   ... mov T2 I; step T2 C; mov I T2; mov T2 I; cmp T2 K; je/jne head T2
// The kernel resolves its operands once, then repeats the body in a host loop until
// the branch falls through, keeping the value each step stores in host registers.
//
// Every store of every step happens, in the order of the instructions, except a
// store to T that the step's next store to T overwrites before anything reads those
// bytes. Only the reads decode has proved to return the bytes just stored take the
// held value instead (VectorStepFlags): X of a step that is the D of the step before
// it (across the loop's step and test only when that D is apart from the counter and
// T2). The counter is held from one iteration to the next, which needs it apart from
// every T, D and T2; T2 is written once per iteration, which needs it apart from I, C
// and K (as in the integer kernels, see LoopKernels.h).
#pragma once

#include <cstdint>

#include "vm/engine/DecodedInstruction.h"
#include "vm/engine/LoopKernels.h"

// Per step of a vector kernel's body, in its entry's `verification`.
enum VectorStepFlags : uint8_t {
    // X is the D of the step before (of the body's last step for the first): read as
    // the value that step stored.
    VectorForwardMoved = 1,
    // T shares bytes with Y: the moved value is stored to T before Y is read (without
    // this flag only T's last value is stored, nothing reads the first one).
    VectorStoreMoved = 2,
};

// Steps a body holds at most (the kernel resolves them into a fixed array).
inline constexpr int kMaxVectorLoopSteps = 8;

// Lanes of the fused float or vector sequence of `handler` (1 or 3), or 0 when the
// handler is none of them.
constexpr int vectorStepLanes(uint32_t handler) {
    if (isHandlerOf(handler, HandlerFamily::VectorStore) || isHandlerOf(handler, HandlerFamily::NormalizeStore)) {
        return 3;
    }
    return isHandlerOf(handler, HandlerFamily::FloatStore) ? 1 : 0;
}
// Instructions (and entries) of that sequence.
constexpr int64_t vectorStepLength(uint32_t handler) { return handler == kVectorNormalizeStoreHandler ? 2 : 3; }
// Instructions of the loop's step and test that closes a body.
inline constexpr int64_t kLoopTestLength = 6;

// Runs the kernel of `head` (a kVectorLoopKernelHandler entry) at stack pointer `sp`
// with the stack top `top`: the number of iterations it performed (at least 1), after
// which the program continues at the entry after the loop; kLoopKernelRefused, with
// nothing done, when the stack pointer lies beyond a limit of the body's entries.
uint64_t runVectorLoopKernel(const DecodedInstruction* head, int64_t sp, uint8_t* top);
