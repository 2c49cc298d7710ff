// Random instruction arrays (any opcode 0..255, any operand kind, type, size and value,
// the extremes of 64-bit integers included) through load and execute, with and
// without verification. No run may leave the machine's memory (the sanitizer build
// watches that), and the plain, profiling and generic loops must end every run in the
// same state with the same result. A verified run that succeeds must reach the state
// of the unverified one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vm/DecodedInstruction.h"
#include "vm/Profiler.h"
#include "vm/tests/MachineTestSupport.h"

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
    int64_t count = 0;
    int64_t dataSize = 0;
    int64_t stackSize = 0;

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
            case Opcode::Pop: return pick(-2, 8) * 4;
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
                operand.kind = OperandKind::Stack;
                operand.value = pick(-2, 34) * 4;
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

    ExecutableData program() {
        ExecutableData executable;
        const int64_t sizes[] = {64, 256, 256, 256, 16, 7, 0, -8};
        dataSize = sizes[pick(0, 7)];
        stackSize = sizes[pick(0, 7)];
        count = pick(0, 32);
        executable.instructionCount = count;
        executable.code = std::shared_ptr<Instruction[]>(new Instruction[size_t(count) + 1]);
        for (int64_t i = 0; i < count; ++i) executable.code[i] = instruction();
        // Most programs first reserve stack for their stack operands.
        if (count > 0 && stackSize >= 8 && chance(70)) {
            const int64_t reserved = pick(std::min<int64_t>(stackSize / 8, 16), stackSize / 4) * 4;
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

TEST(RandomProgramTest, EveryLoopEndsInTheSameStateAndNoneLeavesTheMachine) {
    Generator generator{std::mt19937_64(20261218)};
    int finished = 0;
    int verifiedFinished = 0;
    for (int round = 0; round < 3000; ++round) {
        const ExecutableData executable = generator.program();
        Attachments attachments;
        attachments.withInput = generator.chance(50);
        attachments.withProvider = generator.chance(50);
        attachments.withExtension = generator.chance(50);
        const uint32_t extraFlags = generator.chance(50) ? uint32_t(PrecomputeRegisterSpans) : 0u;
        SCOPED_TRACE("round " + std::to_string(round));

        // Unverified, through the generic loop with a step budget.
        VirtualMachine generic;
        attachments.attach(generic);
        Result result;
        generic.load(result, executable, ZeroMemory | extraFlags);
        ASSERT_FALSE(result.failed()) << result.message;
        BudgetFetcher budget(kBudget);
        generic.execute(result, budget, 0, ZeroMemory);
        const RunState expected = stateOf(generic, result);
        EXPECT_GE(generic.stackPointer, std::min<int64_t>(0, executable.stackSize));
        EXPECT_LE(generic.stackPointer, std::max<int64_t>(0, executable.stackSize));

        // Verified: load may refuse; a run may fail anywhere. A verified run that
        // succeeds must agree with the unverified one.
        {
            VirtualMachine verified;
            attachments.attach(verified);
            Result verifiedResult;
            verified.load(verifiedResult, executable, ZeroMemory | Verify | extraFlags);
            if (!verifiedResult.failed()) {
                BudgetFetcher verifiedBudget(kBudget);
                verified.execute(verifiedResult, verifiedBudget, 0, ZeroMemory | Verify);
                if (!verifiedResult.failed() && !verifiedBudget.exhausted) {
                    ++verifiedFinished;
                    EXPECT_TRUE(stateOf(verified, verifiedResult) == expected)
                        << "unverified: " << expected.code << " " << expected.message;
                }
            }
        }

        // Programs that end within the budget end the same way in the fast loops.
        if (budget.exhausted) continue;
        ++finished;
        // Each fast loop runs a machine of its own; the fetcher's type picks the loop.
        const auto runFast = [&](InstructionFetcher& fetcher, const char* loop) {
            VirtualMachine machine;
            attachments.attach(machine);
            machine.load(result, executable, ZeroMemory | extraFlags);
            machine.execute(result, fetcher, 0, ZeroMemory);
            EXPECT_TRUE(stateOf(machine, result) == expected)
                << loop << ": " << result.code << " " << result.message << " / generic: " << expected.code << " "
                << expected.message;
        };
        {
            InstructionFetcher fetcher;
            runFast(fetcher, "plain");
        }
        {
            ProfilerInstructionFetcher profiler;
            runFast(profiler, "profiled");
            // Every instruction the generic loop fetched, the profiler counted.
            const int64_t fetched = budget.steps + (expected.code == 8 ? 1 : 0);
            EXPECT_EQ(int64_t(profiler.getInstructionCount()), fetched);
        }
    }
    // The generator must produce runs that get somewhere, verified ones included.
    EXPECT_GT(finished, 1000);
    EXPECT_GT(verifiedFinished, 50);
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
