// Which NaN a float operation gives: a result that is NaN because an operand is NaN is
// the left operand's NaN when L is one, else the right operand's, quieted, lane by
// lane. NaNs of both signs, quiet and signalling, with distinct payloads, through every
// way the machine can perform an instruction: the plain handler and the fused form
// in the fast loops, profiled, verified, the generic loop, the debugger, single steps
// and the vector loop kernels. Each must give exactly the bits of the rule.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "vm/engine/ExecutionEngine.h"
#include "vm/machine/Debugger.h"
#include "vm/machine/Profiler.h"
#include "vm/machine/tests/MachineTestSupport.h"

namespace {

using machine_test::ForwardingFetcher;

// Negative signalling, positive quiet and positive signalling NaNs, distinct payloads.
constexpr uint32_t kNegativeSignalling = 0xFFA12345u;
constexpr uint32_t kPositiveQuiet = 0x7FC0BEEFu;
constexpr uint32_t kPositiveSignalling = 0x7F80ABCDu;
constexpr uint32_t kNegativeQuiet = 0xFFC00077u;
constexpr uint32_t kOne = 0x3F800000u;
constexpr uint32_t quiet(uint32_t nan) { return nan | 0x00400000u; }

struct NaNCase {
    const char* name;
    // KASM: `l` and `r` are the operands (globals of the case's types), the result
    // goes to `out`; T is fx0.
    const char* operation;
    int lanes;        // of l and out
    int rightLanes;   // of r
    uint32_t left[3];
    uint32_t right[3];
    uint32_t expected[3];
};

// Lane by lane: L NaN and R NaN (L's), L a number and R NaN (R's), L NaN and R a
// number (L's); for one lane, both NaN.
const NaNCase kCases[] = {
    {"vadd", "vadd", 1, 1, {kNegativeSignalling}, {kPositiveQuiet}, {quiet(kNegativeSignalling)}},
    {"vsub", "vsub", 1, 1, {kOne}, {kPositiveSignalling}, {quiet(kPositiveSignalling)}},
    {"vmul", "vmul", 1, 1, {kPositiveQuiet}, {kNegativeQuiet}, {kPositiveQuiet}},
    {"vdiv", "vdiv", 1, 1, {kNegativeQuiet}, {kPositiveSignalling}, {kNegativeQuiet}},
    {"vpow", "vpow", 1, 1, {kPositiveSignalling}, {kNegativeSignalling}, {quiet(kPositiveSignalling)}},
    {"v2add", "v2add", 2, 2, {kNegativeSignalling, kOne}, {kPositiveQuiet, kNegativeQuiet},
     {quiet(kNegativeSignalling), kNegativeQuiet}},
    {"v2mul", "v2mul", 2, 2, {kPositiveSignalling, kNegativeQuiet}, {kNegativeSignalling, kOne},
     {quiet(kPositiveSignalling), kNegativeQuiet}},
    {"v2smul", "v2smul", 2, 1, {kNegativeSignalling, kOne}, {kPositiveQuiet},
     {quiet(kNegativeSignalling), kPositiveQuiet}},
    {"v3add", "v3add", 3, 3, {kNegativeSignalling, kOne, kPositiveSignalling},
     {kPositiveQuiet, kPositiveQuiet, kOne}, {quiet(kNegativeSignalling), kPositiveQuiet, quiet(kPositiveSignalling)}},
    {"v3sub", "v3sub", 3, 3, {kPositiveQuiet, kNegativeSignalling, kOne},
     {kNegativeQuiet, kOne, kPositiveSignalling}, {kPositiveQuiet, quiet(kNegativeSignalling), quiet(kPositiveSignalling)}},
    {"v3mul", "v3mul", 3, 3, {kNegativeQuiet, kOne, kPositiveSignalling},
     {kPositiveQuiet, kNegativeSignalling, kNegativeSignalling},
     {kNegativeQuiet, quiet(kNegativeSignalling), quiet(kPositiveSignalling)}},
    {"v3div", "v3div", 3, 3, {kPositiveSignalling, kNegativeQuiet, kOne},
     {kNegativeSignalling, kPositiveQuiet, kPositiveQuiet},
     {quiet(kPositiveSignalling), kNegativeQuiet, kPositiveQuiet}},
    {"v3smul", "v3smul", 3, 1, {kNegativeSignalling, kOne, kPositiveQuiet}, {kNegativeQuiet},
     {quiet(kNegativeSignalling), kNegativeQuiet, kPositiveQuiet}},
};

std::string typeOf(int lanes) { return lanes == 1 ? "" : lanes == 2 ? "<vec2>" : "<vec3>"; }
std::string moveOf(int lanes) { return lanes == 1 ? "vmov" : lanes == 2 ? "v2mov" : "v3mov"; }

// mov T l; op T r; mov out T, with the globals declared by type first. `separated`
// puts a nop between the operation and the store, so that no fused form applies;
// `looped` repeats the sequence in a counted loop, so that a vector kernel may run it.
std::string programOf(const NaNCase& c, bool separated, bool looped) {
    const std::string move = moveOf(c.lanes);
    std::string text = move + " l" + typeOf(c.lanes) + " l\n" + moveOf(c.rightLanes) + " r" + typeOf(c.rightLanes) +
                       " r\n" + move + " out" + typeOf(c.lanes) + " out\n";
    if (looped) text += "mov count 3\nloop:\n";
    text += move + " fx0 l\n" + std::string(c.operation) + " fx0 r\n";
    if (separated) text += "nop\n";
    text += move + " out fx0\n";
    if (looped) text += "mov ix1 count\nsub ix1 1\nmov count ix1\nmov ix1 count\ncgt ix1 0\njne loop ix1\n";
    return text + "nop\n";
}

float laneOf(const uint32_t* bits, int lane) { return std::bit_cast<float>(bits[lane]); }

void setOperands(VirtualMachine& machine, const CompileInfo& info, const NaNCase& c) {
    const auto set = [&](const char* name, int lanes, const uint32_t* bits) {
        Result result;
        if (lanes == 1) result = machine.setVariable(name, info, std::bit_cast<float>(bits[0]));
        if (lanes == 2) result = machine.setVariable(name, info, Vec2{laneOf(bits, 0), laneOf(bits, 1)});
        if (lanes == 3) result = machine.setVariable(name, info, Vec3{laneOf(bits, 0), laneOf(bits, 1), laneOf(bits, 2)});
        ASSERT_FALSE(result.failed()) << result.message;
    };
    set("l", c.lanes, c.left);
    set("r", c.rightLanes, c.right);
}

std::vector<uint32_t> resultOf(const VirtualMachine& machine, const CompileInfo& info, const NaNCase& c) {
    float lanes[3] = {};
    if (c.lanes == 1) lanes[0] = machine.getVariable<float>("out", info).value;
    if (c.lanes == 2) {
        const Vec2 out = machine.getVariable<Vec2>("out", info).value;
        lanes[0] = out.x;
        lanes[1] = out.y;
    }
    if (c.lanes == 3) {
        const Vec3 out = machine.getVariable<Vec3>("out", info).value;
        lanes[0] = out.x;
        lanes[1] = out.y;
        lanes[2] = out.z;
    }
    std::vector<uint32_t> bits;
    for (int i = 0; i < c.lanes; ++i) bits.push_back(std::bit_cast<uint32_t>(lanes[i]));
    return bits;
}

enum class Way { Plain, Profiled, Verified, Generic, Debugger, SingleSteps };
const Way kWays[] = {Way::Plain, Way::Profiled, Way::Verified, Way::Generic, Way::Debugger, Way::SingleSteps};
const char* nameOf(Way way) {
    switch (way) {
        case Way::Plain: return "plain";
        case Way::Profiled: return "profiled";
        case Way::Verified: return "verified";
        case Way::Generic: return "generic";
        case Way::Debugger: return "debugger";
        case Way::SingleSteps: return "single steps";
    }
    return "";
}

// Runs the program the chosen way; the bits of `out` afterwards.
std::vector<uint32_t> runWay(Way way, const std::string& text, const NaNCase& c, uint32_t* firstHandler = nullptr) {
    Assembled assembled = machine_test::assembleWithStack(text);
    EXPECT_FALSE(assembled.result.failed()) << assembled.result.message;
    const uint32_t flags = way == Way::Verified ? ZeroMemory | Verify : ZeroMemory;
    VirtualMachine machine;
    Result result;
    machine.load(result, assembled.program, flags);
    EXPECT_FALSE(result.failed()) << result.message;
    setOperands(machine, assembled.info, c);
    switch (way) {
        case Way::Plain:
        case Way::Verified: {
            InstructionFetcher fetcher;
            machine.execute(result, fetcher, 0, flags);
            break;
        }
        case Way::Profiled: {
            ProfilerInstructionFetcher profiler;
            machine.execute(result, profiler, 0, flags);
            break;
        }
        case Way::Generic: {
            ForwardingFetcher fetcher;
            machine.execute(result, fetcher, 0, flags);
            break;
        }
        case Way::Debugger: {
            std::istringstream in("c\n");
            std::ostringstream out;
            AssemblyDebugFetcher debugger(out, in);
            EXPECT_FALSE(debugger.loadSource(result, assembled.program, &assembled.info, assembled.parseData.get())
                             .failed());
            machine.execute(result, debugger, 0, flags);
            break;
        }
        case Way::SingleSteps:
            machine.ip = 0;
            machine.stackPointer = assembled.program.stackSize;
            while (machine.ip >= 0 && machine.ip < assembled.program.instructionCount && !result.failed()) {
                const Instruction& instruction = assembled.program.code[machine.ip];
                uint8_t* left = machine.resolveOperand(instruction.left, machine.leftImmediate);
                uint8_t* right = machine.resolveOperand(instruction.right, machine.rightImmediate);
                machine.ip = machine.executeInstruction(instruction, left, right, &result);
            }
            break;
    }
    EXPECT_FALSE(result.failed()) << result.message;
    if (firstHandler != nullptr) {
        // The entry of the sequence's first instruction, after the declarations.
        *firstHandler = ExecutionEngine::decodedHandler(machine, text.find("loop:") != std::string::npos ? 4 : 3);
    }
    return resultOf(machine, assembled.info, c);
}

uint32_t opcodeOf(std::string_view mnemonic) {
    for (const InstructionDescriptor& descriptor : InstructionSet) {
        if (descriptor.mnemonic == mnemonic) return descriptor.opcode;
    }
    return kOpcodeCount;
}

std::vector<uint32_t> expectedOf(const NaNCase& c) { return std::vector<uint32_t>(c.expected, c.expected + c.lanes); }

class NaNRule : public ::testing::TestWithParam<NaNCase> {};

TEST_P(NaNRule, EveryWayGivesTheSameNaN) {
    const NaNCase& c = GetParam();
    for (bool separated : {false, true}) {
        for (Way way : kWays) {
            SCOPED_TRACE(std::string(nameOf(way)) + (separated ? ", unfused" : ""));
            EXPECT_EQ(runWay(way, programOf(c, separated, false), c), expectedOf(c));
        }
    }
}

// The fused float and vector sequences, and the vector loop kernels where the
// sequence is a loop's body.
TEST_P(NaNRule, FusedFormsAndKernelsGiveTheSameNaN) {
    const NaNCase& c = GetParam();
    uint32_t handler = 0;
    EXPECT_EQ(runWay(Way::Plain, programOf(c, false, false), c, &handler), expectedOf(c));
    const bool fused = isHandlerOf(handler, HandlerFamily::VectorStore) || isHandlerOf(handler, HandlerFamily::FloatStore);
    const uint32_t opcode = opcodeOf(c.operation);
    EXPECT_EQ(fused, fusedVectorIndex(opcode) >= 0 || fusedFloatIndex(opcode) >= 0) << "handler " << handler;
    EXPECT_EQ(runWay(Way::Plain, programOf(c, false, true), c, &handler), expectedOf(c));
    if (fused) {
        EXPECT_EQ(handler, kVectorLoopKernelHandler);
    }
    EXPECT_EQ(runWay(Way::Generic, programOf(c, false, true), c), expectedOf(c));
}

INSTANTIATE_TEST_SUITE_P(Operations, NaNRule, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return machine_test::testNameOf(info.param.name); });

// Operations of one operand take its NaN, quieted; normalising and the length take the
// NaN of the first NaN lane, and each lane of a normalised vector its own NaN first.
struct UnaryCase {
    const char* program;  // reads r, writes out
    uint32_t right[3];
    uint32_t expected[3];
    int lanes;
};

const UnaryCase kUnaryCases[] = {
    {"vcomp out r", {kPositiveSignalling}, {quiet(kPositiveSignalling)}, 1},
    {"vrecp out r", {kNegativeSignalling}, {quiet(kNegativeSignalling)}, 1},
    {"vfrct out r", {kNegativeQuiet}, {kNegativeQuiet}, 1},
    {"vexp out r", {kPositiveSignalling}, {quiet(kPositiveSignalling)}, 1},
    {"vsin out r", {kNegativeSignalling}, {quiet(kNegativeSignalling)}, 1},
    {"vcos out r", {kPositiveQuiet}, {kPositiveQuiet}, 1},
    {"vfcos out r", {kNegativeSignalling}, {quiet(kNegativeSignalling)}, 1},
    {"v3len out r", {kOne, kPositiveSignalling, kNegativeSignalling}, {quiet(kPositiveSignalling)}, 1},
    {"v3norm out r", {kOne, kPositiveSignalling, kNegativeSignalling},
     {quiet(kPositiveSignalling), quiet(kPositiveSignalling), quiet(kNegativeSignalling)}, 3},
};

TEST(NaNRuleOfOneOperand, EveryWayGivesTheOperandsNaN) {
    for (const UnaryCase& u : kUnaryCases) {
        SCOPED_TRACE(u.program);
        const bool vector = std::string(u.program).rfind("v3", 0) == 0;
        const NaNCase c{"", "", u.lanes, vector ? 3 : 1, {}, {u.right[0], u.right[1], u.right[2]}, {}};
        const std::string text = moveOf(c.lanes) + " out" + typeOf(c.lanes) + " out\n" + moveOf(c.rightLanes) +
                                 " r" + typeOf(c.rightLanes) + " r\n" + moveOf(c.lanes) + " l" + typeOf(c.lanes) + " l\n" + u.program + "\nnop\n";
        for (Way way : kWays) {
            SCOPED_TRACE(nameOf(way));
            EXPECT_EQ(runWay(way, text, c), std::vector<uint32_t>(u.expected, u.expected + u.lanes));
        }
    }
}

// An infinity makes the fast cosine and the fraction NaN from operands that are not
// NaN: the processor's own NaN of inf - inf, the same in every way, fused or not.
TEST(NaNRuleOfOneOperand, AnInfinityGivesTheProcessorsNaNEveryWay) {
    volatile float infinity = std::numeric_limits<float>::infinity();
    const uint32_t processorNaN = std::bit_cast<uint32_t>(float(infinity - infinity));
    for (const char* operation : {"vfcos", "vfrct"}) {
        for (uint32_t right : {0x7F800000u, 0xFF800000u}) {
            for (bool fused : {false, true}) {
                SCOPED_TRACE(std::string(operation) + (fused ? " fused" : "") + " " + std::to_string(right));
                const NaNCase c{"", "", 1, 1, {}, {right}, {}};
                const std::string body = fused ? std::string(operation) + " l r\nvmov out l"
                                               : std::string(operation) + " out r";
                const std::string text = "vmov out out\nvmov r r\nvmov l l\n" + body + "\nnop\n";
                for (Way way : kWays) {
                    SCOPED_TRACE(nameOf(way));
                    EXPECT_EQ(runWay(way, text, c), std::vector<uint32_t>{processorNaN});
                }
            }
        }
    }
}

}  // namespace
