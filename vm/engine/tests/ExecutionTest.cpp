// Execution of assembled programs: the semantics of the opcodes, control flow and the
// stack, run through the plain loop, the generic loop and with verification, which
// must all agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "vm/machine/Profiler.h"
#include "vm/machine/tests/MachineTestSupport.h"

using machine_test::kModes;
using machine_test::MachineRun;

namespace {

// The two ends of the signed 64-bit range, where wrapping cases land: inc of kMax must give kMin,
// and abs or neg of kMin must give kMin again, because +2^63 has no int64_t form.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// One row of the integer table. The test assembles the program, runs it in each mode and compares
// r, so a new row needs no test code, but its result must end up in a global called r.
struct IntegerCase {
    const char* name;
    // Assembler text, one instruction per line. A numeric jump operand is a distance from the jump
    // itself: jmp 1 goes to the next instruction and jmp 2 skips one. The operand of call is the
    // absolute index instead.
    const char* program;
    int64_t expected;  // value of the global "r" after the run
};

// Expected values are worked out by hand. The sum loop adds after decrementing, so it sums
// 9+8+...+0 = 45. In the jump rows, 10 means that mov r 1 was skipped and 11 that it ran. In "ret
// releases argument bytes" the 5 sits at [esp+16]; call pushes 8 more bytes, so f finds it at
// [esp+24]. The second operand of rpush picks registers by bit: 5 saves ix0 and ix2 in adjacent
// slots, which puts ix2 at [esp+8].
const IntegerCase kIntegerCases[] = {
    {"sum loop", "mov ix1 10\nloop:\ndec ix1\nadd r ix1\njne loop ix1", 45},
    {"mov", "mov r 42", 42},
    {"inc", "mov r 41\ninc r", 42},
    {"dec", "mov r 43\ndec r", 42},
    {"inc wraps", "mov r 9223372036854775807\ninc r", kMin},
    {"dec wraps", "mov r -9223372036854775808\ndec r", kMax},
    {"eql true", "mov r 3\neql r 3", 1},
    {"eql false", "mov r 3\neql r 4", 0},
    {"neq", "mov r 3\nneq r 4", 1},
    {"clt signed", "mov r -1\nclt r 0", 1},
    {"cle equal", "mov r 5\ncle r 5", 1},
    {"cgt", "mov r 5\ncgt r 5", 0},
    {"cge", "mov r 5\ncge r 5", 1},
    {"add", "mov r 40\nadd r 2", 42},
    {"add wraps", "mov r 9223372036854775807\nadd r 1", kMin},
    {"sub wraps", "mov r -9223372036854775808\nsub r 1", kMax},
    {"mul", "mov r -6\nmul r 7", -42},
    {"mul wraps", "mov r 4611686018427387904\nmul r 4", 0},
    {"div truncates", "mov r -7\ndiv r 2", -3},
    {"mod sign of left", "mov r -7\nmod r 2", -1},
    {"div most negative by -1", "mov r -9223372036854775808\ndiv r -1", kMin},
    {"mod most negative by -1", "mov r -9223372036854775808\nmod r -1", 0},
    {"abs", "abs r -5", 5},
    {"abs most negative", "abs r -9223372036854775808", kMin},
    {"neg", "neg r 5", -5},
    {"neg most negative", "neg r -9223372036854775808", kMin},
    {"min", "mov r -3\nmin r 2", -3},
    {"max", "mov r -3\nmax r 2", 2},
    {"land", "mov r 5\nland r 0", 0},
    {"land both", "mov r 5\nland r -1", 1},
    {"lor", "mov r 0\nlor r 7", 1},
    {"lnot zero", "lnot r 0", 1},
    {"lnot other", "lnot r 9", 0},
    {"jmp 1 is a nop", "jmp 1\nmov r 7", 7},
    {"jmp skips", "jmp 2\nmov r 1\nadd r 10", 10},
    {"je tests the right operand", "mov ix0 0\nje 2 ix0\nmov r 1\nadd r 10", 10},
    {"je not taken", "mov ix0 3\nje 2 ix0\nmov r 1\nadd r 10", 11},
    {"jne", "mov ix0 3\njne 2 ix0\nmov r 1\nadd r 10", 10},
    {"jl", "mov ix0 -1\njl 2 ix0\nmov r 1\nadd r 10", 10},
    {"jle zero", "jle 2 0\nmov r 1\nadd r 10", 10},
    {"jg not taken", "jg 2 0\nmov r 1\nadd r 10", 11},
    {"jge", "jge 2 0\nmov r 1\nadd r 10", 10},
    {"jump backwards", "mov ix0 3\nloop:\nadd r 2\ndec ix0\njg loop ix0", 6},
    {"jump to the end", "jmp done\nmov r 1\ndone:", 0},
    // call pushes ip + 1 and continues at the absolute target; ret releases 8 + L.
    {"call and ret", "push 16\ncall f\nmov r ix0\njmp end\nf:\nmov ix0 [esp+8]\nret 16\nend:", 0},
    {"call keeps the return index", "call f\nmov r ix0\njmp end\nf:\nmov ix0 [esp]\nret 0\nend:", 1},
    {"ret releases argument bytes", "push 24\nmov [esp+16] 5\ncall f\nmov r ix0\njmp end\nf:\nmov ix0 [esp+24]\nret 24\nend:",
     5},
    {"push and pop", "push 24\nmov [esp] 9\nmov [esp+16] 8\nmov r [esp+16]\npop 24", 8},
    {"stack slots are relative to the stack pointer", "push 8\nmov [esp] 7\npush 8\nmov r [esp+8]", 7},
    {"vpush and vpop", "mov ix3 77\nvpush ix3\nmov ix3 0\nvpop r<int>", 77},
    {"rpush and rpop restore registers", "mov ix0 5\nmov ix1 6\nrpush 16 3\nmov ix0 0\nmov ix1 0\nrpop 16 3\nmov r ix1\nadd r ix0",
     11},
    {"rpush lays the registers out in order", "mov ix0 5\nmov ix2 6\nrpush 16 5\nmov r [esp+8]", 6},
};

// An empty fixture whose only role is to carry the table row that GetParam returns.
class IntegerSemantics : public ::testing::TestWithParam<IntegerCase> {};

// Builds a fresh MachineRun for each mode, so no register, stack or data value of one mode can
// reach the next. The appended mov r r leaves the result as it is and gives rows that end in a
// label, such as done: or end:, an instruction for the jump to land on.
TEST_P(IntegerSemantics, AllLoopsAgree) {
    const IntegerCase& testCase = GetParam();
    for (const machine_test::Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        MachineRun r;
        machine_test::run(r, std::string(testCase.program) + "\nmov r r", mode.flags, mode.loop);
        // ASSERT leaves the whole test function, so a failed load or run also ends the remaining
        // modes of this row. A wrong value below is only an EXPECT, and the other modes still run.
        ASSERT_FALSE(r.load.failed()) << r.load.message;
        ASSERT_FALSE(r.execution.failed()) << r.execution.message;
        EXPECT_EQ(r.integer("r"), testCase.expected);
    }
}

// GoogleTest accepts just letters, digits and underscores in a parameter name and wants each name
// once per suite, so the free-text row names go through testNameOf. Rows that differ only in
// characters it changes could clash.
INSTANTIATE_TEST_SUITE_P(Opcodes, IntegerSemantics, ::testing::ValuesIn(kIntegerCases),
                         [](const auto& info) { return machine_test::testNameOf(info.param.name); });

// One row of the float table. A single Vec3 serves results of one, two and three lanes: a scalar
// opcode must fill x alone, so the zeros expected in y and z also show that it did not write too
// wide.
struct FloatCase {
    const char* name;
    const char* program;
    Vec3 expected;  // lanes of the global "v" (a vec3) after the run; unused lanes 0
};

// A quiet NaN. It compares unequal even to itself, so the tests look at it with isnan or through
// its bits, never with ==.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Results are compared by bits, so an expected value must round as the machine does. The norm rows
// are therefore written as 3 * (1/5) and not as 3/5, which may differ in the last bit. In the
// overlap row fx0..fx2 hold 1, 2, 4 and v2add fx1 fx0 must give 2+1 = 3 and 4+2 = 6; storing the 3
// before reading the second lane would give 4+3 = 7. vfrct subtracts the floor: -1.25 - (-2) =
// 0.75.
const FloatCase kFloatCases[] = {
    {"vmov", "vmov v<vec3> 1.5", {1.5f, 0, 0}},
    {"vadd", "vmov fx0 1.5\nvadd fx0 2.25\nvmov v<vec3> fx0", {3.75f, 0, 0}},
    {"vsub", "vmov fx0 1.5\nvsub fx0 2\nvmov v<vec3> fx0", {-0.5f, 0, 0}},
    {"vmul", "vmov fx0 1.5\nvmul fx0 -2\nvmov v<vec3> fx0", {-3.0f, 0, 0}},
    {"vdiv", "vmov fx0 1\nvdiv fx0 3\nvmov v<vec3> fx0", {1.0f / 3.0f, 0, 0}},
    {"vabs", "vabs v<vec3> -2.5", {2.5f, 0, 0}},
    {"vneg", "vneg v<vec3> 2.5", {-2.5f, 0, 0}},
    {"vmin", "vmov fx0 1\nvmin fx0 -1\nvmov v<vec3> fx0", {-1.0f, 0, 0}},
    {"vmax", "vmov fx0 1\nvmax fx0 -1\nvmov v<vec3> fx0", {1.0f, 0, 0}},
    {"vcomp", "vcomp v<vec3> 0.25", {0.75f, 0, 0}},
    {"vrecp", "vrecp v<vec3> 4", {0.25f, 0, 0}},
    {"vfrct", "vfrct v<vec3> -1.25", {0.75f, 0, 0}},
    {"vexp", "vexp v<vec3> 0", {1.0f, 0, 0}},
    {"vpow", "vmov fx0 2\nvpow fx0 10\nvmov v<vec3> fx0", {1024.0f, 0, 0}},
    {"vsin", "vsin v<vec3> 0", {0.0f, 0, 0}},
    {"vcos", "vcos v<vec3> 0", {1.0f, 0, 0}},
    {"vfcos of zero is exactly one", "vfcos v<vec3> 0", {1.0f, 0, 0}},
    {"vstep equal", "vmov fx0 2\nvstep fx0 2\nvmov v<vec3> fx0", {1.0f, 0, 0}},
    {"vstep below", "vmov fx0 1\nvstep fx0 2\nvmov v<vec3> fx0", {0.0f, 0, 0}},
    {"vsstp equal", "vmov fx0 2\nvsstp fx0 2\nvmov v<vec3> fx0", {1.0f, 0, 0}},
    {"vsstp negative", "vmov fx0 -3\nvsstp fx0 2\nvmov v<vec3> fx0", {0.0f, 0, 0}},
    {"vsstp half", "vmov fx0 1\nvsstp fx0 2\nvmov v<vec3> fx0", {0.5f, 0, 0}},
    {"v2mov", "v2mov v<vec3> (1.5,-2)", {1.5f, -2.0f, 0}},
    {"v2bcss", "v2bcss v<vec3> 3", {3.0f, 3.0f, 0}},
    {"v2ld0 keeps y", "v2mov fx0 (1,2)\nv2ld0 fx0 7\nv2mov v<vec3> fx0", {7.0f, 2.0f, 0}},
    {"v2ld1 keeps x", "v2mov fx0 (1,2)\nv2ld1 fx0 7\nv2mov v<vec3> fx0", {1.0f, 7.0f, 0}},
    {"v2st0", "v2mov fx0 (1,2)\nv2st0 v<vec3> fx0", {1.0f, 0, 0}},
    {"v2st1", "v2mov fx0 (1,2)\nv2st1 v<vec3> fx0", {2.0f, 0, 0}},
    {"v2abs", "v2abs v<vec3> (-1,2)", {1.0f, 2.0f, 0}},
    {"v2neg", "v2neg v<vec3> (-1,2)", {1.0f, -2.0f, 0}},
    {"v2add", "v2mov fx0 (1,2)\nv2add fx0 (0.5,0.25)\nv2mov v<vec3> fx0", {1.5f, 2.25f, 0}},
    {"v2sub", "v2mov fx0 (1,2)\nv2sub fx0 (0.5,0.25)\nv2mov v<vec3> fx0", {0.5f, 1.75f, 0}},
    {"v2mul", "v2mov fx0 (1,2)\nv2mul fx0 (3,4)\nv2mov v<vec3> fx0", {3.0f, 8.0f, 0}},
    {"v2div", "v2mov fx0 (1,2)\nv2div fx0 (4,8)\nv2mov v<vec3> fx0", {0.25f, 0.25f, 0}},
    {"v2smul", "v2mov fx0 (1,2)\nv2smul fx0 3\nv2mov v<vec3> fx0", {3.0f, 6.0f, 0}},
    {"v2comp", "v2comp v<vec3> (0.25,2)", {0.75f, -1.0f, 0}},
    {"v2recp", "v2recp v<vec3> (4,0.5)", {0.25f, 2.0f, 0}},
    {"v2frct", "v2frct v<vec3> (1.5,-0.25)", {0.5f, 0.75f, 0}},
    {"v2norm", "v2norm v<vec3> (3,4)", {3.0f * (1.0f / 5.0f), 4.0f * (1.0f / 5.0f), 0}},
    {"v2len", "v2len v<vec3> (3,4)", {5.0f, 0, 0}},
    {"overlapping operands read before writing", "v2mov fx0 (1,2)\nvmov fx2 4\nv2add fx1 fx0\nv3mov v fx0",
     {1.0f, 3.0f, 6.0f}},
    {"v3mov", "v3mov v (1,2,3)", {1.0f, 2.0f, 3.0f}},
    {"v3bcss", "v3bcss v 2", {2.0f, 2.0f, 2.0f}},
    {"v3ld0", "v3mov v (1,2,3)\nv3ld0 v 9", {9.0f, 2.0f, 3.0f}},
    {"v3ld1", "v3mov v (1,2,3)\nv3ld1 v 9", {1.0f, 9.0f, 3.0f}},
    {"v3ld2", "v3mov v (1,2,3)\nv3ld2 v 9", {1.0f, 2.0f, 9.0f}},
    {"v3st0", "v3mov fx0 (1,2,3)\nv3st0 v fx0", {1.0f, 0, 0}},
    {"v3st1", "v3mov fx0 (1,2,3)\nv3st1 v fx0", {2.0f, 0, 0}},
    {"v3st2", "v3mov fx0 (1,2,3)\nv3st2 v fx0", {3.0f, 0, 0}},
    {"v3abs", "v3abs v (-1,2,-3)", {1.0f, 2.0f, 3.0f}},
    {"v3neg", "v3neg v (-1,2,-3)", {1.0f, -2.0f, 3.0f}},
    {"v3add", "v3mov v (1,2,3)\nv3add v (1,1,1)", {2.0f, 3.0f, 4.0f}},
    {"v3sub", "v3mov v (1,2,3)\nv3sub v (1,1,1)", {0.0f, 1.0f, 2.0f}},
    {"v3mul", "v3mov v (1,2,3)\nv3mul v (2,3,4)", {2.0f, 6.0f, 12.0f}},
    {"v3div", "v3mov v (1,2,3)\nv3div v (2,4,8)", {0.5f, 0.5f, 0.375f}},
    {"v3smul", "v3mov v (1,2,3)\nv3smul v -1", {-1.0f, -2.0f, -3.0f}},
    {"v3comp", "v3comp v (1,2,0.5)", {0.0f, -1.0f, 0.5f}},
    {"v3recp", "v3recp v (1,2,0.5)", {1.0f, 0.5f, 2.0f}},
    {"v3frct", "v3frct v (1.25,-0.5,3)", {0.25f, 0.5f, 0.0f}},
    {"v3norm", "v3norm v (2,3,6)", {2.0f * (1.0f / 7.0f), 3.0f * (1.0f / 7.0f), 6.0f * (1.0f / 7.0f)}},
    {"v3len", "v3len v (2,3,6)", {7.0f, 0, 0}},
    {"registers are lanes of one bank", "v3mov fx10 (1,2,3)\nv2mov fx20 fx11\nv2mov v fx20", {2.0f, 3.0f, 0}},
};

// An empty fixture like IntegerSemantics; being a type of its own, it lets both suites use the
// instance name Opcodes.
class FloatSemantics : public ::testing::TestWithParam<FloatCase> {};

// Works like the integer test, but reads v as a whole vec3, so lanes the opcode should have left
// alone are checked too.
TEST_P(FloatSemantics, AllLoopsAgree) {
    const FloatCase& testCase = GetParam();
    for (const machine_test::Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        MachineRun r;
        // The first line makes v a vec3 global, whatever the program writes into it.
        machine_test::run(r, std::string("v3mov v v\n") + testCase.program, mode.flags, mode.loop);
        ASSERT_FALSE(r.load.failed()) << r.load.message;
        ASSERT_FALSE(r.execution.failed()) << r.execution.message;
        const Vec3 v = r.vec3("v");
        // Comparing bits tells -0 from +0, which == would treat as equal, and demands the exact
        // rounding. The float itself is streamed only to make a failure readable.
        EXPECT_EQ(machine_test::bitsOf(v.x), machine_test::bitsOf(testCase.expected.x)) << v.x;
        EXPECT_EQ(machine_test::bitsOf(v.y), machine_test::bitsOf(testCase.expected.y)) << v.y;
        EXPECT_EQ(machine_test::bitsOf(v.z), machine_test::bitsOf(testCase.expected.z)) << v.z;
    }
}

INSTANTIATE_TEST_SUITE_P(Opcodes, FloatSemantics, ::testing::ValuesIn(kFloatCases),
                         [](const auto& info) { return machine_test::testNameOf(info.param.name); });

// Lanes that the text form cannot write: -0, NaN and the bit-exact formulas.
float runFloat(Opcode opcode, float left, float right) {
    using namespace machine_test;
    // The first instruction puts left into fx0 and the second applies the opcode with fx0 as its
    // left operand and destination. Opcodes with one source, such as Vneg, overwrite fx0, so their
    // callers pass 0 as left. Building instructions directly lets -0 and NaN through as
    // immediates.
    ExecutableData executable = program({ins(Opcode::Vmov, reg(0, OperandType::F32), immF(left)),
                                         ins(opcode, reg(0, OperandType::F32), immF(right))});
    VirtualMachine machine;
    InstructionFetcher fetcher;
    const Result result = loadAndRun(machine, executable, fetcher);
    // The function returns a value, and ASSERT works only in functions returning void. After a
    // failure it therefore still returns whatever fx0 holds.
    EXPECT_FALSE(result.failed()) << result.message;
    return machine.fx[0];
}

// These results depend on how the operation is formed: abs negates only what compares below 0, and
// -0 does not, so its sign bit stays set.
TEST(FloatSemanticsEdges, SignsAndNaN) {
    EXPECT_TRUE(std::signbit(runFloat(Opcode::Vabs, 0.0f, -0.0f)));  // -0 is not below 0
    // A comparison with NaN is false, and min and max then yield the right operand: (NaN, 1) gives
    // 1 while (1, NaN) gives NaN. Swapping the operands in an implementation would pass ordinary
    // numbers and fail here.
    EXPECT_EQ(runFloat(Opcode::Vmin, kNaN, 1.0f), 1.0f);
    EXPECT_TRUE(std::isnan(runFloat(Opcode::Vmin, 1.0f, kNaN)));
    EXPECT_EQ(runFloat(Opcode::Vmax, kNaN, 1.0f), 1.0f);
    EXPECT_TRUE(std::isnan(runFloat(Opcode::Vmax, 1.0f, kNaN)));
    // Negation must flip the sign bit. Computing 0 - x would give +0 for x = +0 and fail this
    // check.
    EXPECT_TRUE(std::signbit(runFloat(Opcode::Vneg, 0.0f, 0.0f)));
    const float negatedNaN = runFloat(Opcode::Vneg, 0.0f, kNaN);
    // Only the top bit may change; the rest of the NaN pattern has to survive the negation.
    EXPECT_EQ(machine_test::bitsOf(negatedNaN), machine_test::bitsOf(kNaN) ^ 0x80000000u);
    EXPECT_TRUE(std::isnan(runFloat(Opcode::Vabs, 0.0f, -kNaN)));
    EXPECT_TRUE(std::signbit(runFloat(Opcode::Vabs, 0.0f, -kNaN)));  // NaN keeps its sign
}

// Repeats the formula in plain C++ and requires the same bits, so regrouping the multiplications
// in the machine could already fail the test by one rounding step.
TEST(FloatSemanticsEdges, FastCosineFollowsItsFormula) {
    for (float r : {0.5f, 1.0f, 2.0f, -3.0f, 10.0f}) {
        // Traced for r = 0: t starts at 0, floor(0.25) + 0.25 is 0.25, so t becomes -0.25. Then u
        // = ((0.25 - 0.5) * 16) * -0.25 = 1, and the last step adds (1 - 1) * 0.225 = 0, which
        // gives exactly 1, as the table row for vfcos expects.
        float t = 0.15915494f * r;
        t = t - (std::floor(t + 0.25f) + 0.25f);
        const float u = ((std::fabs(t) - 0.5f) * 16.0f) * t;
        const float expected = (std::fabs(u) - 1.0f) * (u * 0.225f) + u;
        EXPECT_EQ(machine_test::bitsOf(runFloat(Opcode::Vfcos, 0.0f, r)), machine_test::bitsOf(expected)) << r;
        // The bit check alone would accept a wrong formula written twice. This one ties the result
        // to the real cosine within 0.002.
        EXPECT_NEAR(runFloat(Opcode::Vfcos, 0.0f, r), std::cos(r), 0.002f) << r;
    }
}

// The length is 0, its reciprocal is infinite and 0 times infinity is NaN. The run must end
// without an error and leave that NaN in the register, not a zero vector.
TEST(FloatSemanticsEdges, NormalizingZeroGivesIeeeResults) {
    MachineRun r;
    machine_test::run(r, "v2norm fx0 (0,0)\nv3mov v fx0");
    ASSERT_FALSE(r.execution.failed()) << r.execution.message;
    EXPECT_TRUE(std::isnan(r.machine.fx[0]));
}

// ---- Input, extensions, external functions -------------------------------------

class FixedInput : public InputProvider {
public:
    // The readers return different numbers for each type, and different lanes within a vector, so
    // a swapped lane or a call to the wrong reader shows up in the registers.
    int64_t readInt64() override { return 42; }
    float readFloat() override { return 1.5f; }
    Vec2 readVec2() override { return Vec2(2.0f, 3.0f); }
    Vec3 readVec3() override { return Vec3(4.0f, 5.0f, 6.0f); }
    // A constant figure: reading values does not use it up.
    int64_t availableBytes() override { return 1000; }
};

// The registers are set to 9 before each input instruction, so a zero afterwards proves that the
// instruction stored it and did not just leave its operand alone.
TEST(ExecutionTest, InputWithoutProviderStoresZeros) {
    MachineRun r;
    machine_test::run(r, "mov ix0 9\ninp ix0\nvmov fx0 9\nvinp fx0\nv2bcss fx2 9\nv2inp fx2\nv3bcss fx4 9\nv3inp fx4");
    ASSERT_FALSE(r.execution.failed()) << r.execution.message;
    EXPECT_EQ(r.machine.ix[0], 0);
    // Lane 0 comes from vinp, lanes 2 and 3 from v2inp and 4 to 6 from v3inp. No instruction here
    // writes lane 1, which is expected to hold the zero it started with.
    for (int lane = 0; lane < 7; ++lane) EXPECT_EQ(r.machine.fx[lane], 0.0f) << lane;
}

TEST(ExecutionTest, InputProviderFeedsEveryInputInstruction) {
    machine_test::Assembled assembled = machine_test::assembleWithStack("inp ix0\nvinp fx0\nv2inp fx1\nv3inp fx3");
    // One provider serves the machines of all modes. It keeps no state, so each mode reads the
    // same values, and it is declared before the loop so that it outlives the machines that point
    // to it.
    FixedInput input;
    for (const machine_test::Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        VirtualMachine machine;
        machine.setInputProvider(&input);
        Result result;
        machine.load(result, assembled.program, mode.flags);
        machine_test::execute(machine, result, mode.flags, mode.loop);
        ASSERT_FALSE(result.failed()) << result.message;
        EXPECT_EQ(machine.ix[0], 42);
        // The destinations fx0, fx1 and fx3 are packed without gaps, so an instruction that wrote
        // one lane too many would run into its neighbour's.
        const float expected[] = {1.5f, 2, 3, 4, 5, 6};
        for (int lane = 0; lane < 6; ++lane) EXPECT_EQ(machine.fx[lane], expected[lane]) << lane;
    }
}

// The value returned by execute is a jump distance, as with jmp: 1 goes on to the next instruction
// and 2 skips one.
class JumpingExtension : public ExecutionExtension {
public:
    int calls = 0;
    int64_t execute(const Instruction& instruction, void* left, void* right) override {
        ++calls;
        int64_t value;
        // The operand arrives as an untyped address. Copying its eight bytes avoids relying on its
        // alignment or type, but requires left to be non-null.
        std::memcpy(&value, left, sizeof value);
        EXPECT_EQ(instruction.opcode, 120u);
        EXPECT_NE(right, nullptr);
        return value;  // jumps by its left operand
    }
};

// Opcode 120 sits at index 1 with left operand 2. Without an extension it does nothing and the
// last mov sets ix0 to 5. With one, execution goes on at 1 + 2 = 3, the end of the program, and
// ix0 keeps the 1 from the first mov.
TEST(ExecutionTest, OpcodesAboveTheSetGoToTheExtension) {
    using namespace machine_test;
    const ExecutableData executable =
        program({ins(Opcode::Mov, reg(0), imm(1)), {120, imm(2), imm(0)}, ins(Opcode::Mov, reg(0), imm(5))});
    {
        VirtualMachine machine;
        InstructionFetcher fetcher;
        const Result result = loadAndRun(machine, executable, fetcher);
        ASSERT_FALSE(result.failed()) << result.message;
        EXPECT_EQ(machine.ix[0], 5);  // skipped without an extension
    }
    for (const Mode& mode : {kModes[0], kModes[1]}) {
        SCOPED_TRACE(mode.name);
        VirtualMachine machine;
        // A new extension for each mode restarts the count at 0, so the test can demand exactly
        // one call.
        JumpingExtension extension;
        machine.setExtension(&extension);
        Result result;
        machine.load(result, executable, mode.flags);
        machine_test::execute(machine, result, mode.flags, mode.loop);
        ASSERT_FALSE(result.failed()) << result.message;
        EXPECT_EQ(extension.calls, 1);
        EXPECT_EQ(machine.ix[0], 1);  // the extension jumped over the last mov
    }
}

// The value returned by call is the number of bytes added to the stack pointer, so a positive one
// releases stack. Call and verify return the same field, which keeps the announced effect equal to
// the real one.
class StackProvider : public ExternalFunctionProvider {
public:
    uint64_t lastId = 0;
    int64_t change = 8;
    int64_t call(ExternalCallContext& context, uint64_t id) override {
        lastId = id;
        EXPECT_NE(context.machine, nullptr);
        return change;
    }
    // Lets the stack effect of an external function be learnt without running it.
    ValueResult<int64_t> verify(uint64_t id) override {
        (void)id;
        return ValueResult<int64_t>(change);
    }
};

// A provider that calls back into the machine while it runs.
class ReentrantProvider : public ExternalFunctionProvider {
public:
    // The nested attempts report into results of their own. They can be inspected after the run,
    // and their errors do not mix with the outer result.
    Result nestedExecute;
    Result nestedLoad;
    int64_t call(ExternalCallContext& context, uint64_t id) override {
        (void)id;
        InstructionFetcher fetcher;
        context.machine->execute(nestedExecute, fetcher, 0, ZeroMemory);
        context.machine->load(nestedLoad, ExecutableData(), ZeroMemory);
        // A change of 0 leaves the stack pointer in place, so the outer program simply goes on
        // after the callext.
        return 0;
    }
    ValueResult<int64_t> verify(uint64_t id) override {
        (void)id;
        return ValueResult<int64_t>(int64_t(0));
    }
};

// The outer run reaches callext, whose provider tries to execute and to load on the same machine.
// Both must be refused, and r must still become 3: had the empty program replaced the loaded one,
// the mov after the call would be lost.
TEST(ExecutionTest, NoLoadOrExecuteWhileRunning) {
    machine_test::Assembled assembled = machine_test::assembleWithStack("callext 1\nmov r 3");
    VirtualMachine machine;
    ReentrantProvider provider;
    machine.setExternalFunctionProvider(&provider);
    Result result;
    machine.load(result, assembled.program, ZeroMemory);
    InstructionFetcher fetcher;
    machine.execute(result, fetcher, 0, ZeroMemory);
    ASSERT_FALSE(result.failed()) << result.message;
    EXPECT_EQ(provider.nestedExecute.message, "The machine is already executing a program");
    EXPECT_EQ(provider.nestedLoad.message, "A program cannot be loaded while the machine is executing");
    EXPECT_EQ(machine.getVariable<int64_t>("r", assembled.info).value, 3);
    // Shows that the refusal ends with the run: once execute has returned, the same machine
    // accepts another.
    machine.execute(result, fetcher, 0, ZeroMemory);  // a later run is fine
    EXPECT_FALSE(result.failed()) << result.message;
}

// The empty stack starts at 256. The push lowers the pointer to 240, the provider's 8 raises it to
// 248 and the pop brings it back to 256.
TEST(ExecutionTest, ExternalCallsMoveTheStackPointer) {
    machine_test::Assembled assembled = machine_test::assembleWithStack("push 16\ncallext 7\npop 8");
    for (const machine_test::Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        VirtualMachine machine;
        StackProvider provider;
        machine.setExternalFunctionProvider(&provider);
        Result result;
        machine.load(result, assembled.program, mode.flags);
        machine_test::execute(machine, result, mode.flags, mode.loop);
        ASSERT_FALSE(result.failed()) << result.message;
        EXPECT_EQ(provider.lastId, 7u);
        EXPECT_EQ(machine.stackPointer, 256);
    }
}

// Moves the machine's stack pointer itself, as an extension may.
class StackMovingExtension : public ExecutionExtension {
public:
    // Not owned. Execute receives no machine argument and uses this pointer unchecked, so it must
    // be set before the program runs.
    VirtualMachine* machine = nullptr;
    int64_t execute(const Instruction& instruction, void* left, void* right) override {
        (void)instruction;
        (void)left;
        (void)right;
        machine->stackPointer = -4;
        // Asks for an ordinary step to the next instruction, so the expected error can only come
        // from the moved stack pointer.
        return 1;
    }
};

// Covers two ways out of the stack: a returned change that passes the upper end, 256 + 8 = 264,
// and a direct write below 0. Either way the run ends with code 8 and the pointer is back at 256,
// its last valid value.
TEST(ExecutionTest, ProvidersCannotMoveTheStackPointerOutOfTheStack) {
    machine_test::Assembled assembled = machine_test::assembleWithStack("nop\ncallext 7\nnop");
    for (const machine_test::Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        VirtualMachine machine;
        StackProvider provider;  // +8 at the empty stack
        machine.setExternalFunctionProvider(&provider);
        Result result;
        machine.load(result, assembled.program, mode.flags);
        machine_test::execute(machine, result, mode.flags, mode.loop);
        EXPECT_EQ(result.code, 8);
        EXPECT_EQ(result.message, "[1:callext] Stack pointer change to out-of-stack-bounds: 264");
        EXPECT_EQ(machine.stackPointer, 256);
    }
    // An opcode without a mnemonic appears in the message as its number in angle brackets, after
    // the index 1 that the nop before it brings about.
    const ExecutableData executable = machine_test::program({machine_test::ins(Opcode::Nop), {120, Operand(), Operand()}});
    for (const machine_test::Mode& mode : {kModes[0], kModes[1]}) {
        SCOPED_TRACE(mode.name);
        VirtualMachine machine;
        StackMovingExtension extension;
        extension.machine = &machine;
        machine.setExtension(&extension);
        Result result;
        machine.load(result, executable, mode.flags);
        machine_test::execute(machine, result, mode.flags, mode.loop);
        EXPECT_EQ(result.code, 8);
        EXPECT_EQ(result.message, "[1:<120>] Stack pointer change to out-of-stack-bounds: -4");
        EXPECT_EQ(machine.stackPointer, 256);
    }
}

// ---- Runs, state and single instructions ----------------------------------------

TEST(ExecutionTest, ExecuteRestartsIpAndStackButKeepsRegistersAndData) {
    MachineRun r;
    machine_test::run(r, "inc ix5\ninc counter\npush 8");
    ASSERT_FALSE(r.execution.failed());
    EXPECT_EQ(r.machine.stackPointer, 248);
    InstructionFetcher fetcher;
    r.machine.execute(r.execution, fetcher, 0, ZeroMemory);
    ASSERT_FALSE(r.execution.failed()) << r.execution.message;
    EXPECT_EQ(r.machine.ix[5], 2);
    EXPECT_EQ(r.integer("counter"), 2);
    EXPECT_EQ(r.machine.stackPointer, 248);
    EXPECT_EQ(r.machine.ip, 3);
}

TEST(ExecutionTest, StackPointerMoves) {
    MachineRun r;
    machine_test::run(r, "push 24\npop 24\nv3mov t (1,2,3)\nvpush t\nvpush fx0\nvpop fx9");
    ASSERT_FALSE(r.execution.failed()) << r.execution.message;
    // Traced: push and pop of 24 cancel out, vpush t goes to 244, vpush fx0 to 240 and vpop fx9
    // back to 244. The vec3 therefore starts at offset 244, where it is read below.
    EXPECT_EQ(r.machine.stackPointer, 256 - 12);  // a vec3 moves it by 12, an f32 by 4
    EXPECT_EQ(r.machine.readData<Vec3>(0), Vec3(1, 2, 3));
    Vec3 pushed;
    std::memcpy(&pushed, r.machine.stackBase + 244, sizeof pushed);
    EXPECT_EQ(pushed, Vec3(1, 2, 3));
}

// With a stack of zero bytes, moves by 0 are allowed. The first real one is the vpush at index 4,
// which needs 8 bytes and would reach -8.
TEST(ExecutionTest, ProgramWithoutStackOrData) {
    for (const machine_test::Mode& mode : kModes) {
        SCOPED_TRACE(mode.name);
        MachineRun r;
        machine_test::run(r, "rpush 0 0\nrpop 0 0\npush 0\npop 0\nvpush ix0\nvpop ix0\ninc ix0", mode.flags,
                          mode.loop, 0);
        // With verification the load already refuses the program, so the checks on the run do not
        // apply to this mode.
        if (mode.flags & Verify) {
            EXPECT_EQ(r.load.message, "Loaded stack may be insufficient - accumulated stack: 8");
            continue;
        }
        EXPECT_EQ(r.machine.stackBase, nullptr);
        EXPECT_EQ(r.execution.message, "[4:vpush] Stack pointer change to out-of-stack-bounds: -8");
        // The inc that ends the program must not have run after the failed vpush.
        EXPECT_EQ(r.machine.ix[0], 0);
    }
}

TEST(ExecutionTest, DataWrittenBeforeExecuteIsSeen) {
    machine_test::Assembled assembled = machine_test::assembleWithStack("mov r input\nmul r 2");
    VirtualMachine machine;
    Result result;
    machine.load(result, assembled.program, ZeroMemory);
    // Written between load and execute. The run must leave global data alone even though
    // ZeroMemory is passed to it, or r would be 0 instead of 21 * 2.
    ASSERT_TRUE(machine.setVariable<int64_t>("input", assembled.info, 21).failed() == false);
    InstructionFetcher fetcher;
    machine.execute(result, fetcher, 0, ZeroMemory);
    EXPECT_EQ(machine.getVariable<int64_t>("r", assembled.info).value, 42);
}

// The add has a constant as its destination. The 6 it computes must not reach the program's own
// operand, nor the equal constant that the next instruction reads.
TEST(ExecutionTest, ConstantsOfTheProgramStayUnchanged) {
    machine_test::Assembled assembled = machine_test::assembleWithStack("add 5 1\nmov r 5");
    VirtualMachine machine;
    Result result;
    machine.load(result, assembled.program, ZeroMemory);
    InstructionFetcher fetcher;
    machine.execute(result, fetcher, 0, ZeroMemory);
    ASSERT_FALSE(result.failed());
    EXPECT_EQ(assembled.program.code[0].left.value, 5);
    EXPECT_EQ(machine.getVariable<int64_t>("r", assembled.info).value, 5);
}

TEST(ExecutionTest, ExecuteInstructionPerformsTheSameSemantics) {
    VirtualMachine machine;
    Result result;
    // The program has no instructions; loading it only gives the machine data and a 64-byte stack
    // to work on.
    machine.load(result, machine_test::program({}, 16, 64), ZeroMemory);
    machine.ix[0] = 40;
    machine.ix[1] = 2;
    const Instruction add = machine_test::ins(Opcode::Add, machine_test::reg(0), machine_test::reg(1));
    uint8_t* left = machine.resolveOperand(add.left, machine.leftImmediate);
    uint8_t* right = machine.resolveOperand(add.right, machine.rightImmediate);
    machine.ip = 3;
    // The return value is the index of the next instruction, and the machine's ip is left for the
    // caller to move. It is still 3 for the jump below, which therefore returns 3 - 2 = 1, and in
    // the error messages.
    EXPECT_EQ(machine.executeInstruction(add, left, right), 4);
    EXPECT_EQ(machine.ix[0], 42);

    const Instruction jump = machine_test::ins(Opcode::Jmp, machine_test::imm(-2));
    EXPECT_EQ(machine.executeInstruction(jump, machine.resolveOperand(jump.left, machine.leftImmediate), nullptr), 1);

    // An address outside the machine is refused.
    int64_t outside = 0;
    Result failure;
    // A local variable of the test lies in none of the machine's storage. The answer is -1, with
    // the reason in the optional result.
    EXPECT_EQ(machine.executeInstruction(add, reinterpret_cast<uint8_t*>(&outside), right, &failure), -1);
    EXPECT_EQ(failure.code, 8);
    EXPECT_EQ(failure.message, "[3:add] Left operand address lies outside the machine's memory");
    // So is an access running past the end of a register bank.
    const Instruction wide = machine_test::ins(Opcode::V3mov, machine_test::reg(46, OperandType::F32x3),
                                               machine_test::reg(0, OperandType::F32x3));
    // The start, fx[46], is inside the bank, but three lanes reach up to 48. Checking the first
    // byte alone would let this through, so the check has to take the operand's width into
    // account.
    EXPECT_EQ(machine.executeInstruction(wide, reinterpret_cast<uint8_t*>(&machine.fx[46]),
                                         reinterpret_cast<uint8_t*>(&machine.fx[0]), &failure),
              -1);
    EXPECT_EQ(failure.message, "[3:v3mov] Left operand address lies outside the machine's memory");
}

TEST(ExecutionTest, ExecuteInstructionRefusesAStackPointerOutsideTheStack) {
    using namespace machine_test;
    VirtualMachine machine;
    Result result;
    machine.load(result, program({}, 16, 64), ZeroMemory);
    struct Case {
        Instruction instruction;
        const char* mnemonic;
    };
    // The amounts are chosen so that some moves would end inside the stack: from -100, ret 100
    // gives -100 + 108 = 8 and push -100 gives 0; from 72, call gives 64. A check of the new
    // pointer alone would accept these, so the old one has to be checked first.
    const Case cases[] = {
        {ins(Opcode::Vpop, reg(0)), "vpop"},
        {ins(Opcode::Ret, imm(100)), "ret"},
        {ins(Opcode::Rpop, imm(108), imm(1)), "rpop"},
        {ins(Opcode::Push, imm(-100)), "push"},
        {ins(Opcode::Call, imm(0)), "call"},
    };
    for (const Case& testCase : cases) {
        for (int64_t stackPointer : {int64_t(-100), int64_t(-8), int64_t(72)}) {
            SCOPED_TRACE(std::string(testCase.mnemonic) + " " + std::to_string(stackPointer));
            const Instruction& instruction = testCase.instruction;
            machine.stackPointer = stackPointer;
            machine.ip = 2;
            Result failure;
            EXPECT_EQ(machine.executeInstruction(instruction,
                                                 machine.resolveOperand(instruction.left, machine.leftImmediate),
                                                 machine.resolveOperand(instruction.right, machine.rightImmediate),
                                                 &failure),
                      -1);
            EXPECT_EQ(failure.code, 8);
            EXPECT_EQ(failure.message, "[2:" + std::string(testCase.mnemonic) +
                                           "] Stack pointer register out-of-stack bounds: " +
                                           std::to_string(stackPointer));
        }
    }
    // Instructions that do not use the stack pointer do not look at it.
    machine.stackPointer = -8;
    const Instruction add = ins(Opcode::Add, reg(0), imm(2));
    // The result 3 is ip 2 plus one. ix0 ends at 2 because the refused instructions above, a vpop
    // into ix0 among them, left it at 0.
    EXPECT_EQ(machine.executeInstruction(add, reinterpret_cast<uint8_t*>(&machine.ix[0]),
                                         machine.resolveOperand(add.right, machine.rightImmediate)),
              3);
    EXPECT_EQ(machine.ix[0], 2);
}

// The operand type chooses the register bank, stack operands count from the stack pointer (32 + 8
// = 40) and data operands from the start of the data.
TEST(ExecutionTest, ResolveOperandAddresses) {
    VirtualMachine machine;
    Result result;
    machine.load(result, machine_test::program({}, 16, 64), ZeroMemory);
    machine.stackPointer = 32;
    EXPECT_EQ(machine.resolveOperand(machine_test::reg(3), machine.leftImmediate),
              reinterpret_cast<uint8_t*>(&machine.ix[3]));
    EXPECT_EQ(machine.resolveOperand(machine_test::reg(3, OperandType::F32x2), machine.leftImmediate),
              reinterpret_cast<uint8_t*>(&machine.fx[3]));
    EXPECT_EQ(machine.resolveOperand(machine_test::stk(8), machine.leftImmediate), machine.stackBase + 40);
    EXPECT_EQ(machine.resolveOperand(machine_test::dat(4), machine.leftImmediate), machine.dataBase + 4);
    // A constant is copied into the buffer passed in, and that buffer's address is returned. The
    // next constant resolved into the same buffer overwrites it, so each side of an instruction
    // has its own.
    EXPECT_EQ(machine.resolveOperand(machine_test::imm(7), machine.leftImmediate), machine.leftImmediate);
    EXPECT_EQ(machine.leftImmediate[0], 7);
    EXPECT_EQ(machine.resolveOperand(Operand(), machine.leftImmediate), nullptr);
    Operand invalidConstant = machine_test::imm(1);
    invalidConstant.type = OperandType::Invalid;
    // An operand without a usable type gives null, unlike one that merely points outside its
    // storage, which gives the guard address.
    EXPECT_EQ(machine.resolveOperand(invalidConstant, machine.leftImmediate), nullptr);
    // Outside its storage: a guard cell inside the machine, never a wild address.
    uint8_t* guard = machine.resolveOperand(machine_test::stk(1000), machine.leftImmediate);
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(machine.resolveOperand(machine_test::dat(-5), machine.leftImmediate), guard);
    EXPECT_EQ(machine.resolveOperand(machine_test::reg(40), machine.leftImmediate), guard);
    // Adding the stack pointer of 32 to the largest int64_t would overflow, so the range test must
    // not depend on that sum wrapping.
    EXPECT_EQ(machine.resolveOperand(machine_test::stk(std::numeric_limits<int64_t>::max()), machine.leftImmediate),
              guard);
}

}  // namespace
