// The virtual machine's execution loop and the semantics of its 99 opcodes.
//
// One loop body, written once, is compiled four times (ExecutionEngine::run<Kind>):
// - PlainLoop and ProfilerLoop run the decoded program (see ExecutionDecode.cpp)
//   with the plain or the profiling fetcher performed inline (no virtual call per
//   instruction), verified or not: a verified run's entries carry what is left to
//   check on each execution;
// - GenericLoop goes through any other fetcher's virtual operations and runs the
//   run-time verification of every instruction when asked;
// - SingleStep performs one instruction for executeInstruction.
// Every operand access is checked by its full byte size against its storage, and
// every stack-pointer move before it happens; a refused instruction ends the run with
// code 8 and the location prefix of the instruction.

// The interpreter loop wants every handler to end in its own indirect jump
// (threaded dispatch): GCC must neither merge those tails nor keep the loop's
// state in vector registers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-crossjumping", "no-gcse", "no-tree-slp-vectorize")
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <typeinfo>

#include "vm/engine/DecodedInstruction.h"
#include "vm/engine/ExecutionEngine.h"
#include "vm/engine/InstructionSemantics.h"
#include "vm/engine/LoopKernels.h"
#include "vm/engine/VectorLoopKernels.h"
#include "vm/isa/InstructionSet.h"
#include "vm/machine/InstructionFetcher.h"
#include "vm/machine/Profiler.h"
#include "vm/machine/Verification.h"
#include "vm/machine/VirtualMachine.h"

// Dispatch: computed goto under GCC and Clang, a dense switch elsewhere. The loop
// body is the same text either way; only the label and dispatch macros change.
#ifndef KELV_VM_COMPUTED_GOTO
#if defined(__GNUC__) || defined(__clang__)
#define KELV_VM_COMPUTED_GOTO 1
#else
// Without label addresses the handler number goes into a local variable and one switch selects the
// handler; the handlers themselves are the same.
#define KELV_VM_COMPUTED_GOTO 0
#endif
#endif

#if defined(__GNUC__) || defined(__clang__)
// The double negation turns any condition into 0 or 1, the form in which __builtin_expect compares
// it with the expected 0.
#define KELV_UNLIKELY(condition) __builtin_expect(!!(condition), 0)
// Under GCC and Clang this is a promise to the optimizer, and reaching it is undefined behaviour.
// It may stand only where control cannot arrive, such as fast-only handlers in the other loop
// kinds.
#define KELV_UNREACHABLE() __builtin_unreachable()
// Some labels are used by only some of the loop kinds.
#define KELV_LABEL_MAYBE_UNUSED __attribute__((unused))
// Keeps rarely run functions out of line, so that their code does not take up room or registers in
// the interpreter loop.
#define KELV_COLD [[gnu::cold]] [[gnu::noinline]]
#else
#define KELV_UNLIKELY(condition) (condition)
#define KELV_UNREACHABLE() ((void)0)
#define KELV_LABEL_MAYBE_UNUSED
#define KELV_COLD
#endif

namespace {

// memmove for vpush and vpop, with the common register size inline.
inline void moveBytes(uint8_t* to, const uint8_t* from, int64_t size) {
    // An 8-byte move loads the whole value before storing it, and the general case uses memmove,
    // so both allow the ranges to overlap, as they can when the operand of vpush or vpop is itself
    // a stack slot. A size of zero or less moves nothing.
    if (size == 8) {
        semantics::storeInt(to, semantics::loadInt(from));
    } else if (size > 0) {
        std::memmove(to, from, size_t(size));
    }
}

// Every opcode handler of the loop in opcode order.
#define VM_OPCODE_HANDLERS(X)                                                                                         \
    X(Nop) X(Mov) X(Inp) X(Inc) X(Dec) X(Eql) X(Neq) X(Clt) X(Cle) X(Cgt) X(Cge) X(Add) X(Sub) X(Mul) X(Div)     \
    X(Mod) X(Abs) X(Neg) X(Min) X(Max) X(Land) X(Lor) X(Lnot) X(Jmp) X(Je) X(Jne) X(Jl) X(Jle) X(Jg) X(Jge)      \
    X(Push) X(Pop) X(Vpush) X(Vpop) X(Rpush) X(Rpop) X(Call) X(Ret) X(Callext) X(Vmov) X(Vinp) X(Vabs) X(Vneg)  \
    X(Vadd) X(Vsub) X(Vmul) X(Vdiv) X(Vmin) X(Vmax) X(Vcomp) X(Vrecp) X(Vfrct) X(Vexp) X(Vpow) X(Vsin) X(Vcos)  \
    X(Vfcos) X(Vstep) X(Vsstp) X(V2mov) X(V2bcss) X(V2inp) X(V2ld0) X(V2ld1) X(V2st0) X(V2st1) X(V2abs)          \
    X(V2neg) X(V2add) X(V2sub) X(V2mul) X(V2div) X(V2smul) X(V2comp) X(V2recp) X(V2frct) X(V2norm) X(V2len)      \
    X(V3mov) X(V3bcss) X(V3inp) X(V3ld0) X(V3ld1) X(V3ld2) X(V3st0) X(V3st1) X(V3st2) X(V3abs) X(V3neg)          \
    X(V3add) X(V3sub) X(V3mul) X(V3div) X(V3smul) X(V3comp) X(V3recp) X(V3frct) X(V3norm) X(V3len)

// The fused handlers in handler order (see DecodedInstruction.h): per operation, the
// forms of X, Y (and D) with X in the lowest bit.
#define VM_FORMS_XY(M, shape, op) M(shape, op, F, F) M(shape, op, S, F) M(shape, op, F, S) M(shape, op, S, S)
// X changes fastest, then Y, then D, so a form's place in the list is x + 2y + 4d with S counted
// as 1: the form S, F, S is number 1 + 4 = 5, the sixth entry. The dispatch table is filled in
// this order, so reordering the forms would send entries to the wrong handler.
#define VM_FORMS_XYD(M, shape, op)                                                                               \
    M(shape, op, F, F, F) M(shape, op, S, F, F) M(shape, op, F, S, F) M(shape, op, S, S, F) M(shape, op, F, F, S) \
        M(shape, op, S, F, S) M(shape, op, F, S, S) M(shape, op, S, S, S)
#define VM_FORMS_Y(M, shape, op) M(shape, op, F) M(shape, op, S)
#define VM_FORMS_IK(M, step, comparison) \
    M(step, comparison, F, F) M(step, comparison, S, F) M(step, comparison, F, S) M(step, comparison, S, S)

// Handler numbers are opcode numbers, checked for every opcode.
#define VM_HANDLER_CHECK(name) static_assert(formHandler(toCode(Opcode::name), OperandForm::Fixed, OperandForm::Fixed) == toCode(Opcode::name));
// The loop relies on this equality: VM_GOTO_ENTRY in the switch build passes an opcode number
// where a handler number is expected, and the first block of the dispatch table holds the
// fixed-form handlers in opcode order.
VM_OPCODE_HANDLERS(VM_HANDLER_CHECK)
#undef VM_HANDLER_CHECK
static_assert(kOpcodeCount == 99);
static_assert(kHandlerCount <= 0xFFFF, "handler numbers fit the entries' 16 bits");

// Turns a fault record into the text that follows the location prefix. The side is put into the
// message for operand faults alone, so record.right needs a meaningful value just for those. For
// RegisterPushShort, value is what was reserved and second what the mask needs: 8 and 12 end the
// message with "8 < 12".
std::string faultMessage(const FaultRecord& record, int64_t ip) {
    const std::string side = record.right ? "Right" : "Left";
    const std::string value = std::to_string(record.value);
    switch (record.fault) {
        case Fault::Unresolved: return side + " operand failed to resolve, index: " + std::to_string(ip);
        case Fault::OutOfStack: return side + " operand out-of-stack access: " + value;
        case Fault::OutOfData: return side + " operand out-of-data-segment access: " + value;
        case Fault::OutOfRegisters: return side + " operand out-of-register-file access: " + value;
        case Fault::ConstantTooSmall: return side + " operand constant cannot supply an access of " + value + " bytes";
        case Fault::OutsideMachine: return side + " operand address lies outside the machine's memory";
        case Fault::StackChange: return "Stack pointer change to out-of-stack-bounds: " + value;
        case Fault::StackPointer: return "Stack pointer register out-of-stack bounds: " + value;
        case Fault::RegisterPushShort:
            return "Register push reserves fewer bytes than its register mask needs: " + value + " < " +
                   std::to_string(record.second);
        case Fault::RegisterPopBlock: return "Register pop block out-of-stack access: " + value;
        case Fault::ReturnSlot: return "Return address out-of-stack access: " + value;
        case Fault::DivisionByZero: return "Integer division by zero";
        case Fault::ModuloByZero: return "Integer modulo by zero";
        case Fault::NoExternalProvider:
            return "External function call encountered but no external function provider is set";
        case Fault::None: break;
    }
    return "Unknown execution failure";
}

// Byte offset s with [s, s + size) inside [0, limit); the sum may not overflow.
bool spanInside(int64_t offset, int64_t size, int64_t limit) {
    // The order of the tests matters: offset must be known to lie in 0 to limit before limit -
    // offset is formed, and then no step can overflow. With limit 1024, a 12-byte access at 1012
    // passes (12 <= 12) and one at 1016 does not (12 > 8), while the sum offset + size is never
    // computed.
    return offset >= 0 && size >= 0 && offset <= limit && size <= limit - offset;
}

// Tells whether size bytes at address lie within one region of the machine. A region with a null
// base or no length contains nothing, so a machine without a stack or data segment refuses
// accesses to it here.
bool addressInside(const uint8_t* address, uint32_t size, const void* base, int64_t limit) {
    if (base == nullptr || limit <= 0) return false;
    const uintptr_t first = reinterpret_cast<uintptr_t>(address);
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    // The same overflow-free comparison as in spanInside, on unsigned integers. The test first >=
    // start has to come first, as an address below the region would otherwise wrap to a huge
    // distance.
    return first >= start && first - start <= uintptr_t(limit) && uintptr_t(size) <= uintptr_t(limit) - (first - start);
}

// Each of the low 16 mask bits stands for an 8-byte register and each higher bit for a 4-byte one.
// Mask 0x30001 has one low bit and two high bits, so it needs 8 + 8 = 16 bytes. The largest result
// is 16 * 8 + 48 * 4 = 320, which is why callers can convert it to a signed number.
uint64_t maskBytes(uint64_t mask) {
    return 8u * uint64_t(std::popcount(mask & 0xFFFFu)) + 4u * uint64_t(std::popcount(mask >> 16));
}

// The stack top as an address. Computed as an integer: a machine without a stack has
// no base, and its stack-slot operands never take the fast forms that use the top.
inline uint8_t* stackTopOf(uint8_t* stackBase, int64_t sp) {
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(stackBase) + uintptr_t(sp));
}

}  // namespace

// Fills result with code 8 and a message made of the instruction's location and the fault's text.
// The loop comes here through its failed label, after it has worked out the index of the refused
// instruction.
KELV_COLD void reportFault(Result& result, const FaultRecord& record, int64_t ip, uint32_t opcode) {
    result = Result(8, describeInstructionLocation(ip, opcode) + faultMessage(record, ip));
}

// Writes a constant's bytes into an immediate cell. Clearing the cell first removes what the
// previous instruction left there, so an 8-byte read of an F32 constant finds zeros in its upper 4
// bytes rather than old data. Types that are not listed return false, which resolveForAccess
// reports as Unresolved.
bool copyConstant(const Operand& operand, uint8_t* cell) {
    std::memset(cell, 0, kImmediateBytes);
    switch (operand.type) {
        case OperandType::I64:
        case OperandType::F32x2: std::memcpy(cell, &operand.value, 8); return true;
        case OperandType::F32: std::memcpy(cell, &operand.value, 4); return true;
        case OperandType::F32x3:
            std::memcpy(cell, &operand.value, 8);
            std::memcpy(cell + 8, &operand.extra, 4);
            return true;
        default: return false;
    }
}

// The strict way to an operand's address: the whole access of size bytes must fit the operand's
// storage. The result is null exactly when fault has been set. The generic loop uses it for each
// operand an instruction accesses, the fast loops for entries that cannot use a prepared address.
// The stack pointer comes in as sp because the loop keeps it in a local variable, ahead of the
// machine's field.
uint8_t* ExecutionEngine::resolveForAccess(VirtualMachine& vm, const Operand& operand, uint32_t size, uint8_t* cell,
                                           int64_t sp, bool right, FaultRecord& fault) {
    fault.right = right;
    switch (operand.kind) {
        case OperandKind::Register: {
            const int64_t offset = registerAccessOffset(operand, size);
            // A negative offset means that no register storage fits the access; the break leads to
            // the OutOfRegisters report after the switch.
            if (offset < 0) break;
            // One range of offsets covers both banks, the integer bank first. Subtracting
            // kIntegerBankBytes turns the rest into an offset within fx.
            return offset < kIntegerBankBytes ? reinterpret_cast<uint8_t*>(vm.ix) + offset
                                              : reinterpret_cast<uint8_t*>(vm.fx) + (offset - kIntegerBankBytes);
        }
        case OperandKind::Stack: {
            const int64_t slot = wrappingAdd(sp, operand.value);
            // Adding a positive displacement must not make the slot smaller, nor a negative one
            // larger; if it does, the sum has wrapped. With sp at 16 and a displacement of -24
            // nothing wraps: the slot is -8, and spanInside refuses it instead.
            const bool overflow = (operand.value > 0 && slot < sp) || (operand.value < 0 && slot > sp);
            if (!overflow && vm.stackBase != nullptr && spanInside(slot, size, vm.program.stackSize)) {
                return vm.stackBase + slot;
            }
            fault.fault = Fault::OutOfStack;
            // Reports the computed slot, not the displacement written in the instruction; for data
            // operands the two are the same.
            fault.value = slot;
            return nullptr;
        }
        case OperandKind::Data:
            if (vm.dataBase != nullptr && spanInside(operand.value, size, vm.program.dataSize)) {
                return vm.dataBase + operand.value;
            }
            fault.fault = Fault::OutOfData;
            fault.value = operand.value;
            return nullptr;
        case OperandKind::Constant:
            if (!copyConstant(operand, cell)) {
                fault.fault = Fault::Unresolved;
                return nullptr;
            }
            // Comes after the copy, so an unsupported constant type is reported as Unresolved
            // whatever the access size. A size above the cell's capacity would read or write past
            // the cell.
            if (size > kImmediateBytes) {
                fault.fault = Fault::ConstantTooSmall;
                fault.value = size;
                return nullptr;
            }
            return cell;
        default:
            fault.fault = Fault::Unresolved;
            return nullptr;
    }
    fault.fault = Fault::OutOfRegisters;
    fault.value = operand.value;
    return nullptr;
}

// Accepts an address only when the whole access lies in one of six regions: data segment, stack,
// the two register banks or the two immediate cells. The regions are tested one by one, so an
// access that starts in one and ends in another is refused even if they are neighbours in memory.
// Single steps use this on the addresses their caller supplies.
bool ExecutionEngine::insideMachine(const VirtualMachine& vm, const uint8_t* address, uint32_t size) {
    return addressInside(address, size, vm.dataBase, vm.program.dataSize) ||
           addressInside(address, size, vm.stackBase, vm.program.stackSize) ||
           addressInside(address, size, vm.ix, kIntegerBankBytes) ||
           addressInside(address, size, vm.fx, kFloatBankBytes) ||
           addressInside(address, size, vm.leftImmediate, kImmediateBytes) ||
           addressInside(address, size, vm.rightImmediate, kImmediateBytes);
}

// The complete run-time check of the instruction at index, for the fast loops. They keep sp and
// the index in local variables, so both the machine and state are brought up to date first. False
// means that result already holds the failure, and the caller stops without writing a fault report
// over it.
KELV_COLD bool ExecutionEngine::verifyFully(VirtualMachine& vm, Result& result, VerificationContext& context,
                                            VerificationMachineState& state, int64_t index, int64_t sp) {
    const Instruction& instruction = vm.program.code[index];
    vm.ip = index;
    // resolveOperand reads this field, so it has to be set before the operands are resolved; with
    // an old value the check would look at the wrong stack slots.
    vm.stackPointer = sp;
    uint8_t* left = vm.resolveOperand(instruction.left, vm.leftImmediate);
    uint8_t* right = vm.resolveOperand(instruction.right, vm.rightImmediate);
    state.ip = index;
    state.stackPointer = sp;
    // The attachment points are copied for each check because an extension or a provider runs
    // between instructions and the machine's pointers may differ by then.
    state.inputProvider = vm.inputProvider;
    state.extension = vm.extension;
    state.externalFunctionProvider = vm.externalFunctionProvider;
    ::verifyInstruction(result, state, instruction, left, right, context);
    return !result.failed();
}

// ---- The loop ---------------------------------------------------------------------

template <int Kind>
Result& ExecutionEngine::run(VirtualMachine& vm, Result& result, InstructionFetcher& fetcher,
                             VerificationContext* context, const Instruction* single, uint8_t* singleLeft,
                             uint8_t* singleRight, int64_t* singleNext) {
    // The kinds that run on decoded entries. In them d is the position in the program and ip is
    // set just before a jump or on leaving; in the other kinds ip is the position and instruction
    // points at what is being performed.
    constexpr bool kFast = Kind == PlainLoop || Kind == ProfilerLoop;
    constexpr bool kProfile = Kind == ProfilerLoop;

    // Hot state in locals; written back to the machine wherever control leaves the loop.
    // A negative instruction count runs nothing (and the fetcher's finish reports it).
    const int64_t count = std::max<int64_t>(vm.program.instructionCount, 0);
    // The stack grows downwards: a stack pointer equal to this value means an empty stack, and 0 a
    // full one.
    const int64_t stackLimit = vm.program.stackSize;
    uint8_t* const stackBase = vm.stackBase;
    const Instruction* const code = vm.program.code.get();
    // The fast kinds need ExecutionEngine::decode to have filled these entries before run is
    // called. The pointer stays null in the other kinds, which do not touch it.
    const DecodedInstruction* const decoded = kFast ? vm.decoded->entries.data() : nullptr;
    int64_t ip = vm.ip;
    int64_t sp = vm.stackPointer;
    // The stack top as an address: stack-slot operands of the decoded entries are
    // offsets from it.
    uint8_t* top = stackTopOf(stackBase, sp);
    // Set by VM_NEXT and VM_CONTINUE_AT in the generic loop and in single steps, where the index
    // to go on at is handed over instead of being jumped to.
    int64_t next = ip;
    uint8_t* left = nullptr;
    uint8_t* right = nullptr;
    const DecodedInstruction* d = nullptr;
    const Instruction* instruction = single;
    void* specLeft = nullptr;  // generic loop: the addresses handed to verification and the fetcher
    void* specRight = nullptr;
    FaultRecord fault;

    // What verification reads of the machine; ip, stack pointer and attachment points
    // are brought up to date before each check.
    VerificationMachineState verifyState;
    if (context != nullptr) {
        verifyState.instructionCount = vm.program.instructionCount;
        verifyState.stackSize = vm.program.stackSize;
        verifyState.dataSize = vm.program.dataSize;
        verifyState.stackBase = vm.stackBase;
        verifyState.dataBase = vm.dataBase;
    }

    // The profiler's figures: the count, and the deepest stack use as the lowest stack
    // pointer seen (the stack use is stackSize - sp); both written back on leaving.
    ProfilerInstructionFetcher* profiler = nullptr;
    // Counting goes on from the profiler's present figure, because leaving the loop assigns the
    // count back rather than adding to it.
    uint64_t executed = 0;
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
    (void)specLeft;
    (void)specRight;

// The index of the instruction being performed: the fast loops keep only the pointer
// to its decoded entry.
#define VM_IP() (kFast ? int64_t(d - decoded) : ip)
// Before every call out of the loop, the machine sees the current state.
#define VM_SAVE_STATE()          \
    do {                         \
        vm.ip = VM_IP();         \
        vm.stackPointer = sp;    \
    } while (0)

// The instruction being performed, for messages and operand sizes.
#define VM_SOURCE() (kFast ? code + (d - decoded) : instruction)
// Records the fault and leaves through the failed label. It does not set fault.right, so a caller
// that reports an operand fault sets that itself. In the fast loops d must still point at the
// refused instruction, since the reported index is computed from it; handlers therefore test
// before they advance d.
#define VM_FAIL(kind, firstValue, secondValue) \
    do {                                       \
        fault.fault = (kind);                  \
        fault.value = (firstValue);            \
        fault.second = (secondValue);          \
        goto failed;                           \
    } while (0)
// A verification failure ends the run with the failure in `result`.
#define VM_STOP()        \
    do {                 \
        ip = VM_IP();    \
        goto stopped;    \
    } while (0)

// Labels and dispatch. Every handler is a label; an opcode's fixed-form handler
// loads its two operand addresses and runs into the opcode's body, which the other
// forms, the generic loop and single steps enter with the addresses already set.
#if KELV_VM_COMPUTED_GOTO
#define VM_LABEL(label, number) label:
// Takes a handler number, which also encodes the operand forms and the fused sequences.
#define VM_SELECT(handler) goto* entryTable[(handler)]
// Takes a plain opcode number and enters after the operand loads, so left and right must be set
// already.
#define VM_SELECT_BODY(opcode) goto* bodyTable[(opcode)]
// Used by the stack-slot forms once they have computed left and right themselves.
#define VM_GOTO_BODY(name) goto body_##name
// Enters at the fixed-form handler, which loads left and right from the entry. The stack
// instructions with constant amounts fall back this way, as they have not set the two pointers.
#define VM_GOTO_ENTRY(name) goto op_##name
// Jumps through the address stored in the entry and so saves the table lookup; it depends on the
// entries' code fields having been filled at the start of the run.
#define VM_DISPATCH_ENTRY(entry) goto*(entry)->code
#else
    // Holds the number that the switch at dispatchSwitch selects on; the macros below set it and
    // jump back there.
    uint32_t selected = 0;
#define VM_LABEL(label, number) case (number):
#define VM_SELECT(handler)         \
    do {                           \
        selected = (handler);      \
        goto dispatchSwitch;       \
    } while (0)
// The bodies take the case numbers after the last handler, so one switch serves both kinds of
// entry: opcode 1 is case 1 with its operand loads and case kHandlerCount + 1 without them.
#define VM_SELECT_BODY(opcode) VM_SELECT(kHandlerCount + (opcode))
#define VM_GOTO_BODY(name) VM_SELECT_BODY(toCode(Opcode::name))
#define VM_GOTO_ENTRY(name) VM_SELECT(toCode(Opcode::name))
#define VM_DISPATCH_ENTRY(entry) VM_SELECT((entry)->handler)
#endif

#if KELV_VM_COMPUTED_GOTO
// Declares an opcode's two ways in. Through op_ the fast loops load the fixed addresses and run on
// into body_; control that arrives with left and right set goes to body_ directly. In the generic
// loop and in single steps the op_ part loads nothing.
#define VM_CASE(name)                                         \
    op_##name:                                                \
    if constexpr (kFast) {                                    \
        left = reinterpret_cast<uint8_t*>(d->operand[LeftSlot]);   \
        right = reinterpret_cast<uint8_t*>(d->operand[RightSlot]); \
    }                                                         \
    body_##name:
#else
// The same two entries as case labels. The fall through from the first to the second is intended:
// it is how the fixed form reaches the body.
#define VM_CASE(name)                                              \
    case toCode(Opcode::name):                                     \
        if constexpr (kFast) {                                     \
            left = reinterpret_cast<uint8_t*>(d->operand[LeftSlot]);   \
            right = reinterpret_cast<uint8_t*>(d->operand[RightSlot]); \
        }                                                          \
        [[fallthrough]];                                           \
    case kHandlerCount + toCode(Opcode::name):
#endif
// Handlers that only the fast loops reach: left out of the other loop kinds.
#define VM_FAST_ONLY(...)            \
    if constexpr (kFast) {           \
        __VA_ARGS__                  \
    } else {                         \
        KELV_UNREACHABLE();          \
    }

#if KELV_VM_COMPUTED_GOTO
// The prefixes op, sf, fs and ss name the forms of the left and right operand: both fixed, left on
// the stack, right on the stack, both on the stack.
#define VM_LABEL_ADDRESS_OP(name) &&op_##name,
#define VM_LABEL_ADDRESS_SF(name) &&sf_##name,
#define VM_LABEL_ADDRESS_FS(name) &&fs_##name,
#define VM_LABEL_ADDRESS_SS(name) &&ss_##name,
#define VM_LABEL_ADDRESS_BODY(name) &&body_##name,
// The label name is pasted together from shape, operation and form letters, so mo, Add, S, F gives
// mo_Add_SF. It has to match the name that the handler macro builds for the same arguments.
#define VM_LABEL_ADDRESS_FUSED2(shape, op, x, y) &&shape##_##op##_##x##y,
#define VM_LABEL_ADDRESS_FUSED3(shape, op, x, y, z) &&shape##_##op##_##x##y##z,
#define VM_LABEL_ADDRESS_FUSED1(shape, op, y) &&shape##_##op##_##y,
#define VM_MO_ADDRESSES(op) VM_FORMS_XY(VM_LABEL_ADDRESS_FUSED2, mo, op)
#define VM_MOS_ADDRESSES(op) VM_FORMS_XYD(VM_LABEL_ADDRESS_FUSED3, mos, op)
#define VM_CB_ADDRESSES(op) VM_FORMS_Y(VM_LABEL_ADDRESS_FUSED1, cb, op)
#define VM_MCB_ADDRESSES(op) VM_FORMS_XY(VM_LABEL_ADDRESS_FUSED2, mcb, op)
#define VM_LABEL_ADDRESS_SCB(step, comparison, i, k) &&scb_##step##_##comparison##_##i##k,
#define VM_SCB_ADD_ADDRESSES(comparison) VM_FORMS_IK(VM_LABEL_ADDRESS_SCB, Add, comparison)
#define VM_SCB_SUB_ADDRESSES(comparison) VM_FORMS_IK(VM_LABEL_ADDRESS_SCB, Sub, comparison)
#define VM_VMOS_ADDRESS(op) &&vmos_##op,
#define VM_FMOS_ADDRESS(op) &&fmos_##op,
    // Indexed by handler number, so the sequence of the groups and the order inside each of them
    // must follow the numbering functions such as moveOperateHandler. Labels belong to one
    // instantiation of run, which is why each loop kind has a table of its own and the addresses
    // cannot be shared between kinds.
    static void* const entryTable[] = {
        VM_OPCODE_HANDLERS(VM_LABEL_ADDRESS_OP) VM_OPCODE_HANDLERS(VM_LABEL_ADDRESS_SF)
        VM_OPCODE_HANDLERS(VM_LABEL_ADDRESS_FS) VM_OPCODE_HANDLERS(VM_LABEL_ADDRESS_SS)
        &&h_Resolve, &&h_Verify, &&h_Extension, &&h_End,
        KELV_FUSED_OPERATIONS(VM_MO_ADDRESSES) KELV_FUSED_ARITHMETIC(VM_MOS_ADDRESSES)
        KELV_FUSED_COMPARISONS(VM_CB_ADDRESSES) KELV_FUSED_COMPARISONS(VM_MCB_ADDRESSES)
        KELV_FUSED_COMPARISONS(VM_SCB_ADD_ADDRESSES) KELV_FUSED_COMPARISONS(VM_SCB_SUB_ADDRESSES)
        &&h_PushConstant, &&h_PopConstant, &&h_CallConstant, &&h_RetConstant, &&h_VpushFixed, &&h_VpopFixed,
        KELV_FUSED_VECTOR_OPERATIONS(VM_VMOS_ADDRESS) &&h_V3normStore,
        KELV_FUSED_FLOAT_OPERATIONS(VM_FMOS_ADDRESS) &&h_LoopKernel, &&h_VectorLoopKernel};
    // Indexed by opcode, for jumps past the operand loads. Extension opcodes have no place here
    // and must be sent to their handler before this table is used.
    static void* const bodyTable[] = {VM_OPCODE_HANDLERS(VM_LABEL_ADDRESS_BODY)};
    // Catches a handler that is left out of the table or listed twice, but not two that have
    // changed places: the order must be kept by hand.
    static_assert(sizeof(entryTable) / sizeof(entryTable[0]) == kHandlerCount);
    static_assert(sizeof(bodyTable) / sizeof(bodyTable[0]) == kOpcodeCount);
#endif

// Fast loops: the fetch of the plain or profiling fetcher, inline. Stepping to the
// next entry needs no bounds check (the entry after the last instruction ends the
// run); a jump to any other index is checked.
#define VM_FAST_ENTER()                     \
    do {                                    \
        if constexpr (kProfile) ++executed; \
        VM_DISPATCH_ENTRY(d);               \
    } while (0)
// The unsigned comparison covers both ends at once: index -1 becomes the largest 64-bit value and
// is at least count, just like an index past the end. Such a jump ends the run with ip holding the
// target, which is then passed to the fetcher's finish. The address decoded + ip is formed only
// after the check.
#define VM_FAST_JUMP(target)                                                \
    do {                                                                    \
        ip = (target);                                                      \
        if (KELV_UNLIKELY(uint64_t(ip) >= uint64_t(count))) goto finished; \
        d = decoded + ip;                                                   \
        VM_FAST_ENTER();                                                    \
    } while (0)
// The profiler samples the stack use after each instruction that can move the stack
// pointer down; nothing else can make the stack deeper than it has been.
#define VM_SAMPLE_STACK()                                              \
    do {                                                               \
        if constexpr (kProfile) {                                      \
            if (KELV_UNLIKELY(sp < lowestStackPointer)) lowestStackPointer = sp; \
        }                                                              \
    } while (0)
// Needed at both exits, finished and stopped, so a failed run reports its figures too. With a
// stack of 1024 bytes and a lowest stack pointer of 1000 the use is 24; the maximum keeps a deeper
// figure that the profiler already holds.
#define VM_WRITE_BACK_PROFILE()                                                                        \
    do {                                                                                               \
        if constexpr (kProfile) {                                                                      \
            profiler->executedInstructions = executed;                                                 \
            profiler->maxStackSize = std::max(profiler->maxStackSize, stackLimit - lowestStackPointer); \
        }                                                                                              \
    } while (0)

// End of an instruction that continues with the next one.
#define VM_NEXT()                \
    do {                         \
        if constexpr (kFast) {   \
            ++d;                 \
            VM_FAST_ENTER();     \
        } else {                 \
            next = ip + 1;       \
            goto afterInstruction; \
        }                        \
    } while (0)
// End of an instruction that continues at index `target`.
#define VM_CONTINUE_AT(target)       \
    do {                             \
        const int64_t vmTarget = (target); \
        if constexpr (kFast) {       \
            VM_FAST_JUMP(vmTarget);  \
        } else {                     \
            next = vmTarget;         \
            goto afterInstruction;   \
        }                            \
    } while (0)
// A taken jump by the left operand: straight to the decoded target when it is known.
#define VM_JUMP_BY_LEFT()                                                      \
    do {                                                                       \
        if constexpr (kFast) {                                                 \
            if (const DecodedInstruction* vmJump = d->jump; vmJump != nullptr) { \
                d = vmJump;                                                    \
                VM_FAST_ENTER();                                               \
            }                                                                  \
        }                                                                      \
        VM_CONTINUE_AT(wrappingAdd(VM_IP(), semantics::loadInt(left)));        \
    } while (0)

// Keeps sp and top in step. Past their initialization the loop assigns neither of them anywhere
// else; a direct change of sp would leave stack-slot operands pointing at the old top.
#define VM_SET_STACK_POINTER(value)       \
    do {                                  \
        sp = (value);                     \
        top = stackTopOf(stackBase, sp);  \
    } while (0)
    // A stack-pointer move to `target`, refused unless it stays in [0, stackSize].
#define VM_MOVE_STACK(target, overflowed)                                                   \
    do {                                                                                    \
        const int64_t movedTo = (target);                                                   \
        if (KELV_UNLIKELY((overflowed) || movedTo < 0 || movedTo > stackLimit)) {           \
            VM_FAIL(Fault::StackChange, movedTo, 0);                                        \
        }                                                                                   \
        VM_SET_STACK_POINTER(movedTo);                                                      \
    } while (0)

// Operands of the decoded entries by form: a fixed address, or a stack slot at an
// offset from the stack top, valid while the stack pointer is at most the entry's
// limit (otherwise the instruction takes the full way, which reports the fault).
#define VM_FIXED(slot) reinterpret_cast<uint8_t*>(d->operand[slot])
// Adds the entry's displacement to the current top, so the same entry reaches different bytes as
// the stack pointer moves. The sum is meaningful once the stack limit has been checked.
#define VM_STACK(slot) (top + d->operand[slot])
// The handler macros paste the form letter F or S onto this name, which settles how an operand is
// addressed at compile time, with no test left in the handler.
#define VM_ADDRESS_F(slot) VM_FIXED(slot)
#define VM_ADDRESS_S(slot) VM_STACK(slot)
// Lets a fused handler with no stack operand drop the limit check, because the condition is a
// constant.
#define VM_IS_STACK_F false
#define VM_IS_STACK_S true
// Maps the same letters to the OperandForm values from which the handler numbers are computed, so
// that a label's name and its number cannot disagree.
#define VM_FORM_F OperandForm::Fixed
#define VM_FORM_S OperandForm::Stack
// One comparison stands for all stack operands of the entry. It must come before any effect or
// extra instruction count, because resolveEntry then performs just the first instruction of the
// entry, in full, and goes on with the entry after it. For a fused sequence this means that its
// instructions run one at a time.
#define VM_CHECK_STACK_LIMIT()                                    \
    do {                                                          \
        if (KELV_UNLIKELY(sp > d->stackLimit)) goto resolveEntry; \
    } while (0)
// The fused entries count the instructions after their first one.
#define VM_COUNT_MORE(instructions) \
    if constexpr (kProfile) executed += (instructions)

    // ---- Entry ----
    if constexpr (kFast) {
#if KELV_VM_COMPUTED_GOTO
        // The label addresses are known only inside this function and differ between the loop
        // kinds, so the entries are filled here at each start. This must precede the first
        // dispatch, which jumps through code.
        for (DecodedInstruction& entry : vm.decoded->entries) entry.code = entryTable[entry.handler];
#endif
        // Goes through the checked jump, so a start index outside the program, or an empty
        // program, finishes at once without performing anything.
        VM_FAST_JUMP(ip);
    } else if constexpr (Kind == SingleStep) {
        // executeInstruction: the given addresses must hold the whole access.
        const uint32_t opcode = instruction->opcode;
        // A size of 0 means that the instruction does not access this operand; the caller may then
        // pass null for it.
        const uint32_t leftSize = operandAccessSize(opcode, instruction->left, OperandSide::Left);
        const uint32_t rightSize = operandAccessSize(opcode, instruction->right, OperandSide::Right);
        // A null address is reported as Unresolved and an address outside the six known regions as
        // OutsideMachine. The size counts as well as the start: a 12-byte access that begins 8
        // bytes before the end of the stack is refused.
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
            // The check covers the consecutive opcodes from Push to Callext, which move the stack
            // pointer or address the stack through it. Other instructions use just the two
            // addresses that were checked above, so an odd stack pointer does not stop them.
            VM_FAIL(Fault::StackPointer, sp, 0);
        }
        left = singleLeft;
        right = singleRight;
        // The extension handler passes on these two instead of left and right, so it receives the
        // caller's addresses as given.
        specLeft = singleLeft;
        specRight = singleRight;
        // These opcodes have no entry in the body table, so they have to be turned away before it
        // is indexed.
        if (opcode >= kOpcodeCount) VM_SELECT(kExtensionHandler);
        // The body ends in VM_NEXT, VM_CONTINUE_AT or a fault. In a single step the first two lead
        // to afterInstruction, which returns, so control does not run on into the fetch below.
        VM_SELECT_BODY(opcode);
    }
    // The generic loop starts here, and comes back after every instruction.
genericFetch:
    // One round of the generic loop: check the index, write the state back, let the fetcher supply
    // the instruction, verify it if asked, resolve its operands for their access sizes and enter
    // the opcode's body. The body comes back through afterInstruction, where the fetcher decides
    // on the next index.
    KELV_LABEL_MAYBE_UNUSED;
    {
        // As in the fast loops, the unsigned comparison also catches negative indexes. This is the
        // normal end of a generic run, reached by stepping past the last instruction or by jumping
        // outside the program.
        if (uint64_t(ip) >= uint64_t(count)) goto finished;
        // Has to come before the fetch, in which the fetcher may look at the machine, and before
        // resolveOperand, which computes stack slots from vm.stackPointer.
        VM_SAVE_STATE();
        // The pointer is used until the instruction is over, including for the opcode in a fault
        // report.
        instruction = fetcher.fetch(ip);
        // These addresses serve the verification, the fetcher and the extension. resolveOperand
        // gives the guard cell for a location outside its storage, so they are not fit for
        // performing the instruction; the body gets addresses from resolveForAccess further down.
        specLeft = vm.resolveOperand(instruction->left, vm.leftImmediate);
        specRight = vm.resolveOperand(instruction->right, vm.rightImmediate);
        if (context != nullptr) {
            verifyState.ip = ip;
            verifyState.stackPointer = sp;
            verifyState.inputProvider = vm.inputProvider;
            verifyState.extension = vm.extension;
            verifyState.externalFunctionProvider = vm.externalFunctionProvider;
            ::verifyInstruction(result, verifyState, *instruction, specLeft, specRight, *context);
            // The failure is already described in result, so this skips the failed label, which
            // would write a fault message over it.
            if (result.failed()) goto stopped;
        }
        {
            const uint32_t opcode = instruction->opcode;
            // Access sizes are looked up for the built-in opcodes alone; the extension handler
            // works with the two addresses resolved above.
            if (opcode >= kOpcodeCount) VM_SELECT(kExtensionHandler);
            const uint32_t leftSize = operandAccessSize(opcode, instruction->left, OperandSide::Left);
            const uint32_t rightSize = operandAccessSize(opcode, instruction->right, OperandSide::Right);
            // Without this an operand the instruction does not use would still show the address
            // from the previous instruction.
            left = right = nullptr;
            if (leftSize > 0) {
                // For a constant this fills leftImmediate a second time, so left and specLeft then
                // name the same cell. After the body has run, the fetcher can therefore see
                // through specLeft what was written to it.
                left = resolveForAccess(vm, instruction->left, leftSize, vm.leftImmediate, sp, false, fault);
                if (left == nullptr) goto failed;
            }
            if (rightSize > 0) {
                right = resolveForAccess(vm, instruction->right, rightSize, vm.rightImmediate, sp, true, fault);
                if (right == nullptr) goto failed;
            }
            VM_SELECT_BODY(opcode);
        }
    }

#if !KELV_VM_COMPUTED_GOTO
// Each dispatch in the switch build comes back to this label with a new value in selected.
dispatchSwitch:
    switch (selected) {
#endif

    // ---- Fast loops: the loop's own handlers ----
    VM_LABEL(h_Resolve, kResolveHandler)
resolveEntry:
    // The slow but complete way into an entry, taken by entries that decode gave this handler and
    // by stack forms whose limit check failed. It works from the source instruction at the same
    // index instead of the prepared operands, so it can report precisely which operand is wrong.
    // The body then moves d on by one entry.
    KELV_LABEL_MAYBE_UNUSED;
    VM_FAST_ONLY({
        // The first instruction of the entry, resolved and checked in full; verified
        // runs check it in full first.
        const int64_t index = d - decoded;
        if (context != nullptr && !verifyFully(vm, result, *context, verifyState, index, sp)) VM_STOP();
        const Instruction& source = code[index];
        if (source.opcode >= kOpcodeCount) goto extensionEntry;
        const uint32_t leftSize = operandAccessSize(source.opcode, source.left, OperandSide::Left);
        const uint32_t rightSize = operandAccessSize(source.opcode, source.right, OperandSide::Right);
        left = right = nullptr;
        if (leftSize > 0) {
            // The left operand comes first, so when neither operand resolves the report names the
            // left one. The resolver has filled fault by the time it returns null.
            left = resolveForAccess(vm, source.left, leftSize, vm.leftImmediate, sp, false, fault);
            if (left == nullptr) goto failed;
        }
        if (rightSize > 0) {
            right = resolveForAccess(vm, source.right, rightSize, vm.rightImmediate, sp, true, fault);
            if (right == nullptr) goto failed;
        }
        VM_SELECT_BODY(source.opcode);
    })

    VM_LABEL(h_Verify, kVerifyHandler)
    VM_FAST_ONLY({
        // Verified runs, stack instructions: the quick checks, and the full ones when
        // those cannot confirm; then the instruction's own handler.
        const int64_t index = d - decoded;
        if (!verifyStackInstructionQuickly(*context, VerificationPlanKind(d->verification), index, sp, stackLimit,
                                           stackBase, VM_FIXED(LeftSlot), VM_FIXED(RightSlot),
                                           code[index].left.size) &&
            !verifyFully(vm, result, *context, verifyState, index, sp)) {
            // Both checks have refused the instruction and verifyFully has left its reason in
            // result. Nothing has been performed yet, so the state written back is the one before
            // this instruction.
            VM_STOP();
        }
        VM_SELECT(d->verifiedHandler);
    })

    VM_LABEL(h_Extension, kExtensionHandler)
extensionEntry:
    // Reached from all loop kinds. The extension answers with a displacement from the current
    // instruction, not with an index, and it may move the stack pointer through the machine.
    // Without an extension the instruction does nothing and the next one follows.
    KELV_LABEL_MAYBE_UNUSED;
    {
        // Opcodes above 98: the extension's answer, or no effect without one.
        int64_t extensionNext = VM_IP() + 1;
        if (vm.extension != nullptr) {
            const Instruction& source = *VM_SOURCE();
            // The extension may read the machine, and resolveOperand below needs the current stack
            // pointer.
            VM_SAVE_STATE();
            // The generic loop and single steps have set these two addresses already; the fast
            // loops work them out here because few instructions need them.
            if constexpr (kFast) {
                specLeft = vm.resolveOperand(source.left, vm.leftImmediate);
                specRight = vm.resolveOperand(source.right, vm.rightImmediate);
            }
            // A result of 1 goes on with the next instruction, 0 repeats this one, and -3 at index
            // 10 leads to index 7. Wrapping addition keeps an extreme displacement from being
            // undefined; the resulting index is checked before it is used in a fetch.
            extensionNext = wrappingAdd(VM_IP(), vm.extension->execute(source, specLeft, specRight));
            // The extension works on vm.stackPointer while sp still holds the earlier value. When
            // the new one is refused, the exit path writes sp back, so the machine ends with the
            // stack pointer it had before the call.
            if (vm.stackPointer < 0 || vm.stackPointer > stackLimit) VM_FAIL(Fault::StackChange, vm.stackPointer, 0);
            // Takes the extension's move over into the loop; otherwise the next state save would
            // undo it and top would point at the old slot.
            VM_SET_STACK_POINTER(vm.stackPointer);
            VM_SAMPLE_STACK();
        }
        VM_CONTINUE_AT(extensionNext);
    }

    VM_LABEL(h_End, kEndHandler)
    VM_FAST_ONLY({
        // Stepped past the last instruction: the run ends at instructionCount. The
        // entry is not an instruction, so the profiler does not count it.
        if constexpr (kProfile) --executed;
        ip = count;
        goto finished;
    })

    // ---- Fast loops: the stack-slot forms of every opcode ----
#define VM_FORM_STUBS(name)                                                                          \
    VM_LABEL(sf_##name, formHandler(toCode(Opcode::name), OperandForm::Stack, OperandForm::Fixed))  \
    VM_FAST_ONLY({                                                                                   \
        VM_CHECK_STACK_LIMIT();                                                                      \
        left = VM_STACK(LeftSlot);                                                                   \
        right = VM_FIXED(RightSlot);                                                                 \
        VM_GOTO_BODY(name);                                                                          \
    })                                                                                               \
    VM_LABEL(fs_##name, formHandler(toCode(Opcode::name), OperandForm::Fixed, OperandForm::Stack))  \
    VM_FAST_ONLY({                                                                                   \
        VM_CHECK_STACK_LIMIT();                                                                      \
        left = VM_FIXED(LeftSlot);                                                                   \
        right = VM_STACK(RightSlot);                                                                 \
        VM_GOTO_BODY(name);                                                                          \
    })                                                                                               \
    VM_LABEL(ss_##name, formHandler(toCode(Opcode::name), OperandForm::Stack, OperandForm::Stack))  \
    VM_FAST_ONLY({                                                                                   \
        VM_CHECK_STACK_LIMIT();                                                                      \
        left = VM_STACK(LeftSlot);                                                                   \
        right = VM_STACK(RightSlot);                                                                 \
        VM_GOTO_BODY(name);                                                                          \
    })
    VM_OPCODE_HANDLERS(VM_FORM_STUBS)
#undef VM_FORM_STUBS

    // ---- Fast loops: fused sequences (see DecodedInstruction.h) ----
    // Each performs its instructions' effects in their order: every write of T
    // happens before the next read of any operand, so operands that overlap T read
    // what they would read unfused; T is read back only as the value just written.
#define VM_FUSED_PROLOGUE(usesStack, instructions) \
    if (usesStack) VM_CHECK_STACK_LIMIT();         \
    VM_COUNT_MORE((instructions) - 1)

    // mov T X; op T Y
#define VM_MO(shape, op, x, y)                                                                                  \
    VM_LABEL(shape##_##op##_##x##y, moveOperateHandler(toCode(Opcode::op), VM_FORM_##x, VM_FORM_##y))          \
    VM_FAST_ONLY({                                                                                              \
        VM_FUSED_PROLOGUE(VM_IS_STACK_##x || VM_IS_STACK_##y, 2);                                              \
        uint8_t* const t = VM_FIXED(TemporarySlot);                                                             \
        const int64_t moved = semantics::loadInt(VM_ADDRESS_##x(MovedSlot));                                    \
        semantics::storeInt(t, moved);                                                                          \
        semantics::storeInt(                                                                                    \
            t, semantics::integerOperation<Opcode::op>(moved, semantics::loadInt(VM_ADDRESS_##y(OperationSlot)))); \
        d += 2;                                                                                                 \
        VM_FAST_ENTER();                                                                                        \
    })
    // mov T X; op T Y; mov D T
#define VM_MOS(shape, op, x, y, z)                                                                               \
    VM_LABEL(shape##_##op##_##x##y##z,                                                                           \
             moveOperateStoreHandler(toCode(Opcode::op), VM_FORM_##x, VM_FORM_##y, VM_FORM_##z))                 \
    VM_FAST_ONLY({                                                                                               \
        VM_FUSED_PROLOGUE(VM_IS_STACK_##x || VM_IS_STACK_##y || VM_IS_STACK_##z, 3);                            \
        uint8_t* const t = VM_FIXED(TemporarySlot);                                                              \
        const int64_t moved = semantics::loadInt(VM_ADDRESS_##x(MovedSlot));                                     \
        semantics::storeInt(t, moved);                                                                           \
        const int64_t value =                                                                                    \
            semantics::integerOperation<Opcode::op>(moved, semantics::loadInt(VM_ADDRESS_##y(OperationSlot)));   \
        semantics::storeInt(t, value);                                                                           \
        semantics::storeInt(VM_ADDRESS_##z(StoreSlot), value);                                                   \
        d += 3;                                                                                                  \
        VM_FAST_ENTER();                                                                                         \
    })
    // cmp T Y; je/jne L T
#define VM_CB(shape, op, y)                                                                                     \
    VM_LABEL(shape##_##op##_##y, compareBranchHandler(toCode(Opcode::op), VM_FORM_##y))                        \
    VM_FAST_ONLY({                                                                                              \
        VM_FUSED_PROLOGUE(VM_IS_STACK_##y, 2);                                                                  \
        uint8_t* const t = VM_FIXED(TemporarySlot);                                                             \
        const int64_t value = semantics::integerOperation<Opcode::op>(                                          \
            semantics::loadInt(t), semantics::loadInt(VM_ADDRESS_##y(RightSlot)));                              \
        semantics::storeInt(t, value);                                                                          \
        d = (value ^ d->invertBranch) != 0 ? d->jump : d + 2;                                                   \
        VM_FAST_ENTER();                                                                                        \
    })
    // mov T X; cmp T Y; je/jne L T
#define VM_MCB(shape, op, x, y)                                                                                 \
    VM_LABEL(shape##_##op##_##x##y, moveCompareBranchHandler(toCode(Opcode::op), VM_FORM_##x, VM_FORM_##y))    \
    VM_FAST_ONLY({                                                                                              \
        VM_FUSED_PROLOGUE(VM_IS_STACK_##x || VM_IS_STACK_##y, 3);                                              \
        uint8_t* const t = VM_FIXED(TemporarySlot);                                                             \
        const int64_t moved = semantics::loadInt(VM_ADDRESS_##x(MovedSlot));                                    \
        semantics::storeInt(t, moved);                                                                          \
        const int64_t value =                                                                                   \
            semantics::integerOperation<Opcode::op>(moved, semantics::loadInt(VM_ADDRESS_##y(OperationSlot)));  \
        semantics::storeInt(t, value);                                                                          \
        d = (value ^ d->invertBranch) != 0 ? d->jump : d + 3;                                                   \
        VM_FAST_ENTER();                                                                                        \
    })
    // mov T I; op T C; mov I T; mov T I; cmp T K; je/jne L T (C fixed)
#define VM_SCB(step, comparison, i, k)                                                                          \
    VM_LABEL(scb_##step##_##comparison##_##i##k,                                                                 \
             stepCompareBranchHandler(toCode(Opcode::step), toCode(Opcode::comparison), VM_FORM_##i, VM_FORM_##k)) \
    VM_FAST_ONLY({                                                                                               \
        VM_FUSED_PROLOGUE(VM_IS_STACK_##i || VM_IS_STACK_##k, 6);                                               \
        uint8_t* const t = VM_FIXED(TemporarySlot);                                                              \
        uint8_t* const counter = VM_ADDRESS_##i(CounterSlot);                                                    \
        const int64_t moved = semantics::loadInt(counter);                                                       \
        semantics::storeInt(t, moved);                                                                           \
        const int64_t stepped =                                                                                  \
            semantics::integerOperation<Opcode::step>(moved, semantics::loadInt(VM_FIXED(StepSlot)));            \
        semantics::storeInt(t, stepped);                                                                         \
        semantics::storeInt(counter, stepped);                                                                   \
        semantics::storeInt(t, stepped);                                                                         \
        const int64_t value =                                                                                    \
            semantics::integerOperation<Opcode::comparison>(stepped, semantics::loadInt(VM_ADDRESS_##k(BoundSlot))); \
        semantics::storeInt(t, value);                                                                           \
        d = (value ^ d->invertBranch) != 0 ? d->jump : d + 6;                                                    \
        VM_FAST_ENTER();                                                                                         \
    })
#define VM_SCB_ADD_HANDLERS(comparison) VM_FORMS_IK(VM_SCB, Add, comparison)
#define VM_SCB_SUB_HANDLERS(comparison) VM_FORMS_IK(VM_SCB, Sub, comparison)
#define VM_MO_HANDLERS(op) VM_FORMS_XY(VM_MO, mo, op)
#define VM_MOS_HANDLERS(op) VM_FORMS_XYD(VM_MOS, mos, op)
#define VM_CB_HANDLERS(op) VM_FORMS_Y(VM_CB, cb, op)
#define VM_MCB_HANDLERS(op) VM_FORMS_XY(VM_MCB, mcb, op)
    KELV_FUSED_OPERATIONS(VM_MO_HANDLERS)
    KELV_FUSED_ARITHMETIC(VM_MOS_HANDLERS)
    KELV_FUSED_COMPARISONS(VM_CB_HANDLERS)
    KELV_FUSED_COMPARISONS(VM_MCB_HANDLERS)
    KELV_FUSED_COMPARISONS(VM_SCB_ADD_HANDLERS)
    KELV_FUSED_COMPARISONS(VM_SCB_SUB_HANDLERS)

    // ---- Fast loops: stack instructions with amounts fixed at decode time ----
    // Each checks its move with one compare; when that fails, the opcode's general
    // handler performs the instruction and reports the fault.
    VM_LABEL(h_PushConstant, kPushConstantHandler)
    VM_FAST_ONLY({
        const int64_t amount = d->operand[StackChangeSlot];
        if (KELV_UNLIKELY(sp < amount)) VM_GOTO_ENTRY(Push);
        VM_SET_STACK_POINTER(sp - amount);
        VM_SAMPLE_STACK();
        VM_NEXT();
    })
    VM_LABEL(h_PopConstant, kPopConstantHandler)
    VM_FAST_ONLY({
        // Moves up only: nothing to sample.
        if (KELV_UNLIKELY(sp > d->stackLimit)) VM_GOTO_ENTRY(Pop);
        VM_SET_STACK_POINTER(sp + semantics::loadInt(VM_FIXED(LeftSlot)));
        VM_NEXT();
    })
    VM_LABEL(h_CallConstant, kCallConstantHandler)
    VM_FAST_ONLY({
        if (KELV_UNLIKELY(sp < 8)) VM_GOTO_ENTRY(Call);
        VM_SET_STACK_POINTER(sp - 8);
        semantics::storeInt(top, d->operand[StackChangeSlot]);
        VM_SAMPLE_STACK();
        d = d->jump;
        VM_FAST_ENTER();
    })
    VM_LABEL(h_RetConstant, kRetConstantHandler)
    VM_FAST_ONLY({
        if (KELV_UNLIKELY(sp > d->stackLimit)) VM_GOTO_ENTRY(Ret);
        const int64_t returnIndex = semantics::loadInt(top);
        VM_SET_STACK_POINTER(sp + d->operand[StackChangeSlot]);
        VM_FAST_JUMP(returnIndex);
    })
    VM_LABEL(h_VpushFixed, kVpushFixedHandler)
    VM_FAST_ONLY({
        const int64_t size = d->operand[StackChangeSlot];
        if (KELV_UNLIKELY(sp < size)) VM_GOTO_ENTRY(Vpush);
        VM_SET_STACK_POINTER(sp - size);
        moveBytes(top, VM_FIXED(LeftSlot), size);
        VM_SAMPLE_STACK();
        VM_NEXT();
    })
    VM_LABEL(h_VpopFixed, kVpopFixedHandler)
    VM_FAST_ONLY({
        if (KELV_UNLIKELY(sp > d->stackLimit)) VM_GOTO_ENTRY(Vpop);
        const int64_t size = d->operand[StackChangeSlot];
        moveBytes(VM_FIXED(LeftSlot), top, size);
        VM_SET_STACK_POINTER(sp + size);
        VM_NEXT();
    })

    // ---- Fast loops: fused float and vector sequences ----
    // The operands' forms come from the entry; T is a float register (or global).
#define VM_FORMED(slot) \
    ((d->stackForms & stackFormBit(slot)) != 0 ? VM_STACK(slot) : VM_FIXED(slot))
    // v3mov T X; op T Y; v3mov D T
#define VM_VMOS(op)                                                                                           \
    VM_LABEL(vmos_##op, kVectorMoveOperateStoreHandlers + uint32_t(fusedVectorIndex(toCode(Opcode::op))))     \
    VM_FAST_ONLY({                                                                                            \
        if (d->stackForms != 0) VM_CHECK_STACK_LIMIT();                                                       \
        VM_COUNT_MORE(2);                                                                                     \
        uint8_t* const t = VM_FIXED(TemporarySlot);                                                           \
        const semantics::Lanes<3> moved = semantics::loadLanes<3>(VM_FORMED(MovedSlot));                      \
        semantics::storeLanes<3>(t, moved);                                                                   \
        const semantics::Lanes<3> value = semantics::vectorOperation<Opcode::op>(moved, VM_FORMED(OperationSlot)); \
        semantics::storeLanes<3>(t, value);                                                                   \
        semantics::storeLanes<3>(VM_FORMED(StoreSlot), value);                                                \
        d += 3;                                                                                               \
        VM_FAST_ENTER();                                                                                      \
    })
    // vmov T X; op T Y; vmov D T
#define VM_FMOS(op)                                                                                           \
    VM_LABEL(fmos_##op, kFloatMoveOperateStoreHandlers + uint32_t(fusedFloatIndex(toCode(Opcode::op))))       \
    VM_FAST_ONLY({                                                                                            \
        if (d->stackForms != 0) VM_CHECK_STACK_LIMIT();                                                       \
        VM_COUNT_MORE(2);                                                                                     \
        uint8_t* const t = VM_FIXED(TemporarySlot);                                                           \
        const semantics::Lanes<1> moved = semantics::loadLanes<1>(VM_FORMED(MovedSlot));                      \
        semantics::storeLanes<1>(t, moved);                                                                   \
        const semantics::Lanes<1> value = semantics::vectorOperation<Opcode::op>(moved, VM_FORMED(OperationSlot)); \
        semantics::storeLanes<1>(t, value);                                                                   \
        semantics::storeLanes<1>(VM_FORMED(StoreSlot), value);                                                \
        d += 3;                                                                                               \
        VM_FAST_ENTER();                                                                                      \
    })
    KELV_FUSED_VECTOR_OPERATIONS(VM_VMOS)
    KELV_FUSED_FLOAT_OPERATIONS(VM_FMOS)
    // v3norm T X; v3mov D T
    VM_LABEL(h_V3normStore, kVectorNormalizeStoreHandler)
    VM_FAST_ONLY({
        if (d->stackForms != 0) VM_CHECK_STACK_LIMIT();
        VM_COUNT_MORE(1);
        const semantics::Lanes<3> value = semantics::normalize3(semantics::loadLanes<3>(VM_FORMED(MovedSlot)));
        semantics::storeLanes<3>(VM_FIXED(TemporarySlot), value);
        semantics::storeLanes<3>(VM_FORMED(StoreSlot), value);
        d += 2;
        VM_FAST_ENTER();
    })
#undef VM_FORMED
#undef VM_VMOS
#undef VM_FMOS

    // ---- Fast loops: loop kernels (see LoopKernels.h) ----
    // Whole iterations in one dispatch; the stack pointer stays where it is. When it
    // lies beyond a limit of the body, the entry's fused handler takes over.
#define VM_LOOP_KERNEL(runKernel, iterationLength)                                      \
    VM_FAST_ONLY({                                                                     \
        const uint64_t iterations = runKernel(d, sp, top);                             \
        if (KELV_UNLIKELY(iterations == kLoopKernelRefused)) VM_SELECT(d->verifiedHandler); \
        const int64_t length = (iterationLength);                                      \
        VM_COUNT_MORE(iterations * uint64_t(length) - 1);                              \
        d += length;                                                                   \
        VM_FAST_ENTER();                                                               \
    })
    VM_LABEL(h_LoopKernel, kLoopKernelHandler)
    VM_LOOP_KERNEL(runLoopKernel, loopKernelLength(d->loopKernel))
    VM_LABEL(h_VectorLoopKernel, kVectorLoopKernelHandler)
    VM_LOOP_KERNEL(runVectorLoopKernel, d->loopKernel)
#undef VM_LOOP_KERNEL

    // ---- Integer and control instructions ----
    VM_CASE(Nop) VM_NEXT();
    // This body shows the pattern of those that follow: left and right already hold the operands'
    // addresses, whichever way control came in, and the result goes to left. The value is loaded
    // in full before it is stored, so operands that overlap do no harm.
    VM_CASE(Mov) {
        semantics::storeInt(left, semantics::loadInt(right));
        VM_NEXT();
    }
    // Without an input provider the instruction stores 0 and does not fail. The state is saved
    // first because the provider is code outside the loop that may look at the machine.
    VM_CASE(Inp) {
        int64_t value = 0;
        if (vm.inputProvider != nullptr) {
            VM_SAVE_STATE();
            value = vm.inputProvider->readInt64();
        }
        semantics::storeInt(left, value);
        VM_NEXT();
    }
    // Changes its left operand in place. The largest 64-bit value wraps to the smallest instead of
    // overflowing, which would be undefined in plain signed arithmetic.
    VM_CASE(Inc) {
        semantics::storeInt(left, wrappingAdd(semantics::loadInt(left), 1));
        VM_NEXT();
    }
    // Wraps the other way: one less than the smallest value is the largest.
    VM_CASE(Dec) {
        semantics::storeInt(left, wrappingSub(semantics::loadInt(left), 1));
        VM_NEXT();
    }
    // The result of a comparison replaces the left operand, where a following je or jne can test
    // it. The operation comes from the same integerOperation template as in the fused handlers and
    // loop kernels, so a comparison gives the same value whether it is fused or not.
    VM_CASE(Eql) {
        semantics::intBinary(left, right, semantics::integerOperation<Opcode::Eql>);
        VM_NEXT();
    }
    VM_CASE(Neq) {
        semantics::intBinary(left, right, semantics::integerOperation<Opcode::Neq>);
        VM_NEXT();
    }
    VM_CASE(Clt) {
        semantics::intBinary(left, right, semantics::integerOperation<Opcode::Clt>);
        VM_NEXT();
    }
    VM_CASE(Cle) {
        semantics::intBinary(left, right, semantics::integerOperation<Opcode::Cle>);
        VM_NEXT();
    }
    VM_CASE(Cgt) {
        semantics::intBinary(left, right, semantics::integerOperation<Opcode::Cgt>);
        VM_NEXT();
    }
    VM_CASE(Cge) {
        semantics::intBinary(left, right, semantics::integerOperation<Opcode::Cge>);
        VM_NEXT();
    }
    // Add, sub and mul share integerOperation with the fused forms too; a change to their
    // arithmetic belongs there, or the forms would drift apart.
    VM_CASE(Add) {
        semantics::intBinary(left, right, semantics::integerOperation<Opcode::Add>);
        VM_NEXT();
    }
    VM_CASE(Sub) {
        semantics::intBinary(left, right, semantics::integerOperation<Opcode::Sub>);
        VM_NEXT();
    }
    VM_CASE(Mul) {
        semantics::intBinary(left, right, semantics::integerOperation<Opcode::Mul>);
        VM_NEXT();
    }
    // Both operands are read before the result is written, so dividing a value by itself in place
    // works. C++ division rounds towards zero: -7 / 2 gives -3.
    VM_CASE(Div) {
        const int64_t l = semantics::loadInt(left);
        const int64_t r = semantics::loadInt(right);
        // Tested before anything is stored, so the left operand keeps its value when the run ends
        // here.
        if (KELV_UNLIKELY(r == 0)) VM_FAIL(Fault::DivisionByZero, 0, 0);
        // The most negative value divided by -1 stays itself (the wrapped quotient).
        semantics::storeInt(left, r == -1 ? wrappingNeg(l) : l / r);
        VM_NEXT();
    }
    VM_CASE(Mod) {
        const int64_t l = semantics::loadInt(left);
        const int64_t r = semantics::loadInt(right);
        if (KELV_UNLIKELY(r == 0)) VM_FAIL(Fault::ModuloByZero, 0, 0);
        // The remainder by -1 is 0 for any value. It is given directly because the most negative
        // value % -1 overflows in C++ and traps on some processors. Otherwise the sign follows the
        // left operand: -7 % 3 is -1.
        semantics::storeInt(left, r == -1 ? 0 : l % r);
        VM_NEXT();
    }
    // Like the other instructions of one value, reads right and writes left; the old content of
    // left does not matter, unlike in inc and dec.
    VM_CASE(Abs) {
        semantics::storeInt(left, semantics::intAbs(semantics::loadInt(right)));
        VM_NEXT();
    }
    // The most negative value has no positive counterpart in 64 bits, so wrappingNeg gives it back
    // unchanged.
    VM_CASE(Neg) {
        semantics::storeInt(left, wrappingNeg(semantics::loadInt(right)));
        VM_NEXT();
    }
    VM_CASE(Min) {
        semantics::intBinary(left, right, [](int64_t l, int64_t r) { return l < r ? l : r; });
        VM_NEXT();
    }
    VM_CASE(Max) {
        semantics::intBinary(left, right, [](int64_t l, int64_t r) { return l > r ? l : r; });
        VM_NEXT();
    }
    // Works on truth values, not on bits: 4 and 2 give 1, where a bitwise and would give 0. The
    // result is 1 or 0.
    VM_CASE(Land) {
        semantics::intBinary(left, right, [](int64_t l, int64_t r) { return int64_t(l != 0 && r != 0); });
        VM_NEXT();
    }
    // Any nonzero value counts as true, so -5 and 0 give 1; just 0 and 0 give 0.
    VM_CASE(Lor) {
        semantics::intBinary(left, right, [](int64_t l, int64_t r) { return int64_t(l != 0 || r != 0); });
        VM_NEXT();
    }
    // Turns 0 into 1 and anything else into 0, so applying it twice reduces a value to 0 or 1.
    VM_CASE(Lnot) {
        semantics::storeInt(left, int64_t(semantics::loadInt(right) == 0));
        VM_NEXT();
    }
    // The left operand is a displacement from the jump itself: -4 at index 10 leads to index 6,
    // and 0 jumps to itself. The fast loops skip the addition when the entry already knows its
    // target.
    VM_CASE(Jmp) {
        VM_JUMP_BY_LEFT();
    }
    // The conditional jumps compare one value, the right operand, with zero; the left one is the
    // displacement as in jmp. After a comparison that gave 0, je is therefore the jump for "the
    // comparison was false".
    VM_CASE(Je) {
        // A taken jump leaves the handler inside the macro, so VM_NEXT below is reached only when
        // the jump is not taken.
        if (semantics::loadInt(right) == 0) VM_JUMP_BY_LEFT();
        VM_NEXT();
    }
    // The opposite of je: any nonzero value jumps, not just 1.
    VM_CASE(Jne) {
        if (semantics::loadInt(right) != 0) VM_JUMP_BY_LEFT();
        VM_NEXT();
    }
    // This and the next three jumps go by the sign of the right operand as a signed number: with
    // -1, jl and jle jump while jg and jge go on; with 0, jle and jge jump.
    VM_CASE(Jl) {
        if (semantics::loadInt(right) < 0) VM_JUMP_BY_LEFT();
        VM_NEXT();
    }
    VM_CASE(Jle) {
        if (semantics::loadInt(right) <= 0) VM_JUMP_BY_LEFT();
        VM_NEXT();
    }
    VM_CASE(Jg) {
        if (semantics::loadInt(right) > 0) VM_JUMP_BY_LEFT();
        VM_NEXT();
    }
    VM_CASE(Jge) {
        if (semantics::loadInt(right) >= 0) VM_JUMP_BY_LEFT();
        VM_NEXT();
    }
    // Reserves bytes by moving the stack pointer down and writes nothing into them: with sp at
    // 1024, push 24 gives 1000. A negative amount moves it up, which is accepted as long as the
    // result stays within the stack.
    VM_CASE(Push) {
        int64_t target;
        // target holds the new position, and the flag says whether the subtraction overflowed.
        // Both go into the check, because a wrapped target could fall inside the stack by chance.
        const bool overflowed = subOverflows(sp, semantics::loadInt(left), target);
        VM_MOVE_STACK(target, overflowed);
        VM_SAMPLE_STACK();
        VM_NEXT();
    }
    // Releases bytes by moving the stack pointer up: with sp at 1000, pop 24 gives 1024, an empty
    // stack if that is its size. The bytes stay where they are.
    VM_CASE(Pop) {
        int64_t target;
        const bool overflowed = addOverflows(sp, semantics::loadInt(left), target);
        VM_MOVE_STACK(target, overflowed);
        // A negative amount moves the stack pointer down, so pop can also reach a new deepest
        // point and has to be sampled.
        VM_SAMPLE_STACK();
        VM_NEXT();
    }
    // Copies the operand itself onto the stack, where push takes an amount. The number of bytes is
    // the size stated in the instruction's left operand.
    VM_CASE(Vpush) {
        const int64_t size = VM_SOURCE()->left.size;
        // The move is checked before any byte is written, so a push that does not fit leaves the
        // stack as it was.
        VM_MOVE_STACK(sp - size, false);
        // sp is the new top by now, while left was resolved before the move. An operand given as a
        // stack slot therefore still means the slot counted from the old top.
        moveBytes(stackBase + sp, left, size);
        VM_SAMPLE_STACK();
        VM_NEXT();
    }
    // The reverse of vpush: copies bytes from the top of the stack to the operand and releases
    // them.
    VM_CASE(Vpop) {
        const int64_t size = VM_SOURCE()->left.size;
        // Remembers the old top, because the data to copy starts there and the move below
        // overwrites sp.
        const int64_t from = sp;
        // Also proves that the bytes to read are inside the stack: with 64 bytes of stack and sp
        // at 56, popping 12 would end at 68 and is refused before the copy.
        VM_MOVE_STACK(sp + size, false);
        // left was computed from the old stack pointer too, so a stack slot as the destination is
        // counted from the position before the pop.
        moveBytes(left, stackBase + from, size);
        VM_SAMPLE_STACK();
        VM_NEXT();
    }
    // Saves the registers named by the mask in the right operand in a block whose size is the left
    // operand. The block may be larger than the registers need, but not smaller.
    VM_CASE(Rpush) {
        const int64_t reserved = semantics::loadInt(left);
        const uint64_t mask = uint64_t(semantics::loadInt(right));
        const int64_t needed = int64_t(maskBytes(mask));
        // Without this test the register bytes would run over the stack content above the block.
        // Mask 0x10001 needs 8 + 4 = 12 bytes, so a reservation of 8 is refused. As needed is at
        // least 0, a negative reservation is refused here as well.
        if (KELV_UNLIKELY(reserved < needed)) VM_FAIL(Fault::RegisterPushShort, reserved, needed);
        int64_t target;
        const bool overflowed = subOverflows(sp, reserved, target);
        VM_MOVE_STACK(target, overflowed);
        // The registers go to the new top, the lowest address of the block; spare bytes of a
        // larger block stay above them. With an empty mask just the stack pointer moves.
        if (mask != 0) vm.pushRegisters(stackBase + sp, mask);
        VM_SAMPLE_STACK();
        VM_NEXT();
    }
    // Restores registers from the top of the stack and releases the given number of bytes. Unlike
    // rpush it does not ask that the amount cover the registers, so the move and the bytes to read
    // are checked separately.
    VM_CASE(Rpop) {
        const int64_t released = semantics::loadInt(left);
        const uint64_t mask = uint64_t(semantics::loadInt(right));
        const int64_t needed = int64_t(maskBytes(mask));
        int64_t target;
        const bool overflowed = addOverflows(sp, released, target);
        if (KELV_UNLIKELY(overflowed || target < 0 || target > stackLimit)) VM_FAIL(Fault::StackChange, target, 0);
        // A valid move does not imply a readable block: with 64 bytes of stack, sp at 56 and two
        // integer registers in the mask, releasing 8 leads to a valid 64, but the 16 bytes needed
        // exceed the 8 that are left.
        if (KELV_UNLIKELY(needed > stackLimit - sp)) VM_FAIL(Fault::RegisterPopBlock, sp, 0);
        // Reads at the old top, before the stack pointer moves over the block. Both checks have
        // passed by then, so no register changes when the instruction is refused.
        if (mask != 0) vm.popRegisters(stackBase + sp, mask);
        VM_SET_STACK_POINTER(target);
        VM_SAMPLE_STACK();
        VM_NEXT();
    }
    // Pushes the index of the next instruction as 8 bytes and goes to the callee. The left operand
    // is an absolute index here, not a displacement as in the jumps.
    VM_CASE(Call) {
        // Read before the return index is stored, since the operand may lie in the very slot that
        // the store overwrites.
        const int64_t target = semantics::loadInt(left);
        VM_MOVE_STACK(sp - 8, false);
        // Stores an absolute index, which ret uses as it stands: a call at index 20 leaves 21 on
        // the stack.
        semantics::storeInt(stackBase + sp, VM_IP() + 1);
        VM_SAMPLE_STACK();
        if constexpr (kFast) {
            // A known callee entry is entered without a bounds check. Without one the target read
            // above goes through the checked jump, and a target outside the program ends the run.
            if (const DecodedInstruction* callee = d->jump; callee != nullptr) {
                d = callee;
                VM_FAST_ENTER();
            }
        }
        VM_CONTINUE_AT(target);
    }
    // Takes the return index from the top of the stack, then releases its 8 bytes and the number
    // of bytes in the left operand. With sp at 1000 and an operand of 16, the index is read at
    // 1000 and sp becomes 1024.
    VM_CASE(Ret) {
        int64_t target;
        const bool overflowed = addOverflows(sp, semantics::loadInt(left), target) ||
                                addOverflows(target, int64_t(8), target);
        // The additions are made one after the other, each with its own overflow test. If the
        // first one overflows, the second is not carried out and the refused target is the one
        // reported.
        if (KELV_UNLIKELY(overflowed || target < 0 || target > stackLimit)) VM_FAIL(Fault::StackChange, target, 0);
        // A negative operand can make the target valid although the slot itself sticks out: with a
        // stack of 1024, sp at 1020 and an operand of -8, the target is 1020, but only 4 of the 8
        // bytes at sp exist.
        if (KELV_UNLIKELY(stackLimit - sp < 8)) VM_FAIL(Fault::ReturnSlot, sp, 0);
        const int64_t returnIndex = semantics::loadInt(stackBase + sp);
        VM_SET_STACK_POINTER(target);
        VM_SAMPLE_STACK();
        // The program can write to the stack, so the index read from it may be any number. The
        // bounds check of the continuation decides whether it is an instruction or the end of the
        // run.
        VM_CONTINUE_AT(returnIndex);
    }
    // Calls a host function by the number in the left operand. The provider's answer is a change
    // of the stack pointer, so it can release its arguments or reserve room for results.
    VM_CASE(Callext) {
        if (KELV_UNLIKELY(vm.externalFunctionProvider == nullptr)) VM_FAIL(Fault::NoExternalProvider, 0, 0);
        const uint64_t function = uint64_t(semantics::loadInt(left));
        // The provider sees the machine through its fields, so the index and the stack pointer
        // have to be current before the call.
        VM_SAVE_STATE();
        const int64_t change = vm.externalFunctionProvider->call(vm.externalCallContext, function);
        int64_t target;
        // The change is added to the machine's field, not to the local sp, so a stack pointer that
        // was moved during the call counts as well: left at 1000 with an answer of 16, it becomes
        // 1016. If the result is refused, the exit path restores the value from before the call.
        const bool overflowed = addOverflows(vm.stackPointer, change, target);
        VM_MOVE_STACK(target, overflowed);
        VM_SAMPLE_STACK();
        VM_NEXT();
    }

    // ---- f32 instructions ----
    VM_CASE(Vmov) {
        semantics::storeFloat(left, semantics::loadFloat(right));
        VM_NEXT();
    }
    // The same as inp for one float: without a provider the result is 0.0, and the state is saved
    // before the call.
    VM_CASE(Vinp) {
        float value = 0.0f;
        if (vm.inputProvider != nullptr) {
            VM_SAVE_STATE();
            value = vm.inputProvider->readFloat();
        }
        semantics::storeFloat(left, value);
        VM_NEXT();
    }
    // lanesUnary applies the function to each lane of right and stores the results in left; the
    // number in the angle brackets is the count of lanes. The 2- and 3-lane instructions below use
    // the same functions with another count.
    VM_CASE(Vabs) {
        semantics::lanesUnary<1>(left, right, semantics::floatAbs);
        VM_NEXT();
    }
    VM_CASE(Vneg) {
        semantics::lanesUnary<1>(left, right, semantics::floatNeg);
        VM_NEXT();
    }
    VM_CASE(Vadd) {
        semantics::lanesBinary<1>(left, right, [](float l, float r) { return l + r; });
        VM_NEXT();
    }
    // In the lambda l comes from the left operand, which also receives the result, so the
    // instruction computes left - right.
    VM_CASE(Vsub) {
        semantics::lanesBinary<1>(left, right, [](float l, float r) { return l - r; });
        VM_NEXT();
    }
    VM_CASE(Vmul) {
        semantics::lanesBinary<1>(left, right, [](float l, float r) { return l * r; });
        VM_NEXT();
    }
    // Has no fault for a zero divisor, unlike the integer div: by the rules of IEEE 754 arithmetic
    // the result is an infinity or a NaN and the run goes on.
    VM_CASE(Vdiv) {
        semantics::lanesBinary<1>(left, right, [](float l, float r) { return l / r; });
        VM_NEXT();
    }
    VM_CASE(Vmin) {
        semantics::lanesBinary<1>(left, right, semantics::floatMin);
        VM_NEXT();
    }
    VM_CASE(Vmax) {
        semantics::lanesBinary<1>(left, right, semantics::floatMax);
        VM_NEXT();
    }
    VM_CASE(Vcomp) {
        semantics::lanesUnary<1>(left, right, semantics::floatComplement);
        VM_NEXT();
    }
    VM_CASE(Vrecp) {
        semantics::lanesUnary<1>(left, right, semantics::floatReciprocal);
        VM_NEXT();
    }
    VM_CASE(Vfrct) {
        semantics::lanesUnary<1>(left, right, semantics::floatFraction);
        VM_NEXT();
    }
    VM_CASE(Vexp) {
        semantics::lanesUnary<1>(left, right, [](float r) { return std::exp(r); });
        VM_NEXT();
    }
    // The left operand is the base and the right one the exponent, so 2 and 3 give 8.
    VM_CASE(Vpow) {
        semantics::lanesBinary<1>(left, right, [](float l, float r) { return std::pow(l, r); });
        VM_NEXT();
    }
    VM_CASE(Vsin) {
        semantics::lanesUnary<1>(left, right, [](float r) { return std::sin(r); });
        VM_NEXT();
    }
    VM_CASE(Vcos) {
        semantics::lanesUnary<1>(left, right, [](float r) { return std::cos(r); });
        VM_NEXT();
    }
    // Uses fastCosine where vcos calls std::cos; the two opcodes are kept apart because their
    // results need not agree bit for bit.
    VM_CASE(Vfcos) {
        semantics::lanesUnary<1>(left, right, semantics::fastCosine);
        VM_NEXT();
    }
    VM_CASE(Vstep) {
        semantics::lanesBinary<1>(left, right, semantics::floatStep);
        VM_NEXT();
    }
    VM_CASE(Vsstp) {
        semantics::lanesBinary<1>(left, right, semantics::floatSmoothStep);
        VM_NEXT();
    }

    // ---- f32x2 instructions ----
    VM_CASE(V2mov) {
        semantics::storeLanes<2>(left, semantics::loadLanes<2>(right));
        VM_NEXT();
    }
    // Reads one float and stores it in both lanes. It is loaded before the store, so the source
    // may be one of the destination's own lanes.
    VM_CASE(V2bcss) {
        const float r = semantics::loadFloat(right);
        semantics::storeLanes<2>(left, semantics::Lanes<2>{{r, r}});
        VM_NEXT();
    }
    // The value goes lane by lane, x then y, so the layout in the machine's memory is set here and
    // not by the Vec2 type.
    VM_CASE(V2inp) {
        Vec2 value;
        if (vm.inputProvider != nullptr) {
            VM_SAVE_STATE();
            value = vm.inputProvider->readVec2();
        }
        semantics::storeLanes<2>(left, semantics::Lanes<2>{{value.x, value.y}});
        VM_NEXT();
    }
    // The ld instructions set one lane of the left vector from a single float. The other lanes
    // keep their values, as just 4 bytes are written.
    VM_CASE(V2ld0) {
        semantics::storeFloat(left, semantics::loadFloat(right));
        VM_NEXT();
    }
    // Lane 1 starts 4 bytes into the vector, the size of one float.
    VM_CASE(V2ld1) {
        semantics::storeFloat(left + 4, semantics::loadFloat(right));
        VM_NEXT();
    }
    // The st instructions go the other way: they take one lane out of the right vector and store
    // it as a single float.
    VM_CASE(V2st0) {
        semantics::storeFloat(left, semantics::loadFloat(right));
        VM_NEXT();
    }
    // The offset of the lane is applied to the source here, where ld1 applies it to the
    // destination.
    VM_CASE(V2st1) {
        semantics::storeFloat(left, semantics::loadFloat(right + 4));
        VM_NEXT();
    }
    VM_CASE(V2abs) {
        semantics::lanesUnary<2>(left, right, semantics::floatAbs);
        VM_NEXT();
    }
    VM_CASE(V2neg) {
        semantics::lanesUnary<2>(left, right, semantics::floatNeg);
        VM_NEXT();
    }
    VM_CASE(V2add) {
        semantics::lanesBinary<2>(left, right, [](float l, float r) { return l + r; });
        VM_NEXT();
    }
    VM_CASE(V2sub) {
        semantics::lanesBinary<2>(left, right, [](float l, float r) { return l - r; });
        VM_NEXT();
    }
    VM_CASE(V2mul) {
        semantics::lanesBinary<2>(left, right, [](float l, float r) { return l * r; });
        VM_NEXT();
    }
    VM_CASE(V2div) {
        semantics::lanesBinary<2>(left, right, [](float l, float r) { return l / r; });
        VM_NEXT();
    }
    // Multiplies both lanes by one float. The scalar and the vector are loaded in full before
    // anything is stored, so the scalar may be a lane of the vector that is being changed.
    VM_CASE(V2smul) {
        const float r = semantics::loadFloat(right);
        semantics::Lanes<2> l = semantics::loadLanes<2>(left);
        l.v[0] = r * l.v[0];
        l.v[1] = r * l.v[1];
        semantics::storeLanes<2>(left, l);
        VM_NEXT();
    }
    VM_CASE(V2comp) {
        semantics::lanesUnary<2>(left, right, semantics::floatComplement);
        VM_NEXT();
    }
    VM_CASE(V2recp) {
        semantics::lanesUnary<2>(left, right, semantics::floatReciprocal);
        VM_NEXT();
    }
    VM_CASE(V2frct) {
        semantics::lanesUnary<2>(left, right, semantics::floatFraction);
        VM_NEXT();
    }
    VM_CASE(V2norm) {
        semantics::storeLanes<2>(left, semantics::normalize2(semantics::loadLanes<2>(right)));
        VM_NEXT();
    }
    // Reads two lanes but writes a single float, so the operands have different sizes and a
    // destination vector would keep its second lane.
    VM_CASE(V2len) {
        semantics::storeFloat(left, semantics::length2(semantics::loadLanes<2>(right)));
        VM_NEXT();
    }

    // ---- f32x3 instructions ----
    VM_CASE(V3mov) {
        semantics::storeLanes<3>(left, semantics::loadLanes<3>(right));
        VM_NEXT();
    }
    // The three-lane form of the broadcast: 4 bytes are read and 12 written.
    VM_CASE(V3bcss) {
        const float r = semantics::loadFloat(right);
        semantics::storeLanes<3>(left, semantics::Lanes<3>{{r, r, r}});
        VM_NEXT();
    }
    // As for two lanes, the provider's value is taken apart into x, y and z in that order, after
    // the state has been saved.
    VM_CASE(V3inp) {
        Vec3 value;
        if (vm.inputProvider != nullptr) {
            VM_SAVE_STATE();
            value = vm.inputProvider->readVec3();
        }
        semantics::storeLanes<3>(left, semantics::Lanes<3>{{value.x, value.y, value.z}});
        VM_NEXT();
    }
    VM_CASE(V3ld0) {
        semantics::storeFloat(left, semantics::loadFloat(right));
        VM_NEXT();
    }
    VM_CASE(V3ld1) {
        semantics::storeFloat(left + 4, semantics::loadFloat(right));
        VM_NEXT();
    }
    // Lane 2 begins at byte 8, after two floats; lanes 0 and 1 are left alone.
    VM_CASE(V3ld2) {
        semantics::storeFloat(left + 8, semantics::loadFloat(right));
        VM_NEXT();
    }
    VM_CASE(V3st0) {
        semantics::storeFloat(left, semantics::loadFloat(right));
        VM_NEXT();
    }
    VM_CASE(V3st1) {
        semantics::storeFloat(left, semantics::loadFloat(right + 4));
        VM_NEXT();
    }
    // Reads bytes 8 to 11 of the vector, so the access size checked for the right operand must
    // cover the whole vector and not just the float that is copied.
    VM_CASE(V3st2) {
        semantics::storeFloat(left, semantics::loadFloat(right + 8));
        VM_NEXT();
    }
    VM_CASE(V3abs) {
        semantics::lanesUnary<3>(left, right, semantics::floatAbs);
        VM_NEXT();
    }
    VM_CASE(V3neg) {
        semantics::lanesUnary<3>(left, right, semantics::floatNeg);
        VM_NEXT();
    }
    VM_CASE(V3add) {
        semantics::lanesBinary<3>(left, right, [](float l, float r) { return l + r; });
        VM_NEXT();
    }
    VM_CASE(V3sub) {
        semantics::lanesBinary<3>(left, right, [](float l, float r) { return l - r; });
        VM_NEXT();
    }
    VM_CASE(V3mul) {
        semantics::lanesBinary<3>(left, right, [](float l, float r) { return l * r; });
        VM_NEXT();
    }
    VM_CASE(V3div) {
        semantics::lanesBinary<3>(left, right, [](float l, float r) { return l / r; });
        VM_NEXT();
    }
    // Loading everything first matters when the scalar is lane 0 of the same vector: (2, 3, 4)
    // scaled by its own first lane gives (4, 6, 8). If lane 0 were stored and read again, the
    // second lane would become 12.
    VM_CASE(V3smul) {
        const float r = semantics::loadFloat(right);
        semantics::Lanes<3> l = semantics::loadLanes<3>(left);
        l.v[0] = r * l.v[0];
        l.v[1] = r * l.v[1];
        l.v[2] = r * l.v[2];
        semantics::storeLanes<3>(left, l);
        VM_NEXT();
    }
    VM_CASE(V3comp) {
        semantics::lanesUnary<3>(left, right, semantics::floatComplement);
        VM_NEXT();
    }
    VM_CASE(V3recp) {
        semantics::lanesUnary<3>(left, right, semantics::floatReciprocal);
        VM_NEXT();
    }
    VM_CASE(V3frct) {
        semantics::lanesUnary<3>(left, right, semantics::floatFraction);
        VM_NEXT();
    }
    // Uses the same normalize3 as the fused v3norm and v3mov sequence and the vector loop kernels,
    // so all three give the same result.
    VM_CASE(V3norm) {
        semantics::storeLanes<3>(left, semantics::normalize3(semantics::loadLanes<3>(right)));
        VM_NEXT();
    }
    // Gives one float from three lanes; just the first 4 bytes at left change.
    VM_CASE(V3len) {
        semantics::storeFloat(left, semantics::length3(semantics::loadLanes<3>(right)));
        VM_NEXT();
    }


#if !KELV_VM_COMPUTED_GOTO
        // Each number the macros put into selected has a case, so the default exists to tell the
        // compiler that it may leave out a range check.
        default: KELV_UNREACHABLE(); break;
    }
#endif

    // ---- Leaving an instruction or the loop ----
afterInstruction:
    // The end of an instruction in the generic loop and in single steps. The fast loops do not
    // pass here, as their handlers dispatch the next entry themselves.
    KELV_LABEL_MAYBE_UNUSED;
    if constexpr (Kind == SingleStep) {
        // The machine's ip stays at the performed instruction. The index to go on at is handed
        // back through singleNext, and moving there is left to the caller.
        vm.ip = ip;
        vm.stackPointer = sp;
        *singleNext = next;
        result = Result();
        return result;
    } else if constexpr (Kind == GenericLoop) {
        // Written back before the fetcher is called, so it sees the state after the instruction.
        // The fetcher receives the proposed next index and the addresses of both operands, and the
        // index it returns is the one performed next, which lets it stop the run or send it
        // elsewhere.
        vm.ip = ip;
        vm.stackPointer = sp;
        ip = fetcher.next(ip, next, specLeft, specRight);
        goto genericFetch;
    }

// The run has left the program, by stepping past the end or by a jump. ip holds the index where
// that happened, and the fetcher's finish turns it into the final result.
finished:
    vm.ip = ip;
    vm.stackPointer = sp;
    VM_WRITE_BACK_PROFILE();
    return fetcher.finish(result, ip);

// A refused instruction. The index is derived from d in the fast loops and has to be settled
// before the message is made; control then runs on into stopped.
failed:
    ip = VM_IP();
    reportFault(result, fault, ip, VM_SOURCE()->opcode);
stopped:
    // Writes back the state as it was when the instruction was refused. The handlers check a stack
    // move before they carry it out, so sp is still the value from before that instruction, also
    // when an extension or an external function has changed the machine's field.
    vm.ip = ip;
    vm.stackPointer = sp;
    VM_WRITE_BACK_PROFILE();
    // Gives the caller of a single step no index to go on at; the reason is in result.
    if constexpr (Kind == SingleStep) *singleNext = -1;
    return result;

#undef VM_IP
#undef VM_SAVE_STATE
#undef VM_SOURCE
#undef VM_FAIL
#undef VM_STOP
#undef VM_LABEL
#undef VM_SELECT
#undef VM_SELECT_BODY
#undef VM_GOTO_BODY
#undef VM_GOTO_ENTRY
#undef VM_DISPATCH_ENTRY
#undef VM_CASE
#undef VM_FAST_ONLY
#undef VM_FAST_ENTER
#undef VM_FAST_JUMP
#undef VM_SAMPLE_STACK
#undef VM_WRITE_BACK_PROFILE
#undef VM_NEXT
#undef VM_CONTINUE_AT
#undef VM_JUMP_BY_LEFT
#undef VM_SET_STACK_POINTER
#undef VM_MOVE_STACK
#undef VM_FIXED
#undef VM_STACK
#undef VM_ADDRESS_F
#undef VM_ADDRESS_S
#undef VM_IS_STACK_F
#undef VM_IS_STACK_S
#undef VM_FORM_F
#undef VM_FORM_S
#undef VM_CHECK_STACK_LIMIT
#undef VM_COUNT_MORE
#undef VM_FUSED_PROLOGUE
}

// ---- The machine's entry points ---------------------------------------------------------

namespace {

// Marks the machine as running for the lifetime of one execute.
class RunningScope {
public:
    // Takes the flag by reference and sets it at once. The object must not outlive the flag, which
    // holds here because it is a local of a member function and the flag belongs to the machine.
    explicit RunningScope(bool& flag) : flag_(flag) { flag_ = true; }
    // Clears the flag on each way out of execute, including the early returns and an exception
    // thrown by a provider or fetcher.
    ~RunningScope() { flag_ = false; }
    // A copy would clear the flag when it is destroyed, while the original run is still going on.
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

// Prepares a run and hands it to the loop that suits the fetcher. The order is fixed: refuse a
// nested run, reset the position and the stack, let the fetcher initialize, set up the
// verification, decode for the fast loops, then run. Each step may rely on the ones before it.
Result& VirtualMachine::execute(Result& result, InstructionFetcher& fetcher, int64_t startIndex, uint32_t flags) {
    // A provider, extension or fetcher called during a run could call execute again. That call is
    // refused before it changes ip or the stack pointer, so the outer run is not disturbed.
    if (running) {
        result = Result(8, "The machine is already executing a program");
        return result;
    }
    // Created after the refusal above: if it came earlier, the refused inner call would clear the
    // flag of the outer run when it returns.
    RunningScope runningScope(running);
    // The fetcher sees the machine as the run starts: the debugger's first prompt
    // reads the stack through the stack pointer.
    ip = startIndex;
    // Each run starts with an empty stack, whose pointer is at the end because the stack grows
    // down.
    stackPointer = program.stackSize;
    // Removes what an earlier run left in result, so that the failure test after initialize sees
    // just what the fetcher reports.
    result = Result();
    fetcher.initialize(result, *this, program, startIndex);
    if (result.failed()) return result;

    // The context is built only when verification is asked for, and it lives as long as the run
    // that points to it.
    std::optional<VerificationContext> context;
    if (flags & Verify) {
        context.emplace();
        Result initialized = context->initialize();
        if (initialized.failed()) {
            result = std::move(initialized);
            return result;
        }
    }
    // From here on a null pointer is what marks an unverified run; the loops test the pointer, not
    // the flags.
    VerificationContext* const checks = context ? &*context : nullptr;

    // The loop is chosen once per run: the plain and the profiling fetcher are
    // performed inline on the decoded program (verified or not), any other fetcher
    // goes through the fetcher's virtual operations.
    const std::type_info& fetcherType = typeid(fetcher);
    // Compares the exact type, not the family. A class derived from InstructionFetcher may
    // override its operations, and the inline loops would skip those overrides, so it has to go
    // through the generic loop.
    const bool plain = fetcherType == typeid(InstructionFetcher);
    if (plain || fetcherType == typeid(ProfilerInstructionFetcher)) {
        VerificationMachineState machine;
        // Filled for verified runs alone, because decode gets a null pointer otherwise. Index and
        // stack pointer are left out: they change with each instruction and are set by the checks
        // during the run.
        if (checks != nullptr) {
            machine.instructionCount = program.instructionCount;
            machine.stackSize = program.stackSize;
            machine.dataSize = program.dataSize;
            machine.stackBase = stackBase;
            machine.dataBase = dataBase;
            machine.inputProvider = inputProvider;
            machine.extension = extension;
            machine.externalFunctionProvider = externalFunctionProvider;
        }
        // Must come before run, which takes its entries from the decoded program. The generic loop
        // reads the source instructions through the fetcher, so that path does without this step.
        ExecutionEngine::decode(*this, checks != nullptr ? &machine : nullptr);
        if (plain) {
            return ExecutionEngine::run<PlainLoop>(*this, result, fetcher, checks, nullptr, nullptr, nullptr, nullptr);
        }
        return ExecutionEngine::run<ProfilerLoop>(*this, result, fetcher, checks, nullptr, nullptr, nullptr, nullptr);
    }
    return ExecutionEngine::run<GenericLoop>(*this, result, fetcher, checks, nullptr, nullptr, nullptr, nullptr);
}

// Performs one instruction on addresses the caller has resolved and returns the index to go on at.
// The fetcher exists just to satisfy the parameter of run, and the null context means that no
// verification takes place; the addresses themselves are still checked for size and place.
int64_t VirtualMachine::executeInstruction(const Instruction& instruction, uint8_t* left, uint8_t* right,
                                           Result* failure) {
    InstructionFetcher unused;
    Result result;
    int64_t next = -1;
    ExecutionEngine::run<SingleStep>(*this, result, unused, nullptr, &instruction, left, right, &next);
    // Set on success too, then with an empty result. It is the reliable way to recognize a
    // failure, because -1 can also be a real answer: a jump by -1 at index 0 gives it as well.
    if (failure != nullptr) *failure = std::move(result);
    return next;
}

// The lenient way to an operand's address, for fetchers and verification. It looks at the first
// byte alone, so the address may be too close to the end for a wide access. A bad register, stack
// or data location gives the zeroed guard cell, so a caller that only reads it finds zeros; null
// is returned for unsupported constants and unknown kinds.
uint8_t* VirtualMachine::resolveOperand(const Operand& operand, uint8_t* immediate) {
    // Whatever a caller did with the guard cell before, it reads as zeros again.
    std::memset(guardCell, 0, sizeof guardCell);
    switch (operand.kind) {
        case OperandKind::Register:
            // The type of the operand chooses the bank: I64 counts whole integer registers, while
            // the float types count single lanes, so a value of 4 means lane 4 of fx.
            if (operand.type == OperandType::I64) {
                if (operand.value >= 0 && operand.value < kIntegerRegisterCount) {
                    return reinterpret_cast<uint8_t*>(&ix[operand.value]);
                }
            } else if (operand.value >= 0 && operand.value < kFloatLaneCount) {
                return reinterpret_cast<uint8_t*>(&fx[operand.value]);
            }
            return guardCell;
        case OperandKind::Stack: {
            int64_t slot;
            // addOverflows also stores the sum in slot, so slot has a value only once this call
            // has been made; the tests on it must stay to its right.
            if (stackBase != nullptr && !addOverflows(stackPointer, operand.value, slot) && slot >= 0 &&
                slot < program.stackSize) {
                return stackBase + slot;
            }
            return guardCell;
        }
        case OperandKind::Data:
            if (dataBase != nullptr && operand.value >= 0 && operand.value < program.dataSize) {
                return dataBase + operand.value;
            }
            return guardCell;
        case OperandKind::Constant: return copyConstant(operand, immediate) ? immediate : nullptr;
        default: return nullptr;
    }
}

// Takes the index and the stack pointer from the machine's fields, so they must describe the
// instruction to be checked. It only gathers the state and leaves the checks to the free function
// of the same name.
Result& VirtualMachine::verifyInstruction(Result& result, const Instruction& instruction, const uint8_t* left,
                                          const uint8_t* right, VerificationContext& context) {
    VerificationMachineState state;
    state.ip = ip;
    state.stackPointer = stackPointer;
    state.instructionCount = program.instructionCount;
    state.stackSize = program.stackSize;
    state.dataSize = program.dataSize;
    state.stackBase = stackBase;
    state.dataBase = dataBase;
    state.inputProvider = inputProvider;
    state.extension = extension;
    state.externalFunctionProvider = externalFunctionProvider;
    // The leading colons are required: inside the class the plain name would find this member
    // function and not the free one.
    return ::verifyInstruction(result, state, instruction, left, right, context);
}
