// The vocabulary of the execution loop's handlers (ExecutionLoop.cpp and the handler
// files it includes, vm/engine/handlers/): how a handler is labelled, reads its
// operands, ends, jumps, moves the stack pointer and fails. They name the loop's
// local state (d, sp, top, left, right, ...), so they are used inside
// ExecutionEngine::run only.
#pragma once

// Dispatch: computed goto under GCC and Clang, a dense switch elsewhere (and with
// KELV_VM_SWITCH_DISPATCH). The handlers are the same text either way; only the
// label and dispatch macros change.
#ifndef KELV_VM_COMPUTED_GOTO
#if defined(__GNUC__) || defined(__clang__)
#define KELV_VM_COMPUTED_GOTO 1
#else
#define KELV_VM_COMPUTED_GOTO 0
#endif
#endif

#if defined(__GNUC__) || defined(__clang__)
#define KELV_UNLIKELY(condition) __builtin_expect(!!(condition), 0)
#define KELV_UNREACHABLE() __builtin_unreachable()
// Some labels are used by only some of the loop kinds.
#define KELV_LABEL_MAYBE_UNUSED __attribute__((unused))
#else
#define KELV_UNLIKELY(condition) (condition)
#define KELV_UNREACHABLE() ((void)0)
#define KELV_LABEL_MAYBE_UNUSED
#endif

// ---- The instruction being performed ----
// Its index: the fast loops keep only the pointer to its decoded entry.
#define VM_IP() (kFast ? int64_t(d - decoded) : ip)
// Its instruction, for messages and operand sizes.
#define VM_SOURCE() (kFast ? code + (d - decoded) : instruction)
// Before every call out of the loop, the machine sees the current state.
#define VM_SAVE_STATE()       \
    do {                      \
        vm.ip = VM_IP();      \
        vm.stackPointer = sp; \
    } while (0)
// Refuses the instruction: the run ends with code 8 and the fault's message.
#define VM_FAIL(kind, firstValue, secondValue) \
    do {                                       \
        fault.fault = (kind);                  \
        fault.value = (firstValue);            \
        fault.second = (secondValue);          \
        goto failed;                           \
    } while (0)
// A verification failure ends the run with the failure in `result`; the profiler
// counts the instruction it stops.
#define VM_STOP()                                                            \
    do {                                                                     \
        VM_RUN_END(d + 1);                                                   \
        ip = VM_IP();                                                        \
        goto stopped;                                                        \
    } while (0)

// ---- Labels and dispatch ----
// Every handler of HandlerList.h is a label h_<label>; an opcode's fixed-form handler
// loads its two operand addresses and runs into the opcode's body (body_<Name>),
// which the other forms, the generic loop and single steps enter with the addresses
// already set.
#if KELV_VM_COMPUTED_GOTO
#define VM_LABEL(label) h_##label:
#define VM_SELECT(handler) goto* entryTable[(handler)]
#define VM_SELECT_BODY(opcode) goto* bodyTable[(opcode)]
#define VM_GOTO_BODY(name) goto body_##name
#ifndef KELV_VM_PINNED_ENTRY_REGISTER
#if KELV_VM_COMPUTED_GOTO && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KELV_VM_PINNED_ENTRY_REGISTER 1
#else
#define KELV_VM_PINNED_ENTRY_REGISTER 0
#endif
#endif
// Where the operand addresses meet the bodies, they are in their registers.
#if KELV_VM_PINNED_ENTRY_REGISTER
#define VM_PIN_OPERANDS() __asm__("" : "+r"(left), "+r"(right))
#else
#define VM_PIN_OPERANDS() ((void)0)
#endif
// `d` passes through an empty asm so that the compiler reads the handler address
// after stepping `d` and folds that read into the jump (`jmp *(reg)`) instead of
// reading it ahead into a register of its own: one host instruction less a dispatch.
// The stack pointer and top are in their registers there (see ExecutionLoop.h).
#define VM_DISPATCH_ENTRY(entry)                          \
    do {                                                  \
        __asm__("" : "+r"(entry) : "r"(sp), "r"(top));    \
        goto*(entry)->code;                               \
    } while (0)
#define VM_CASE(name)                                                  \
    h_op_##name:                                                       \
    if constexpr (kFast) {                                             \
        left = reinterpret_cast<uint8_t*>(d->operand[LeftSlot]);       \
        right = reinterpret_cast<uint8_t*>(d->operand[RightSlot]);     \
    }                                                                  \
    body_##name:                                                       \
    VM_PIN_OPERANDS();
#else
#define VM_LABEL(label) case handler_##label:
#define VM_SELECT(handler)    \
    do {                      \
        selected = (handler); \
        goto dispatchSwitch;  \
    } while (0)
#define VM_SELECT_BODY(opcode) VM_SELECT(kHandlerCount + (opcode))
#define VM_GOTO_BODY(name) VM_SELECT_BODY(toCode(Opcode::name))
#define VM_DISPATCH_ENTRY(entry) VM_SELECT((entry)->handler)
#define VM_CASE(name)                                                  \
    case handler_op_##name:                                            \
        if constexpr (kFast) {                                         \
            left = reinterpret_cast<uint8_t*>(d->operand[LeftSlot]);   \
            right = reinterpret_cast<uint8_t*>(d->operand[RightSlot]); \
        }                                                              \
        [[fallthrough]];                                               \
    case kHandlerCount + toCode(Opcode::name):
#endif
// Handlers that only the fast loops reach: left out of the other loop kinds.
#define VM_FAST_ONLY(...)   \
    if constexpr (kFast) {  \
        __VA_ARGS__         \
    } else {                \
        KELV_UNREACHABLE(); \
    }

// ---- Ending a handler ----
// Fast loops: the fetch of the plain or profiling fetcher, inline. Stepping to the
// next entry needs no bounds check (the entry after the last instruction ends the
// run); a jump to any other index is checked.
#define VM_FAST_ENTER() VM_DISPATCH_ENTRY(d)
// The profiler's count is kept by straight runs of entries: a run from entry S up to
// (not including) entry E performed (E - S) / sizeof(DecodedInstruction) instructions
// (a fused entry covers as many entries as it has instructions). A run ends where
// control goes anywhere but to the next entry: `end` is the entry after the ending
// one's last instruction. `runBytes` adds every E and subtracts every S, wrapping, so
// that once the current run has ended it holds the bytes of all runs: one add or
// subtract where control moves.
#define VM_RUN_END(end) \
    if constexpr (kProfile) runBytes += uintptr_t(end)
#define VM_RUN_START(entry) \
    if constexpr (kProfile) runBytes -= uintptr_t(entry)
// Control goes from the entry ending at `end` to `entry`.
#define VM_TRANSFER(end, entry)  \
    do {                         \
        VM_RUN_END(end);         \
        d = (entry);             \
        VM_RUN_START(d);         \
    } while (0)
// Continues at index `target` from the current entry of `instructions` instructions.
#define VM_FAST_JUMP(target, instructions)                  \
    do {                                                    \
        const int64_t vmJumpTarget = (target);              \
        VM_RUN_END(d + (instructions));                     \
        if (KELV_UNLIKELY(uint64_t(vmJumpTarget) >= uint64_t(count))) { \
            ip = vmJumpTarget;                              \
            goto finished;                                  \
        }                                                   \
        d = decoded + vmJumpTarget;                         \
        VM_RUN_START(d);                                    \
        VM_FAST_ENTER();                                    \
    } while (0)
// A fused branch of `instructions` instructions: to the entry's jump when taken.
#define VM_BRANCH(taken, instructions)              \
    do {                                            \
        if (taken) {                                \
            VM_TRANSFER(d + (instructions), d->jump); \
        } else {                                    \
            d += (instructions);                    \
        }                                           \
        VM_FAST_ENTER();                            \
    } while (0)
// The same for a branch that lands on a push of a constant amount: the taken branch
// performs the push (when it fits the stack; otherwise the push's own entry runs and
// refuses it) and continues after it, the push counted in the run that starts there.
#define VM_BRANCH_PUSHING(taken, instructions)                                   \
    do {                                                                         \
        if (taken) {                                                             \
            const DecodedInstruction* const vmPush = d->jump;                    \
            const int64_t vmAmount = vmPush->operand[StackChangeSlot];           \
            VM_RUN_END(d + (instructions));                                      \
            d = vmPush;                                                          \
            if (sp >= vmAmount) {                                                \
                VM_STEP_STACK_POINTER_DOWN(vmAmount);                             \
                VM_SAMPLE_STACK();                                               \
                ++d;                                                             \
            }                                                                    \
            VM_RUN_START(vmPush);                                                \
        } else {                                                                 \
            d += (instructions);                                                 \
        }                                                                        \
        VM_FAST_ENTER();                                                         \
    } while (0)
// A fused branch of `instructions` instructions that starts with the pop of N bytes
// and, when taken, lands on a push of N (the block locals of a loop body): taken, the
// pop and the push cancel and the push is counted in the run that starts there;
// falling through, the stack pointer moves up by N.
#define VM_BRANCH_KEEPING_FRAME(taken, instructions)                         \
    do {                                                                     \
        if (taken) {                                                         \
            VM_RUN_END(d + (instructions));                                  \
            d = d->jump;                                                     \
            VM_RUN_START(d);                                                 \
            ++d;                                                             \
        } else {                                                             \
            VM_STEP_STACK_POINTER(d->jump->operand[StackChangeSlot]);        \
            d += (instructions);                                             \
        }                                                                    \
        VM_FAST_ENTER();                                                     \
    } while (0)
// End of an instruction that continues with the next one.
#define VM_NEXT()                  \
    do {                           \
        if constexpr (kFast) {     \
            ++d;                   \
            VM_FAST_ENTER();       \
        } else {                   \
            next = ip + 1;         \
            goto afterInstruction; \
        }                          \
    } while (0)
// End of an instruction that continues at index `target`.
#define VM_CONTINUE_AT(target)             \
    do {                                   \
        const int64_t vmTarget = (target); \
        if constexpr (kFast) {             \
            VM_FAST_JUMP(vmTarget, 1);     \
        } else {                           \
            next = vmTarget;               \
            goto afterInstruction;         \
        }                                  \
    } while (0)
// A taken jump by the left operand: straight to the decoded target when it is known.
#define VM_JUMP_BY_LEFT()                                                        \
    do {                                                                         \
        if constexpr (kFast) {                                                   \
            if (const DecodedInstruction* vmJump = d->jump; vmJump != nullptr) { \
                VM_TRANSFER(d + 1, vmJump);                                      \
                VM_FAST_ENTER();                                                 \
            }                                                                    \
        }                                                                        \
        VM_CONTINUE_AT(wrappingAdd(VM_IP(), semantics::loadInt(left)));          \
    } while (0)

// ---- The profiler's figures ----
// The profiler samples the stack use after each instruction that can move the stack
// pointer down; nothing else can make the stack deeper than it has been.
#define VM_SAMPLE_STACK()                                                        \
    do {                                                                         \
        if constexpr (kProfile) {                                                \
            if (KELV_UNLIKELY(sp < lowestStackPointer)) lowestStackPointer = sp; \
        }                                                                        \
    } while (0)
#define VM_WRITE_BACK_PROFILE()                                                                         \
    do {                                                                                                \
        if constexpr (kProfile) {                                                                       \
            profiler->executedInstructions = executed + runBytes / sizeof(DecodedInstruction);          \
            profiler->maxStackSize = std::max(profiler->maxStackSize, stackLimit - lowestStackPointer); \
        }                                                                                               \
    } while (0)

// ---- The stack pointer ----
#define VM_SET_STACK_POINTER(value)      \
    do {                                 \
        sp = (value);                    \
        top = stackTopOf(stackBase, sp); \
    } while (0)
// The same for a move by `delta` bytes: the top moves with it, without reading the
// stack's base again.
#if KELV_VM_PINNED_ENTRY_REGISTER
// In place in their registers (the compiler would compute into others and copy back).
#define VM_STEP_STACK_POINTER(delta)                                                     \
    do {                                                                                 \
        const int64_t vmStepBy = (delta);                                                \
        __asm__("add %2, %0\n\tadd %2, %1" : "+r"(sp), "+r"(top) : "re"(vmStepBy) : "cc"); \
    } while (0)
#define VM_STEP_STACK_POINTER_DOWN(amount)                                                 \
    do {                                                                                   \
        const int64_t vmDownBy = (amount);                                                 \
        __asm__("sub %2, %0\n\tsub %2, %1" : "+r"(sp), "+r"(top) : "re"(vmDownBy) : "cc"); \
    } while (0)
#else
#define VM_STEP_STACK_POINTER_DOWN(amount) VM_STEP_STACK_POINTER(-(amount))
#define VM_STEP_STACK_POINTER(delta)                                                               \
    do {                                                                                           \
        const int64_t vmDelta = (delta);                                                           \
        sp += vmDelta;                                                                             \
        top = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(top) + uintptr_t(vmDelta)); \
    } while (0)
#endif
// A stack-pointer move to `target`, refused unless it stays in [0, stackSize].
#define VM_MOVE_STACK(target, overflowed)                                         \
    do {                                                                          \
        const int64_t movedTo = (target);                                         \
        if (KELV_UNLIKELY((overflowed) || movedTo < 0 || movedTo > stackLimit)) { \
            VM_FAIL(Fault::StackChange, movedTo, 0);                              \
        }                                                                         \
        VM_SET_STACK_POINTER(movedTo);                                            \
    } while (0)

// ---- Operands of the decoded entries ----
// By form: a fixed address, or a stack slot at an offset from the stack top, valid
// while the stack pointer is at most the entry's limit (otherwise the instruction
// takes the full way, which reports the fault). F and S are the forms of the
// handler labels (HandlerList.h).
#define VM_FIXED(slot) reinterpret_cast<uint8_t*>(d->operand[slot])
#define VM_STACK(slot) (top + d->operand[slot])
#define VM_ADDRESS_F(slot) VM_FIXED(slot)
#define VM_ADDRESS_S(slot) VM_STACK(slot)
#define VM_IS_STACK_F false
#define VM_IS_STACK_S true
#define VM_IS_STACK_C false
// The 8-byte integer an operand of the form holds: C is a constant kept in the slot.
#define VM_LOAD_F(slot) semantics::loadInt(VM_FIXED(slot))
#define VM_LOAD_S(slot) semantics::loadInt(VM_STACK(slot))
#define VM_LOAD_C(slot) int64_t(d->operand[slot])
#define VM_IS_CONSTANT_F false
#define VM_IS_CONSTANT_S false
#define VM_IS_CONSTANT_C true
// Whether a fused branch of the sense is taken on the result `value`.
#define VM_TAKEN_Jne(value) ((value) != 0)
#define VM_TAKEN_Je(value) ((value) == 0)
// The form read from the entry's `stackForms` at run time.
#define VM_FORMED(slot) ((d->stackForms & stackFormBit(slot)) != 0 ? VM_STACK(slot) : VM_FIXED(slot))
#define VM_CHECK_STACK_LIMIT()                                    \
    do {                                                          \
        if (KELV_UNLIKELY(sp > d->stackLimit)) goto resolveEntry; \
    } while (0)
// The start of a fused handler: its stack limit when it has stack slots.
#define VM_FUSED_PROLOGUE(usesStack, instructions) \
    if (usesStack) VM_CHECK_STACK_LIMIT()
