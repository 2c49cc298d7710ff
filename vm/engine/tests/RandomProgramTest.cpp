// Random instruction arrays (any opcode 0..255, any operand kind, type, size and value,
// the extremes of 64-bit integers included, and the short sequences the machine runs
// fused) through load and execute, with and without verification. No run may leave
// the machine's memory (the sanitizer build watches that). The plain, profiling and
// generic loops must end every run in the same state with the same result and the
// same profiler figures, verified or not, and single steps must reach the state of
// every run that succeeds. A verified run that succeeds must reach the state of the
// unverified one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "vm/engine/DecodedInstruction.h"
#include "vm/engine/ExecutionEngine.h"
#include "vm/engine/InstructionSemantics.h"
#include "vm/engine/LoopKernels.h"
#include "vm/engine/VectorLoopKernels.h"
#include "vm/machine/Profiler.h"
#include "vm/machine/tests/MachineTestSupport.h"

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Runs through the generic loop and stops after a number of instructions, so that
// programs that loop forever end; `exhausted` tells such runs apart.
class BudgetFetcher : public InstructionFetcher {
public:
    explicit BudgetFetcher(int64_t budget) : remaining(budget) {}
    int64_t remaining;
    int64_t steps = 0;
    bool exhausted = false;
    int64_t next(int64_t current, int64_t proposed, void* left, void* right) override {
        (void)current;
        (void)left;
        (void)right;
        ++steps;
        if (--remaining > 0) return proposed;
        exhausted = true;
        return -1;
    }
};

// The profiler through the generic loop (its type is not the machine's own), with a
// step budget: the reference for the counts of the inline profiling loop.
class BudgetProfiler : public ProfilerInstructionFetcher {
public:
    explicit BudgetProfiler(int64_t budget) : remaining(budget) {}
    int64_t remaining;
    int64_t steps = 0;
    bool exhausted = false;
    int64_t next(int64_t current, int64_t proposed, void* left, void* right) override {
        const int64_t index = ProfilerInstructionFetcher::next(current, proposed, left, right);
        ++steps;
        if (--remaining > 0) return index;
        exhausted = true;
        return -1;
    }
};

class FixedInput : public InputProvider {
public:
    int64_t readInt64() override { return kMin; }
    float readFloat() override { return -0.0f; }
    Vec2 readVec2() override { return Vec2(1.5f, std::numeric_limits<float>::quiet_NaN()); }
    Vec3 readVec3() override { return Vec3(-1, 2, std::numeric_limits<float>::infinity()); }
    int64_t availableBytes() override { return 1 << 20; }
};

// Moves the stack pointer by an amount taken from the function identifier, which may
// leave the stack.
class ShiftingProvider : public ExternalFunctionProvider {
public:
    static int64_t changeOf(uint64_t id) { return int64_t(id % 41) - 20; }
    int64_t call(ExternalCallContext& context, uint64_t id) override {
        context.machine->ix[3] = int64_t(id);
        return changeOf(id);
    }
    ValueResult<int64_t> verify(uint64_t id) override { return ValueResult<int64_t>(changeOf(id)); }
};

// Jumps by an amount taken from the instruction and moves the stack pointer.
class WanderingExtension : public ExecutionExtension {
public:
    int64_t execute(const Instruction& instruction, void* left, void* right) override {
        (void)left;
        (void)right;
        return int64_t(instruction.opcode % 5) - 1;
    }
};

struct Generator {
    std::mt19937_64 random;
    // The register saves around calls are drawn from a stream of their own, written
    // over a program's other sequences, so that those stay the programs they were.
    std::mt19937_64 savesRandom{20270105};
    int64_t count = 0;
    int64_t dataSize = 0;
    int64_t stackSize = 0;
    int64_t reserved = 0;  // bytes the program's first instruction reserves on the stack

    int64_t pick(int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random); }
    bool chance(int percent) { return pick(0, 99) < percent; }

    // Any value at all, the extremes favoured.
    int64_t anyValue() {
        switch (pick(0, 5)) {
            case 0: return kMin;
            case 1: return kMax;
            case 2: return int64_t(random());
            case 3: return pick(-300, 300);
            case 4: return kMin + pick(0, 300);
            default: return kMax - pick(0, 300);
        }
    }

    // Any operand at all: kinds and types beyond their enumerations, any size.
    Operand anyOperand() {
        Operand operand;
        operand.kind = OperandKind(chance(80) ? pick(0, 4) : pick(5, 255));
        operand.type = OperandType(chance(80) ? pick(0, 5) : pick(6, 255));
        switch (pick(0, 2)) {
            case 0: operand.size = uint16_t(operandTypeSize(operand.type)); break;
            case 1: operand.size = uint16_t(pick(0, 16)); break;
            default: operand.size = uint16_t(pick(0, 65535)); break;
        }
        operand.value = anyValue();
        operand.extra = uint32_t(random());
        return operand;
    }

    float lane() { return chance(10) ? std::numeric_limits<float>::quiet_NaN() : float(pick(-64, 64)) / 4.0f; }

    // The value of an i64 constant that a control or stack instruction reads.
    int64_t controlValue(uint32_t opcode, bool right) {
        switch (static_cast<Opcode>(opcode)) {
            case Opcode::Jmp:
            case Opcode::Je:
            case Opcode::Jne:
            case Opcode::Jl:
            case Opcode::Jle:
            case Opcode::Jg:
            case Opcode::Jge: return right ? pick(-2, 2) : pick(-4, 6);
            case Opcode::Call: return pick(0, count);
            case Opcode::Push:
            case Opcode::Pop: return chance(85) ? pick(-2, 8) * 4 : pick(-3, 40);
            case Opcode::Ret: return pick(0, 4) * 8;
            case Opcode::Rpush:
            case Opcode::Rpop: return right ? int64_t(random() & random() & random()) : pick(0, 12) * 8;
            case Opcode::Div:
            case Opcode::Mod: return right ? pick(-2, 2) : anyValue();
            default: return chance(70) ? pick(-20, 20) : anyValue();
        }
    }

    // A mostly well-formed operand of the type the instruction set asks for.
    Operand operand(uint32_t opcode, bool right) {
        if (chance(3)) return anyOperand();
        const InstructionDescriptor& descriptor = InstructionSet[opcode];
        OperandType type = right ? descriptor.rightType : descriptor.leftType;
        if (type == OperandType::Invalid) return chance(90) ? Operand() : anyOperand();
        if (type == OperandType::Variable) type = OperandType(pick(0, 3));
        const int64_t size = operandTypeSize(type);
        Operand operand(0, 0, uint16_t(size), OperandKind::Register, type);
        int64_t choice = pick(0, 9);
        // Written constants only change a scratch cell; keep them rare.
        if (!right && (choice >= 3 && choice <= 5) && writesLeftOperand(opcode) && chance(85)) choice = 0;
        switch (choice) {
            case 0:
            case 1:
            case 2:
                operand.kind = OperandKind::Register;
                operand.value = type == OperandType::I64 ? pick(0, 15) : pick(0, 48 - size / 4);
                break;
            case 3:
            case 4:
            case 5:
                operand.kind = OperandKind::Constant;
                if (type == OperandType::I64) {
                    operand.value = controlValue(opcode, right);
                } else {
                    for (int i = 0; i < int(size / 4); ++i) operand.setFloatLane(i, lane());
                }
                break;
            case 6:
            case 7:
                // Now and then unaligned, so that accesses end exactly at the top end.
                // Sometimes recording a size of its own, which verification checks.
                operand.kind = OperandKind::Stack;
                if (chance(10)) operand.size = uint16_t(pick(1, 16));
                operand.value = chance(15) ? topEndOffset(std::max<int64_t>(size, operand.size))
                                           : pick(-2, 34) * 4 + (chance(15) ? pick(1, 3) : 0);
                break;
            default:
                operand.kind = OperandKind::Data;
                operand.value = pick(-1, std::max<int64_t>(dataSize - size, 0) / 4 + 1) * 4;
                break;
        }
        return operand;
    }

    Instruction instruction() {
        Instruction instruction;
        instruction.opcode = uint32_t(chance(96) ? pick(0, 98) : pick(99, 255));
        if (instruction.opcode >= kOpcodeCount) {
            instruction.left = anyOperand();
            instruction.right = anyOperand();
        } else {
            instruction.left = operand(instruction.opcode, false);
            instruction.right = operand(instruction.opcode, true);
        }
        return instruction;
    }

    // ---- The sequences the machine fuses, and near misses of them ----

    // A stack offset at which an access of `size` bytes ends within a few bytes of the
    // stack's top end, seen from the stack pointer after the reservation.
    int64_t topEndOffset(int64_t size) { return reserved - size + pick(-2, 2); }

    Operand integerRegister() { return Operand(pick(0, 15), 0, 8, OperandKind::Register, OperandType::I64); }
    Operand stackSlot() {
        // Mostly inside a reserved area; now and then at the top end, beyond it or below 0.
        const int64_t offset = chance(80)   ? pick(0, std::max<int64_t>(stackSize / 4 - 2, 0)) * 4
                               : chance(50) ? topEndOffset(8)
                                            : pick(-8, 320);
        return Operand(offset, 0, 8, OperandKind::Stack, OperandType::I64);
    }
    Operand dataCell(const Operand& temporary) {
        // Sometimes overlapping a global temporary by half.
        if (temporary.kind == OperandKind::Data && chance(30)) {
            return Operand(temporary.value + (chance(50) ? 4 : -4), 0, 8, OperandKind::Data, OperandType::I64);
        }
        return Operand(pick(-1, std::max<int64_t>(dataSize - 8, 0) / 4 + 1) * 4, 0, 8, OperandKind::Data,
                       OperandType::I64);
    }
    // X, Y or D of a sequence with temporary T: often T itself or another register,
    // a stack slot, a global, or (read operands, and rarely D) a constant.
    Operand sequenceOperand(const Operand& temporary, bool written) {
        const int64_t choice = pick(0, 11);
        if (choice == 0) return temporary;
        if (choice <= 2) return integerRegister();
        if (choice <= 6) return stackSlot();
        if (choice <= 8 || (written && chance(90))) return dataCell(temporary);
        return Operand::constantI64(chance(70) ? pick(-20, 20) : anyValue());
    }
    Operand temporaryOperand() {
        if (chance(80)) return integerRegister();
        return dataCell(Operand());
    }
    uint32_t fusedOperation(bool comparison) {
        static constexpr Opcode kArithmetic[] = {Opcode::Add, Opcode::Sub, Opcode::Mul, Opcode::Div, Opcode::Mod,
                                                 Opcode::Min, Opcode::Max, Opcode::Land, Opcode::Lor};
        static constexpr Opcode kComparisons[] = {Opcode::Eql, Opcode::Neq, Opcode::Clt,
                                                  Opcode::Cle, Opcode::Cgt, Opcode::Cge};
        // Near misses: operations that are not fused.
        if (chance(5)) return toCode(chance(50) ? Opcode::Abs : Opcode::Lnot);
        if (comparison) return toCode(kComparisons[pick(0, 5)]);
        // Mostly the arithmetic compiled code runs most.
        if (chance(60)) return toCode(chance(30) ? kArithmetic[pick(0, 2)] : kArithmetic[pick(0, 8)]);
        return toCode(kComparisons[pick(0, 5)]);
    }
    // A call to a function right behind it, which may overwrite its return slot or
    // move the stack before it returns: call index+2; jmp +3; one instruction; ret.
    int64_t callFrame(Instruction* at, int64_t index) {
        const Operand returnSlot(0, 0, 8, OperandKind::Stack, OperandType::I64);
        at[0] = Instruction{toCode(Opcode::Call), Operand::constantI64(index + 2), Operand()};
        at[1] = Instruction{toCode(Opcode::Jmp), Operand::constantI64(3), Operand()};
        switch (pick(0, 3)) {
            case 0: at[2] = Instruction{toCode(Opcode::Mov), returnSlot, Operand::constantI64(index + 1)}; break;
            case 1: at[2] = Instruction{toCode(Opcode::Mov), returnSlot, Operand::constantI64(pick(-1, count + 1))}; break;
            case 2: at[2] = Instruction{toCode(Opcode::Push), Operand::constantI64(pick(0, 2) * 8), Operand()}; break;
            default: at[2] = Instruction{toCode(Opcode::Nop), Operand(), Operand()}; break;
        }
        at[3] = Instruction{toCode(Opcode::Ret), Operand::constantI64(chance(80) ? 0 : pick(-1, 2) * 8), Operand()};
        return 4;
    }

    // The step and test of a loop: mov T I; add/sub T C; mov I T; mov T I; cmp T K;
    // je/jne L T, now and then with one part that does not fit.
    // A call as compiled code makes it: pushes for the frame, the arguments moved in,
    // the call, the frame released after it; the callee moves its result and returns.
    //   push a; push b; mov X Y; mov Z W; call f; pop a+b; jmp end; f: mov U V; ret 0
    int64_t callWithArguments(Instruction* at, int64_t index, int64_t room) {
        if (room < 9) return 0;
        const auto operand = [&](bool written) {
            if (chance(45)) return stackSlot();
            if (chance(60)) return integerRegister();
            return written || chance(50) ? dataCell(Operand()) : Operand::constantI64(pick(-5, 5));
        };
        const int64_t first = pick(0, 2) * 8;
        const int64_t second = chance(90) ? pick(1, 3) * 8 : pick(-1, 40);
        at[0] = Instruction{toCode(Opcode::Push), Operand::constantI64(first), Operand()};
        at[1] = Instruction{toCode(Opcode::Push), Operand::constantI64(second), Operand()};
        at[2] = Instruction{toCode(Opcode::Mov), operand(true), operand(false)};
        at[3] = Instruction{toCode(Opcode::Mov), operand(true), operand(false)};
        at[4] = Instruction{toCode(Opcode::Call), Operand::constantI64(index + 7), Operand()};
        at[5] = Instruction{toCode(Opcode::Pop), Operand::constantI64(first + second), Operand()};
        at[6] = Instruction{toCode(Opcode::Jmp), Operand::constantI64(3), Operand()};
        at[7] = Instruction{toCode(Opcode::Mov), operand(true), operand(false)};
        at[8] = Instruction{toCode(Opcode::Ret), Operand::constantI64(chance(90) ? 0 : 8), Operand()};
        return 9;
    }
    // An argument stepped and the call right after it, as compiled code passes n - 1:
    //   push N; mov T X; add/sub T Y; mov D T; call f; pop N; jmp end; f: mov U V; mov W Z; ret
    // now and then with a frame that does not fit or T not the stored temporary.
    int64_t steppedArgumentCall(Instruction* at, int64_t index, int64_t room) {
        if (room < 10) return 0;
        const Operand temporary = chance(85) ? integerRegister() : temporaryOperand();
        const int64_t frame = chance(90) ? pick(1, 3) * 8 : pick(-1, 40);
        at[0] = Instruction{toCode(Opcode::Push), Operand::constantI64(frame), Operand()};
        at[1] = Instruction{toCode(Opcode::Mov), temporary, sequenceOperand(temporary, false)};
        at[2] = Instruction{toCode(chance(50) ? Opcode::Add : Opcode::Sub), temporary,
                            chance(50) ? Operand::constantI64(pick(-3, 3)) : sequenceOperand(temporary, false)};
        at[3] = Instruction{toCode(Opcode::Mov), chance(60) ? stackSlot() : sequenceOperand(temporary, true),
                            chance(95) ? temporary : integerRegister()};
        at[4] = Instruction{toCode(Opcode::Call), Operand::constantI64(index + 7), Operand()};
        at[5] = Instruction{toCode(Opcode::Pop), Operand::constantI64(frame), Operand()};
        at[6] = Instruction{toCode(Opcode::Jmp), Operand::constantI64(4), Operand()};
        // The callee picks up a value and returns it: mov; mov; ret, as compiled code ends.
        at[7] = Instruction{toCode(Opcode::Mov), chance(70) ? integerRegister() : stackSlot(),
                            sequenceOperand(temporary, false)};
        at[8] = Instruction{toCode(Opcode::Mov), chance(70) ? integerRegister() : stackSlot(),
                            chance(50) ? at[7].left : sequenceOperand(temporary, false)};
        at[9] = Instruction{toCode(Opcode::Ret), Operand::constantI64(chance(90) ? 0 : 8), Operand()};
        return 10;
    }
    // The register saves around a call as compiled code makes them:
    //   vpush R1; [mov R2 X;] vpush R2; push N; mov A B; mov C D; call f; [mov S ix0;]
    //   vpop R2; vpop R1; [mov E S;] jmp end; f: mov ix0 V; ret N
    // Near misses: saved registers of other sizes (f32, f32x3) or kinds (a global, a
    // constant, a stack slot, which is no fixed register), the two the same, moves
    // that write a saved register or the stack top a vpop reads, a vpush left out
    // (its vpop then reads beyond the stack), frames that do not fit the stack.
    int64_t savedCall(Instruction* at, int64_t index, int64_t room) {
        if (room < 16) return 0;
        const auto saved = [&]() {
            if (chance(70)) return integerRegister();
            switch (pick(0, 4)) {
                case 0: return Operand(pick(0, 47), 0, 4, OperandKind::Register, OperandType::F32);
                case 1: return Operand(pick(0, 45), 0, 12, OperandKind::Register, OperandType::F32x3);
                case 2: return dataCell(Operand());
                case 3: return stackSlot();
                default: return Operand::constantI64(pick(-5, 5));
            }
        };
        const Operand outer = saved();
        const Operand inner = chance(15) ? outer : saved();
        // A move's operand: often a saved register (when it is an integer one) or the
        // stack top, otherwise as the arguments of callWithArguments.
        const auto operand = [&](bool written) {
            const Operand& savedOne = chance(50) ? outer : inner;
            if (chance(25) && savedOne.kind == OperandKind::Register && savedOne.type == OperandType::I64) {
                return savedOne;
            }
            if (chance(10)) return Operand(chance(80) ? 0 : pick(-2, 12), 0, 8, OperandKind::Stack, OperandType::I64);
            if (chance(45)) return stackSlot();
            if (chance(60)) return integerRegister();
            return written || chance(50) ? dataCell(Operand()) : Operand::constantI64(pick(-5, 5));
        };
        const auto move = [&]() { return Instruction{toCode(Opcode::Mov), operand(true), operand(false)}; };
        const Instruction nop{toCode(Opcode::Nop), Operand(), Operand()};
        const int64_t frame = chance(85) ? pick(0, 3) * 8 : pick(-1, 40);
        const bool bothSaved = chance(70);
        int64_t n = 0;
        if (bothSaved) at[n++] = chance(95) ? Instruction{toCode(Opcode::Vpush), outer, Operand()} : nop;
        if (chance(35)) at[n++] = move();
        at[n++] = Instruction{toCode(Opcode::Vpush), inner, Operand()};
        at[n++] = Instruction{toCode(Opcode::Push), Operand::constantI64(frame), Operand()};
        at[n++] = move();
        at[n++] = move();
        const int64_t call = n++;
        const Operand result(0, 0, 8, OperandKind::Register, OperandType::I64);
        if (chance(60)) at[n++] = Instruction{toCode(Opcode::Mov), operand(true), chance(75) ? result : operand(false)};
        at[n++] = Instruction{toCode(Opcode::Vpop), inner, Operand()};
        if (bothSaved) at[n++] = Instruction{toCode(Opcode::Vpop), outer, Operand()};
        if (chance(40)) at[n++] = move();
        at[n++] = Instruction{toCode(Opcode::Jmp), Operand::constantI64(3), Operand()};
        at[call] = Instruction{toCode(Opcode::Call), Operand::constantI64(index + n), Operand()};
        at[n++] = Instruction{toCode(Opcode::Mov), result, operand(false)};
        at[n++] = Instruction{toCode(Opcode::Ret), Operand::constantI64(chance(90) ? frame : pick(-1, 3) * 8), Operand()};
        return n;
    }
    // A loop whose body has locals of its own, as compiled code makes it: the body
    // reserves them first and releases them before the step and test, which jumps
    // back to the reservation.
    int64_t blockLoop(Instruction* at, int64_t room) {
        if (room < 12) return 0;
        const Operand temporary = chance(85) ? integerRegister() : temporaryOperand();
        const Operand counter = chance(40) ? integerRegister() : (chance(70) ? stackSlot() : dataCell(temporary));
        const Operand bound = chance(40)   ? Operand::constantI64(pick(-4, 12))
                              : chance(50) ? stackSlot()
                                           : sequenceOperand(temporary, false);
        const Operand amount = Operand::constantI64(chance(90) ? pick(1, 3) * 8 : pick(0, 40));
        const Operand step = Operand::constantI64(chance(80) ? pick(1, 3) : pick(-3, 0));
        at[0] = Instruction{toCode(Opcode::Mov), counter, Operand::constantI64(pick(-12, 4))};
        at[1] = Instruction{toCode(Opcode::Push), amount, Operand()};
        at[2] = Instruction{toCode(Opcode::Mov), temporary, sequenceOperand(temporary, false)};
        at[3] = Instruction{fusedOperation(false), temporary, sequenceOperand(temporary, false)};
        at[4] = Instruction{toCode(Opcode::Mov), sequenceOperand(temporary, true), temporary};
        at[5] = Instruction{toCode(Opcode::Pop), amount, Operand()};
        at[6] = Instruction{toCode(Opcode::Mov), temporary, counter};
        at[7] = Instruction{toCode(chance(60) ? Opcode::Add : Opcode::Sub), temporary, step};
        at[8] = Instruction{toCode(Opcode::Mov), counter, temporary};
        at[9] = Instruction{toCode(Opcode::Mov), temporary, counter};
        at[10] = Instruction{fusedOperation(true), temporary, bound};
        at[11] = Instruction{toCode(chance(50) ? Opcode::Je : Opcode::Jne), Operand::constantI64(-10), temporary};
        return 12;
    }
    // The same closed as a while loop is: the body steps the counter, releases its
    // locals, and the test jumps back to the reservation (now and then one of another
    // amount, which is not folded).
    int64_t blockWhileLoop(Instruction* at, int64_t room) {
        if (room < 9) return 0;
        const Operand temporary = chance(85) ? integerRegister() : temporaryOperand();
        const Operand counter = chance(40) ? integerRegister() : (chance(70) ? stackSlot() : dataCell(temporary));
        const Operand bound = chance(50) ? Operand::constantI64(pick(-4, 12)) : sequenceOperand(temporary, false);
        const int64_t amount = chance(90) ? pick(1, 3) * 8 : pick(0, 40);
        const int64_t released = chance(90) ? amount : pick(0, 40);
        at[0] = Instruction{toCode(Opcode::Mov), counter, Operand::constantI64(pick(-12, 4))};
        at[1] = Instruction{toCode(Opcode::Push), Operand::constantI64(amount), Operand()};
        at[2] = Instruction{toCode(Opcode::Mov), temporary, counter};
        at[3] = Instruction{toCode(chance(60) ? Opcode::Add : Opcode::Sub), temporary,
                            Operand::constantI64(chance(80) ? pick(1, 3) : pick(-3, 0))};
        at[4] = Instruction{toCode(Opcode::Mov), counter, temporary};
        at[5] = Instruction{toCode(Opcode::Pop), Operand::constantI64(released), Operand()};
        at[6] = Instruction{toCode(Opcode::Mov), temporary, chance(95) ? counter : sequenceOperand(temporary, false)};
        at[7] = Instruction{fusedOperation(true), temporary, bound};
        at[8] = Instruction{toCode(chance(50) ? Opcode::Je : Opcode::Jne), Operand::constantI64(-7), temporary};
        return 9;
    }
    int64_t loopTail(Instruction* at) {
        const Operand temporary = temporaryOperand();
        const Operand counter = chance(40) ? integerRegister() : (chance(70) ? stackSlot() : dataCell(temporary));
        const auto near = [&](const Operand& operand) { return chance(96) ? operand : sequenceOperand(temporary, true); };
        // Steps that add, and steps that scale (mul, div: by 0 and -1 not fused).
        const Opcode step = chance(70) ? (chance(50) ? Opcode::Add : Opcode::Sub) : (chance(50) ? Opcode::Mul : Opcode::Div);
        const Operand increment = chance(90) ? Operand::constantI64(pick(-3, 3)) : sequenceOperand(temporary, false);
        at[0] = Instruction{toCode(Opcode::Mov), temporary, counter};
        at[1] = Instruction{toCode(chance(97) ? step : Opcode::Mul), near(temporary), increment};
        at[2] = Instruction{toCode(Opcode::Mov), near(counter), near(temporary)};
        at[3] = Instruction{toCode(Opcode::Mov), near(temporary), near(counter)};
        at[4] = Instruction{fusedOperation(true), near(temporary), sequenceOperand(temporary, false)};
        at[5] = Instruction{toCode(chance(50) ? Opcode::Je : Opcode::Jne), Operand::constantI64(pick(-8, 3)),
                            near(temporary)};
        return 6;
    }

    // An operand of a float or vector sequence of type `type` with temporary lanes T:
    // T itself, overlapping lanes, another register, a stack slot, a global or a
    // constant (read operands).
    Operand laneOperand(const Operand& temporary, OperandType type, bool written) {
        const int64_t size = operandTypeSize(type);
        Operand operand(0, 0, uint16_t(size), OperandKind::Register, type);
        const int64_t choice = pick(0, 11);
        if (choice == 0 && temporary.kind == OperandKind::Register) {
            operand.value = std::clamp<int64_t>(temporary.value + pick(-2, 2), 0, 48 - size / 4);
        } else if (choice <= 3) {
            operand.value = pick(0, 48 - size / 4);
        } else if (choice <= 7) {
            operand.kind = OperandKind::Stack;
            operand.value = stackSlot().value;
        } else if (choice <= 9 || (written && chance(90))) {
            operand.kind = OperandKind::Data;
            operand.value = pick(0, std::max<int64_t>(dataSize - size, 0) / 4) * 4;
        } else {
            operand.kind = OperandKind::Constant;
            for (int i = 0; i < int(size / 4); ++i) operand.setFloatLane(i, lane());
        }
        return operand;
    }
    // v3mov T X; op T Y; v3mov D T, v3norm T X; v3mov D T, or vmov T X; op T Y; vmov D T.
    int64_t laneSequence(Instruction* at, int64_t room) {
        const bool vector = chance(70);
        const OperandType type = vector ? OperandType::F32x3 : OperandType::F32;
        Operand temporary(pick(0, vector ? 45 : 47), 0, uint16_t(operandTypeSize(type)), OperandKind::Register, type);
        if (chance(10)) {
            temporary.kind = OperandKind::Data;
            temporary.value = pick(0, std::max<int64_t>(dataSize - temporary.size, 0) / 4) * 4;
        }
        const Opcode move = vector ? Opcode::V3mov : Opcode::Vmov;
        if (vector && chance(30)) {
            at[0] = Instruction{toCode(Opcode::V3norm), temporary, laneOperand(temporary, type, false)};
            at[1] = Instruction{toCode(move), laneOperand(temporary, type, true), chance(95) ? temporary : laneOperand(temporary, type, false)};
            return 2;
        }
        if (chance(30)) {
            // op T X; mov D T for an operation of one operand.
            static constexpr Opcode kVectorUnary[] = {Opcode::V3abs, Opcode::V3neg, Opcode::V3comp, Opcode::V3recp,
                                                      Opcode::V3frct};
            static constexpr Opcode kFloatUnary[] = {Opcode::Vabs, Opcode::Vneg, Opcode::Vcomp,
                                                     Opcode::Vrecp, Opcode::Vfrct, Opcode::Vexp,
                                                     Opcode::Vsin, Opcode::Vcos, Opcode::Vfcos};
            const Opcode operation = vector ? kVectorUnary[pick(0, 4)] : kFloatUnary[pick(0, 8)];
            at[0] = Instruction{toCode(operation), temporary, laneOperand(temporary, type, false)};
            at[1] = Instruction{toCode(move), laneOperand(temporary, type, true),
                                chance(95) ? temporary : laneOperand(temporary, type, false)};
            return 2;
        }
        if (room < 3) return 0;
        static constexpr Opcode kVector[] = {Opcode::V3add, Opcode::V3sub, Opcode::V3mul, Opcode::V3div, Opcode::V3smul};
        static constexpr Opcode kFloat[] = {Opcode::Vadd, Opcode::Vsub,  Opcode::Vmul,  Opcode::Vdiv, Opcode::Vmin,
                                            Opcode::Vmax, Opcode::Vpow, Opcode::Vstep, Opcode::Vsstp};
        const Opcode operation = vector ? kVector[pick(0, 4)] : kFloat[pick(0, 8)];
        const OperandType rightType = operation == Opcode::V3smul ? OperandType::F32 : type;
        at[0] = Instruction{toCode(move), temporary, laneOperand(temporary, type, false)};
        at[1] = Instruction{toCode(operation), chance(95) ? temporary : laneOperand(temporary, type, true),
                            laneOperand(temporary, rightType, false)};
        // Without the store, now and then: mov T X; op T Y alone.
        if (chance(45)) return 2;
        at[2] = Instruction{toCode(move), laneOperand(temporary, type, true), chance(95) ? temporary : laneOperand(temporary, type, false)};
        return 3;
    }

    // A loop the machine may run as a kernel: the bound and the counter set first, then
    // the body [mov T0 X0; op T0 Y0;] mov T X; op T Y; mov D T and the step and test of
    // the counter, jumping back to the body's first instruction. Operands overlap now
    // and then (D is X or Y, Y is T0, globals share bytes), and now and then one part
    // does not fit.
    int64_t loop(Instruction* at, int64_t room) {
        const bool moveOperate = chance(50);
        const int64_t body = moveOperate ? 11 : 9;
        if (room < body + 2) return 0;
        const Operand temporary = chance(85) ? integerRegister() : temporaryOperand();
        const Operand counter = chance(40) ? integerRegister() : (chance(70) ? stackSlot() : dataCell(temporary));
        const Operand bound = chance(50) ? Operand::constantI64(pick(-4, 12)) : sequenceOperand(temporary, false);
        const auto near = [&](const Operand& operand) { return chance(97) ? operand : sequenceOperand(temporary, true); };
        const auto arithmetic = [&]() { return chance(95) ? toCode(chance(40) ? Opcode::Add : chance(50) ? Opcode::Sub : Opcode::Mul) : fusedOperation(false); };
        const int64_t limit = pick(-4, 12);
        int64_t n = 0;
        at[n++] = bound.kind == OperandKind::Constant ? Instruction{toCode(Opcode::Nop), Operand(), Operand()}
                                                      : Instruction{toCode(Opcode::Mov), bound, Operand::constantI64(limit)};
        at[n++] = Instruction{toCode(Opcode::Mov), counter, Operand::constantI64(limit + pick(-12, 4))};
        Operand first = temporary;
        if (moveOperate) {
            first = chance(70) ? integerRegister() : temporary;
            at[n++] = Instruction{toCode(Opcode::Mov), first, sequenceOperand(first, false)};
            at[n++] = Instruction{arithmetic(), near(first), chance(30) ? counter : sequenceOperand(first, false)};
        }
        const Operand destination = chance(50) ? stackSlot() : sequenceOperand(temporary, true);
        const Operand moved = chance(50) ? destination : sequenceOperand(temporary, false);
        const Operand operation = chance(25)   ? destination
                                  : chance(30) ? (moveOperate ? first : counter)
                                               : sequenceOperand(temporary, false);
        at[n++] = Instruction{toCode(Opcode::Mov), temporary, moved};
        at[n++] = Instruction{arithmetic(), near(temporary), operation};
        at[n++] = Instruction{toCode(Opcode::Mov), destination, near(temporary)};
        const Operand step = chance(90) ? Operand::constantI64(chance(80) ? pick(1, 3) : pick(-3, 0))
                                        : sequenceOperand(temporary, false);
        at[n++] = Instruction{toCode(Opcode::Mov), temporary, counter};
        at[n++] = Instruction{toCode(chance(75) ? Opcode::Add : Opcode::Sub), near(temporary), step};
        at[n++] = Instruction{toCode(Opcode::Mov), near(counter), near(temporary)};
        at[n++] = Instruction{toCode(Opcode::Mov), near(temporary), near(counter)};
        at[n++] = Instruction{fusedOperation(true), near(temporary), chance(90) ? bound : sequenceOperand(temporary, false)};
        at[n++] = Instruction{toCode(chance(50) ? Opcode::Je : Opcode::Jne),
                              Operand::constantI64(chance(97) ? 1 - body : pick(-body, 0)), near(temporary)};
        return n;
    }

    // A loop the machine may run as a vector kernel: the counter set first, then a run
    // of float or vector sequences on lanes of one width that mostly move one value S
    // through one temporary T (as compiled code does), and the step and test of the
    // counter jumping back to the run's first instruction. Operands overlap now and
    // then (T, S, Y and the counter sharing bytes), and now and then a step has the
    // other width or an operation that is not fused, or the jump lands elsewhere.
    int64_t vectorLoop(Instruction* at, int64_t room) {
        const bool vector = chance(75);
        const OperandType type = vector ? OperandType::F32x3 : OperandType::F32;
        const int steps = int(pick(1, 4));
        if (room < 2 + 3 * steps + 6) return 0;
        Operand temporary(pick(0, vector ? 45 : 47), 0, uint16_t(operandTypeSize(type)), OperandKind::Register, type);
        if (chance(10)) temporary = laneOperand(temporary, type, true);
        const Operand value = chance(60) ? Operand(stackSlot().value, 0, temporary.size, OperandKind::Stack, type)
                                         : laneOperand(temporary, type, true);
        const Operand counter = chance(40) ? integerRegister() : (chance(70) ? stackSlot() : dataCell(Operand()));
        const Operand loopTemporary = chance(90) ? integerRegister() : temporaryOperand();
        const Operand bound = chance(60) ? Operand::constantI64(pick(-4, 12)) : sequenceOperand(loopTemporary, false);
        int64_t n = 0;
        at[n++] = Instruction{toCode(Opcode::Mov), counter, Operand::constantI64(pick(-12, 8))};
        const int64_t head = n;
        static constexpr Opcode kVector[] = {Opcode::V3add, Opcode::V3sub, Opcode::V3mul, Opcode::V3div,
                                             Opcode::V3smul};
        static constexpr Opcode kFloat[] = {Opcode::Vadd, Opcode::Vsub,  Opcode::Vmul,  Opcode::Vdiv, Opcode::Vmin,
                                            Opcode::Vmax, Opcode::Vpow, Opcode::Vstep, Opcode::Vsstp};
        for (int k = 0; k < steps; ++k) {
            // Near misses: the other width, an operation that is not fused.
            const bool width = chance(96) ? vector : !vector;
            const OperandType stepType = width ? OperandType::F32x3 : OperandType::F32;
            Operand t = temporary;
            if (width != vector) {
                t = Operand(pick(0, 45), 0, uint16_t(operandTypeSize(stepType)), OperandKind::Register, stepType);
            }
            const Operand x = chance(80) && width == vector ? value : laneOperand(t, stepType, false);
            const Operand d = chance(85) && width == vector ? value : laneOperand(t, stepType, true);
            const Opcode move = width ? Opcode::V3mov : Opcode::Vmov;
            if (width && chance(35)) {
                at[n++] = Instruction{toCode(Opcode::V3norm), t, x};
                at[n++] = Instruction{toCode(move), d, t};
                continue;
            }
            Opcode operation = width ? kVector[pick(0, 4)] : kFloat[chance(70) ? pick(0, 3) : pick(0, 8)];
            if (chance(3)) operation = width ? Opcode::V3comp : Opcode::Vcomp;
            const OperandType rightType = operation == Opcode::V3smul ? OperandType::F32 : stepType;
            const Operand y = chance(15) && rightType == type ? value : laneOperand(t, rightType, false);
            at[n++] = Instruction{toCode(move), t, x};
            at[n++] = Instruction{toCode(operation), t, y};
            at[n++] = Instruction{toCode(move), d, t};
        }
        const Operand increment = chance(90) ? Operand::constantI64(pick(1, 3)) : sequenceOperand(loopTemporary, false);
        at[n++] = Instruction{toCode(Opcode::Mov), loopTemporary, counter};
        at[n++] = Instruction{toCode(chance(75) ? Opcode::Add : Opcode::Sub), loopTemporary, increment};
        at[n++] = Instruction{toCode(Opcode::Mov), counter, loopTemporary};
        at[n++] = Instruction{toCode(Opcode::Mov), loopTemporary, counter};
        at[n++] = Instruction{fusedOperation(true), loopTemporary, bound};
        at[n] = Instruction{toCode(chance(50) ? Opcode::Je : Opcode::Jne),
                            Operand::constantI64(chance(95) ? head - n : head - n + pick(-2, 2)), loopTemporary};
        return n + 1;
    }

    // Writes one sequence from `at` on (at most `room` instructions); returns its length.
    int64_t sequence(Instruction* at, int64_t index, int64_t room) {
        if (chance(15)) {
            if (const int64_t length = laneSequence(at, room)) return length;
        }
        if (chance(10)) {
            if (const int64_t length = vectorLoop(at, room)) return length;
        }
        if (chance(20)) {
            if (const int64_t length = loop(at, room)) return length;
        }
        if (room >= 4 && chance(15)) return callFrame(at, index);
        if (chance(10)) {
            if (const int64_t length = callWithArguments(at, index, room)) return length;
        }
        if (chance(6)) {
            if (const int64_t length = steppedArgumentCall(at, index, room)) return length;
        }
        if (chance(12)) {
            if (const int64_t length = blockLoop(at, room)) return length;
        }
        if (chance(10)) {
            if (const int64_t length = blockWhileLoop(at, room)) return length;
        }
        if (room >= 6 && chance(20)) return loopTail(at);
        const Operand temporary = temporaryOperand();
        // Near misses: the operation or the jump on another temporary.
        const auto sameOrOther = [&]() { return chance(95) ? temporary : integerRegister(); };
        const auto branch = [&]() {
            const Opcode jump = chance(10) ? Opcode::Jg : (chance(50) ? Opcode::Je : Opcode::Jne);
            return Instruction{toCode(jump), Operand::constantI64(pick(-6, 6)), sameOrOther()};
        };
        const Instruction move{toCode(Opcode::Mov), temporary, sequenceOperand(temporary, false)};
        switch (room >= 3 ? pick(0, 3) : pick(0, 1) * 2) {
            case 0:  // mov T X; op T Y
                at[0] = move;
                at[1] = Instruction{fusedOperation(false), sameOrOther(), sequenceOperand(temporary, false)};
                return 2;
            case 1:  // mov T X; op T Y; mov D T
                at[0] = move;
                at[1] = Instruction{fusedOperation(false), sameOrOther(), sequenceOperand(temporary, false)};
                at[2] = Instruction{toCode(Opcode::Mov), sequenceOperand(temporary, true), sameOrOther()};
                return 3;
            case 2:  // op T Y; je/jne L T
                at[0] = Instruction{fusedOperation(chance(60)), temporary, sequenceOperand(temporary, false)};
                at[1] = branch();
                return 2;
            default:  // mov T X; op T Y; je/jne L T (Y often a constant, as in compiled tests)
                at[0] = move;
                at[1] = Instruction{fusedOperation(chance(60)), sameOrOther(),
                                    chance(25) ? Operand::constantI64(pick(-20, 20)) : sequenceOperand(temporary, false)};
                at[2] = branch();
                return 3;
        }
    }

    ExecutableData program() {
        ExecutableData executable;
        const int64_t sizes[] = {64, 256, 256, 256, 16, 7, 0, -8};
        dataSize = sizes[pick(0, 7)];
        stackSize = sizes[pick(0, 7)];
        count = pick(0, 32);
        // Most programs first reserve stack for their stack operands.
        const bool reserves = count > 0 && stackSize >= 8 && chance(70);
        reserved = reserves ? pick(std::min<int64_t>(stackSize / 8, 16), stackSize / 4) * 4 : 0;
        executable.instructionCount = count;
        executable.code = std::shared_ptr<Instruction[]>(new Instruction[size_t(count) + 1]);
        for (int64_t i = 0; i < count; ++i) executable.code[i] = instruction();
        // Most programs hold sequences the machine fuses, some nothing else.
        if (count > 1 && chance(60)) {
            const bool only = chance(20);
            for (int64_t i = 1; i + 1 < count;) {
                if (only || chance(40)) {
                    i += sequence(&executable.code[i], i, count - i);
                } else {
                    ++i;
                }
            }
        }
        if (count > 16) {
            std::swap(random, savesRandom);
            if (chance(25)) {
                const int64_t at = pick(1, count - 16);
                savedCall(&executable.code[at], at, count - at);
            }
            std::swap(random, savesRandom);
        }
        if (reserves) {
            executable.code[0] = Instruction{toCode(Opcode::Push), Operand::constantI64(reserved), Operand()};
        }
        executable.dataSize = dataSize;
        executable.stackSize = stackSize;
        return executable;
    }
};

// Everything a run leaves behind.
struct RunState {
    int32_t code = 0;
    std::string message;
    int64_t ip = 0;
    int64_t stackPointer = 0;
    std::vector<uint8_t> registers;
    std::vector<uint8_t> data;
    std::vector<uint8_t> stack;

    friend bool operator==(const RunState&, const RunState&) = default;
};

RunState stateOf(const VirtualMachine& machine, const Result& result) {
    RunState state;
    state.code = result.code;
    state.message = result.message;
    state.ip = machine.ip;
    state.stackPointer = machine.stackPointer;
    const auto* ix = reinterpret_cast<const uint8_t*>(machine.ix);
    const auto* fx = reinterpret_cast<const uint8_t*>(machine.fx);
    state.registers.assign(ix, ix + sizeof machine.ix);
    state.registers.insert(state.registers.end(), fx, fx + sizeof machine.fx);
    if (machine.dataBase != nullptr) state.data.assign(machine.dataBase, machine.dataBase + machine.program.dataSize);
    if (machine.stackBase != nullptr) {
        state.stack.assign(machine.stackBase, machine.stackBase + machine.program.stackSize);
    }
    return state;
}

struct Attachments {
    FixedInput input;
    ShiftingProvider provider;
    WanderingExtension extension;
    bool withInput = false;
    bool withProvider = false;
    bool withExtension = false;

    void attach(VirtualMachine& machine) {
        machine.setInputProvider(withInput ? &input : nullptr);
        machine.setExternalFunctionProvider(withProvider ? &provider : nullptr);
        machine.setExtension(withExtension ? &extension : nullptr);
    }
};

constexpr int64_t kBudget = 2000;

// Steps through the program with executeInstruction, resolving each instruction's
// operands as the generic loop does, until it leaves the program, fails or exhausts
// the budget.
RunState stepThrough(const ExecutableData& executable, Attachments& attachments, uint32_t loadFlags,
                     bool& exhausted) {
    VirtualMachine machine;
    attachments.attach(machine);
    Result result;
    machine.load(result, executable, loadFlags);
    machine.ip = 0;
    machine.stackPointer = executable.stackSize;
    int64_t steps = 0;
    exhausted = false;
    while (machine.ip >= 0 && machine.ip < executable.instructionCount) {
        if (++steps > kBudget) {
            exhausted = true;
            break;
        }
        const Instruction& instruction = executable.code[machine.ip];
        uint8_t* left = machine.resolveOperand(instruction.left, machine.leftImmediate);
        uint8_t* right = machine.resolveOperand(instruction.right, machine.rightImmediate);
        const int64_t next = machine.executeInstruction(instruction, left, right, &result);
        if (result.failed()) break;
        machine.ip = next;
    }
    if (!result.failed() && machine.ip != executable.instructionCount) {
        result = Result(9, "Execution did not terminate as expected. IP: " + std::to_string(machine.ip));
    }
    return stateOf(machine, result);
}

// Instructions the profiler counts for a run through the generic loop that took
// `steps` steps: the instruction that fails (verification or the machine) has been
// fetched without a step; a run that leaves the program at a wrong index has not.
int64_t countedInstructions(int64_t steps, const RunState& state) {
    return steps + (state.code != 0 && state.code != 9 ? 1 : 0);
}

// The number of the loop kernel whose body starts at `index`, read from the
// instructions (the kernel is there when decode gave the entry kLoopKernelHandler).
uint32_t loopKernelAt(const ExecutableData& executable, int64_t index) {
    const Instruction* body = executable.code.get() + index;
    const bool shortBody = index + 8 < executable.instructionCount && isJumpOpcode(body[8].opcode) &&
                           body[8].left.kind == OperandKind::Constant && body[8].left.value == -8;
    const int part = shortBody ? 0 : 2;
    const int moveOperate = shortBody ? -1 : kernelArithmeticIndex(body[1].opcode);
    return loopKernelIndex(moveOperate, uint32_t(kernelArithmeticIndex(body[part + 1].opcode)),
                           uint32_t(fusedStepIndex(body[part + 4].opcode)),
                           uint32_t(fusedComparisonIndex(body[part + 7].opcode)));
}

// Handlers the decoded programs of compared runs used, plain and verified, and the
// loop kernels among them.
struct HandlerCoverage {
    std::set<uint32_t> handlers;
    std::set<uint32_t> kernels;
    int vectorKernels = 0;

    void record(const VirtualMachine& machine, const ExecutableData& executable) {
        for (int64_t i = 0; i < executable.instructionCount; ++i) {
            const uint32_t handler = ExecutionEngine::decodedHandler(machine, i);
            handlers.insert(handler);
            if (handler == kLoopKernelHandler) kernels.insert(loopKernelAt(executable, i));
            if (handler == kVectorLoopKernelHandler) ++vectorKernels;
        }
    }
    bool has(uint32_t handler) const { return handlers.count(handler) != 0; }
};

TEST(RandomProgramTest, EveryLoopEndsInTheSameStateAndNoneLeavesTheMachine) {
    Generator generator{std::mt19937_64(20261218)};
    int finished = 0;
    int verifiedFinished = 0;
    int verifiedFailed = 0;
    int stepped = 0;
    HandlerCoverage coverage;
    for (int round = 0; round < 200000; ++round) {
        const ExecutableData executable = generator.program();
        Attachments attachments;
        attachments.withInput = generator.chance(50);
        attachments.withProvider = generator.chance(50);
        attachments.withExtension = generator.chance(50);
        const uint32_t extraFlags = generator.chance(50) ? uint32_t(PrecomputeRegisterSpans) : 0u;
        SCOPED_TRACE("round " + std::to_string(round));

        // Each run gets a machine of its own; the fetcher's type picks the loop.
        const auto runWith = [&](InstructionFetcher& fetcher, uint32_t flags, VirtualMachine& machine,
                                 Result& result) {
            attachments.attach(machine);
            machine.load(result, executable, flags | extraFlags);
            if (result.failed()) return false;
            machine.execute(result, fetcher, 0, flags);
            return true;
        };

        // Unverified, through the generic loop with a step budget: the reference.
        VirtualMachine generic;
        Result result;
        BudgetFetcher budget(kBudget);
        ASSERT_TRUE(runWith(budget, ZeroMemory, generic, result)) << result.message;
        const RunState expected = stateOf(generic, result);
        EXPECT_GE(generic.stackPointer, std::min<int64_t>(0, executable.stackSize));
        EXPECT_LE(generic.stackPointer, std::max<int64_t>(0, executable.stackSize));

        // Verified through the generic loop: load may refuse; a run may fail anywhere.
        // A verified run that succeeds must agree with the unverified one, and the
        // verified fast loops must end exactly as the generic one, failures included.
        {
            VirtualMachine verified;
            Result verifiedResult;
            BudgetFetcher verifiedBudget(kBudget);
            if (runWith(verifiedBudget, ZeroMemory | Verify, verified, verifiedResult) && !verifiedBudget.exhausted) {
                const RunState verifiedExpected = stateOf(verified, verifiedResult);
                if (!verifiedResult.failed()) {
                    ++verifiedFinished;
                    EXPECT_TRUE(verifiedExpected == expected)
                        << "unverified: " << expected.code << " " << expected.message;
                } else {
                    ++verifiedFailed;
                }
                {
                    VirtualMachine machine;
                    InstructionFetcher plain;
                    Result plainResult;
                    ASSERT_TRUE(runWith(plain, ZeroMemory | Verify, machine, plainResult));
                    EXPECT_TRUE(stateOf(machine, plainResult) == verifiedExpected)
                        << "verified plain: " << plainResult.code << " " << plainResult.message
                        << " / verified generic: " << verifiedExpected.code << " " << verifiedExpected.message;
                    coverage.record(machine, executable);
                }
                {
                    VirtualMachine machine;
                    ProfilerInstructionFetcher profiler;
                    Result profiledResult;
                    ASSERT_TRUE(runWith(profiler, ZeroMemory | Verify, machine, profiledResult));
                    EXPECT_TRUE(stateOf(machine, profiledResult) == verifiedExpected)
                        << "verified profiled: " << profiledResult.code << " " << profiledResult.message;
                    EXPECT_EQ(int64_t(profiler.getInstructionCount()),
                              countedInstructions(verifiedBudget.steps, verifiedExpected));
                }
            }
        }

        // Programs that end within the budget end the same way in the fast loops and,
        // when they succeed, in single steps.
        if (budget.exhausted) continue;
        ++finished;
        {
            VirtualMachine machine;
            InstructionFetcher plain;
            runWith(plain, ZeroMemory, machine, result);
            EXPECT_TRUE(stateOf(machine, result) == expected)
                << "plain: " << result.code << " " << result.message << " / generic: " << expected.code << " "
                << expected.message;
            coverage.record(machine, executable);
        }
        {
            // The inline profiler counts and samples as the profiler does through the
            // generic loop, after every instruction.
            VirtualMachine machine;
            ProfilerInstructionFetcher profiler;
            runWith(profiler, ZeroMemory, machine, result);
            EXPECT_TRUE(stateOf(machine, result) == expected)
                << "profiled: " << result.code << " " << result.message << " / generic: " << expected.code << " "
                << expected.message;
            EXPECT_EQ(int64_t(profiler.getInstructionCount()), countedInstructions(budget.steps, expected));

            VirtualMachine reference;
            BudgetProfiler genericProfiler(kBudget);
            runWith(genericProfiler, ZeroMemory, reference, result);
            EXPECT_TRUE(stateOf(reference, result) == expected);
            EXPECT_EQ(profiler.getInstructionCount(), genericProfiler.getInstructionCount());
            EXPECT_EQ(profiler.getMaxStackSize(), genericProfiler.getMaxStackSize());
        }
        if (expected.code == 0) {
            bool exhausted = false;
            const RunState steps = stepThrough(executable, attachments, ZeroMemory | extraFlags, exhausted);
            EXPECT_FALSE(exhausted);
            EXPECT_TRUE(steps == expected) << "single steps: " << steps.code << " " << steps.message;
            ++stepped;
        }
    }
    // The generator must produce runs that get somewhere, verified ones included, and
    // decoded programs that use every fused handler, every form of the instructions
    // compiled code runs most, and the quick checks of verified runs.
    EXPECT_GT(finished, 1000);
    EXPECT_GT(verifiedFinished, 50);
    EXPECT_GT(verifiedFailed, 50);
    EXPECT_GT(stepped, 200);
    for (uint32_t handler = kMoveOperateHandlers; handler < kHandlerCount; ++handler) {
        EXPECT_TRUE(coverage.has(handler)) << "fused handler " << handler;
    }
    for (Opcode opcode : {Opcode::Mov, Opcode::Add, Opcode::Sub, Opcode::Mul, Opcode::Eql, Opcode::Neq, Opcode::Clt,
                          Opcode::Cle, Opcode::Cgt, Opcode::Cge, Opcode::Div, Opcode::Vmov, Opcode::V3mov}) {
        for (OperandForm left : {OperandForm::Fixed, OperandForm::Stack}) {
            // An integer operation on a fixed left operand takes the Operate handlers.
            if (left == OperandForm::Fixed && fusedOperationIndex(toCode(opcode)) >= 0) continue;
            for (OperandForm right : {OperandForm::Fixed, OperandForm::Stack}) {
                EXPECT_TRUE(coverage.has(formHandler(toCode(opcode), left, right)))
                    << "opcode " << toCode(opcode) << " forms " << int(left) << int(right);
            }
        }
    }
    for (Opcode opcode : {Opcode::Je, Opcode::Jne, Opcode::Jl, Opcode::Push, Opcode::Inc}) {
        EXPECT_TRUE(coverage.has(formHandler(toCode(opcode), OperandForm::Fixed, OperandForm::Fixed)));
        const bool right = opcode == Opcode::Je || opcode == Opcode::Jne || opcode == Opcode::Jl;
        EXPECT_TRUE(coverage.has(right ? formHandler(toCode(opcode), OperandForm::Fixed, OperandForm::Stack)
                                       : formHandler(toCode(opcode), OperandForm::Stack, OperandForm::Fixed)));
    }
    EXPECT_TRUE(coverage.has(kVerifyHandler));
    EXPECT_TRUE(coverage.has(kResolveHandler));
    // Loop kernels of many operations (LoopKernelsOfEveryOperation covers each one).
    EXPECT_GT(coverage.kernels.size(), kLoopKernelCount / 4);
    EXPECT_GT(coverage.vectorKernels, 50) << "vector loop kernels";
}

// Stack-slot operands around the top end of the stack, every offset and recorded size
// near it, after reservations that leave the stack pointer at different places: the
// fast loops' stack-pointer limits (the machine's, and verification's in verified
// runs) must agree byte for byte with the checks of the generic loop.
TEST(RandomProgramTest, StackSlotsAtTheTopEnd) {
    struct Shape {
        Opcode opcode;
        bool stackLeft;  // the stack slot is the left operand (else the right one)
        OperandType type;
    };
    const Shape shapes[] = {
        {Opcode::Mov, true, OperandType::I64},    {Opcode::Add, false, OperandType::I64},
        {Opcode::Je, false, OperandType::I64},    {Opcode::Inc, true, OperandType::I64},
        {Opcode::Vmov, true, OperandType::F32},   {Opcode::V3mov, false, OperandType::F32x3},
        {Opcode::Vpush, true, OperandType::F32x2}, {Opcode::Push, true, OperandType::I64},
    };
    int compared = 0;
    for (int64_t stackSize : {16, 24}) {
        for (int64_t reserved : {0, 3, 4, 8, 16}) {
            for (int64_t offset = -2; offset <= stackSize + 2; ++offset) {
                for (uint16_t size = 0; size <= 16; ++size) {
                    for (const Shape& shape : shapes) {
                        const Operand slot(offset, 0, size, OperandKind::Stack, shape.type);
                        const Operand other = shape.opcode == Opcode::Je
                                                  ? Operand::constantI64(1)
                                                  : Operand(0, 0, uint16_t(operandTypeSize(shape.type)),
                                                            OperandKind::Register, shape.type);
                        const Instruction tested =
                            shape.stackLeft ? machine_test::ins(shape.opcode, slot, other)
                                            : machine_test::ins(shape.opcode, other, slot);
                        const ExecutableData executable = machine_test::program(
                            {machine_test::ins(Opcode::Push, machine_test::imm(reserved)), tested,
                             machine_test::ins(Opcode::Nop)},
                            16, stackSize);
                        SCOPED_TRACE(std::to_string(stackSize) + " " + std::to_string(reserved) + " " +
                                     std::to_string(offset) + " " + std::to_string(size) + " " +
                                     std::to_string(toCode(shape.opcode)));
                        for (uint32_t flags : {uint32_t(ZeroMemory), uint32_t(ZeroMemory | Verify)}) {
                            VirtualMachine generic;
                            Result genericResult;
                            machine_test::ForwardingFetcher forwarding;
                            generic.load(genericResult, executable, flags);
                            if (genericResult.failed()) continue;  // the static checks of load
                            generic.execute(genericResult, forwarding, 0, flags);
                            const RunState expected = stateOf(generic, genericResult);

                            VirtualMachine plain;
                            Result plainResult;
                            InstructionFetcher fetcher;
                            plain.load(plainResult, executable, flags);
                            plain.execute(plainResult, fetcher, 0, flags);
                            EXPECT_TRUE(stateOf(plain, plainResult) == expected)
                                << "plain: " << plainResult.message << " / generic: " << expected.message;

                            VirtualMachine profiled;
                            Result profiledResult;
                            ProfilerInstructionFetcher profiler;
                            profiled.load(profiledResult, executable, flags);
                            profiled.execute(profiledResult, profiler, 0, flags);
                            EXPECT_TRUE(stateOf(profiled, profiledResult) == expected)
                                << "profiled: " << profiledResult.message << " / generic: " << expected.message;
                            EXPECT_EQ(int64_t(profiler.getInstructionCount()), forwarding.fetches);
                            ++compared;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 10000);
}

// Stack moves by every amount near both ends of the stack, from stack pointers left
// at different places, by push, pop, vpush, vpop, call and ret (with constant and
// register amounts): the fast loops' prepared limits must refuse exactly the moves
// the generic loop refuses, with the same failure.
TEST(RandomProgramTest, StackMovesAtBothEnds) {
    using machine_test::imm;
    using machine_test::ins;
    using machine_test::reg;
    int compared = 0;
    const auto compare = [&](const ExecutableData& executable) {
        for (uint32_t flags : {uint32_t(ZeroMemory), uint32_t(ZeroMemory | Verify)}) {
            VirtualMachine generic;
            Result genericResult;
            machine_test::ForwardingFetcher forwarding;
            generic.load(genericResult, executable, flags);
            if (genericResult.failed()) continue;  // the static checks of load
            generic.execute(genericResult, forwarding, 0, flags);
            const RunState expected = stateOf(generic, genericResult);
            VirtualMachine plain;
            Result plainResult;
            InstructionFetcher fetcher;
            plain.load(plainResult, executable, flags);
            plain.execute(plainResult, fetcher, 0, flags);
            EXPECT_TRUE(stateOf(plain, plainResult) == expected)
                << "plain: " << plainResult.message << " / generic: " << expected.message;
            VirtualMachine profiled;
            Result profiledResult;
            ProfilerInstructionFetcher profiler;
            profiled.load(profiledResult, executable, flags);
            profiled.execute(profiledResult, profiler, 0, flags);
            EXPECT_TRUE(stateOf(profiled, profiledResult) == expected) << profiledResult.message;
            EXPECT_EQ(int64_t(profiler.getInstructionCount()), forwarding.fetches);
            ++compared;
        }
    };
    for (int64_t stackSize : {16, 24}) {
        for (int64_t reserved : {0, 3, 8, 9, 13, 16, 17}) {
            for (int64_t amount = -2; amount <= stackSize + 10; ++amount) {
                SCOPED_TRACE(std::to_string(stackSize) + " " + std::to_string(reserved) + " " + std::to_string(amount));
                const Instruction reserve = ins(Opcode::Pop, imm(-reserved));  // a pop of -r reserves r bytes
                const auto run = [&](std::initializer_list<Instruction> instructions) {
                    compare(machine_test::program(instructions, 16, stackSize));
                };
                for (const Operand& operand : {imm(amount), reg(4)}) {
                    const Instruction setAmount = ins(Opcode::Mov, reg(4), imm(amount));
                    run({ins(Opcode::Push, imm(reserved)), setAmount, ins(Opcode::Push, operand)});
                    run({ins(Opcode::Push, imm(reserved)), setAmount, ins(Opcode::Pop, operand)});
                    run({reserve, setAmount, ins(Opcode::Pop, operand)});
                    // call 4 from index 3: the return slot lands below the reservation.
                    run({ins(Opcode::Push, imm(reserved)), setAmount, ins(Opcode::Jmp, imm(1)),
                         ins(Opcode::Call, imm(5)), ins(Opcode::Jmp, imm(2)), ins(Opcode::Ret, operand)});
                    // A ret without a call, through a return slot that leads to the end.
                    run({ins(Opcode::Push, imm(reserved)), setAmount,
                         ins(Opcode::Mov, machine_test::stk(0), imm(4)), ins(Opcode::Ret, operand)});
                }
                // vpush and vpop of every operand size up to the amount's.
                const uint16_t size = uint16_t(std::clamp<int64_t>(amount, 0, 12));
                const OperandType type = size == 4 ? OperandType::F32 : size == 12 ? OperandType::F32x3 : OperandType::I64;
                const Operand pushed(4, 0, size, OperandKind::Register, type);
                run({ins(Opcode::Push, imm(reserved)), ins(Opcode::Vpush, pushed)});
                run({ins(Opcode::Push, imm(reserved)), ins(Opcode::Vpop, pushed)});
            }
        }
    }
    EXPECT_GT(compared, 2000);
}

// Every fused shape with its operands drawn from a small set that overlaps in every
// way: the same register, globals sharing four of their eight bytes, stack slots
// likewise, constants. Fused or not, each program must end exactly as the generic
// loop ends it.
TEST(RandomProgramTest, FusedSequencesWithOverlappingOperands) {
    using machine_test::dat;
    using machine_test::imm;
    using machine_test::ins;
    using machine_test::reg;
    using machine_test::stk;
    const std::vector<Operand> written = {reg(1), reg(2), dat(0), dat(4), dat(8), stk(0), stk(4), stk(8)};
    std::vector<Operand> read = written;
    read.push_back(imm(3));
    read.push_back(imm(-1));
    const std::vector<Operand> temporaries = {reg(1), dat(0), dat(4)};
    // Distinct bytes everywhere before the sequence runs.
    const std::vector<Instruction> preamble = {
        ins(Opcode::Push, imm(32)),
        ins(Opcode::Mov, reg(1), imm(0x0102030405060708)),
        ins(Opcode::Mov, reg(2), imm(-0x1112131415161718)),
        ins(Opcode::Mov, dat(0), imm(0x2122232425262728)),
        ins(Opcode::Mov, dat(8), imm(0x3132333435363738)),
        ins(Opcode::Mov, dat(16), imm(7)),
        ins(Opcode::Mov, stk(0), imm(0x4142434445464748)),
        ins(Opcode::Mov, stk(8), imm(5)),
        ins(Opcode::Mov, stk(16), imm(-9)),
        ins(Opcode::Mov, reg(0, OperandType::I64), imm(0x3F8000003FC00000)),
    };
    std::vector<Instruction> lanePreamble;
    for (int lane = 0; lane < 10; ++lane) {
        Operand value(0, 0, 4, OperandKind::Constant, OperandType::F32);
        value.setFloatLane(0, float(lane) * 1.25f - 3.0f);
        lanePreamble.push_back(ins(Opcode::Vmov, Operand(lane, 0, 4, OperandKind::Register, OperandType::F32), value));
    }
    // `mayFail`: the sequence may end the run (a zero divisor); every loop must end it
    // the same way.
    const auto check = [&](const std::vector<Instruction>& sequence, bool mayFail = false) {
        ExecutableData executable;
        std::vector<Instruction> all = preamble;
        all.insert(all.end(), lanePreamble.begin(), lanePreamble.end());
        all.insert(all.end(), sequence.begin(), sequence.end());
        all.push_back(ins(Opcode::Nop));
        executable.instructionCount = int64_t(all.size());
        executable.code = std::shared_ptr<Instruction[]>(new Instruction[all.size()]);
        std::copy(all.begin(), all.end(), executable.code.get());
        executable.dataSize = 24;
        executable.stackSize = 64;
        for (uint32_t flags : {uint32_t(ZeroMemory), uint32_t(ZeroMemory | Verify)}) {
            VirtualMachine generic;
            Result genericResult;
            machine_test::ForwardingFetcher forwarding;
            generic.load(genericResult, executable, flags);
            generic.execute(genericResult, forwarding, 0, flags);
            const RunState expected = stateOf(generic, genericResult);
            if (!mayFail) ASSERT_EQ(expected.code, 0) << expected.message;
            VirtualMachine plain;
            Result plainResult;
            InstructionFetcher fetcher;
            plain.load(plainResult, executable, flags);
            plain.execute(plainResult, fetcher, 0, flags);
            ASSERT_TRUE(stateOf(plain, plainResult) == expected) << plainResult.message;
            VirtualMachine profiled;
            Result profiledResult;
            ProfilerInstructionFetcher profiler;
            profiled.load(profiledResult, executable, flags);
            profiled.execute(profiledResult, profiler, 0, flags);
            ASSERT_TRUE(stateOf(profiled, profiledResult) == expected) << profiledResult.message;
            ASSERT_EQ(int64_t(profiler.getInstructionCount()), forwarding.fetches);
        }
    };
    // Branches jump to the final nop or past the end.
    const auto branch = [](Opcode jump, const Operand& temporary, int64_t target) {
        return ins(jump, imm(target), temporary);
    };
    int sequences = 0;
    for (const Operand& t : temporaries) {
        for (const Operand& x : read) {
            for (const Operand& y : read) {
                SCOPED_TRACE(std::to_string(sequences));
                check({ins(Opcode::Mov, t, x), ins(Opcode::Sub, t, y)});
                for (Opcode jump : {Opcode::Je, Opcode::Jne}) {
                    check({ins(Opcode::Clt, t, y), branch(jump, t, 1)});
                    check({ins(Opcode::Mov, t, x), ins(Opcode::Cge, t, y), branch(jump, t, 2)});
                }
                for (const Operand& z : written) {
                    check({ins(Opcode::Mov, t, x), ins(Opcode::Mul, t, y), ins(Opcode::Mov, z, t)});
                }
                sequences += 5 + int(written.size());
            }
        }
        // The other integer operations, div and mod with zero divisors among them.
        for (Opcode operation : {Opcode::Div, Opcode::Mod, Opcode::Min, Opcode::Max, Opcode::Land, Opcode::Lor}) {
            std::vector<Operand> divisors = read;
            divisors.push_back(imm(0));
            divisors.push_back(stk(24));
            // The most negative value by -1 (a constant divisor the handlers must test).
            std::vector<Operand> dividends = read;
            dividends.push_back(imm(std::numeric_limits<int64_t>::min()));
            for (const Operand& x : dividends) {
                for (const Operand& y : divisors) {
                    check({ins(Opcode::Mov, t, x), ins(operation, t, y)}, true);
                    for (const Operand& z : {reg(2), dat(4), stk(4), stk(8)}) {
                        check({ins(Opcode::Mov, t, x), ins(operation, t, y), ins(Opcode::Mov, z, t)}, true);
                    }
                    sequences += 5;
                }
            }
        }
        for (const Operand& counter : written) {
            for (const Operand& step : {imm(1), imm(-2), reg(2), dat(4)}) {
                for (const Operand& bound : read) {
                    for (Opcode jump : {Opcode::Je, Opcode::Jne}) {
                        check({ins(Opcode::Mov, t, counter), ins(Opcode::Add, t, step), ins(Opcode::Mov, counter, t),
                               ins(Opcode::Mov, t, counter), ins(Opcode::Cle, t, bound), branch(jump, t, 1)});
                    }
                    // Steps that scale the counter; div by -1 and by a register are not fused.
                    for (Opcode scale : {Opcode::Mul, Opcode::Div}) {
                        check({ins(Opcode::Mov, t, counter), ins(scale, t, step), ins(Opcode::Mov, counter, t),
                               ins(Opcode::Mov, t, counter), ins(Opcode::Cgt, t, bound), branch(Opcode::Jne, t, 1)},
                              true);
                    }
                    sequences += 4;
                }
            }
        }
    }
    // Vector and float sequences over lanes that overlap in every way.
    const auto lanes = [](int64_t lane, OperandType type) {
        return Operand(lane, 0, uint16_t(operandTypeSize(type)), OperandKind::Register, type);
    };
    for (int64_t t = 2; t <= 4; ++t) {
        for (int64_t x = 0; x <= 6; x += 2) {
            for (int64_t y = 0; y <= 6; ++y) {
                for (int64_t z = 0; z <= 6; z += 3) {
                    const Operand T = lanes(t, OperandType::F32x3);
                    check({ins(Opcode::V3mov, T, lanes(x, OperandType::F32x3)),
                           ins(Opcode::V3sub, T, lanes(y, OperandType::F32x3)), ins(Opcode::V3mov, lanes(z, OperandType::F32x3), T)});
                    check({ins(Opcode::V3mov, T, lanes(x, OperandType::F32x3)),
                           ins(Opcode::V3smul, T, lanes(y, OperandType::F32)), ins(Opcode::V3mov, lanes(z, OperandType::F32x3), T)});
                    check({ins(Opcode::V3norm, T, lanes(y, OperandType::F32x3)), ins(Opcode::V3mov, lanes(z, OperandType::F32x3), T)});
                    check({ins(Opcode::Vmov, lanes(t, OperandType::F32), lanes(x, OperandType::F32)),
                           ins(Opcode::Vdiv, lanes(t, OperandType::F32), lanes(y, OperandType::F32)),
                           ins(Opcode::Vmov, lanes(z, OperandType::F32), lanes(t, OperandType::F32))});
                    // Without the store, and the f32 operations of the intrinsics.
                    check({ins(Opcode::V3mov, T, lanes(x, OperandType::F32x3)),
                           ins(Opcode::V3mul, T, lanes(y, OperandType::F32x3))});
                    check({ins(Opcode::V3frct, T, lanes(x, OperandType::F32x3)),
                           ins(Opcode::V3mov, lanes(z, OperandType::F32x3), T)});
                    check({ins(Opcode::Vsin, lanes(t, OperandType::F32), lanes(y, OperandType::F32)),
                           ins(Opcode::Vmov, lanes(z, OperandType::F32), lanes(t, OperandType::F32))});
                    for (Opcode operation : {Opcode::Vmin, Opcode::Vmax, Opcode::Vpow, Opcode::Vstep, Opcode::Vsstp}) {
                        check({ins(Opcode::Vmov, lanes(t, OperandType::F32), lanes(x, OperandType::F32)),
                               ins(operation, lanes(t, OperandType::F32), lanes(y, OperandType::F32))});
                        check({ins(Opcode::Vmov, lanes(t, OperandType::F32), lanes(x, OperandType::F32)),
                               ins(operation, lanes(t, OperandType::F32), lanes(y, OperandType::F32)),
                               ins(Opcode::Vmov, lanes(z, OperandType::F32), lanes(t, OperandType::F32))});
                    }
                    sequences += 15;
                }
            }
        }
    }
    EXPECT_GT(sequences, 2000);
}

// A program whose instruction count is negative never runs, and its run does not end
// at its count.
TEST(RandomProgramTest, NegativeInstructionCount) {
    ExecutableData executable;
    executable.instructionCount = -5;
    executable.stackSize = 64;
    for (bool withCode : {false, true}) {
        if (withCode) executable.code = std::shared_ptr<Instruction[]>(new Instruction[1]);
        for (uint32_t flags : {uint32_t(ZeroMemory), uint32_t(ZeroMemory | Verify)}) {
            SCOPED_TRACE(std::to_string(withCode) + " " + std::to_string(flags));
            VirtualMachine machine;
            Result result;
            machine.load(result, executable, flags);
            ASSERT_FALSE(result.failed()) << result.message;
            InstructionFetcher plain;
            machine.execute(result, plain, 0, flags);
            EXPECT_EQ(result.code, 9);
            EXPECT_EQ(result.message, "Execution did not terminate as expected. IP: 0");
            machine_test::ForwardingFetcher generic;
            machine.execute(result, generic, 0, flags);
            EXPECT_EQ(result.message, "Execution did not terminate as expected. IP: 0");
            EXPECT_EQ(generic.fetches, 0);
            ProfilerInstructionFetcher profiler;
            machine.execute(result, profiler, 0, flags);
            EXPECT_EQ(result.message, "Execution did not terminate as expected. IP: 0");
            EXPECT_EQ(profiler.getInstructionCount(), 0u);
        }
    }
}

}  // namespace

namespace {

// ---- Loop kernels ----

// Runs the program through the generic loop with a step budget and, when that run
// ends within it, through the plain and profiling fast loops, unverified and
// verified, and in single steps (when it succeeds): every run must end in the same
// state with the profiler counting and sampling the stack the same. False when the
// generic run did not end or a load refused the program, except a verified load when
// `verifiedMayRefuse` (the verified runs are then left out). `decoded` receives the
// handler the plain run's decode gave instruction `watched`, `unverified` the state
// the unverified runs end in.
bool endsAlikeInEveryLoop(const ExecutableData& executable, int64_t watched = -1, uint32_t* decoded = nullptr,
                          RunState* unverified = nullptr, bool verifiedMayRefuse = false) {
    constexpr int64_t kLoopBudget = 20000;
    for (uint32_t flags : {uint32_t(ZeroMemory), uint32_t(ZeroMemory | Verify)}) {
        VirtualMachine generic;
        Result genericResult;
        BudgetProfiler budget(kLoopBudget);
        if (generic.load(genericResult, executable, flags).failed()) {
            if (verifiedMayRefuse && (flags & Verify) != 0) continue;
            return false;
        }
        generic.execute(genericResult, budget, 0, flags);
        if (budget.exhausted) return false;
        const RunState expected = stateOf(generic, genericResult);

        VirtualMachine plain;
        Result plainResult;
        InstructionFetcher fetcher;
        plain.load(plainResult, executable, flags);
        plain.execute(plainResult, fetcher, 0, flags);
        EXPECT_TRUE(stateOf(plain, plainResult) == expected)
            << "plain: " << plainResult.message << " / generic: " << expected.message;
        if (decoded != nullptr && flags == ZeroMemory) *decoded = ExecutionEngine::decodedHandler(plain, watched);

        VirtualMachine profiled;
        Result profiledResult;
        ProfilerInstructionFetcher profiler;
        profiled.load(profiledResult, executable, flags);
        profiled.execute(profiledResult, profiler, 0, flags);
        EXPECT_TRUE(stateOf(profiled, profiledResult) == expected)
            << "profiled: " << profiledResult.message << " / generic: " << expected.message;
        EXPECT_EQ(int64_t(profiler.getInstructionCount()), countedInstructions(budget.steps, expected));
        EXPECT_EQ(profiler.getMaxStackSize(), budget.getMaxStackSize());
        if (unverified != nullptr && flags == ZeroMemory) *unverified = expected;

        if (flags == ZeroMemory && expected.code == 0) {
            Attachments none;
            bool exhausted = false;
            const RunState steps = stepThrough(executable, none, flags, exhausted);
            if (!exhausted) {
                EXPECT_TRUE(steps == expected) << "single steps: " << steps.message;
            }
        }
    }
    return true;
}

ExecutableData programOf(const std::vector<Instruction>& instructions, int64_t dataSize = 32, int64_t stackSize = 64) {
    ExecutableData executable;
    executable.instructionCount = int64_t(instructions.size());
    executable.code = std::shared_ptr<Instruction[]>(new Instruction[instructions.size()]);
    std::copy(instructions.begin(), instructions.end(), executable.code.get());
    executable.dataSize = dataSize;
    executable.stackSize = stackSize;
    return executable;
}

// The body of a loop kernel from `head` on: [mov T0 X0; op T0 Y0;] mov T X; op T Y;
// mov D T; mov T I; step T C; mov I T; mov T I; cmp T K; je/jne head T.
struct LoopBody {
    bool moveOperate = false;
    Opcode moveOperation = Opcode::Mul;
    Operand t0, x0, y0;
    Opcode storeOperation = Opcode::Add;
    Operand t, x, y, d;
    Opcode step = Opcode::Add;
    Opcode comparison = Opcode::Clt;
    Opcode branch = Opcode::Jne;
    Operand counter, increment, bound;

    int64_t length() const { return moveOperate ? 11 : 9; }
    void appendTo(std::vector<Instruction>& code) const {
        using machine_test::imm;
        using machine_test::ins;
        if (moveOperate) {
            code.push_back(ins(Opcode::Mov, t0, x0));
            code.push_back(ins(moveOperation, t0, y0));
        }
        code.push_back(ins(Opcode::Mov, t, x));
        code.push_back(ins(storeOperation, t, y));
        code.push_back(ins(Opcode::Mov, d, t));
        code.push_back(ins(Opcode::Mov, t, counter));
        code.push_back(ins(step, t, increment));
        code.push_back(ins(Opcode::Mov, counter, t));
        code.push_back(ins(Opcode::Mov, t, counter));
        code.push_back(ins(comparison, t, bound));
        code.push_back(ins(branch, imm(1 - length()), t));
    }
};

int64_t integerResult(Opcode operation, int64_t l, int64_t r) {
    switch (operation) {
        case Opcode::Add: return semantics::integerOperation<Opcode::Add>(l, r);
        case Opcode::Sub: return semantics::integerOperation<Opcode::Sub>(l, r);
        case Opcode::Eql: return semantics::integerOperation<Opcode::Eql>(l, r);
        case Opcode::Neq: return semantics::integerOperation<Opcode::Neq>(l, r);
        case Opcode::Clt: return semantics::integerOperation<Opcode::Clt>(l, r);
        case Opcode::Cle: return semantics::integerOperation<Opcode::Cle>(l, r);
        case Opcode::Cgt: return semantics::integerOperation<Opcode::Cgt>(l, r);
        default: return semantics::integerOperation<Opcode::Cge>(l, r);
    }
}

// A start for the counter (stepped by 1 towards a bound of 0) at which the loop runs
// a few times and ends.
int64_t startOfAFewIterations(Opcode step, Opcode comparison, Opcode branch) {
    int64_t best = 0;
    int64_t bestIterations = 0;
    for (int64_t start = -10; start <= 10; ++start) {
        int64_t counter = start;
        int64_t iterations = 0;
        bool taken = true;
        while (taken && iterations < 50) {
            ++iterations;
            counter = integerResult(step, counter, 1);
            const int64_t value = integerResult(comparison, counter, 0);
            taken = branch == Opcode::Jne ? value != 0 : value == 0;
        }
        if (!taken && iterations <= 20 && iterations > bestIterations) {
            best = start;
            bestIterations = iterations;
        }
    }
    return best;
}

// Every kernel (every operation of each part, step and comparison, je and jne) with
// its operands in registers, stack slots and globals, D read as X, as Y or not at all:
// decode gives the body's first entry the kernel, and every loop ends alike.
TEST(RandomProgramTest, LoopKernelsOfEveryOperation) {
    using machine_test::dat;
    using machine_test::imm;
    using machine_test::ins;
    using machine_test::reg;
    using machine_test::stk;
    const Opcode arithmetic[] = {Opcode::Add, Opcode::Sub, Opcode::Mul};
    const Opcode comparisons[] = {Opcode::Eql, Opcode::Neq, Opcode::Clt, Opcode::Cle, Opcode::Cgt, Opcode::Cge};
    std::set<uint32_t> kernels;
    for (int layout = 0; layout < 3; ++layout) {
        for (int moveOperation = -1; moveOperation < 3; ++moveOperation) {
            for (Opcode storeOperation : arithmetic) {
                for (Opcode step : {Opcode::Add, Opcode::Sub}) {
                    for (Opcode comparison : comparisons) {
                        for (Opcode branch : {Opcode::Je, Opcode::Jne}) {
                            LoopBody body;
                            body.moveOperate = moveOperation >= 0;
                            if (body.moveOperate) body.moveOperation = arithmetic[moveOperation];
                            body.storeOperation = storeOperation;
                            body.step = step;
                            body.comparison = comparison;
                            body.branch = branch;
                            body.increment = imm(1);
                            body.bound = layout == 1 ? stk(24) : imm(0);
                            body.t = reg(2);
                            body.t0 = reg(3);
                            body.x0 = layout == 2 ? dat(24) : reg(4);
                            body.counter = layout == 0 ? reg(1) : layout == 1 ? stk(0) : dat(0);
                            body.y0 = body.counter;
                            body.d = layout == 2 ? dat(8) : stk(8);
                            const Operand other = body.moveOperate ? body.t0 : body.counter;
                            body.x = layout == 0 ? body.d : layout == 1 ? body.counter : dat(16);
                            body.y = layout == 1 ? body.d : other;
                            std::vector<Instruction> code = {
                                ins(Opcode::Push, imm(32)),          ins(Opcode::Mov, stk(8), imm(5)),
                                ins(Opcode::Mov, dat(8), imm(-7)),   ins(Opcode::Mov, dat(16), imm(11)),
                                ins(Opcode::Mov, dat(24), imm(3)),   ins(Opcode::Mov, reg(4), imm(-2)),
                                ins(Opcode::Mov, stk(24), imm(0)),
                                ins(Opcode::Mov, body.counter, imm(startOfAFewIterations(step, comparison, branch)))};
                            const int64_t head = int64_t(code.size());
                            body.appendTo(code);
                            code.push_back(ins(Opcode::Nop));
                            const ExecutableData executable = programOf(code);
                            SCOPED_TRACE(std::to_string(layout) + " " + std::to_string(moveOperation) + " " +
                                         std::to_string(toCode(storeOperation)) + " " + std::to_string(toCode(step)) +
                                         " " + std::to_string(toCode(comparison)) + " " + std::to_string(toCode(branch)));
                            uint32_t handler = 0;
                            ASSERT_TRUE(endsAlikeInEveryLoop(executable, head, &handler));
                            EXPECT_EQ(handler, kLoopKernelHandler);
                            kernels.insert(loopKernelAt(executable, head));
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(kernels.size(), kLoopKernelCount);
}

// Loop bodies with their operands drawn from a small set that overlaps in every way
// (the same register, globals and stack slots sharing four of their eight bytes):
// decode must refuse the kernel where its proofs fail, and every loop that ends must
// end alike, kernel or not.
TEST(RandomProgramTest, LoopKernelsWithOverlappingOperands) {
    using machine_test::dat;
    using machine_test::imm;
    using machine_test::ins;
    using machine_test::reg;
    using machine_test::stk;
    const std::vector<Operand> written = {reg(1), reg(2), dat(0), dat(4), dat(8), stk(0), stk(4), stk(8)};
    std::vector<Operand> read = written;
    read.push_back(imm(3));
    const std::vector<Instruction> preamble = {
        ins(Opcode::Push, imm(32)),
        ins(Opcode::Mov, reg(1), imm(0x0102030405060708)),
        ins(Opcode::Mov, reg(2), imm(-0x1112131415161718)),
        ins(Opcode::Mov, dat(0), imm(0x2122232425262728)),
        ins(Opcode::Mov, dat(8), imm(0x3132333435363738)),
        ins(Opcode::Mov, stk(0), imm(0x4142434445464748)),
        ins(Opcode::Mov, stk(8), imm(5)),
    };
    int kernels = 0;
    int refused = 0;
    const auto check = [&](const LoopBody& body) {
        std::vector<Instruction> code = preamble;
        code.push_back(ins(Opcode::Mov, body.counter, imm(0)));
        const int64_t head = int64_t(code.size());
        body.appendTo(code);
        code.push_back(ins(Opcode::Nop));
        uint32_t handler = 0;
        if (!endsAlikeInEveryLoop(programOf(code), head, &handler)) return;
        ++(handler == kLoopKernelHandler ? kernels : refused);
    };
    LoopBody body;
    body.increment = imm(1);
    body.bound = imm(6);
    for (const Operand& t : {reg(1), dat(4)}) {
        for (const Operand& counter : written) {
            for (const Operand& d : written) {
                for (const Operand& x : read) {
                    for (const Operand& y : read) {
                        SCOPED_TRACE(std::to_string(kernels + refused));
                        body.moveOperate = false;
                        body.t = t;
                        body.counter = counter;
                        body.d = d;
                        body.x = x;
                        body.y = y;
                        check(body);
                    }
                }
                // With a MoveOperate part whose temporary the next part reads.
                for (const Operand& t0 : {reg(2), dat(0), stk(4)}) {
                    for (const Operand& y0 : {counter, t0, d, imm(2)}) {
                        body.moveOperate = true;
                        body.t = t;
                        body.t0 = t0.kind == OperandKind::Stack ? dat(8) : t0;
                        body.x0 = t0;
                        body.y0 = y0;
                        body.counter = counter;
                        body.d = d;
                        body.x = d;
                        body.y = body.t0;
                        check(body);
                    }
                }
            }
        }
    }
    EXPECT_GT(kernels, 100);
    EXPECT_GT(refused, 100);
}

// A body whose stack slot lies beyond the stack pointer's limit: the kernel does not
// run, the entry's fused handler reports the fault as the instructions would.
TEST(RandomProgramTest, LoopKernelRefusedBeyondTheStackLimit) {
    using machine_test::imm;
    using machine_test::ins;
    using machine_test::reg;
    using machine_test::stk;
    int compared = 0;
    for (int64_t reserved : {0, 8, 16}) {
        for (int64_t offset = 0; offset <= 56; offset += 4) {
            for (int slot = 0; slot < 4; ++slot) {
                LoopBody body;
                body.increment = imm(1);
                body.t = reg(2);
                body.counter = slot == 0 ? stk(offset) : reg(1);
                body.x = slot == 1 ? stk(offset) : reg(3);
                body.d = slot == 2 ? stk(offset) : reg(4);
                body.y = reg(5);
                body.bound = slot == 3 ? stk(offset) : imm(3);
                std::vector<Instruction> code = {ins(Opcode::Push, imm(reserved)), ins(Opcode::Mov, reg(1), imm(0))};
                const int64_t head = int64_t(code.size());
                body.appendTo(code);
                SCOPED_TRACE(std::to_string(reserved) + " " + std::to_string(offset) + " " + std::to_string(slot));
                uint32_t handler = 0;
                if (endsAlikeInEveryLoop(programOf(code), head, &handler)) ++compared;
                EXPECT_EQ(handler, kLoopKernelHandler);
            }
        }
    }
    EXPECT_GT(compared, 100);
}

}  // namespace

namespace {

// ---- Vector loop kernels ----

using machine_test::dat;
using machine_test::imm;
using machine_test::immF;
using machine_test::ins;
using machine_test::reg;
using machine_test::stk;

constexpr OperandType kF32 = OperandType::F32;
constexpr OperandType kVec3 = OperandType::F32x3;

bool isVectorOperation(Opcode operation) {
    return toCode(operation) >= toCode(Opcode::V3mov) && toCode(operation) <= toCode(Opcode::V3len);
}

// One step of a vector loop body: v3norm T X; v3mov D T, or mov T X; op T Y; mov D T
// with the move of the operation's width.
struct VectorLoopStep {
    Opcode operation = Opcode::V3add;
    Operand t, x, y, d;
};

// A run of steps, then mov T2 I; step T2 C; mov I T2; mov T2 I; cmp T2 K; je/jne head T2.
struct VectorLoopBody {
    std::vector<VectorLoopStep> steps;
    Operand t2 = reg(6);
    Operand counter = reg(1);
    Operand increment = imm(1);
    Operand bound = imm(0);
    Opcode step = Opcode::Add;
    Opcode comparison = Opcode::Clt;
    Opcode branch = Opcode::Jne;

    void appendTo(std::vector<Instruction>& code) const {
        const int64_t head = int64_t(code.size());
        for (const VectorLoopStep& s : steps) {
            const Opcode move = isVectorOperation(s.operation) ? Opcode::V3mov : Opcode::Vmov;
            if (s.operation == Opcode::V3norm) {
                code.push_back(ins(Opcode::V3norm, s.t, s.x));
            } else {
                code.push_back(ins(move, s.t, s.x));
                code.push_back(ins(s.operation, s.t, s.y));
            }
            code.push_back(ins(move, s.d, s.t));
        }
        code.push_back(ins(Opcode::Mov, t2, counter));
        code.push_back(ins(step, t2, increment));
        code.push_back(ins(Opcode::Mov, counter, t2));
        code.push_back(ins(Opcode::Mov, t2, counter));
        code.push_back(ins(comparison, t2, bound));
        code.push_back(ins(branch, imm(head - int64_t(code.size())), t2));
    }
};

Operand vectorConstant(float x, float y, float z) {
    Operand operand(0, 0, 12, OperandKind::Constant, kVec3);
    operand.setFloatLane(0, x);
    operand.setFloatLane(1, y);
    operand.setFloatLane(2, z);
    return operand;
}

// Lanes of `type` at `place` (a float register lane, a stack offset or a data address).
Operand lanesAt(OperandKind kind, int64_t place, OperandType type) {
    return Operand(place, 0, uint16_t(operandTypeSize(type)), kind, type);
}

// The program: distinct lanes in the registers, stack and data the steps use, the
// counter started at `start`, then the loop and a final nop.
ExecutableData vectorLoopProgram(const VectorLoopBody& body, int64_t start, int64_t* head = nullptr) {
    std::vector<Instruction> code = {ins(Opcode::Push, imm(48))};
    for (int64_t lane = 0; lane < 12; ++lane) {
        code.push_back(ins(Opcode::Vmov, reg(lane, kF32), immF(float(lane) * 0.75f - 2.0f)));
        code.push_back(ins(Opcode::Vmov, stk(lane * 4, kF32), immF(float(lane) * 0.5f + 1.0f)));
        code.push_back(ins(Opcode::Vmov, dat(lane * 4, kF32), immF(2.5f - float(lane) * 0.25f)));
    }
    code.push_back(ins(Opcode::Mov, body.counter, imm(start)));
    if (head != nullptr) *head = int64_t(code.size());
    body.appendTo(code);
    code.push_back(ins(Opcode::Nop));
    return programOf(code, 48, 64);
}

// Every operation of each width in bodies of one to three steps, with the value in a
// register, a stack slot or a global, every step and comparison of the test, je and
// jne: decode gives the body's first entry the kernel, and every loop ends alike.
TEST(RandomProgramTest, VectorLoopKernelsOfEveryStep) {
    const Opcode operations[] = {Opcode::V3norm, Opcode::V3add, Opcode::V3sub, Opcode::V3mul, Opcode::V3div,
                                 Opcode::V3smul, Opcode::Vadd,  Opcode::Vsub,  Opcode::Vmul,  Opcode::Vdiv};
    const Opcode comparisons[] = {Opcode::Eql, Opcode::Neq, Opcode::Clt, Opcode::Cle, Opcode::Cgt, Opcode::Cge};
    int kernels = 0;
    for (int layout = 0; layout < 3; ++layout) {
        for (Opcode operation : operations) {
            const OperandType type = isVectorOperation(operation) ? kVec3 : kF32;
            const OperandKind kinds[] = {OperandKind::Register, OperandKind::Stack, OperandKind::Data};
            const Operand value = lanesAt(kinds[layout], 4, type);
            const Operand t = lanesAt(OperandKind::Register, 8, type);
            const Operand y = operation == Opcode::V3smul ? immF(1.5f)
                              : layout == 1             ? lanesAt(OperandKind::Data, 16, type)
                              : type == kVec3           ? vectorConstant(0.25f, -0.5f, 0.75f)
                                                        : immF(0.75f);
            VectorLoopBody body;
            body.steps.push_back({operation, t, value, y, value});
            // Then the steps of the vec3 loop of compiled code, or a float one.
            if (layout >= 1) {
                body.steps.push_back(type == kVec3 ? VectorLoopStep{Opcode::V3smul, t, value, immF(1.5f), value}
                                                   : VectorLoopStep{Opcode::Vmul, t, value, immF(1.5f), value});
            }
            if (layout == 2) {
                body.steps.push_back(type == kVec3 ? VectorLoopStep{Opcode::V3norm, t, value, Operand(), value}
                                                   : VectorLoopStep{Opcode::Vsub, t, value, y, value});
            }
            body.counter = layout == 0 ? reg(1) : layout == 1 ? stk(40) : dat(40);
            body.bound = layout == 1 ? reg(7) : imm(0);  // ix7 is 0 throughout
            for (Opcode step : {Opcode::Add, Opcode::Sub}) {
                for (Opcode comparison : comparisons) {
                    for (Opcode branch : {Opcode::Je, Opcode::Jne}) {
                        body.step = step;
                        body.comparison = comparison;
                        body.branch = branch;
                        int64_t head = 0;
                        const ExecutableData executable =
                            vectorLoopProgram(body, startOfAFewIterations(step, comparison, branch), &head);
                        SCOPED_TRACE(std::to_string(layout) + " " + std::to_string(toCode(operation)) + " " +
                                     std::to_string(toCode(step)) + " " + std::to_string(toCode(comparison)) + " " +
                                     std::to_string(toCode(branch)));
                        uint32_t handler = 0;
                        ASSERT_TRUE(endsAlikeInEveryLoop(executable, head, &handler));
                        EXPECT_EQ(handler, kVectorLoopKernelHandler);
                        ++kernels;
                    }
                }
            }
        }
    }
    EXPECT_EQ(kernels, 3 * 10 * 2 * 6 * 2);
}

// Vector loop bodies with their operands drawn from small sets that overlap in every
// way (float lanes shared with the temporary, the counter's eight bytes shared with
// lanes of the value, the temporary or T2, stack slots and globals by four bytes):
// decode must refuse the kernel or keep a read in memory where its proofs fail, and
// every loop that ends must end alike, kernel or not.
TEST(RandomProgramTest, VectorLoopKernelsWithOverlappingOperands) {
    int kernels = 0;
    int refused = 0;
    const auto check = [&](const VectorLoopBody& body) {
        int64_t head = 0;
        const ExecutableData executable = vectorLoopProgram(body, 0, &head);
        uint32_t handler = 0;
        if (!endsAlikeInEveryLoop(executable, head, &handler)) return;
        ++(handler == kVectorLoopKernelHandler ? kernels : refused);
    };
    const std::vector<Operand> counters = {reg(1), stk(0), stk(8), dat(0), dat(8)};
    for (OperandType type : {kVec3, kF32}) {
        const bool vector = type == kVec3;
        const Opcode operation = vector ? Opcode::V3sub : Opcode::Vmul;
        const std::vector<Operand> values = {
            lanesAt(OperandKind::Register, 2, type), lanesAt(OperandKind::Stack, 4, type),
            lanesAt(OperandKind::Stack, 8, type), lanesAt(OperandKind::Data, 4, type), lanesAt(OperandKind::Data, 0, type)};
        std::vector<Operand> operands = values;
        operands.push_back(lanesAt(OperandKind::Register, 0, type));
        operands.push_back(lanesAt(OperandKind::Register, 4, type));
        operands.push_back(vector ? vectorConstant(0.5f, 1.0f, -2.0f) : immF(0.5f));
        const std::vector<Operand> temporaries = {lanesAt(OperandKind::Register, 3, type),
                                                  lanesAt(OperandKind::Data, 8, type)};
        for (const Operand& t : temporaries) {
            for (const Operand& value : values) {
                for (const Operand& counter : counters) {
                    for (const Operand& t2 : {reg(1), reg(6), dat(4)}) {
                        for (const Operand& x : operands) {
                            for (const Operand& y : operands) {
                                SCOPED_TRACE(std::to_string(kernels + refused));
                                VectorLoopBody body;
                                body.counter = counter;
                                body.t2 = t2;
                                body.bound = imm(5);
                                const Operand scale = vector ? immF(0.5f) : y;
                                body.steps = {{operation, t, x, y, value},
                                              {vector ? Opcode::V3smul : Opcode::Vadd, t, value, scale, value}};
                                if (vector) body.steps.push_back({Opcode::V3norm, t, value, Operand(), x});
                                check(body);
                                // The first step stores elsewhere: the second reads the
                                // value stored an iteration before.
                                body.steps.resize(2);
                                body.steps[0] = {operation, t, value, y, x};
                                check(body);
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(kernels, 1000);
    EXPECT_GT(refused, 1000);
}

// Bodies of every length up to the longest the kernel takes, and one step longer:
// the longest ones run as kernels, the longer one runs its fused entries, and both
// end alike.
TEST(RandomProgramTest, VectorLoopKernelsUpToTheLongestBody) {
    const Operand value = stk(4, kVec3);
    const Operand t = reg(3, kVec3);
    for (int steps = 1; steps <= kMaxVectorLoopSteps + 1; ++steps) {
        VectorLoopBody body;
        body.bound = imm(4);
        for (int k = 0; k < steps; ++k) {
            body.steps.push_back(k % 2 == 0 ? VectorLoopStep{Opcode::V3norm, t, value, Operand(), value}
                                            : VectorLoopStep{Opcode::V3add, t, value, dat(4, kVec3), value});
        }
        int64_t head = 0;
        const ExecutableData executable = vectorLoopProgram(body, 0, &head);
        SCOPED_TRACE(std::to_string(steps));
        uint32_t handler = 0;
        ASSERT_TRUE(endsAlikeInEveryLoop(executable, head, &handler));
        if (steps <= kMaxVectorLoopSteps) {
            EXPECT_EQ(handler, kVectorLoopKernelHandler);
        } else {
            EXPECT_EQ(handler, kVectorNormalizeStoreHandler);
        }
    }
}

// A body whose stack slot (X, Y, D, the counter or the bound) lies beyond the stack
// pointer's limit: the kernel does not run, the entry's fused handler reports the
// fault as the instructions would.
TEST(RandomProgramTest, VectorLoopKernelRefusedBeyondTheStackLimit) {
    int compared = 0;
    for (int64_t reserved : {0, 8, 16}) {
        // Up to the last offset at which the vector fits in the stack at all.
        for (int64_t offset = 0; offset <= 52; offset += 4) {
            for (int slot = 0; slot < 5; ++slot) {
                VectorLoopBody body;
                body.counter = slot == 3 ? stk(offset) : reg(1);
                body.bound = slot == 4 ? stk(offset) : imm(3);
                const Operand value = slot == 2 ? stk(offset, kVec3) : reg(4, kVec3);
                const Operand x = slot == 0 ? stk(offset, kVec3) : value;
                const Operand y = slot == 1 ? stk(offset, kVec3) : reg(8, kVec3);
                body.steps = {{Opcode::V3mul, reg(0, kVec3), x, y, value},
                              {Opcode::V3norm, reg(0, kVec3), value, Operand(), value}};
                std::vector<Instruction> code = {ins(Opcode::Push, imm(reserved)), ins(Opcode::Mov, reg(1), imm(0))};
                const int64_t head = int64_t(code.size());
                body.appendTo(code);
                SCOPED_TRACE(std::to_string(reserved) + " " + std::to_string(offset) + " " + std::to_string(slot));
                uint32_t handler = 0;
                if (endsAlikeInEveryLoop(programOf(code), head, &handler)) ++compared;
                EXPECT_EQ(handler, kVectorLoopKernelHandler);
            }
        }
    }
    EXPECT_GT(compared, 100);
}

}  // namespace

namespace {

// ---- The call sequences ----

// The pairs (and the triple) that compiled code runs around a call, with operands that
// overlap in every way (the same register twice, vectors sharing lanes, moves writing
// a saved register or the stack slot a vpop reads) from every stack pointer of a small
// stack: each program must end as the generic loop ends it, with the profiler's count
// and stack use, verified or not. The stack above the stack pointer holds distinct
// bytes first.
constexpr int64_t kCallStack = 32;

// `sequence` with the stack pointer at `level` (`start` receives its first index). The
// program starts with a function (ret 0 at index 1) that a call 1 in the sequence
// returns from.
ExecutableData callSequenceProgram(const std::vector<Instruction>& sequence, int64_t level, int64_t* start = nullptr) {
    std::vector<Instruction> code = {ins(Opcode::Jmp, imm(2)), ins(Opcode::Ret, imm(0)),
                                     ins(Opcode::Mov, reg(1), imm(0x0102030405060708)),
                                     ins(Opcode::Mov, reg(2), imm(-0x1112131415161718)),
                                     ins(Opcode::Mov, dat(0), imm(0x2122232425262728)),
                                     ins(Opcode::Push, imm(kCallStack - level))};
    for (int lane = 0; lane < 6; ++lane) {
        Operand value(0, 0, 4, OperandKind::Constant, OperandType::F32);
        value.setFloatLane(0, float(lane) * 1.25f - 3.0f);
        code.push_back(ins(Opcode::Vmov, reg(lane, OperandType::F32), value));
    }
    // Only the bytes above the stack pointer: the profiler's stack use is the
    // sequence's own.
    for (int64_t offset = 0; offset + 8 <= kCallStack - level; offset += 8) {
        code.push_back(ins(Opcode::Mov, stk(offset), imm(0x4142434445464748 + offset * 0x0101010101010101)));
    }
    if (start != nullptr) *start = int64_t(code.size());
    code.insert(code.end(), sequence.begin(), sequence.end());
    code.push_back(ins(Opcode::Nop));
    return programOf(code, 16, kCallStack);
}

TEST(RandomProgramTest, CallSequencesWithOverlappingOperands) {
    const Operand f1 = reg(1, OperandType::F32);
    const Operand v2 = reg(2, kVec3);
    const Operand v3 = reg(3, kVec3);  // shares two lanes with v2
    const std::vector<Operand> saved = {reg(1), reg(2), f1, v2, v3};
    const std::vector<Operand> written = {reg(1), reg(2), stk(0), stk(4), stk(8), dat(0)};
    std::vector<Operand> read = written;
    read.push_back(imm(3));
    std::vector<std::vector<Instruction>> sequences;
    for (const Operand& r : saved) {
        for (const Operand& s : saved) {
            sequences.push_back({ins(Opcode::Vpush, r), ins(Opcode::Vpush, s)});
            sequences.push_back({ins(Opcode::Vpop, s), ins(Opcode::Vpop, r)});
        }
        for (int64_t frame : {0, 8, 16}) sequences.push_back({ins(Opcode::Vpush, r), ins(Opcode::Push, imm(frame))});
        for (const Operand& a : written) {
            for (const Operand& b : read) {
                sequences.push_back({ins(Opcode::Mov, a, b), ins(Opcode::Vpop, r)});
                sequences.push_back({ins(Opcode::Mov, a, b), ins(Opcode::Vpush, r)});
            }
        }
    }
    // Both moves' operands in both forms, the second writing what the first wrote or
    // read, then the call.
    const std::vector<Operand> arguments = {reg(1), stk(0), stk(4), dat(0)};
    const std::vector<Operand> values = {reg(1), stk(0), stk(8), imm(3)};
    for (const Operand& a : arguments) {
        for (const Operand& b : values) {
            for (const Operand& c : arguments) {
                for (const Operand& e : values) {
                    sequences.push_back({ins(Opcode::Mov, a, b), ins(Opcode::Mov, c, e), ins(Opcode::Call, imm(1))});
                }
            }
        }
    }
    int compared = 0;
    for (size_t k = 0; k < sequences.size(); ++k) {
        for (int64_t level = 0; level <= kCallStack; ++level) {
            SCOPED_TRACE(std::to_string(k) + " at " + std::to_string(level));
            EXPECT_TRUE(endsAlikeInEveryLoop(callSequenceProgram(sequences[k], level), -1, nullptr, nullptr, true));
            ++compared;
        }
    }
    EXPECT_GT(compared, 20000);

    // Two moves and the ret after them, in a function called for them: the moves may
    // read the return index and write what the caller reads (never the index itself,
    // which would send the ret back into the program).
    int returned = 0;
    for (const Operand& a : {reg(1), stk(8), dat(0)}) {
        for (const Operand& b : values) {
            for (const Operand& c : {reg(1), stk(8), dat(0)}) {
                for (const Operand& e : values) {
                    for (int64_t level = 0; level <= kCallStack; level += 4) {
                        int64_t start = 0;
                        callSequenceProgram({}, level, &start);
                        const std::vector<Instruction> call = {ins(Opcode::Call, imm(start + 2)), ins(Opcode::Jmp, imm(4)),
                                                               ins(Opcode::Mov, a, b), ins(Opcode::Mov, c, e),
                                                               ins(Opcode::Ret, imm(0))};
                        uint32_t handler = 0;
                        SCOPED_TRACE("ret " + std::to_string(returned) + " at " + std::to_string(level));
                        EXPECT_TRUE(endsAlikeInEveryLoop(callSequenceProgram(call, level), start + 2, &handler,
                                                         nullptr, true));
                        if (level == 0) EXPECT_TRUE(isHandlerOf(handler, HandlerFamily::MoveMoveReturn)) << handler;
                        ++returned;
                    }
                }
            }
        }
    }
    EXPECT_GT(returned, 1000);
}

// Where the first instruction fits the stack and the second (the call of the triple)
// does not, the run fails at the second's index, as it does unfused; the head is the
// pair's handler all the same.
TEST(RandomProgramTest, CallSequencesRefusedAtTheirSecondInstruction) {
    struct Refusal {
        std::vector<Instruction> sequence;
        HandlerFamily family;
        int64_t lowest, highest;  // the stack pointers at which the second is refused
        int64_t refused;          // its place in the sequence
    };
    const Refusal refusals[] = {
        // 8 bytes fit, 8 + 12 do not.
        {{ins(Opcode::Vpush, reg(1)), ins(Opcode::Vpush, reg(2, kVec3))}, HandlerFamily::VpushVpush, 8, 19, 1},
        // The first pops 12 bytes, after which 8 more leave the stack.
        {{ins(Opcode::Vpop, reg(2, kVec3)), ins(Opcode::Vpop, reg(1))},
         HandlerFamily::VpopVpop, kCallStack - 19, kCallStack - 12, 1},
        {{ins(Opcode::Vpush, reg(1, OperandType::F32)), ins(Opcode::Push, imm(16))}, HandlerFamily::VpushPush, 4, 19, 1},
        // The move writes the stack slot the vpop would read beyond the stack.
        {{ins(Opcode::Mov, stk(0), imm(3)), ins(Opcode::Vpop, reg(2, kVec3))},
         HandlerFamily::MoveVpop, kCallStack - 11, kCallStack - 8, 1},
        {{ins(Opcode::Mov, reg(1), imm(3)), ins(Opcode::Vpop, reg(1))}, HandlerFamily::MoveVpop, kCallStack - 7,
         kCallStack, 1},
        // The move writes the register the vpush saves.
        {{ins(Opcode::Mov, reg(2), stk(0)), ins(Opcode::Vpush, reg(2))}, HandlerFamily::MoveVpush, 0, 7, 1},
        {{ins(Opcode::Mov, stk(4), reg(1)), ins(Opcode::Vpush, reg(2, kVec3))}, HandlerFamily::MoveVpush, 0, 11, 1},
        {{ins(Opcode::Mov, stk(0), reg(1)), ins(Opcode::Mov, reg(2), stk(0)), ins(Opcode::Call, imm(1))},
         HandlerFamily::MoveMoveCall, 0, 7, 2},
        {{ins(Opcode::Mov, reg(1), imm(5)), ins(Opcode::Mov, dat(0), reg(1)), ins(Opcode::Call, imm(1))},
         HandlerFamily::MoveMoveCall, 0, 7, 2},
    };
    for (const Refusal& refusal : refusals) {
        for (int64_t level = refusal.lowest; level <= refusal.highest; ++level) {
            SCOPED_TRACE(std::to_string(int(refusal.family)) + " at " + std::to_string(level));
            int64_t start = 0;
            uint32_t handler = kHandlerCount;
            RunState expected;
            const ExecutableData executable = callSequenceProgram(refusal.sequence, level, &start);
            EXPECT_TRUE(endsAlikeInEveryLoop(executable, start, &handler, &expected, true));
            EXPECT_TRUE(isHandlerOf(handler, refusal.family)) << handler;
            EXPECT_EQ(expected.code, 8) << expected.message;
            EXPECT_EQ(expected.ip, start + refusal.refused) << expected.message;
        }
    }
}

}  // namespace
