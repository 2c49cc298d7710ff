// The virtual machine's execution loop and the semantics of its 99 opcodes.
//
// One loop body, written once, is compiled four times (ExecutionEngine::run<Kind>):
// - PlainLoop and ProfilerLoop run the decoded program with the plain or the
//   profiling fetcher performed inline (no virtual call per instruction);
// - GenericLoop goes through any fetcher's virtual operations and runs the run-time
//   verification when asked;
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

#include "vm/DecodedInstruction.h"
#include "vm/InstructionFetcher.h"
#include "vm/InstructionSemantics.h"
#include "vm/InstructionSet.h"
#include "vm/Profiler.h"
#include "vm/Verification.h"
#include "vm/VirtualMachine.h"

// Dispatch: computed goto under GCC and Clang, a dense switch elsewhere. The loop
// body is the same text either way; only VM_CASE and VM_SELECT change.
#ifndef KELV_VM_COMPUTED_GOTO
#if defined(__GNUC__) || defined(__clang__)
#define KELV_VM_COMPUTED_GOTO 1
#else
// The #ifndef around this choice lets a build define the macro as 0 beforehand and so run the
// switch form under GCC or Clang too.
#define KELV_VM_COMPUTED_GOTO 0
#endif
#endif

#if defined(__GNUC__) || defined(__clang__)
// The double negation turns any scalar condition into 0 or 1, so that it can be compared with the
// expected 0. The hint affects code layout only, never the value of the condition.
#define KELV_UNLIKELY(condition) __builtin_expect(!!(condition), 0)
// Some labels are used by only some of the loop kinds.
#define KELV_LABEL_MAYBE_UNUSED __attribute__((unused))
#else
#define KELV_UNLIKELY(condition) (condition)
#define KELV_LABEL_MAYBE_UNUSED
#endif

namespace {

// memmove for vpush and vpop, with the common register size inline.
inline void moveBytes(uint8_t* to, const uint8_t* from, int64_t size) {
    // Source and target may overlap, because vpush can name a slot just below the old stack top.
    // The 8-byte path reads the whole value before it stores it, and memmove handles the other
    // sizes. A size of zero or less moves nothing.
    if (size == 8) {
        semantics::storeInt(to, semantics::loadInt(from));
    } else if (size > 0) {
        std::memmove(to, from, size_t(size));
    }
}

// Every handler of the loop in handler order: the opcodes 0..98, then the three
// handlers of the fast loops.
#define VM_OPCODE_HANDLERS(X)                                                                                         \
    X(Nop) X(Mov) X(Inp) X(Inc) X(Dec) X(Eql) X(Neq) X(Clt) X(Cle) X(Cgt) X(Cge) X(Add) X(Sub) X(Mul) X(Div)     \
    X(Mod) X(Abs) X(Neg) X(Min) X(Max) X(Land) X(Lor) X(Lnot) X(Jmp) X(Je) X(Jne) X(Jl) X(Jle) X(Jg) X(Jge)      \
    X(Push) X(Pop) X(Vpush) X(Vpop) X(Rpush) X(Rpop) X(Call) X(Ret) X(Callext) X(Vmov) X(Vinp) X(Vabs) X(Vneg)  \
    X(Vadd) X(Vsub) X(Vmul) X(Vdiv) X(Vmin) X(Vmax) X(Vcomp) X(Vrecp) X(Vfrct) X(Vexp) X(Vpow) X(Vsin) X(Vcos)  \
    X(Vfcos) X(Vstep) X(Vsstp) X(V2mov) X(V2bcss) X(V2inp) X(V2ld0) X(V2ld1) X(V2st0) X(V2st1) X(V2abs)          \
    X(V2neg) X(V2add) X(V2sub) X(V2mul) X(V2div) X(V2smul) X(V2comp) X(V2recp) X(V2frct) X(V2norm) X(V2len)      \
    X(V3mov) X(V3bcss) X(V3inp) X(V3ld0) X(V3ld1) X(V3ld2) X(V3st0) X(V3st1) X(V3st2) X(V3abs) X(V3neg)          \
    X(V3add) X(V3sub) X(V3mul) X(V3div) X(V3smul) X(V3comp) X(V3recp) X(V3frct) X(V3norm) X(V3len)
// One list feeds the Handler enum and the jump table, so a handler's number and its table position
// cannot drift apart. A name added to the list also needs a VM_CASE body of the same name in the
// loop.
#define VM_HANDLERS(X) VM_OPCODE_HANDLERS(X) X(Resolve) X(Extension) X(End)

// The numbers follow the list: Nop is 0, the last opcode V3len is 98, then Resolve 99, Extension
// 100 and End 101. Count is therefore 102, the size the jump table must have.
enum class Handler : uint32_t {
#define VM_HANDLER_ENUM(name) name,
    VM_HANDLERS(VM_HANDLER_ENUM)
#undef VM_HANDLER_ENUM
        Count
};

// decode writes the k...Handler constants into the entries while the loop is built from the enum;
// if the two disagreed, an entry would run the wrong handler.
static_assert(uint32_t(Handler::Resolve) == kResolveHandler && uint32_t(Handler::Extension) == kExtensionHandler &&
                  uint32_t(Handler::End) == kEndHandler,
              "the loop handles every opcode of the instruction set, then its own three handlers");
// Handler numbers are opcode numbers, checked for every opcode.
#define VM_HANDLER_CHECK(name) static_assert(uint32_t(Handler::name) == toCode(Opcode::name));
// decode stores an opcode directly as the handler number, and Resolve dispatches by opcode. Two
// names swapped in the list would silently exchange two instructions; with this check they do not
// compile.
VM_OPCODE_HANDLERS(VM_HANDLER_CHECK)
#undef VM_HANDLER_CHECK
static_assert(kOpcodeCount == 99);

// An unscoped enum, because the loop takes its kind as an int template parameter and these names
// have to convert to int without a cast.
enum LoopKind : int { PlainLoop = 0, ProfilerLoop = 1, GenericLoop = 2, SingleStep = 3 };

// Why an instruction was refused.
enum class Fault : uint8_t {
    // The state of a fresh record. The loop goes to its failure exit only after another value has
    // been set here.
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

// Filled where an instruction is refused, by resolveForAccess or VM_FAIL, and turned into text
// only at the loop's failure exit, so the handlers themselves build no strings.
struct FaultRecord {
    Fault fault = Fault::None;
    // resolveForAccess sets this before it knows whether the access fits, and VM_FAIL leaves it
    // alone. It may thus be left over from an earlier operand, which does no harm, since only the
    // operand messages print a side.
    bool right = false;  // operand faults: the right operand
    int64_t value = 0;
    int64_t second = 0;
};

// Builds the text after the location prefix. A record with OutOfStack, right set and value -8
// gives "Right operand out-of-stack access: -8". The index is used only for operands that do not
// resolve.
std::string faultMessage(const FaultRecord& record, int64_t ip) {
    const std::string side = record.right ? "Right" : "Left";
    const std::string value = std::to_string(record.value);
    // There is no default label, so a compiler that checks switches over enums can warn when a new
    // Fault has no message.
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

// Marked cold and never inlined so that the string building stays out of the interpreter loop,
// which reaches it at most once per run.
[[gnu::cold]] [[gnu::noinline]] void reportFault(Result& result, const FaultRecord& record, int64_t ip,
                                                 uint32_t opcode) {
    result = Result(8, describeInstructionLocation(ip, opcode) + faultMessage(record, ip));
}

// The constant's value bytes by type into a 16-byte cell (the rest zero); false for
// a constant of no value type.
bool copyConstant(const Operand& operand, uint8_t* cell) {
    // Clearing the whole cell first means that an access wider than the constant reads zeros
    // instead of bytes of an earlier constant: an F32 leaves 4 value bytes followed by 12 zero
    // bytes.
    std::memset(cell, 0, kImmediateBytes);
    switch (operand.type) {
        // An integer and a pair of floats both fill the eight bytes of value, so one copy serves
        // both types.
        case OperandType::I64:
        case OperandType::F32x2: std::memcpy(cell, &operand.value, 8); return true;
        case OperandType::F32: std::memcpy(cell, &operand.value, 4); return true;
        // The first two lanes come from value and the third from extra, placed right behind them
        // so that the cell holds three consecutive floats.
        case OperandType::F32x3:
            std::memcpy(cell, &operand.value, 8);
            std::memcpy(cell + 8, &operand.extra, 4);
            return true;
        default: return false;
    }
}

// Byte offset s with [s, s + size) inside [0, limit); the sum may not overflow.
bool spanInside(int64_t offset, int64_t size, int64_t limit) {
    // Compares the size with the room left instead of adding offset and size, which could
    // overflow. With limit 100, offset 92 and size 8 fit (8 <= 8), while offset 96 fails (8 > 4).
    // An offset equal to the limit passes only for size 0.
    return offset >= 0 && size >= 0 && offset <= limit && size <= limit - offset;
}

// The same test as spanInside, for a raw address. It works on integers because ordering pointers
// into different objects has no defined result in C++. The test first >= start must come before
// the subtraction, which would otherwise wrap to a huge distance.
bool addressInside(const uint8_t* address, uint32_t size, const void* base, int64_t limit) {
    if (base == nullptr || limit <= 0) return false;
    const uintptr_t first = reinterpret_cast<uintptr_t>(address);
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    return first >= start && first - start <= uintptr_t(limit) && uintptr_t(size) <= uintptr_t(limit) - (first - start);
}

// Bits 0 to 15 of a register mask stand for integer registers of 8 bytes, bits 16 to 63 for float
// lanes of 4 bytes. Mask 0x30003 names two of each and needs 2 * 8 + 2 * 4 = 24 bytes; a full mask
// needs 128 + 192 = 320.
uint64_t maskBytes(uint64_t mask) {
    return 8u * uint64_t(std::popcount(mask & 0xFFFFu)) + 4u * uint64_t(std::popcount(mask >> 16));
}

}  // namespace

// The loop and its helpers; a friend of the machine and of the profiler.
struct ExecutionEngine {
    // Address of the operand for an access of `size` bytes at the stack pointer
    // `sp`: the register, stack slot or data byte, or the constant copied into
    // `cell`. Null with the fault filled when the access is not entirely inside
    // the operand's storage.
    static uint8_t* resolveForAccess(VirtualMachine& vm, const Operand& operand, uint32_t size, uint8_t* cell,
                                     int64_t sp, bool right, FaultRecord& fault) {
        // Set ahead of the checks so that every failing path below reports the right side without
        // setting it itself.
        fault.right = right;
        switch (operand.kind) {
            case OperandKind::Register: {
                // One offset covers both register banks, integers first. Offsets below
                // kIntegerBankBytes lie in ix, the rest are rebased into fx. A negative offset
                // means the access does not fit, and the break leads to the register fault after
                // the switch.
                const int64_t offset = registerAccessOffset(operand, size);
                if (offset < 0) break;
                return offset < kIntegerBankBytes ? reinterpret_cast<uint8_t*>(vm.ix) + offset
                                                  : reinterpret_cast<uint8_t*>(vm.fx) + (offset - kIntegerBankBytes);
            }
            case OperandKind::Stack: {
                // The sum wraps instead of overflowing, and a wrapped sum shows by having moved
                // the wrong way. With sp 100 and the largest int64 as offset the slot comes out
                // negative, below sp although the offset is positive, so the access is refused.
                const int64_t slot = wrappingAdd(sp, operand.value);
                const bool overflow = (operand.value > 0 && slot < sp) || (operand.value < 0 && slot > sp);
                if (!overflow && vm.stackBase != nullptr && spanInside(slot, size, vm.program.stackSize)) {
                    return vm.stackBase + slot;
                }
                fault.fault = Fault::OutOfStack;
                fault.value = slot;
                return nullptr;
            }
            case OperandKind::Data:
                // Neither this case nor the register case looks at sp. That is why decodeOperand
                // can compute such addresses once, passing 0 for it.
                if (vm.dataBase != nullptr && spanInside(operand.value, size, vm.program.dataSize)) {
                    return vm.dataBase + operand.value;
                }
                fault.fault = Fault::OutOfData;
                fault.value = operand.value;
                return nullptr;
            case OperandKind::Constant:
                // The operand is handed out as a copy, so an instruction that writes to a constant
                // changes only the cell and the program's own operand keeps its value.
                if (!copyConstant(operand, cell)) {
                    fault.fault = Fault::Unresolved;
                    return nullptr;
                }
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
        // Only the register case gets here, by its break; every other case returns from inside the
        // switch.
        fault.fault = Fault::OutOfRegisters;
        fault.value = operand.value;
        return nullptr;
    }

    // executeInstruction: the given address must lie inside the machine's storage for
    // the whole access.
    static bool insideMachine(const VirtualMachine& vm, const uint8_t* address, uint32_t size) {
        // The access must lie entirely in one of the six areas. The two immediate cells count
        // because resolveOperand may have put a constant there. The guard cell is not among them,
        // so an address that resolveOperand returned for an out-of-range operand is refused here.
        return addressInside(address, size, vm.dataBase, vm.program.dataSize) ||
               addressInside(address, size, vm.stackBase, vm.program.stackSize) ||
               addressInside(address, size, vm.ix, kIntegerBankBytes) ||
               addressInside(address, size, vm.fx, kFloatBankBytes) ||
               addressInside(address, size, vm.leftImmediate, kImmediateBytes) ||
               addressInside(address, size, vm.rightImmediate, kImmediateBytes);
    }

    // The decoded program: addresses fixed for the whole run are computed once.
    static void decode(VirtualMachine& vm) {
        // A negative instruction count is treated as an empty program, which leaves only the end
        // entry.
        const int64_t count = std::max<int64_t>(vm.program.instructionCount, 0);
        // One entry more: the end of the program, reached by stepping past the last instruction.
        vm.decoded.assign(size_t(count) + 1, DecodedInstruction{});
        vm.decoded[size_t(count)].handler = kEndHandler;
        // Both vectors get their final size before the loop starts, because the entries keep raw
        // pointers into them: operand addresses into the constants and jump targets into the
        // entries. Growing either one later would leave those pointers dangling.
        vm.decodedConstants.assign(size_t(count) * 2 * kImmediateBytes, 0);
        const Instruction* code = vm.program.code.get();
        for (int64_t i = 0; i < count; ++i) {
            const Instruction& instruction = code[i];
            DecodedInstruction& entry = vm.decoded[size_t(i)];
            // Handlers reach operand sizes and the opcode for messages through this pointer, so
            // the program's code array must stay in place for as long as the decoded entries are
            // used.
            entry.source = &instruction;
            entry.opcode = instruction.opcode;
            // These opcodes have no entry in the operand size rules used here, so nothing is
            // decoded for them. The Extension handler resolves both operands when it runs.
            if (instruction.opcode >= kOpcodeCount) {
                entry.handler = kExtensionHandler;
                continue;
            }
            // Each instruction owns two neighbouring cells, left then right. With 16-byte cells,
            // instruction 3 has its left constant at byte 96 and its right one at 112.
            uint8_t* cells = vm.decodedConstants.data() + size_t(i) * 2 * kImmediateBytes;
            entry.leftMode = decodeOperand(vm, instruction, OperandSide::Left, cells, entry.left, entry.leftOffset,
                                           entry.leftMaxSlot);
            entry.rightMode = decodeOperand(vm, instruction, OperandSide::Right, cells + kImmediateBytes, entry.right,
                                            entry.rightOffset, entry.rightMaxSlot);
            const bool ready = entry.leftMode == DecodedMode::Ready && entry.rightMode == DecodedMode::Ready;
            // One operand that depends on the stack pointer or needs the full check is enough to
            // send the instruction through Resolve first, which then dispatches to the real
            // opcode.
            entry.handler = uint16_t(ready ? instruction.opcode : kResolveHandler);
            // An instruction that goes through Resolve gets no direct target, even if its distance
            // is a constant. A conditional jump testing a stack slot therefore works out its
            // target each time it is taken.
            if (ready) entry.jump = constantJumpTarget(vm, instruction, entry, i, count);
        }
    }

    // The entry a jump (relative) or call (absolute) continues at when its target is
    // a constant inside the program; null when the target has to be worked out on
    // each taken jump (a register target, or one outside the program, which ends the
    // run only when the jump is taken).
    static const DecodedInstruction* constantJumpTarget(const VirtualMachine& vm, const Instruction& instruction,
                                                        const DecodedInstruction& entry, int64_t index,
                                                        int64_t count) {
        const uint32_t opcode = instruction.opcode;
        // Relies on the seven jump opcodes from Jmp to Jge being numbered without a gap.
        const bool relative = opcode >= toCode(Opcode::Jmp) && opcode <= toCode(Opcode::Jge);
        if (!relative && opcode != toCode(Opcode::Call)) return nullptr;
        if (instruction.left.kind != OperandKind::Constant || entry.left == nullptr) return nullptr;
        const int64_t value = semantics::loadInt(entry.left);
        // Distances count from the jump's own index: at index 10 a distance of -4 leads to entry
        // 6. For a call the value is the index itself.
        const int64_t target = relative ? wrappingAdd(index, value) : value;
        // As unsigned numbers, negative targets become huge, so one comparison refuses both ends.
        // A target equal to count is also left to the checked path, which then ends the run.
        if (uint64_t(target) >= uint64_t(count)) return nullptr;
        return vm.decoded.data() + target;
    }

    // Stack offsets beyond this never fit any stack the fast check handles (those hold
    // at most kMaxSegmentBytes); such operands take the full check, which reports them.
    static constexpr int64_t kLargestDecodedOffset = kMaxSegmentBytes;

    // How the operand's address is found during the run: Ready with the address when
    // it cannot change, Stack with the offset and the highest valid slot, or Slow.
    static DecodedMode decodeOperand(VirtualMachine& vm, const Instruction& instruction, OperandSide side,
                                     uint8_t* cell, uint8_t*& address, int32_t& offset, int32_t& maxSlot) {
        const Operand& operand = side == OperandSide::Left ? instruction.left : instruction.right;
        const uint32_t size = operandAccessSize(instruction.opcode, operand, side);
        address = nullptr;
        // The opcode does not touch this operand, so there is nothing to find out at run time and
        // its address stays null.
        if (size == 0) return DecodedMode::Ready;
        // What goes into this record is dropped. A bad operand must not fail during decoding,
        // since its instruction may never run; it becomes Slow, and the same check reports it if
        // the instruction is reached.
        FaultRecord fault;
        switch (operand.kind) {
            case OperandKind::Register:
            case OperandKind::Data:
                address = resolveForAccess(vm, operand, size, cell, 0, side == OperandSide::Right, fault);
                return address != nullptr ? DecodedMode::Ready : DecodedMode::Slow;
            case OperandKind::Constant:
                // A written constant is copied afresh on every execution.
                if (side == OperandSide::Left && writesLeftOperand(instruction.opcode)) return DecodedMode::Slow;
                // A constant that is only read can sit in its decoded cell for the whole run, as
                // no handler changes it.
                address = resolveForAccess(vm, operand, size, cell, 0, side == OperandSide::Right, fault);
                return address != nullptr ? DecodedMode::Ready : DecodedMode::Slow;
            case OperandKind::Stack:
                // The test for a stack smaller than the access matters for Resolve: it compares
                // slots as unsigned numbers, and a negative highest slot would turn into a huge
                // limit that lets everything pass. The bounds on stack size and offset come before
                // the narrowing casts below.
                if (vm.stackBase == nullptr || vm.program.stackSize < int64_t(size) || vm.program.stackSize > kMaxSegmentBytes ||
                    operand.value > kLargestDecodedOffset || operand.value < -kLargestDecodedOffset) {
                    return DecodedMode::Slow;
                }
                offset = int32_t(operand.value);
                // The last slot at which the whole access still fits: 1016 for an 8-byte access in
                // a stack of 1024 bytes.
                maxSlot = int32_t(vm.program.stackSize - int64_t(size));
                return DecodedMode::Stack;
            default:
                return DecodedMode::Slow;
        }
    }

    // The last four parameters serve SingleStep and are null for the loops. The context is set
    // only for a verified run, which always uses GenericLoop.
    template <int Kind>
    static Result& run(VirtualMachine& vm, Result& result, InstructionFetcher& fetcher, VerificationContext* context,
                       const Instruction* single, uint8_t* singleLeft, uint8_t* singleRight, int64_t* singleNext);
};

// ---- The loop ---------------------------------------------------------------------

template <int Kind>
Result& ExecutionEngine::run(VirtualMachine& vm, Result& result, InstructionFetcher& fetcher,
                             VerificationContext* context, const Instruction* single, uint8_t* singleLeft,
                             uint8_t* singleRight, int64_t* singleNext) {
    // These constants select code at compile time, so each kind of loop carries only the
    // bookkeeping it needs and tests nothing about its kind while running.
    constexpr bool kFast = Kind == PlainLoop || Kind == ProfilerLoop;
    constexpr bool kProfile = Kind == ProfilerLoop;

    // Hot state in locals; written back to the machine wherever control leaves the loop.
    // A negative instruction count runs nothing (and the fetcher's finish reports it).
    const int64_t count = std::max<int64_t>(vm.program.instructionCount, 0);
    const int64_t stackLimit = vm.program.stackSize;
    uint8_t* const stackBase = vm.stackBase;
    const DecodedInstruction* const decoded = vm.decoded.data();
    // The fast loops update this only on checked jumps and when the run ends; in between, d alone
    // tells where they are. Code shared by all kinds must therefore ask VM_IP() for the index.
    int64_t ip = vm.ip;
    int64_t sp = vm.stackPointer;
    int64_t next = ip;
    uint8_t* left = nullptr;
    uint8_t* right = nullptr;
    const DecodedInstruction* d = nullptr;
    // Given by the caller for SingleStep and replaced at each fetch in the generic loop. The fast
    // loops never use it and go through d->source instead.
    const Instruction* instruction = single;
    void* specLeft = nullptr;  // generic loop: the addresses handed to verification and the fetcher
    void* specRight = nullptr;
    FaultRecord fault;

    ProfilerInstructionFetcher* profiler = nullptr;
    uint64_t executed = 0;
    int64_t maxStack = 0;
    if constexpr (kProfile) {
        // The cast is valid because execute selects ProfilerLoop only for a fetcher whose exact
        // type is ProfilerInstructionFetcher. The counters continue from the values the profiler
        // holds and are written back at both exits of the loop.
        profiler = static_cast<ProfilerInstructionFetcher*>(&fetcher);
        executed = profiler->executedInstructions;
        maxStack = profiler->maxStackSize;
    }
    (void)context;
    (void)singleLeft;
    (void)singleRight;
    (void)singleNext;
    (void)decoded;
    (void)d;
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
#define VM_SOURCE() (kFast ? d->source : instruction)
// Records the reason and leaves the handler at once. A handler has to call this before it assigns
// sp, so that the machine keeps the stack pointer it had before the refused instruction.
#define VM_FAIL(kind, firstValue, secondValue) \
    do {                                       \
        fault.fault = (kind);                  \
        fault.value = (firstValue);            \
        fault.second = (secondValue);          \
        goto failed;                           \
    } while (0)

#if KELV_VM_COMPUTED_GOTO
#define VM_LABEL_ADDRESS(name) &&op_##name,
    // The labels belong to this one instantiation of the function, so each loop kind has its own
    // table, and an address taken in one kind must never be used in another.
    static void* const jumpTable[] = {VM_HANDLERS(VM_LABEL_ADDRESS)};
#undef VM_LABEL_ADDRESS
    static_assert(sizeof(jumpTable) / sizeof(jumpTable[0]) == size_t(Handler::Count));
#define VM_CASE(name) op_##name:
#define VM_SELECT(handler) goto* jumpTable[(handler)]
// Jumps through the address stored in the entry, which saves the lookup in the table. It depends
// on the loop having filled in every entry's code on entry.
#define VM_SELECT_ENTRY(entry) goto*(entry)->code
#else
    uint32_t selected = 0;
#define VM_CASE(name) case Handler::name:
// In the switch form each dispatch returns to the one switch below, with the handler number passed
// in selected.
#define VM_SELECT(handler)         \
    do {                           \
        selected = (handler);      \
        goto dispatchSwitch;       \
    } while (0)
#define VM_SELECT_ENTRY(entry) VM_SELECT((entry)->handler)
#endif

// Fast loops: the fetch of the plain or profiling fetcher, inline. Stepping to the
// next entry needs no bounds check (the entry after the last instruction ends the
// run); a jump to any other index is checked.
#define VM_FAST_ENTER()                     \
    do {                                    \
        if constexpr (kProfile) ++executed; \
        left = d->left;                     \
        right = d->right;                   \
        VM_SELECT_ENTRY(d);                 \
    } while (0)
// The index is stored before the check, so a jump out of the program ends the run with ip at the
// jump's target. The unsigned comparison catches negative targets as well, and nothing is counted
// as executed for such a target.
#define VM_FAST_JUMP(target)                                                \
    do {                                                                    \
        ip = (target);                                                      \
        if (KELV_UNLIKELY(uint64_t(ip) >= uint64_t(count))) goto finished; \
        d = decoded + ip;                                                   \
        VM_FAST_ENTER();                                                    \
    } while (0)
// A taken jump by the left operand: straight to the decoded target when it is known.
#define VM_JUMP_BY_LEFT()                                                      \
    do {                                                                       \
        if constexpr (kFast) {                                                 \
            if (const DecodedInstruction* vmJump = d->jump; vmJump != nullptr) { \
                VM_SAMPLE_STACK();                                             \
                d = vmJump;                                                    \
                VM_FAST_ENTER();                                               \
            }                                                                  \
        }                                                                      \
        VM_CONTINUE_AT(wrappingAdd(VM_IP(), semantics::loadInt(left)));        \
    } while (0)
// After each instruction the profiler samples the stack use.
#define VM_SAMPLE_STACK() \
    if constexpr (kProfile) maxStack = std::max(maxStack, stackLimit - sp)

// End of an instruction that continues with the next one.
#define VM_NEXT()                \
    do {                         \
        if constexpr (kFast) {   \
            VM_SAMPLE_STACK();   \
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
            VM_SAMPLE_STACK();       \
            VM_FAST_JUMP(vmTarget);  \
        } else {                     \
            next = vmTarget;         \
            goto afterInstruction;   \
        }                            \
    } while (0)

    // A stack-pointer move to `target`, refused unless it stays in [0, stackSize].
#define VM_MOVE_STACK(target, overflowed)                                                   \
    do {                                                                                    \
        const int64_t movedTo = (target);                                                   \
        if (KELV_UNLIKELY((overflowed) || movedTo < 0 || movedTo > stackLimit)) {           \
            VM_FAIL(Fault::StackChange, movedTo, 0);                                        \
        }                                                                                   \
        sp = movedTo;                                                                       \
    } while (0)

    // ---- Entry ----
    if constexpr (kFast) {
#if KELV_VM_COMPUTED_GOTO
        // Has to happen on each entry and before the first dispatch, because decode cannot know
        // the label addresses; it stores handler numbers only. The end entry is included, since
        // the loop steps onto it like any other.
        for (DecodedInstruction& entry : vm.decoded) entry.code = jumpTable[entry.handler];
#endif
        // The start index takes the same check as a jump, so a start outside the program finishes
        // without executing anything.
        VM_FAST_JUMP(ip);
    } else if constexpr (Kind == SingleStep) {
        // executeInstruction: the given addresses must hold the whole access.
        const uint32_t opcode = instruction->opcode;
        const uint32_t leftSize = operandAccessSize(opcode, instruction->left, OperandSide::Left);
        const uint32_t rightSize = operandAccessSize(opcode, instruction->right, OperandSide::Right);
        // An operand the opcode does not access has size 0 and may be null. For one it does
        // access, null counts as unresolved, and an address of which even one byte falls outside
        // the machine is refused.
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
        // The Extension handler passes these two on instead of left and right, so they must be set
        // for a single step too.
        specLeft = singleLeft;
        specRight = singleRight;
        // There is no fetch and no verification for a single step: it goes straight to the handler
        // and leaves through afterInstruction or the failure exit.
        VM_SELECT(opcode < kOpcodeCount ? opcode : kExtensionHandler);
    }
    // The generic loop starts here, and comes back after every instruction.
genericFetch:
    KELV_LABEL_MAYBE_UNUSED;
    {
        if (uint64_t(ip) >= uint64_t(count)) goto finished;
        // Must come before the fetch and the two resolveOperand calls: the fetcher may look at the
        // machine, and resolveOperand finds stack slots through the machine's own stack pointer,
        // not through sp.
        VM_SAVE_STATE();
        instruction = fetcher.fetch(ip);
        // These addresses are for verification, the fetcher and the extension. resolveOperand
        // checks only the first byte and gives the guard cell for an operand out of range, so the
        // handlers use the stricter addresses worked out further down.
        specLeft = vm.resolveOperand(instruction->left, vm.leftImmediate);
        specRight = vm.resolveOperand(instruction->right, vm.rightImmediate);
        if (context != nullptr) {
            // Verification comes ahead of the loop's own access checks, so its message wins when
            // both would refuse an instruction. It has filled the result itself, hence the exit at
            // stopped, which adds no second report.
            vm.verifyInstruction(result, *instruction, static_cast<uint8_t*>(specLeft),
                                 static_cast<uint8_t*>(specRight), *context);
            if (result.failed()) goto stopped;
        }
        {
            const uint32_t opcode = instruction->opcode;
            // No access sizes are worked out for an extension opcode; its handler hands on the
            // addresses resolved above.
            if (opcode >= kOpcodeCount) VM_SELECT(kExtensionHandler);
            const uint32_t leftSize = operandAccessSize(opcode, instruction->left, OperandSide::Left);
            const uint32_t rightSize = operandAccessSize(opcode, instruction->right, OperandSide::Right);
            // Cleared for every instruction so that an operand the opcode does not access is null,
            // not the address used by the instruction before.
            left = right = nullptr;
            if (leftSize > 0) {
                left = resolveForAccess(vm, instruction->left, leftSize, vm.leftImmediate, sp, false, fault);
                if (left == nullptr) goto failed;
            }
            if (rightSize > 0) {
                right = resolveForAccess(vm, instruction->right, rightSize, vm.rightImmediate, sp, true, fault);
                if (right == nullptr) goto failed;
            }
            VM_SELECT(opcode);
        }
    }

#if !KELV_VM_COMPUTED_GOTO
dispatchSwitch:
    switch (static_cast<Handler>(selected)) {
#endif

    // ---- Fast loops: operands that need work on every execution ----
    VM_CASE(Resolve) {
        // Stack slots at the current stack pointer; anything else the full way.
        if (d->leftMode != DecodedMode::Ready) {
            // A Ready operand keeps the address that VM_FAST_ENTER took from the entry, so only
            // the other side has to be worked out.
            if (d->leftMode != DecodedMode::Stack) goto resolveSlowly;
            const int64_t slot = sp + d->leftOffset;
            // One unsigned comparison covers both ends, as a negative slot becomes huge. With a
            // highest slot of 1016, sp 1020 and offset 0 give 1020 and go the slow way, where
            // resolveForAccess refuses the access and records the fault.
            if (KELV_UNLIKELY(uint64_t(slot) > uint64_t(int64_t(d->leftMaxSlot)))) goto resolveSlowly;
            left = stackBase + slot;
        }
        if (d->rightMode != DecodedMode::Ready) {
            if (d->rightMode != DecodedMode::Stack) goto resolveSlowly;
            const int64_t slot = sp + d->rightOffset;
            if (KELV_UNLIKELY(uint64_t(slot) > uint64_t(int64_t(d->rightMaxSlot)))) goto resolveSlowly;
            right = stackBase + slot;
        }
        // Dispatches by opcode, not by the entry's handler, which is Resolve itself and would lead
        // back here forever.
        VM_SELECT(d->opcode);
    resolveSlowly:
        KELV_LABEL_MAYBE_UNUSED;
        // Resolves both sides again, including one already found above. A constant that the opcode
        // writes is copied into the machine's immediate cell here, so each execution starts from
        // the written constant and not from the last result.
        const Instruction& source = *d->source;
        const uint32_t leftSize = operandAccessSize(source.opcode, source.left, OperandSide::Left);
        const uint32_t rightSize = operandAccessSize(source.opcode, source.right, OperandSide::Right);
        if (leftSize > 0) {
            left = resolveForAccess(vm, source.left, leftSize, vm.leftImmediate, sp, false, fault);
            if (left == nullptr) goto failed;
        }
        if (rightSize > 0) {
            right = resolveForAccess(vm, source.right, rightSize, vm.rightImmediate, sp, true, fault);
            if (right == nullptr) goto failed;
        }
        VM_SELECT(source.opcode);
    }
    VM_CASE(Extension) {
        // Opcodes above 98: the extension's answer, or no effect without one.
        int64_t extensionNext = VM_IP() + 1;
        // Without an extension the instruction does nothing and the run goes on with the next
        // index.
        if (vm.extension != nullptr) {
            const Instruction& source = *VM_SOURCE();
            VM_SAVE_STATE();
            if constexpr (kFast) {
                // The fast loops have not resolved these operands yet. The state was saved just
                // before, which resolveOperand needs for stack slots.
                specLeft = vm.resolveOperand(source.left, vm.leftImmediate);
                specRight = vm.resolveOperand(source.right, vm.rightImmediate);
            }
            // The extension returns a distance from the current index, as jumps use: at index 12,
            // a result of 1 goes on at 13 and -2 at 10.
            extensionNext = wrappingAdd(VM_IP(), vm.extension->execute(source, specLeft, specRight));
            // The extension may move the machine's stack pointer, so it is checked before the loop
            // takes it over. On a refusal sp still holds the old value, and the failure exit
            // writes that back to the machine.
            if (vm.stackPointer < 0 || vm.stackPointer > stackLimit) VM_FAIL(Fault::StackChange, vm.stackPointer, 0);
            sp = vm.stackPointer;
        }
        VM_CONTINUE_AT(extensionNext);
    }

    VM_CASE(End) {
        // Stepped past the last instruction: the run ends at instructionCount. The
        // entry is not an instruction, so the profiler does not count it.
        if constexpr (kProfile) --executed;
        // The local index is stale after plain stepping, so the end position has to be set before
        // the common exit reads it.
        ip = count;
        goto finished;
    }

    // ---- Integer and control instructions ----
    VM_CASE(Nop) VM_NEXT();
    VM_CASE(Mov) {
        semantics::storeInt(left, semantics::loadInt(right));
        VM_NEXT();
    }
    VM_CASE(Inp) {
        int64_t value = 0;
        // With no provider the instruction stores 0 and goes on. The state is saved before the
        // call so that the machine's fields are current while the provider runs.
        if (vm.inputProvider != nullptr) {
            VM_SAVE_STATE();
            value = vm.inputProvider->readInt64();
        }
        semantics::storeInt(left, value);
        VM_NEXT();
    }
    VM_CASE(Inc) {
        // Wraps around at the limits: the largest int64 becomes the smallest. Plain signed
        // addition would be undefined behaviour there.
        semantics::storeInt(left, wrappingAdd(semantics::loadInt(left), 1));
        VM_NEXT();
    }
    VM_CASE(Dec) {
        semantics::storeInt(left, wrappingSub(semantics::loadInt(left), 1));
        VM_NEXT();
    }
    VM_CASE(Eql) {
        // Comparisons produce an integer 1 or 0, which conditional jumps and logical instructions
        // can use directly: 3 and 3 give 1, 3 and 4 give 0.
        semantics::intBinary(left, right, [](int64_t l, int64_t r) { return int64_t(l == r); });
        VM_NEXT();
    }
    VM_CASE(Neq) {
        semantics::intBinary(left, right, [](int64_t l, int64_t r) { return int64_t(l != r); });
        VM_NEXT();
    }
    VM_CASE(Clt) {
        semantics::intBinary(left, right, [](int64_t l, int64_t r) { return int64_t(l < r); });
        VM_NEXT();
    }
    VM_CASE(Cle) {
        semantics::intBinary(left, right, [](int64_t l, int64_t r) { return int64_t(l <= r); });
        VM_NEXT();
    }
    VM_CASE(Cgt) {
        semantics::intBinary(left, right, [](int64_t l, int64_t r) { return int64_t(l > r); });
        VM_NEXT();
    }
    VM_CASE(Cge) {
        semantics::intBinary(left, right, [](int64_t l, int64_t r) { return int64_t(l >= r); });
        VM_NEXT();
    }
    VM_CASE(Add) {
        semantics::intBinary(left, right, wrappingAdd);
        VM_NEXT();
    }
    VM_CASE(Sub) {
        semantics::intBinary(left, right, wrappingSub);
        VM_NEXT();
    }
    VM_CASE(Mul) {
        semantics::intBinary(left, right, wrappingMul);
        VM_NEXT();
    }
    VM_CASE(Div) {
        const int64_t l = semantics::loadInt(left);
        const int64_t r = semantics::loadInt(right);
        // Tested before the quotient is formed, since integer division by zero is undefined in C++
        // and typically stops the whole process. Other quotients round towards zero: -7 / 2 is -3.
        if (KELV_UNLIKELY(r == 0)) VM_FAIL(Fault::DivisionByZero, 0, 0);
        // The most negative value divided by -1 stays itself (the wrapped quotient).
        semantics::storeInt(left, r == -1 ? wrappingNeg(l) : l / r);
        VM_NEXT();
    }
    VM_CASE(Mod) {
        const int64_t l = semantics::loadInt(left);
        const int64_t r = semantics::loadInt(right);
        if (KELV_UNLIKELY(r == 0)) VM_FAIL(Fault::ModuloByZero, 0, 0);
        // The remainder by -1 is 0 for every value, and the special case avoids the smallest int64
        // % -1, whose quotient does not fit. Otherwise the sign follows the left operand: -7 % 2
        // is -1.
        semantics::storeInt(left, r == -1 ? 0 : l % r);
        VM_NEXT();
    }
    VM_CASE(Abs) {
        // One-operand instructions such as this read the right operand and write the left one,
        // whose old value is not used.
        semantics::storeInt(left, semantics::intAbs(semantics::loadInt(right)));
        VM_NEXT();
    }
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
    VM_CASE(Land) {
        // Works on truth values, not on bits: 2 and 4 give 1, where a bitwise and would give 0.
        // Both operands have already been resolved, so neither side is skipped.
        semantics::intBinary(left, right, [](int64_t l, int64_t r) { return int64_t(l != 0 && r != 0); });
        VM_NEXT();
    }
    VM_CASE(Lor) {
        semantics::intBinary(left, right, [](int64_t l, int64_t r) { return int64_t(l != 0 || r != 0); });
        VM_NEXT();
    }
    VM_CASE(Lnot) {
        semantics::storeInt(left, int64_t(semantics::loadInt(right) == 0));
        VM_NEXT();
    }
    VM_CASE(Jmp) {
        // The distance counts from the jump's own index, so 1 is the same as falling through and 0
        // runs the jump again. The macro never returns to the handler.
        VM_JUMP_BY_LEFT();
    }
    VM_CASE(Je) {
        // Conditional jumps compare the right operand with zero and take the distance from the
        // left. At index 20 with distance 5, a right value of 0 continues at 25 and any other
        // value at 21.
        if (semantics::loadInt(right) == 0) VM_JUMP_BY_LEFT();
        VM_NEXT();
    }
    VM_CASE(Jne) {
        if (semantics::loadInt(right) != 0) VM_JUMP_BY_LEFT();
        VM_NEXT();
    }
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
    VM_CASE(Push) {
        int64_t target;
        // The operand is a number of bytes to reserve, not a value to store: with sp 1024, 16
        // moves the stack pointer to 1008 and leaves the bytes as they were. A negative count
        // moves it the other way and is held to the same limits.
        const bool overflowed = subOverflows(sp, semantics::loadInt(left), target);
        VM_MOVE_STACK(target, overflowed);
        VM_NEXT();
    }
    VM_CASE(Pop) {
        int64_t target;
        // The reverse of Push: sp grows by the byte count and may reach stackLimit, which is the
        // empty stack, but not pass it.
        const bool overflowed = addOverflows(sp, semantics::loadInt(left), target);
        VM_MOVE_STACK(target, overflowed);
        VM_NEXT();
    }
    VM_CASE(Vpush) {
        const int64_t size = VM_SOURCE()->left.size;
        // The move is checked before any byte is written. The address in left was worked out from
        // the old stack pointer, so a stack operand keeps its meaning after sp changes.
        VM_MOVE_STACK(sp - size, false);
        moveBytes(stackBase + sp, left, size);
        VM_NEXT();
    }
    VM_CASE(Vpop) {
        const int64_t size = VM_SOURCE()->left.size;
        // The popped bytes start at the old top, so it is remembered before sp moves. The target
        // address also dates from before the move, and if the move is refused nothing is copied.
        const int64_t from = sp;
        VM_MOVE_STACK(sp + size, false);
        moveBytes(left, stackBase + from, size);
        VM_NEXT();
    }
    VM_CASE(Rpush) {
        const int64_t reserved = semantics::loadInt(left);
        const uint64_t mask = uint64_t(semantics::loadInt(right));
        const int64_t needed = int64_t(maskBytes(mask));
        // Without this, storing the registers would run past the reserved block and overwrite what
        // lies above it on the stack. A negative reservation fails here too, as the need is never
        // below 0. Reserving more than needed is allowed: mask 0x3 needs 16 bytes, and 24 will do.
        if (KELV_UNLIKELY(reserved < needed)) VM_FAIL(Fault::RegisterPushShort, reserved, needed);
        int64_t target;
        const bool overflowed = subOverflows(sp, reserved, target);
        VM_MOVE_STACK(target, overflowed);
        // Registers are stored from the new stack top upwards, hence after the move. An empty mask
        // only reserves space.
        if (mask != 0) vm.pushRegisters(stackBase + sp, mask);
        VM_NEXT();
    }
    VM_CASE(Rpop) {
        // Both operands are read before any register is restored, since they may themselves be
        // registers that the pop overwrites.
        const int64_t released = semantics::loadInt(left);
        const uint64_t mask = uint64_t(semantics::loadInt(right));
        const int64_t needed = int64_t(maskBytes(mask));
        int64_t target;
        const bool overflowed = addOverflows(sp, released, target);
        if (KELV_UNLIKELY(overflowed || target < 0 || target > stackLimit)) VM_FAIL(Fault::StackChange, target, 0);
        // The released size need not match the mask, so the new stack pointer being valid does not
        // prove that the saved registers lie inside the stack. The bytes to be read are checked on
        // their own.
        if (KELV_UNLIKELY(needed > stackLimit - sp)) VM_FAIL(Fault::RegisterPopBlock, sp, 0);
        if (mask != 0) vm.popRegisters(stackBase + sp, mask);
        // Assigned last, because the registers are read from the old stack top and a refused pop
        // must leave sp unchanged.
        sp = target;
        VM_NEXT();
    }
    VM_CASE(Call) {
        // Read before the return index is stored: the operand may name the slot just below the
        // stack top, which that store overwrites.
        const int64_t target = semantics::loadInt(left);
        VM_MOVE_STACK(sp - 8, false);
        // The return index is absolute and takes 8 bytes: a call at index 40 with sp 1024 leaves
        // 41 at offset 1016.
        semantics::storeInt(stackBase + sp, VM_IP() + 1);
        if constexpr (kFast) {
            // A constant target inside the program was already checked while decoding, so the
            // callee's entry is taken without another range test.
            if (const DecodedInstruction* callee = d->jump; callee != nullptr) {
                VM_SAMPLE_STACK();
                d = callee;
                VM_FAST_ENTER();
            }
        }
        VM_CONTINUE_AT(target);
    }
    VM_CASE(Ret) {
        int64_t target;
        // The operand counts the bytes to release beyond the 8-byte return slot, which suits
        // arguments pushed before the call. With sp 1000 and operand 16 the stack pointer ends at
        // 1000 + 16 + 8 = 1024.
        const bool overflowed = addOverflows(sp, semantics::loadInt(left), target) ||
                                addOverflows(target, int64_t(8), target);
        if (KELV_UNLIKELY(overflowed || target < 0 || target > stackLimit)) VM_FAIL(Fault::StackChange, target, 0);
        // A valid final stack pointer does not prove that the return slot is inside the stack. On
        // an empty stack an operand of -8 gives a target equal to stackLimit, which passes, while
        // the slot itself would lie past the end.
        if (KELV_UNLIKELY(stackLimit - sp < 8)) VM_FAIL(Fault::ReturnSlot, sp, 0);
        const int64_t returnIndex = semantics::loadInt(stackBase + sp);
        sp = target;
        // The index read from the stack is not trusted to lie in the program: as with a jump, one
        // outside it ends the run instead of causing a fault.
        VM_CONTINUE_AT(returnIndex);
    }
    VM_CASE(Callext) {
        if (KELV_UNLIKELY(vm.externalFunctionProvider == nullptr)) VM_FAIL(Fault::NoExternalProvider, 0, 0);
        const uint64_t function = uint64_t(semantics::loadInt(left));
        VM_SAVE_STATE();
        // The provider reports by how many bytes the stack pointer has to move. The change is
        // added to the machine's stack pointer, not to the local one, so a move made by the
        // provider during the call counts as well.
        const int64_t change = vm.externalFunctionProvider->call(vm.externalCallContext, function);
        int64_t target;
        const bool overflowed = addOverflows(vm.stackPointer, change, target);
        // Until this succeeds sp keeps its value from before the call, and a refused change puts
        // that value back into the machine.
        VM_MOVE_STACK(target, overflowed);
        VM_NEXT();
    }

    // ---- f32 instructions ----
    VM_CASE(Vmov) {
        semantics::storeFloat(left, semantics::loadFloat(right));
        VM_NEXT();
    }
    VM_CASE(Vinp) {
        float value = 0.0f;
        if (vm.inputProvider != nullptr) {
            VM_SAVE_STATE();
            value = vm.inputProvider->readFloat();
        }
        semantics::storeFloat(left, value);
        VM_NEXT();
    }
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
    VM_CASE(Vsub) {
        semantics::lanesBinary<1>(left, right, [](float l, float r) { return l - r; });
        VM_NEXT();
    }
    VM_CASE(Vmul) {
        semantics::lanesBinary<1>(left, right, [](float l, float r) { return l * r; });
        VM_NEXT();
    }
    VM_CASE(Vdiv) {
        // Unlike the integer division there is no zero test: under IEEE arithmetic 1 / 0 gives
        // infinity and 0 / 0 gives NaN, and the run goes on.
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
        // With a float argument this is the single-precision overload, so no double-precision step
        // enters the result. The same holds for the power, sine and cosine below.
        semantics::lanesUnary<1>(left, right, [](float r) { return std::exp(r); });
        VM_NEXT();
    }
    VM_CASE(Vpow) {
        // The left operand is the base and is replaced by the result; the right one is the
        // exponent.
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
    VM_CASE(V2bcss) {
        // Read once into a local, so the result stays correct when the source is itself one of the
        // lanes being written.
        const float r = semantics::loadFloat(right);
        semantics::storeLanes<2>(left, semantics::Lanes<2>{{r, r}});
        VM_NEXT();
    }
    VM_CASE(V2inp) {
        Vec2 value;
        if (vm.inputProvider != nullptr) {
            VM_SAVE_STATE();
            value = vm.inputProvider->readVec2();
        }
        semantics::storeLanes<2>(left, semantics::Lanes<2>{{value.x, value.y}});
        VM_NEXT();
    }
    VM_CASE(V2ld0) {
        // Writes one float and leaves the second lane of the left operand as it was. Lane 0 lies
        // at offset 0, so storing into it and reading from it (V2st0) are the same 4-byte copy.
        semantics::storeFloat(left, semantics::loadFloat(right));
        VM_NEXT();
    }
    VM_CASE(V2ld1) {
        // Lane 1 starts 4 bytes into the left operand; lane 0 keeps its value.
        semantics::storeFloat(left + 4, semantics::loadFloat(right));
        VM_NEXT();
    }
    VM_CASE(V2st0) {
        semantics::storeFloat(left, semantics::loadFloat(right));
        VM_NEXT();
    }
    VM_CASE(V2st1) {
        // The counterpart of V2ld1: here the vector is on the right, so the offset of 4 moves to
        // that side and the left operand receives a single float.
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
    VM_CASE(V2smul) {
        // The factor is loaded before anything is stored, as it may be a lane of the same vector.
        // For (2, 3) scaled by its own first lane the result is (4, 6); reading the factor again
        // after the first store would give 12 in the second lane.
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
        // Both lanes are loaded before the result is stored, so a vector can be normalized in
        // place.
        semantics::storeLanes<2>(left, semantics::normalize2(semantics::loadLanes<2>(right)));
        VM_NEXT();
    }
    VM_CASE(V2len) {
        // Reads two lanes but writes only one float, so a second lane at the destination is not
        // touched.
        semantics::storeFloat(left, semantics::length2(semantics::loadLanes<2>(right)));
        VM_NEXT();
    }

    // ---- f32x3 instructions ----
    VM_CASE(V3mov) {
        semantics::storeLanes<3>(left, semantics::loadLanes<3>(right));
        VM_NEXT();
    }
    VM_CASE(V3bcss) {
        const float r = semantics::loadFloat(right);
        semantics::storeLanes<3>(left, semantics::Lanes<3>{{r, r, r}});
        VM_NEXT();
    }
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
    VM_CASE(V3ld2) {
        // Lanes are 4 bytes apart, which puts the third at offset 8. The three V3ld instructions
        // together fill a vector one lane at a time without disturbing the others.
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
    VM_CASE(V3st2) {
        // Reads only the third lane of the source vector, at the same offset V3ld2 writes to.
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
    VM_CASE(V3smul) {
        const float r = semantics::loadFloat(right);
        // The vector is copied out, scaled and stored back whole, with the factor read beforehand,
        // so a factor taken from one of its lanes scales all three by the original value.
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
    VM_CASE(V3norm) {
        semantics::storeLanes<3>(left, semantics::normalize3(semantics::loadLanes<3>(right)));
        VM_NEXT();
    }
    VM_CASE(V3len) {
        semantics::storeFloat(left, semantics::length3(semantics::loadLanes<3>(right)));
        VM_NEXT();
    }

#if !KELV_VM_COMPUTED_GOTO
        // Not a handler and never selected; it is listed so that the switch names every
        // enumerator.
        case Handler::Count: break;
    }
#endif

    // ---- Leaving an instruction or the loop ----
afterInstruction:
    KELV_LABEL_MAYBE_UNUSED;
    if constexpr (Kind == SingleStep) {
        // The machine stays at the instruction just performed. The index to go on with is only
        // returned, and moving there is up to the caller.
        vm.ip = ip;
        vm.stackPointer = sp;
        *singleNext = next;
        result = Result();
        return result;
    } else if constexpr (Kind == GenericLoop) {
        // Written back before the fetcher is asked, so that it sees the stack pointer as the
        // instruction left it. The fetcher decides where to continue; next is only the index the
        // instruction proposes, and whatever comes back is range-checked at genericFetch.
        vm.ip = ip;
        vm.stackPointer = sp;
        ip = fetcher.next(ip, next, specLeft, specRight);
        goto genericFetch;
    }

finished:
    // Reached when the index leaves the program. The state and the profiler's counters are stored
    // before finish is called, so the fetcher reports from final values.
    vm.ip = ip;
    vm.stackPointer = sp;
    if constexpr (kProfile) {
        profiler->executedInstructions = executed;
        profiler->maxStackSize = maxStack;
    }
    return fetcher.finish(result, ip);

failed:
    // In the fast loops the index must be derived from d, as the local one may still hold the last
    // checked jump. The message and the saved state both need the refused instruction's own index.
    ip = VM_IP();
    reportFault(result, fault, ip, VM_SOURCE()->opcode);
stopped:
    // The common end of refused instructions and failed verification. The machine is left at the
    // instruction that did not complete, with the stack pointer the loop last accepted.
    vm.ip = ip;
    vm.stackPointer = sp;
    if constexpr (kProfile) {
        profiler->executedInstructions = executed;
        profiler->maxStackSize = maxStack;
    }
    // A jump may also lead to index -1, since a single step does not check its target against the
    // program. The result tells the two cases apart.
    if constexpr (Kind == SingleStep) *singleNext = -1;
    return result;

#undef VM_SAVE_STATE
#undef VM_SOURCE
#undef VM_FAIL
#undef VM_CASE
#undef VM_SELECT
#undef VM_SELECT_ENTRY
#undef VM_IP
#undef VM_FAST_ENTER
#undef VM_FAST_JUMP
#undef VM_SAMPLE_STACK
#undef VM_CONTINUE_AT
#undef VM_JUMP_BY_LEFT
#undef VM_NEXT
#undef VM_MOVE_STACK
}

// ---- The machine's entry points ---------------------------------------------------------

namespace {

// Marks the machine as running for the lifetime of one execute.
class RunningScope {
public:
    // Clearing the flag in the destructor covers each return path of execute and any exception
    // thrown by a fetcher, a provider or the extension.
    explicit RunningScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningScope() { flag_ = false; }
    // Not copyable, because the destructor of a copy would clear the flag while the run is still
    // going on.
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

Result& VirtualMachine::execute(Result& result, InstructionFetcher& fetcher, int64_t startIndex, uint32_t flags) {
    // Refuses a nested run, for instance from a provider or extension called by the loop, before
    // any field is touched: the outer run depends on the same stack pointer, decoded entries and
    // immediate cells.
    if (running) {
        result = Result(8, "The machine is already executing a program");
        return result;
    }
    RunningScope runningScope(running);
    // The fetcher sees the machine as the run starts: the debugger's first prompt
    // reads the stack through the stack pointer.
    ip = startIndex;
    // The stack grows towards 0, so the empty stack starts at its full size.
    stackPointer = program.stackSize;
    // Reset first, so that a failure left in the result by the caller is not taken for a failure
    // of the fetcher's initialize.
    result = Result();
    fetcher.initialize(result, *this, program, startIndex);
    if (result.failed()) return result;

    // Lives for this run only, so calls and register pushes left open by one run cannot affect the
    // checks of the next.
    std::optional<VerificationContext> context;
    if (flags & Verify) {
        context.emplace();
        Result initialized = context->initialize();
        if (initialized.failed()) {
            result = std::move(initialized);
            return result;
        }
    }

    // The loop is chosen once per run: the plain and the profiling fetcher are
    // performed inline, any other fetcher and every verified run go through the
    // fetcher's virtual operations.
    const std::type_info& fetcherType = typeid(fetcher);
    // Compares the exact type on purpose. A class derived from either fetcher may override its
    // operations, which the inline loops would never call, so it has to take the generic loop.
    if (!context && fetcherType == typeid(InstructionFetcher)) {
        // Done for every run and after the fetcher's initialize, so the entries match the program,
        // segments and stack size as they are when the loop starts.
        ExecutionEngine::decode(*this);
        return ExecutionEngine::run<PlainLoop>(*this, result, fetcher, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    if (!context && fetcherType == typeid(ProfilerInstructionFetcher)) {
        ExecutionEngine::decode(*this);
        return ExecutionEngine::run<ProfilerLoop>(*this, result, fetcher, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // Needs no decoding, since this loop fetches each instruction and resolves its operands as it
    // goes.
    return ExecutionEngine::run<GenericLoop>(*this, result, fetcher, context ? &*context : nullptr, nullptr, nullptr,
                                             nullptr, nullptr);
}

int64_t VirtualMachine::executeInstruction(const Instruction& instruction, uint8_t* left, uint8_t* right,
                                           Result* failure) {
    // Only there because the loop takes a fetcher by reference; a single step never calls it.
    InstructionFetcher unused;
    Result result;
    int64_t next = -1;
    ExecutionEngine::run<SingleStep>(*this, result, unused, nullptr, &instruction, left, right, &next);
    // A caller that passes no failure pointer learns of a refusal only through the returned -1.
    if (failure != nullptr) *failure = std::move(result);
    return next;
}

// More lenient than resolveForAccess: it tests the first byte only, since it does not know the
// access size, and gives the guard cell for an operand out of range. Null is left for operands of
// no known kind and constants of no value type.
uint8_t* VirtualMachine::resolveOperand(const Operand& operand, uint8_t* immediate) {
    // Whatever a caller did with the guard cell before, it reads as zeros again.
    std::memset(guardCell, 0, sizeof guardCell);
    switch (operand.kind) {
        case OperandKind::Register:
            // The type selects the bank: I64 indexes the integer registers, and any other type
            // indexes single float lanes, so a vector register is named by its first lane.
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
            // Uses the machine's stack pointer, which during a run is current only after the loop
            // has saved its state.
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
        // The address returned is the caller's cell, so it holds this constant only until the cell
        // is filled again.
        case OperandKind::Constant: return copyConstant(operand, immediate) ? immediate : nullptr;
        default: return nullptr;
    }
}

Result& VirtualMachine::verifyInstruction(Result& result, const Instruction& instruction, const uint8_t* left,
                                          const uint8_t* right, VerificationContext& context) {
    // A snapshot of the machine's fields. The loop's locals are not visible here, so the generic
    // loop saves ip and sp before it calls.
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
    // The leading :: is needed to reach the free function; inside the class the plain name finds
    // this member.
    return ::verifyInstruction(result, state, instruction, left, right, context);
}
