// Malformed programs: whatever a program does, the machine stays inside its own
// memory. Each row ends its run with the expected code and message, unverified and
// verified, through the plain and the generic loop.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "vm/machine/Profiler.h"
#include "vm/machine/tests/MachineTestSupport.h"

namespace {

using namespace machine_test;

// A stack slot is the stack pointer plus the operand's value, so the two extremes probe that sum.
// With the stack pointer at 256, kMax + 256 wraps to kMin + 255, which is the number the expected
// message prints, while kMin + 256 needs no wrap.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// A code of 0 with an empty message stands for a run without failure. In the table 7 comes from
// load, 8 from an instruction refused while running, and 9 from a run that stopped at an index
// other than the instruction count.
struct Outcome {
    int32_t code;
    std::string message;
};

// The two outcomes differ where verification meets the fault earlier. Register 40 is refused by
// the running instruction with 8 when unverified, but by load with 7 when verified. A wild jump is
// taken and ends with 9 when unverified, and is refused at the jump with 8 when verified.
struct MalformedCase {
    // Serves both as the failure trace and, through testNameOf, as the name of the generated test,
    // so it has to stay unique within the table.
    const char* name;
    std::vector<Instruction> code;
    Outcome unverified;
    Outcome verified;  // load or run with Verify
};

// Data segment 16 bytes, stack 256 bytes, empty stack at the start (stack pointer 256).
const std::vector<MalformedCase>& malformedCases() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for the instantiation and for each test body. The numbers in the messages follow from
    // the segment sizes. After push 8 the stack pointer is 248, so slot 4 lies at 252 and its 8
    // bytes would end at 260, past 256. A vec3 at lane 46 would need lanes 46 to 48, but the last
    // lane is 47. A vec3 at data address 8 would end at 20, past 16.
    static const std::vector<MalformedCase> cases = {
        {"stack slot at the top end",
         {ins(Opcode::Mov, stk(0), imm(1))},
         {8, "[0:mov] Left operand out-of-stack access: 256"},
         {8, "[0:mov] Left operand out-of-stack access: 256"}},
        {"stack slot half outside",
         {ins(Opcode::Push, imm(8)), ins(Opcode::Mov, reg(0), stk(4))},
         {8, "[1:mov] Right operand out-of-stack access: 252"},
         {8, "[1:mov] Right operand out-of-stack access: 252"}},
        {"stack slot below the stack",
         {ins(Opcode::Mov, stk(-300), imm(1))},
         {8, "[0:mov] Left operand out-of-stack access: -44"},
         {8, "[0:mov] Left operand out-of-stack access: -44"}},
        {"stack offset at the most negative value",
         {ins(Opcode::Mov, stk(kMin), imm(1))},
         {8, "[0:mov] Left operand out-of-stack access: " + std::to_string(kMin + 256)},
         {8, "[0:mov] Left operand out-of-stack access: " + std::to_string(kMin + 256)}},
        {"stack offset that overflows",
         {ins(Opcode::Vmov, reg(0, OperandType::F32), stk(kMax, OperandType::F32))},
         {8, "[0:vmov] Right operand out-of-stack access: " + std::to_string(kMin + 255)},
         {8, "[0:vmov] Right operand out-of-stack access: " + std::to_string(kMin + 255)}},
        {"data address past the segment",
         {ins(Opcode::Mov, dat(100), imm(1))},
         {8, "[0:mov] Left operand out-of-data-segment access: 100"},
         {8, "[0:mov] Left operand out-of-data-segment access: 100"}},
        {"data value running past the segment",
         {ins(Opcode::V3mov, reg(0, OperandType::F32x3), dat(8, OperandType::F32x3))},
         {8, "[0:v3mov] Right operand out-of-data-segment access: 8"},
         {8, "[0:v3mov] Right operand out-of-data-segment access: 8"}},
        {"negative data address",
         {ins(Opcode::Inc, dat(-8))},
         {8, "[0:inc] Left operand out-of-data-segment access: -8"},
         {8, "[0:inc] Left operand out-of-data-segment access: -8"}},
        {"integer register that does not exist",
         {ins(Opcode::Mov, reg(40), imm(1))},
         {8, "[0:mov] Left operand out-of-register-file access: 40"},
         {7, "[0:mov] Left operand out-of-register-file access: 40"}},
        {"negative register",
         {ins(Opcode::Nop), ins(Opcode::Add, reg(0), reg(-1))},
         {8, "[1:add] Right operand out-of-register-file access: -1"},
         {7, "[1:add] Right operand out-of-register-file access: -1"}},
        {"vector lanes past the last lane",
         {ins(Opcode::V3mov, reg(46, OperandType::F32x3), reg(0, OperandType::F32x3))},
         {8, "[0:v3mov] Left operand out-of-register-file access: 46"},
         {7, "[0:v3mov] Left operand out-of-register-file access: 46"}},
        {"operand of no kind",
         {ins(Opcode::Inc, Operand())},
         {8, "[0:inc] Left operand failed to resolve, index: 0"},
         {8, "[0:inc] Left operand failed to resolve, index: 0"}},
        {"push past the bottom",
         {ins(Opcode::Push, imm(300))},
         {8, "[0:push] Stack pointer change to out-of-stack-bounds: -44"},
         {7, "Loaded stack may be insufficient - accumulated stack: 300"}},
        {"pop past the top",
         {ins(Opcode::Pop, imm(8))},
         {8, "[0:pop] Stack pointer change to out-of-stack-bounds: 264"},
         {8, "[0:pop] Stack pointer change to out-of-stack-bounds: 264"}},
        {"push of the most negative value",
         {ins(Opcode::Mov, reg(1), imm(kMin)), ins(Opcode::Push, reg(1))},
         {8, "[1:push] Stack pointer change to out-of-stack-bounds: " + std::to_string(kMin + 256)},
         {8, "[1:push] Stack pointer change to out-of-stack-bounds: " + std::to_string(kMin + 256)}},
        {"vpush past the bottom",
         {ins(Opcode::Push, imm(250)), ins(Opcode::Vpush, reg(0))},
         {8, "[1:vpush] Stack pointer change to out-of-stack-bounds: -2"},
         {7, "Loaded stack may be insufficient - accumulated stack: 258"}},
        {"vpop at an empty stack",
         {ins(Opcode::Vpop, reg(0, OperandType::F32x3))},
         {8, "[0:vpop] Stack pointer change to out-of-stack-bounds: 268"},
         {8, "[0:vpop] Stack pointer change to out-of-stack-bounds: 268"}},
        {"ret at an empty stack",
         {ins(Opcode::Ret, imm(0))},
         {8, "[0:ret] Stack pointer change to out-of-stack-bounds: 264"},
         {8, "[0:ret] Stack pointer change to out-of-stack-bounds: 264"}},
        {"ret with a negative release",
         {ins(Opcode::Push, imm(4)), ins(Opcode::Ret, imm(-8))},
         {8, "[1:ret] Return address out-of-stack access: 252"},
         {8, "[1:ret] Call-return mismatch - return instruction not expected"}},
        {"call with a full stack",
         {ins(Opcode::Push, imm(252)), ins(Opcode::Call, imm(2)), ins(Opcode::Nop)},
         {8, "[1:call] Stack pointer change to out-of-stack-bounds: -4"},
         {7, "Loaded stack may be insufficient - accumulated stack: 260"}},
        {"rpush reserving less than its mask",
         {ins(Opcode::Rpush, imm(4), imm(3))},
         {8, "[0:rpush] Register push reserves fewer bytes than its register mask needs: 4 < 16"},
         {8, "[0:rpush] Register push reserves fewer bytes than its register mask needs: 4 < 16"}},
        {"rpush past the bottom",
         {ins(Opcode::Rpush, imm(512), imm(3))},
         {8, "[0:rpush] Stack pointer change to out-of-stack-bounds: -256"},
         {8, "[0:rpush] Stack pointer change to out-of-stack-bounds: -256"}},
        {"rpop at an empty stack",
         {ins(Opcode::Rpop, imm(16), imm(3))},
         {8, "[0:rpop] Stack pointer change to out-of-stack-bounds: 272"},
         {8, "[0:rpop] Stack pointer change to out-of-stack-bounds: 272"}},
        {"rpop reading more than the stack holds",
         {ins(Opcode::Push, imm(8)), ins(Opcode::Rpop, imm(8), imm(3))},
         {8, "[1:rpop] Register pop block out-of-stack access: 248"},
         {8, "[1:rpop] Mismatching register pop without a previous register push"}},
        {"division by zero",
         {ins(Opcode::Mov, reg(0), imm(5)), ins(Opcode::Div, reg(0), imm(0))},
         {8, "[1:div] Integer division by zero"},
         {8, "[1:div] Integer division by zero"}},
        {"modulo by zero",
         {ins(Opcode::Mod, reg(0), reg(1))},
         {8, "[0:mod] Integer modulo by zero"},
         {8, "[0:mod] Integer modulo by zero"}},
        {"external call without a provider",
         {ins(Opcode::Callext, imm(3))},
         {8, "[0:callext] External function call encountered but no external function provider is set"},
         {8, "[0:callext] External function call encountered but no external function provider is set"}},
        {"call far beyond the end",
         {ins(Opcode::Mov, reg(0), imm(1000)), ins(Opcode::Call, reg(0))},
         {9, "Execution did not terminate as expected. IP: 1000"},
         {8, "[1:call] Instruction pointer absolute change would execute out-of-code-segment bounds: 1000"}},
        {"jump to a negative index",
         {ins(Opcode::Mov, reg(0), imm(-5)), ins(Opcode::Jmp, reg(0))},
         {9, "Execution did not terminate as expected. IP: -4"},
         {8, "[1:jmp] Instruction pointer relative change would execute out-of-code-segment bounds: -4"}},
        {"return to a wild index",
         {ins(Opcode::Push, imm(8)), ins(Opcode::Mov, stk(0), imm(kMax)), ins(Opcode::Ret, imm(0))},
         {9, "Execution did not terminate as expected. IP: " + std::to_string(kMax)},
         {8, "[2:ret] Call-return mismatch - return instruction not expected"}},
        {"bad instructions that never run",
         {ins(Opcode::Jmp, imm(4)), ins(Opcode::Div, reg(0), imm(0)), ins(Opcode::Mov, stk(kMin), dat(kMax)),
          ins(Opcode::Callext, imm(1)), ins(Opcode::Nop)},
         {0, ""},
         {0, ""}},
        {"a vpush larger than a constant cell",
         {ins(Opcode::Vpush, Operand(1, 0, 64, OperandKind::Constant, OperandType::I64))},
         {8, "[0:vpush] Left operand constant cannot supply an access of 64 bytes"},
         {8, "[0:vpush] Left operand size does not match the type size (int64)"}},
    };
    // Row positions are the test parameters, so inserting a row shifts the parameter of the rows
    // after it, while their names stay the same.
    return cases;
}

// The parameter is a row index and not the row itself, so the test body looks the row up again in
// malformedCases().
class MalformedPrograms : public ::testing::TestWithParam<size_t> {};

// Runs one row under every mode in kModes and both loops. The expected outcome depends on the
// Verify flag and not on the loop, so a difference between the plain and the generic loop shows up
// as a failure here.
TEST_P(MalformedPrograms, EndWithTheExpectedFailure) {
    const MalformedCase& testCase = malformedCases()[GetParam()];
    SCOPED_TRACE(testCase.name);
    ExecutableData executable;
    executable.instructionCount = int64_t(testCase.code.size());
    // The array form of shared_ptr releases the block with delete[], which has to match the new[]
    // used here.
    executable.code = std::shared_ptr<Instruction[]>(new Instruction[testCase.code.size()]);
    for (size_t i = 0; i < testCase.code.size(); ++i) executable.code[i] = testCase.code[i];
    // These two sizes are baked into the expected messages. An empty stack starts at 256, so a
    // vpop of a 12-byte vec3 reports 268 and a ret reports 264. Changing either size means
    // recomputing the table.
    executable.dataSize = 16;
    executable.stackSize = 256;

    for (const Mode& mode : kModes) {
        for (Loop loop : {Loop::Plain, Loop::Generic}) {
            // Adds the mode and the loop to the row name, because the same expectations run
            // several times per row and a failure would otherwise not tell which run it came from.
            SCOPED_TRACE(std::string(mode.name) + (loop == Loop::Plain ? " plain loop" : " generic loop"));
            const bool verified = (mode.flags & Verify) != 0;
            const Outcome& expected = verified ? testCase.verified : testCase.unverified;
            // A new machine for each combination keeps registers, stack and data of one run out of
            // the next.
            VirtualMachine machine;
            Result result;
            machine.load(result, executable, mode.flags);
            // A failed load is already the outcome to compare, so the run is skipped. Rows with
            // code 7 in the verified column end this way.
            if (!result.failed()) machine_test::execute(machine, result, mode.flags, loop);
            EXPECT_EQ(result.code, expected.code);
            EXPECT_EQ(result.message, expected.message);
            // The machine's state stays in range after a refused instruction.
            EXPECT_GE(machine.stackPointer, 0);
            // The upper bound is inclusive because an empty stack has its stack pointer equal to
            // the stack size. The pop past the top asks for 264 and must leave the pointer at no
            // more than 256.
            EXPECT_LE(machine.stackPointer, machine.program.stackSize);
        }
    }
}

// Range excludes its end, so the parameters are 0 to size - 1 and a new row becomes a test without
// further change. GoogleTest accepts letters, digits and underscores in a test name, while the row
// names contain spaces, so testNameOf converts them.
INSTANTIATE_TEST_SUITE_P(Table, MalformedPrograms, ::testing::Range<size_t>(0, malformedCases().size()),
                         [](const auto& info) { return testNameOf(malformedCases()[info.param].name); });

// The nop and the refused pop give a count of 2, and the last nop is not reached. The outcome must
// be the same with and without verification.
TEST(MalformedProgramTest, RefusedInstructionIsCountedByTheProfiler) {
    const ExecutableData executable = program({ins(Opcode::Nop), ins(Opcode::Pop, imm(8)), ins(Opcode::Nop)});
    for (uint32_t flags : {uint32_t(ZeroMemory), uint32_t(ZeroMemory | Verify)}) {
        VirtualMachine machine;
        Result result;
        machine.load(result, executable, flags);
        ProfilerInstructionFetcher profiler;
        machine.execute(result, profiler, 0, flags);
        EXPECT_EQ(result.code, 8);
        EXPECT_EQ(profiler.getInstructionCount(), 2u);
        // The index stays on the refused pop instead of moving on to 2, so it tells where the run
        // failed.
        EXPECT_EQ(machine.ip, 1);
    }
}

// One machine and one Result serve three loads in a row. The messages are compared whole, so text
// left over from an earlier refusal would show.
TEST(MalformedProgramTest, LoadRejectsPrograms) {
    ExecutableData noCode;
    // Only the count is set here, and the instruction array keeps its default, so load has to
    // notice the mismatch before it reads any instruction.
    noCode.instructionCount = 3;
    VirtualMachine machine;
    Result result;
    machine.load(result, noCode, ZeroMemory);
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(result.message, "Program has no instruction array for its 3 instructions");

    // 1 << 50 is the 1125899906842624 of the message, far above the limit of 1 << 30. The stack of
    // 64 bytes is acceptable, so the data segment is what gets reported.
    ExecutableData huge = program({ins(Opcode::Nop)}, int64_t(1) << 50, 64);
    machine.load(result, huge, ZeroMemory);
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(result.message, "The data segment of 1125899906842624 bytes exceeds the limit of 1073741824 bytes");
    // The data segment is now a valid 8 bytes, which lets the stack check be reached. The largest
    // int64 also catches a size computation that would overflow before the comparison.
    huge = program({ins(Opcode::Nop)}, 8, std::numeric_limits<int64_t>::max());
    machine.load(result, huge, ZeroMemory);
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(result.message, "The stack of 9223372036854775807 bytes exceeds the limit of 1073741824 bytes");
    EXPECT_EQ(machine.dataBase, nullptr);  // nothing was taken in
}

}  // namespace
