// Whole programs through the front end and the code generator, pinned as level-1
// disassembly (labels for call targets, names for globals), and run.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "compiler/tests/CodegenTestSupport.h"
#include "vm/kasm/Disassembler.h"

using namespace codegen_test;

namespace {

// Compiles each source, compares its full listing and then runs it, so a change in the generated
// code and a change in its result show up separately. A row names one global to read after the run
// and the value it must hold; int globals are read as 64-bit integers. The tests after the table
// look for fragments of a listing or compare results only, for cases such as spill areas, nested
// calls and NaN values.
struct Shape {
    const char* name;
    const char* source;
    const char* disassembly;
    const char* global;
    int64_t expected;
};

// Jump distances count instructions from the jump itself: jmp 20 passes the 19 instructions of g
// and lands on the code for r. In g, push 12 makes room for s (8 bytes) at esp+4 and b (4 bytes)
// at esp+0, so x is at esp+20: 12 for the locals and 8 more that the call puts below the argument.
// ret 8 also removes the argument, so the caller has no pop. Results: g(4) counts s to 4 and
// returns 1; later(4) is 0+1+2+3 = 6, and early adds 1.
const Shape kShapes[] = {
    {"globals fold, a function with block locals, a while loop and if/else",
     "int a = 2 + 3 * 4;\n"
     "float f = 1 / 2.0;\n"
     "vec3 v = vec3(1, 2, 3) * 2.0;\n"
     "int g(int x) {\n"
     "    int s = 0;\n"
     "    float b = 1.5;\n"
     "    while (s < x) {\n"
     "        s = s + 2;\n"
     "    }\n"
     "    if (s == x) {\n"
     "        s = 1;\n"
     "    } else {\n"
     "        s = 0;\n"
     "    }\n"
     "    return s;\n"
     "}\n"
     "int r = g(4);\n",
     "\tmov a 14\n"
     "\tvmov f 0.500000\n"
     "\tv3mov v (2.000000, 4.000000, 6.000000)\n"
     "\tjmp 20\n"
     "g_code:\n"
     "\tpush 12\n"
     "\tmov [esp+4] 0\n"
     "\tvmov [esp+0] 1.500000\n"
     "\tjmp 4\n"
     "\tmov ix0 [esp+4]\n"
     "\tadd ix0 2\n"
     "\tmov [esp+4] ix0\n"
     "\tmov ix0 [esp+4]\n"
     "\tclt ix0 [esp+20]\n"
     "\tjne -5 ix0\n"
     "\tmov ix0 [esp+4]\n"
     "\teql ix0 [esp+20]\n"
     "\tje 3 ix0\n"
     "\tmov [esp+4] 1\n"
     "\tjmp 2\n"
     "\tmov [esp+4] 0\n"
     "\tmov ix0 [esp+4]\n"
     "\tpop 12\n"
     "\tret 8\n"
     "\tpush 8\n"
     "\tmov [esp+0] 4\n"
     "\tcall g_code\n"
     "\tmov ix1 ix0\n"
     "\tmov r ix1\n",
     "r", 1},
    {"a call to a declared function is patched after its definition; a for loop keeps its variable in a register",
     "int later(int k);\n"
     "int early(int k) {\n"
     "    return later(k) + 1;\n"
     "}\n"
     "int later(int k) {\n"
     "    int total = 0;\n"
     "    for (int i = 0; i < k; i = i + 1) {\n"
     "        total = total + i;\n"
     "    }\n"
     "    return total;\n"
     "}\n"
     "int r = early(4);\n",
     "\tjmp 9\n"
     "early_code:\n"
     "\tpush 8\n"
     "\tmov [esp+0] [esp+16]\n"
     "\tcall later_code\n"
     "\tmov ix2 ix0\n"
     "\tmov ix1 ix2\n"
     "\tadd ix1 1\n"
     "\tmov ix0 ix1\n"
     "\tret 8\n"
     "\tjmp 17\n"
     "later_code:\n"
     "\tpush 8\n"
     "\tmov [esp+0] 0\n"
     "\tmov ix0 0\n"
     "\tjmp 7\n"
     "\tmov ix1 [esp+0]\n"
     "\tadd ix1 ix0\n"
     "\tmov [esp+0] ix1\n"
     "\tmov ix1 ix0\n"
     "\tadd ix1 1\n"
     "\tmov ix0 ix1\n"
     "\tmov ix1 ix0\n"
     "\tclt ix1 [esp+16]\n"
     "\tjne -8 ix1\n"
     "\tmov ix0 [esp+0]\n"
     "\tpop 8\n"
     "\tret 8\n"
     "\tpush 8\n"
     "\tmov [esp+0] 4\n"
     "\tcall early_code\n"
     "\tmov ix1 ix0\n"
     "\tmov r ix1\n",
     "r", 7},
    {"a do-while loop has no entry jump; a nested block pushes its own locals",
     "int h(int n) {\n"
     "    int count = 0;\n"
     "    do {\n"
     "        int step = 1;\n"
     "        count = count + step;\n"
     "    } while (count < n);\n"
     "    return count;\n"
     "}\n"
     "int r = h(3);\n",
     "\tjmp 15\n"
     "h_code:\n"
     "\tpush 8\n"
     "\tmov [esp+0] 0\n"
     "\tpush 8\n"
     "\tmov [esp+0] 1\n"
     "\tmov ix0 [esp+8]\n"
     "\tadd ix0 [esp+0]\n"
     "\tmov [esp+8] ix0\n"
     "\tpop 8\n"
     "\tmov ix0 [esp+0]\n"
     "\tclt ix0 [esp+16]\n"
     "\tjne -8 ix0\n"
     "\tmov ix0 [esp+0]\n"
     "\tpop 8\n"
     "\tret 8\n"
     "\tpush 8\n"
     "\tmov [esp+0] 3\n"
     "\tcall h_code\n"
     "\tmov ix1 ix0\n"
     "\tmov r ix1\n",
     "r", 3},
};

}  // namespace

TEST(ProgramShapesTest, DisassemblyAndResults) {
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        CompiledSource compiled = compileSource(shape.source);
        // A failed compile ends the whole test, since there would be nothing to list or run; the
        // scoped trace names the shape in the failure output.
        ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
        // A listing that differs does not stop the test, so the run below still tells whether the
        // new code computes the right value.
        EXPECT_EQ(disassembleNamed(compiled), shape.disassembly);
        // Each shape gets its own machine, so no global or stack content carries over from the one
        // before.
        MachineRun run;
        runProgram(run, compiled);
        ASSERT_FALSE(run.result.failed()) << run.result.message;
        EXPECT_EQ(run.global<int64_t>(shape.global), shape.expected);
    }
}

TEST(ProgramShapesTest, ASpillAreaAroundAStatementThatNeedsMoreThanTheEstimate) {
    // Eighteen float terms: seventeen operators at depths 2 to 18 below the statement
    // make the estimate 17 integer registers and 51 lanes, so the statement pushes
    // 8 * 1 + 4 * 3 = 20 bytes around its code.
    std::string sum = "x";
    // Counting starts at 1 because sum already holds the first x, which makes 18 terms in all.
    for (int i = 1; i < 18; ++i) sum += " + x";
    const std::string source = "float f(float x) {\n    float t = 0;\n    t = " + sum +
                               ";\n    return t;\n}\nfloat r = f(1);\n";
    CompiledSource compiled = compileSource(source);
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
    const std::string text = disassembleNamed(compiled);
    // push 4 holds t and push 20 is the spill area. x is then read at esp+32: 20 for the spill, 4
    // for t and 8 from the call. Leaving the spill out of the offset would read the wrong slot.
    EXPECT_NE(text.find("\tpush 4\n\tvmov [esp+0] 0.000000\n\tpush 20\n\tvmov fx16 [esp+32]\n"), std::string::npos)
        << text;
    // The area must be popped again after the statement, or the offsets of t in the return and the
    // final ret would be off by 20.
    EXPECT_NE(text.find("\tpop 20\n"), std::string::npos) << text;
    MachineRun run;
    runProgram(run, compiled);
    ASSERT_FALSE(run.result.failed()) << run.result.message;
    EXPECT_EQ(run.global<float>("r"), 18.0f);

    // The same sum in a return statement is not supported.
    CompiledSource returning = compileSource("float g(float x) {\n    return " + sum + ";\n}\n");
    // A return would have to give the spill area back before it leaves the function, and the
    // compiler refuses that with code 3. Only the telling part of the message is compared.
    EXPECT_EQ(returning.result.code, 3);
    EXPECT_NE(returning.result.message.find("pre-return statement stack restore"), std::string::npos);
}

TEST(ProgramShapesTest, ALoopVariableAloneIsACondition) {
    CompiledSource compiled = compileSource(
        "int countDown(int n) {\n"
        "    int steps = 0;\n"
        "    for (int i = n; i; i = i - 1) {\n"
        "        if (i) {\n"
        "            steps = steps + 1;\n"
        "        }\n"
        "    }\n"
        "    return steps;\n"
        "}\n"
        "int r = countDown(5);\n");
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
    const std::string text = disassembleNamed(compiled);
    // i is tested straight in its register, with no compare before it. je 4 skips the three
    // instructions that add to steps, and jmp 8 enters the loop at its condition.
    EXPECT_NE(text.find("\tjmp 8\n\tje 4 ix0\n"), std::string::npos) << text;  // if (i)
    // The condition is the single jne right after the step i = i - 1. Seven instructions back is
    // the je of the if, the first one of the body. Starting from 5, the body runs for 5 down to 1
    // and the loop ends at 0.
    EXPECT_NE(text.find("\tmov ix0 ix1\n\tjne -7 ix0\n"), std::string::npos) << text;  // the loop condition
    MachineRun run;
    runProgram(run, compiled);
    ASSERT_FALSE(run.result.failed()) << run.result.message;
    EXPECT_EQ(run.global<int64_t>("r"), 5);
}

TEST(ProgramShapesTest, ALoopVariableReadAfterANestedCallInTheArguments) {
    // The outer call saves the loop variable's register before its arguments; the
    // inner call among them must save it again, or pick() would read what twice()
    // left in that register.
    const char* source =
        "int twice(int a) {\n"
        "    return a * 2;\n"
        "}\n"
        "int pick(int a, int b) {\n"
        "    return a * 100 + b;\n"
        "}\n"
        "int run(int n) {\n"
        "    int total = 0;\n"
        "    for (int i = 1; i <= n; i = i + 1) {\n"
        "        total = total + pick(twice(7), i);\n"
        "    }\n"
        "    return total;\n"
        "}\n"
        "int r = run(3);\n";
    CompiledSource compiled = compileSource(source);
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
    // The same compiled program runs without and with Verify. The casts give both list entries one
    // type, which the braced list needs to deduce its element type.
    for (uint32_t flags : {uint32_t(ZeroMemory), uint32_t(ZeroMemory | Verify)}) {
        MachineRun run;
        runProgram(run, compiled, 4096, flags);
        ASSERT_FALSE(run.result.failed()) << run.result.message;
        // twice(7) is 14, so each pass adds 1400 + i, and the three passes give 4206. A loop
        // variable lost in the inner call would change the small part of the sum or the number of
        // passes.
        EXPECT_EQ(run.global<int64_t>("r"), 3 * 1400 + 1 + 2 + 3);
    }
}

TEST(ProgramShapesTest, NaNLanesAgreeBetweenPlainAndVerifiedRuns) {
    // Which NaN an operation on two NaNs gives is the host's choice; the machine's
    // loops must all make the same one.
    CompiledSource compiled = compileSource(
        "vec3 zero;\nvec3 a = zero / zero;\nvec3 b = - a;\nvec3 c = a + b;\nvec3 d = a * b;\nvec2 e = vec2(0) / vec2(0) - vec2(0) / vec2(0);\n");
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
    // Dividing zero by zero fills a with NaN, and b negates it, so a + b and a * b each combine
    // two NaNs that can differ in their bits. The result then shows which operand an operation
    // kept.
    MachineRun plain;
    runProgram(plain, compiled, 4096, ZeroMemory);
    MachineRun verified;
    runProgram(verified, compiled, 4096, ZeroMemory | Verify);
    ASSERT_FALSE(plain.result.failed()) << plain.result.message;
    ASSERT_FALSE(verified.result.failed()) << verified.result.message;
    // The sizes must agree before memcmp, which reads the same number of bytes from both data
    // areas. Bytes are compared because a NaN is never equal to itself as a float, so a comparison
    // by value would fail even for identical runs.
    ASSERT_EQ(plain.machine.program.dataSize, verified.machine.program.dataSize);
    EXPECT_EQ(std::memcmp(plain.machine.dataBase, verified.machine.dataBase,
                          static_cast<size_t>(plain.machine.program.dataSize)),
              0);
}
