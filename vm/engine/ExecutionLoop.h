// The machine's execution loop: one loop body, written once, compiled four times
// (ExecutionEngine::run<Kind>):
// - PlainLoop and ProfilerLoop run the decoded program (ExecutionDecode.cpp) with the
//   plain or the profiling fetcher performed inline (no virtual call per
//   instruction), verified or not: a verified run's entries carry what is left to
//   check on each execution;
// - GenericLoop goes through any other fetcher's virtual operations and runs the
//   run-time verification of every instruction when asked;
// - SingleStep performs one instruction for executeInstruction.
// The handlers of HandlerList.h live in vm/engine/handlers/, included into the loop
// below; ExecutionLoopMacros.h has their vocabulary. Each loop kind is instantiated
// in a file of its own (ExecutionLoop*.cpp), so that they compile in parallel. Every operand access is checked
// by its full byte size against its storage, and every stack-pointer move before it
// happens; a refused instruction ends the run with code 8 and the location prefix of
// the instruction.

// The interpreter loop wants every handler to end in its own indirect jump
// (threaded dispatch): GCC must neither merge those tails nor keep the loop's
// state in vector registers.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-crossjumping", "no-gcse", "no-tree-slp-vectorize", "no-if-conversion", "no-if-conversion2")
#endif

#include <algorithm>
#include <bit>
#include <cstring>

#include "vm/engine/DecodedInstruction.h"
#include "vm/engine/ExecutionEngine.h"
#include "vm/engine/ExecutionLoopMacros.h"
#include "vm/engine/HandlerList.h"
#include "vm/engine/InstructionSemantics.h"
#include "vm/engine/LoopKernels.h"
#include "vm/engine/VectorLoopKernels.h"
#include "vm/isa/InstructionSet.h"
#include "vm/machine/InstructionFetcher.h"
#include "vm/machine/Profiler.h"
#include "vm/machine/Verification.h"
#include "vm/machine/VirtualMachine.h"

namespace {

// memmove for vpush and vpop, with the common register size inline.
inline void moveBytes(uint8_t* to, const uint8_t* from, int64_t size) {
    if (size == 8) {
        semantics::storeInt(to, semantics::loadInt(from));
    } else if (size > 0) {
        std::memmove(to, from, size_t(size));
    }
}

// The fast vpush and vpop handlers: the sizes of the registers (isRegisterMove), as
// fixed-size copies without a call out. The stack never overlaps a register or global.
inline void moveRegisterBytes(uint8_t* to, const uint8_t* from, int64_t size) {
    if (size == 8) {
        std::memcpy(to, from, 8);
    } else if (size == 4) {
        std::memcpy(to, from, 4);
    } else if (size == 12) {
        std::memcpy(to, from, 8);
        std::memcpy(to + 8, from + 8, 4);
    } else {
        std::memcpy(to, from, 16);
    }
}

uint64_t maskBytes(uint64_t mask) {
    return 8u * uint64_t(std::popcount(mask & 0xFFFFu)) + 4u * uint64_t(std::popcount(mask >> 16));
}

// The stack top as an address. Computed as an integer: a machine without a stack has
// no base, and its stack-slot operands never take the fast forms that use the top.
inline uint8_t* stackTopOf(uint8_t* stackBase, int64_t sp) {
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(stackBase) + uintptr_t(sp));
}

// The next value of N lanes from the input provider.
template <int N>
semantics::Lanes<N> readLanes(InputProvider& input) {
    if constexpr (N == 1) {
        return semantics::Lanes<1>{{input.readFloat()}};
    } else if constexpr (N == 2) {
        const Vec2 value = input.readVec2();
        return semantics::Lanes<2>{{value.x, value.y}};
    } else {
        const Vec3 value = input.readVec3();
        return semantics::Lanes<3>{{value.x, value.y, value.z}};
    }
}

}  // namespace

template <int Kind>
Result& ExecutionEngine::run(VirtualMachine& vm, Result& result, InstructionFetcher& fetcher,
                             VerificationContext* context, const Instruction* single, uint8_t* singleLeft,
                             uint8_t* singleRight, int64_t* singleNext) {
    constexpr bool kFast = Kind == PlainLoop || Kind == ProfilerLoop;
    constexpr bool kProfile = Kind == ProfilerLoop;

    // Hot state in locals; written back to the machine wherever control leaves the loop.
    // A negative instruction count runs nothing (and the fetcher's finish reports it).
    const int64_t count = std::max<int64_t>(vm.program.instructionCount, 0);
    const int64_t stackLimit = vm.program.stackSize;
    uint8_t* const stackBase = vm.stackBase;
    const Instruction* const code = vm.program.code.get();
    const DecodedInstruction* const decoded = kFast ? vm.decoded->entries.data() : nullptr;
    int64_t ip = vm.ip;
    // The hot state of the handlers: the stack pointer and top, the current entry and
    // the operand addresses of the plain bodies. On x86-64 each has a register of its
    // own among those calls preserve, given at the dispatch and where the operands meet
    // the bodies (VM_DISPATCH_ENTRY, VM_PIN_OPERANDS): left to itself, the compiler
    // shuffles them between registers and memory differently with every handler added.
    // The stack top as an address: stack-slot operands of the decoded entries are
    // offsets from it.
#if KELV_VM_PINNED_ENTRY_REGISTER
    register int64_t sp asm("r13") = vm.stackPointer;
    register uint8_t* top asm("r12") = stackTopOf(stackBase, sp);
    register const DecodedInstruction* d asm("rbx") = nullptr;
    register uint8_t* left asm("r14") = nullptr;
    register uint8_t* right asm("r15") = nullptr;
#else
    int64_t sp = vm.stackPointer;
    uint8_t* top = stackTopOf(stackBase, sp);
    const DecodedInstruction* d = nullptr;
    uint8_t* left = nullptr;
    uint8_t* right = nullptr;
#endif
    int64_t next = ip;
    const Instruction* instruction = single;
    void* specLeft = nullptr;  // generic loop: the addresses handed to verification and the fetcher
    void* specRight = nullptr;
    FaultRecord fault;

    // What verification reads of the machine; ip, stack pointer and attachment points
    // are brought up to date before each check.
    VerificationMachineState verifyState = verificationStateOf(vm);

    // The profiler's figures: the count, and the deepest stack use as the lowest stack
    // pointer seen (the stack use is stackSize - sp); both written back on leaving.
    ProfilerInstructionFetcher* profiler = nullptr;
    uint64_t executed = 0;
    uintptr_t runBytes = 0;
    int64_t lowestStackPointer = sp;
    if constexpr (kProfile) {
        profiler = static_cast<ProfilerInstructionFetcher*>(&fetcher);
        executed = profiler->executedInstructions;
    }
    (void)lowestStackPointer;
    (void)context;
    (void)singleLeft;
    (void)singleRight;
    (void)singleNext;
    (void)decoded;
    (void)code;
    (void)d;
    (void)top;
    (void)profiler;
    (void)runBytes;
    (void)specLeft;
    (void)specRight;
#if !KELV_VM_COMPUTED_GOTO
    uint32_t selected = 0;
#endif

    // The dispatch tables: every handler of the list, and every opcode's body.
#if KELV_VM_COMPUTED_GOTO
#define KELV_HANDLER(label, ...) &&h_##label,
    static void* const entryTable[] = {KELV_HANDLERS};
#undef KELV_HANDLER
#define VM_BODY_ADDRESS(name, ...) &&body_##name,
    static void* const bodyTable[] = {KELV_OPCODES(VM_BODY_ADDRESS)};
#undef VM_BODY_ADDRESS
    static_assert(sizeof(entryTable) / sizeof(entryTable[0]) == kHandlerCount);
    static_assert(sizeof(bodyTable) / sizeof(bodyTable[0]) == kOpcodeCount);
#endif

    // ---- Entry ----
    if constexpr (kFast) {
#if KELV_VM_COMPUTED_GOTO
        for (DecodedInstruction& entry : vm.decoded->entries) entry.code = entryTable[entry.handler];
#endif
        if (uint64_t(ip) >= uint64_t(count)) goto finished;
        d = decoded + ip;
        VM_RUN_START(d);
        VM_FAST_ENTER();
    } else if constexpr (Kind == SingleStep) {
        // executeInstruction: the given addresses must hold the whole access.
        const uint32_t opcode = instruction->opcode;
        const uint32_t leftSize = operandAccessSize(opcode, instruction->left, OperandSide::Left);
        const uint32_t rightSize = operandAccessSize(opcode, instruction->right, OperandSide::Right);
        if (leftSize > 0 && (singleLeft == nullptr || !insideMachine(vm, singleLeft, leftSize))) {
            fault.right = false;
            VM_FAIL(singleLeft == nullptr ? Fault::Unresolved : Fault::OutsideMachine, 0, 0);
        }
        if (rightSize > 0 && (singleRight == nullptr || !insideMachine(vm, singleRight, rightSize))) {
            fault.right = true;
            VM_FAIL(singleRight == nullptr ? Fault::Unresolved : Fault::OutsideMachine, 0, 0);
        }
        // The loops keep the stack pointer inside the stack; a caller may have set it
        // to anything, and the stack instructions rely on it.
        if (opcode >= toCode(Opcode::Push) && opcode <= toCode(Opcode::Callext) &&
            (sp < 0 || sp > stackLimit)) {
            VM_FAIL(Fault::StackPointer, sp, 0);
        }
        left = singleLeft;
        right = singleRight;
        specLeft = singleLeft;
        specRight = singleRight;
        if (opcode >= kOpcodeCount) VM_SELECT(kExtensionHandler);
        VM_SELECT_BODY(opcode);
    }
    // The generic loop starts here, and comes back after every instruction.
genericFetch:
    KELV_LABEL_MAYBE_UNUSED;
    {
        if (uint64_t(ip) >= uint64_t(count)) goto finished;
        VM_SAVE_STATE();
        instruction = fetcher.fetch(ip);
        specLeft = vm.resolveOperand(instruction->left, vm.leftImmediate);
        specRight = vm.resolveOperand(instruction->right, vm.rightImmediate);
        if (context != nullptr) {
            verifyState.ip = ip;
            verifyState.stackPointer = sp;
            verifyState.inputProvider = vm.inputProvider;
            verifyState.extension = vm.extension;
            verifyState.externalFunctionProvider = vm.externalFunctionProvider;
            ::verifyInstruction(result, verifyState, *instruction, specLeft, specRight, *context);
            if (result.failed()) goto stopped;
        }
        {
            const uint32_t opcode = instruction->opcode;
            if (opcode >= kOpcodeCount) VM_SELECT(kExtensionHandler);
            OperandAddresses resolved;
            if (!resolveForInstruction(vm, *instruction, sp, resolved, fault)) goto failed;
            left = resolved.left;
            right = resolved.right;
            VM_SELECT_BODY(opcode);
        }
    }

#if !KELV_VM_COMPUTED_GOTO
dispatchSwitch:
    switch (selected) {
#endif

#include "vm/engine/handlers/LoopHandlers.inc"
#include "vm/engine/handlers/FusedIntegerHandlers.inc"
#include "vm/engine/handlers/StackAndKernelHandlers.inc"
#include "vm/engine/handlers/FusedFloatHandlers.inc"
#include "vm/engine/handlers/PairHandlers.inc"
#include "vm/engine/handlers/IntegerHandlers.inc"
#include "vm/engine/handlers/ControlHandlers.inc"
#include "vm/engine/handlers/FloatHandlers.inc"

#if !KELV_VM_COMPUTED_GOTO
        default: KELV_UNREACHABLE(); break;
    }
#endif

    // ---- Leaving an instruction or the loop ----
afterInstruction:
    KELV_LABEL_MAYBE_UNUSED;
    if constexpr (Kind == SingleStep) {
        vm.ip = ip;
        vm.stackPointer = sp;
        *singleNext = next;
        result = Result();
        return result;
    } else if constexpr (Kind == GenericLoop) {
        vm.ip = ip;
        vm.stackPointer = sp;
        ip = fetcher.next(ip, next, specLeft, specRight);
        goto genericFetch;
    }

finished:
    vm.ip = ip;
    vm.stackPointer = sp;
    VM_WRITE_BACK_PROFILE();
    return fetcher.finish(result, ip);

failed:
    // The profiler counts the refused instruction, as it does one that verification
    // stops.
    VM_RUN_END(d + 1);
    ip = VM_IP();
    reportFault(result, fault, ip, VM_SOURCE()->opcode);
stopped:
    vm.ip = ip;
    vm.stackPointer = sp;
    VM_WRITE_BACK_PROFILE();
    if constexpr (Kind == SingleStep) *singleNext = -1;
    return result;
}
