// The machine object and load: construction, segments, the static checks of a
// verified load, and the copy plans of register pushes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vm/machine/tests/MachineTestSupport.h"

namespace {

using namespace machine_test;

TEST(VirtualMachineTest, ConstructionLeavesEverythingEmpty) {
    VirtualMachine machine;
    EXPECT_EQ(machine.program.instructionCount, 0);
    EXPECT_EQ(machine.dataBase, nullptr);
    EXPECT_EQ(machine.stackBase, nullptr);
    EXPECT_EQ(machine.registerSpanCache, nullptr);
    EXPECT_EQ(machine.inputProvider, nullptr);
    EXPECT_EQ(machine.extension, nullptr);
    EXPECT_EQ(machine.externalFunctionProvider, nullptr);
    EXPECT_EQ(machine.externalCallContext.machine, &machine);
    for (int64_t value : machine.ix) EXPECT_EQ(value, 0);
    for (float lane : machine.fx) EXPECT_EQ(lane, 0.0f);
}

TEST(VirtualMachineTest, LoadSharesTheProgramAndAllocatesZeroedSegments) {
    ExecutableData executable = program({ins(Opcode::Nop)}, 24, 64);
    VirtualMachine machine;
    Result result;
    machine.load(result, executable, ZeroMemory);
    ASSERT_FALSE(result.failed()) << result.message;
    EXPECT_EQ(machine.program.code.get(), executable.code.get());
    EXPECT_EQ(executable.code.use_count(), 2);
    ASSERT_NE(machine.dataBase, nullptr);
    ASSERT_NE(machine.stackBase, nullptr);
    for (int64_t i = 0; i < 24; ++i) EXPECT_EQ(machine.dataBase[i], 0);
    for (int64_t i = 0; i < 64; ++i) EXPECT_EQ(machine.stackBase[i], 0);
    EXPECT_NE(machine.registerSpanCache, nullptr);

    // No data segment for size 0; a reload replaces program and segments.
    machine.load(result, program({ins(Opcode::Nop)}, 0, 0), ZeroMemory);
    ASSERT_FALSE(result.failed());
    EXPECT_EQ(machine.dataBase, nullptr);
    EXPECT_EQ(machine.stackBase, nullptr);
    EXPECT_EQ(executable.code.use_count(), 1);
}

TEST(VirtualMachineTest, AttachmentPointsSurviveLoads) {
    struct NoInput : InputProvider {
        int64_t readInt64() override { return 0; }
        float readFloat() override { return 0; }
        Vec2 readVec2() override { return {}; }
        Vec3 readVec3() override { return {}; }
        int64_t availableBytes() override { return 0; }
    } input;
    VirtualMachine machine;
    machine.setInputProvider(&input);
    Result result;
    machine.load(result, program({ins(Opcode::Nop)}), ZeroMemory);
    machine.load(result, program({ins(Opcode::Nop)}), ZeroMemory);
    EXPECT_EQ(machine.inputProvider, &input);
}

struct StaticCase {
    const char* name;
    const char* text;  // KASM, or empty for a program of zero instructions
    int64_t stackSize;
    int32_t code;
    std::string message;
};

const std::vector<StaticCase>& staticCases() {
    static const std::vector<StaticCase> cases = {
        {"jump to the instruction count ends the program", "nop\njmp end\nend:", 100, 0, ""},
        {"jump past the instruction count", "nop\njmp 2", 100, 7,
         "[1:jmp] Jump instruction may execute out-of-bounds: 3"},
        {"jump to a negative target", "nop\njmp -2", 100, 7, "[1:jmp] Jump instruction may execute out-of-bounds: -1"},
        {"conditional jump", "jne 5 ix0", 100, 7, "[0:jne] Jump instruction may execute out-of-bounds: 5"},
        {"jump in range", "nop\njmp -1", 100, 0, ""},
        {"call to the instruction count", "call 1", 100, 7,
         "[0:call] Encountered call to address outside the executable code segment"},
        {"call to a negative index", "nop\ncall -1", 100, 7,
         "[1:call] Encountered call to address outside the executable code segment"},
        {"push and sized push below zero", "push -16\nvpush ix0", 0, 0, ""},
        {"sized push of size zero, never reached", "jmp 2\nvpush fx0\nnop", 100, 0, ""},
        {"two calls and a push", "call 0\ncall 0\npush 90", 100, 7,
         "Loaded stack may be insufficient - accumulated stack: 106"},
        {"estimate exactly the stack", "call 0\npush 92", 100, 0, ""},
        {"integer register outside the bank", "nop\nmov fx40 1", 100, 7,
         "[1:mov] Left operand out-of-register-file access: 40"},
        {"vector lanes outside the bank", "v2mov ix0 fx47", 100, 7,
         "[0:v2mov] Right operand out-of-register-file access: 47"},
        {"last lanes inside the bank", "v3mov fx45 fx0", 100, 0, ""},
    };
    return cases;
}

class StaticVerification : public ::testing::TestWithParam<size_t> {};

TEST_P(StaticVerification, Load) {
    const StaticCase& testCase = staticCases()[GetParam()];
    Assembled assembled = assembleWithStack(testCase.text, testCase.stackSize);
    ASSERT_FALSE(assembled.result.failed()) << assembled.result.message;
    VirtualMachine machine;
    Result result;
    machine.load(result, assembled.program, ZeroMemory | Verify);
    EXPECT_EQ(result.code, testCase.code);
    EXPECT_EQ(result.message, testCase.message);
    // Without Verify nothing is checked.
    machine.load(result, assembled.program, ZeroMemory);
    EXPECT_FALSE(result.failed()) << result.message;
}

INSTANTIATE_TEST_SUITE_P(Table, StaticVerification, ::testing::Range<size_t>(0, staticCases().size()),
                         [](const auto& info) { return testNameOf(staticCases()[info.param].name); });

TEST(VirtualMachineTest, StaticChecksOfHandBuiltPrograms) {
    VirtualMachine machine;
    Result result;
    machine.load(result, program({}, 0, 0), ZeroMemory | Verify);
    EXPECT_FALSE(result.failed()) << result.message;  // zero instructions, estimate 0

    Operand sizeless = reg(0, OperandType::F32);
    sizeless.size = 0;
    machine.load(result, program({ins(Opcode::Nop), ins(Opcode::Vpush, sizeless)}), ZeroMemory | Verify);
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(result.message, "[1:vpush] Encountered sized push with left operand with invalid size");

    machine.load(result, program({{120, imm(1), imm(2)}, ins(Opcode::Jmp, imm(5))}), ZeroMemory | Verify);
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(result.message, "[1:jmp] Jump instruction may execute out-of-bounds: 6");
}

TEST(VirtualMachineTest, FailingStaticCheckLeavesTheMachineUntouched) {
    Assembled good = assembleWithStack("mov value 7");
    VirtualMachine machine;
    Result result;
    machine.load(result, good.program, ZeroMemory | Verify);
    InstructionFetcher fetcher;
    machine.execute(result, fetcher, 0, ZeroMemory);
    ASSERT_FALSE(result.failed());
    uint8_t* data = machine.dataBase;

    Assembled bad = assembleWithStack("jmp 5", 8);
    machine.load(result, bad.program, ZeroMemory | Verify);
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(machine.program.code.get(), good.program.code.get());
    EXPECT_EQ(machine.dataBase, data);
    EXPECT_EQ(machine.getVariable<int64_t>("value", good.info).value, 7);
}

TEST(VirtualMachineTest, RegisterSpansOfMasks) {
    const uint64_t mask = (1u << 0) | (1u << 1) | (1u << 15) | (1u << 16) | (1u << 20);
    const RegisterSpanList spans = buildRegisterSpans(mask);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0], (RegisterSpan{0, 0, 16}));
    EXPECT_EQ(spans[1], (RegisterSpan{16, 120, 12}));
    EXPECT_EQ(spans[2], (RegisterSpan{28, 144, 4}));
    EXPECT_TRUE(buildRegisterSpans(0).empty());
    const RegisterSpanList all = buildRegisterSpans(~uint64_t(0));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], (RegisterSpan{0, 0, 320}));
    EXPECT_EQ(registerByteOffset(0), 0);
    EXPECT_EQ(registerByteOffset(15), 120);
    EXPECT_EQ(registerByteOffset(16), 128);
    EXPECT_EQ(registerByteOffset(63), 316);
}

TEST(VirtualMachineTest, PushAndPopRegistersAcrossTheBanks) {
    VirtualMachine machine;
    machine.ix[14] = 14;
    machine.ix[15] = -15;
    machine.fx[0] = 0.5f;
    machine.fx[47] = 47.0f;
    const uint64_t mask = (uint64_t(3) << 14) | (uint64_t(1) << 16) | (uint64_t(1) << 63);
    uint8_t block[28] = {};
    machine.pushRegisters(block, mask);
    int64_t integers[2];
    float lanes[2];
    std::memcpy(integers, block, 16);
    std::memcpy(lanes, block + 16, 4);
    std::memcpy(lanes + 1, block + 20, 4);
    EXPECT_EQ(integers[0], 14);
    EXPECT_EQ(integers[1], -15);
    EXPECT_EQ(lanes[0], 0.5f);
    EXPECT_EQ(lanes[1], 47.0f);

    machine.ix[14] = machine.ix[15] = 0;
    machine.fx[0] = machine.fx[47] = 0;
    machine.popRegisters(block, mask);
    EXPECT_EQ(machine.ix[14], 14);
    EXPECT_EQ(machine.ix[15], -15);
    EXPECT_EQ(machine.fx[0], 0.5f);
    EXPECT_EQ(machine.fx[47], 47.0f);
    EXPECT_EQ(machine.registerSpanCache->count(mask), 1u);
}

TEST(VirtualMachineTest, SpanCacheStaysBoundedForMasksFromRegisters) {
    // A program may take its masks from a register, so any number of them can occur.
    VirtualMachine machine;
    uint8_t block[320] = {};
    for (uint64_t m = 0; m < 2 * kMaxCachedRegisterMasks; ++m) {
        const uint64_t mask = (m << 21) | (uint64_t(1) << 20) | 1u;
        machine.ix[0] = int64_t(m);
        machine.fx[4] = float(m);
        machine.pushRegisters(block, mask);
        machine.ix[0] = -1;
        machine.fx[4] = -1.0f;
        machine.popRegisters(block, mask);
        ASSERT_EQ(machine.ix[0], int64_t(m));
        ASSERT_EQ(machine.fx[4], float(m)) << m;
    }
    EXPECT_EQ(machine.registerSpanCache->size(), kMaxCachedRegisterMasks);
}

TEST(VirtualMachineTest, PrecomputedRegisterSpans) {
    Assembled assembled = assembleWithStack("rpush 12 65537\nrpop 12 65537\nrpush 16 ix3");
    VirtualMachine machine;
    Result result;
    machine.load(result, assembled.program, ZeroMemory | PrecomputeRegisterSpans);
    ASSERT_FALSE(result.failed());
    ASSERT_NE(machine.registerSpanCache, nullptr);
    EXPECT_EQ(machine.registerSpanCache->size(), 2u);
    EXPECT_EQ(machine.registerSpanCache->count(65537), 1u);
    ASSERT_EQ(machine.registerSpanCache->count(0), 1u);  // the register mask: planned at run time
    EXPECT_TRUE(machine.registerSpanCache->at(0).empty());

    machine.load(result, assembled.program, ZeroMemory);
    EXPECT_TRUE(machine.registerSpanCache->empty());  // every load starts a new cache
}

TEST(VirtualMachineTest, RegisterPushWritesIx0ThenFx0) {
    MachineRun r;
    run(r, "mov ix0 -2\nvmov fx0 1.5\nrpush 12 65537\nmov a [esp]\nvmov b [esp+8]\nmov ix0 0\nvmov fx0 0\nrpop 12 65537");
    ASSERT_FALSE(r.execution.failed()) << r.execution.message;
    EXPECT_EQ(r.integer("a"), -2);
    EXPECT_EQ(r.real("b"), 1.5f);
    EXPECT_EQ(r.machine.ix[0], -2);
    EXPECT_EQ(r.machine.fx[0], 1.5f);
    EXPECT_EQ(r.machine.stackPointer, 256);
}

}  // namespace
