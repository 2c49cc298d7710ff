// Which variable a name reaches, from every kind of place a program can name it:
// shadowing between blocks, parameters, loop variables and globals, names used
// before their declaration, an initializer that names the variable it declares,
// and the stack offsets of outer locals read below pushes of blocks, calls and
// constructions. Each program is pinned by the values it leaves in its globals and,
// where an offset is at stake, by its disassembly.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "compiler/tests/CodegenTestSupport.h"

using namespace codegen_test;

namespace {

// Each row is compiled once, its listing is compared if it has one, and the program is run so that
// the listed globals can be read back. Values show which variable a name reached, so shadowing
// variables are given different ones. Listings show the stack offsets, which have to grow with
// every push between a local and the place that reads it. Programs whose names must reach nothing
// stand in kRejected and are held to their full error message, and generated sources repeat the
// checks at a depth of 200.
struct LookupCase {
    const char* name;
    const char* source;
    std::vector<std::pair<const char*, int64_t>> globals;  // name, value after the run
    const char* disassembly;                               // null: not pinned
};

// Results are built so that each variable leaves its own mark. In f(9) with three variables named
// p, s starts as 9, becomes 93 with the body's p, 934 with the inner block's, and the return adds
// the body's 3 again: 9343. In the loop case the loop variable gives 0+1+2, the block local 3 *
// 1000 and the outer i 100: 3103. In the case of the self-naming initializer r is not listed,
// because its value comes from a stack slot read before anything is written to it.
const LookupCase kCases[] = {
    {"a local shadows a global of the same name; the global keeps its value",
     "int x = 5;\n"
     "int f(int p) {\n"
     "    int x = 1;\n"
     "    return x + p;\n"
     "}\n"
     "int r = f(10);\n",
     {{"r", 11}, {"x", 5}},
     nullptr},
    {"a parameter shadows a global; a parameter may share its function's name",
     "int p = 100;\n"
     "int f(int p) {\n"
     "    return p;\n"
     "}\n"
     "int twice(int twice) {\n"
     "    return twice * 2;\n"
     "}\n"
     "int r = f(7) + twice(4);\n",
     {{"r", 15}, {"p", 100}},
     nullptr},
    {"a body local shadows a parameter, an inner block local shadows it again",
     "int f(int p) {\n"
     "    int s = p;\n"
     "    int p = 3;\n"
     "    s = s * 10 + p;\n"
     "    {\n"
     "        int p = 4;\n"
     "        s = s * 10 + p;\n"
     "    }\n"
     "    return s * 10 + p;\n"
     "}\n"
     "int r = f(9);\n",
     {{"r", 9343}},
     "\tjmp 23\n"
     "f_code:\n"
     "\tpush 16\n"
     "\tmov [esp+8] [esp+24]\n"
     "\tmov [esp+0] 3\n"
     "\tmov ix1 [esp+8]\n"
     "\tmul ix1 10\n"
     "\tmov ix0 ix1\n"
     "\tadd ix0 [esp+0]\n"
     "\tmov [esp+8] ix0\n"
     "\tpush 8\n"
     "\tmov [esp+0] 4\n"
     "\tmov ix1 [esp+16]\n"
     "\tmul ix1 10\n"
     "\tmov ix0 ix1\n"
     "\tadd ix0 [esp+0]\n"
     "\tmov [esp+16] ix0\n"
     "\tpop 8\n"
     "\tmov ix1 [esp+8]\n"
     "\tmul ix1 10\n"
     "\tmov ix0 ix1\n"
     "\tadd ix0 [esp+0]\n"
     "\tpop 16\n"
     "\tret 8\n"
     "\tpush 8\n"
     "\tmov [esp+0] 9\n"
     "\tcall f_code\n"
     "\tmov ix1 ix0\n"
     "\tmov r ix1\n"},
    {"outer locals read two blocks down are shifted by both blocks' pushes",
     "int f(int p) {\n"
     "    int s = 0;\n"
     "    {\n"
     "        int a = 1;\n"
     "        {\n"
     "            int b = 2;\n"
     "            s = a + b + p;\n"
     "        }\n"
     "    }\n"
     "    return s;\n"
     "}\n"
     "int r = f(4);\n",
     {{"r", 7}},
     "\tjmp 17\n"
     "f_code:\n"
     "\tpush 8\n"
     "\tmov [esp+0] 0\n"
     "\tpush 8\n"
     "\tmov [esp+0] 1\n"
     "\tpush 8\n"
     "\tmov [esp+0] 2\n"
     "\tmov ix1 [esp+8]\n"
     "\tadd ix1 [esp+0]\n"
     "\tmov ix0 ix1\n"
     "\tadd ix0 [esp+32]\n"
     "\tmov [esp+16] ix0\n"
     "\tpop 8\n"
     "\tpop 8\n"
     "\tmov ix0 [esp+0]\n"
     "\tpop 8\n"
     "\tret 8\n"
     "\tpush 8\n"
     "\tmov [esp+0] 4\n"
     "\tcall f_code\n"
     "\tmov ix1 ix0\n"
     "\tmov r ix1\n"},
    {"sibling blocks and branches each have their own locals; a name they share reaches the global after them",
     "int t = 50;\n"
     "int f(int c) {\n"
     "    int s = 0;\n"
     "    if (c) {\n"
     "        int t = 1;\n"
     "        s = t;\n"
     "    } else {\n"
     "        int t = 2;\n"
     "        s = t;\n"
     "    }\n"
     "    {\n"
     "        int t = 30;\n"
     "        s = s + t;\n"
     "    }\n"
     "    { t = t + 1; }\n"
     "    return s + t;\n"
     "}\n"
     "int r = f(1) * 1000 + f(0);\n",
     {{"r", 82084}, {"t", 52}},
     nullptr},
    {"a name assigned before its local declaration reaches the global; after it, the local",
     "int x;\n"
     "int f(int p) {\n"
     "    x = 1;\n"
     "    int x = 2;\n"
     "    x = x + 40;\n"
     "    return x;\n"
     "}\n"
     "int r = f(0);\n",
     {{"r", 42}, {"x", 1}},
     "\tjmp 10\n"
     "f_code:\n"
     "\tpush 8\n"
     "\tmov x 1\n"
     "\tmov [esp+0] 2\n"
     "\tmov ix0 [esp+0]\n"
     "\tadd ix0 40\n"
     "\tmov [esp+0] ix0\n"
     "\tmov ix0 [esp+0]\n"
     "\tpop 8\n"
     "\tret 8\n"
     "\tpush 8\n"
     "\tmov [esp+0] 0\n"
     "\tcall f_code\n"
     "\tmov ix1 ix0\n"
     "\tmov r ix1\n"},
    {"an initializer that names its own variable reads the new variable, not the outer one",
     "int v = 10;\n"
     "int u = u + 1;\n"
     "int f(int p) {\n"
     "    int v = 0;\n"
     "    {\n"
     "        int v = v + 1;\n"
     "        p = v;\n"
     "    }\n"
     "    return p;\n"
     "}\n"
     "int r = f(0);\n",
     {{"u", 1}, {"v", 10}},
     "\tmov v 10\n"
     "\tmov ix0 u\n"
     "\tadd ix0 1\n"
     "\tmov u ix0\n"
     "\tjmp 12\n"
     "f_code:\n"
     "\tpush 8\n"
     "\tmov [esp+0] 0\n"
     "\tpush 8\n"
     "\tmov ix0 [esp+0]\n"
     "\tadd ix0 1\n"
     "\tmov [esp+0] ix0\n"
     "\tmov [esp+24] [esp+0]\n"
     "\tpop 8\n"
     "\tmov ix0 [esp+16]\n"
     "\tpop 8\n"
     "\tret 8\n"
     "\tpush 8\n"
     "\tmov [esp+0] 0\n"
     "\tcall f_code\n"
     "\tmov ix1 ix0\n"
     "\tmov r ix1\n"},
    {"a local declared in a function is not seen by a later global of the same name, nor the other way",
     "int f(int p) {\n"
     "    int late = 2;\n"
     "    return late + p;\n"
     "}\n"
     "int late = 7;\n"
     "int r = f(1) + late;\n",
     {{"r", 10}, {"late", 7}},
     nullptr},
    {"a for loop's variable shadows a local; inside the body a block local shadows the loop variable",
     "int f(int n) {\n"
     "    int i = 100;\n"
     "    int total = 0;\n"
     "    for (int i = 0; i < n; i = i + 1) {\n"
     "        total = total + i;\n"
     "        {\n"
     "            int i = 1000;\n"
     "            total = total + i;\n"
     "        }\n"
     "    }\n"
     "    return total + i;\n"
     "}\n"
     "int r = f(3);\n",
     {{"r", 3103}},
     "\tjmp 25\n"
     "f_code:\n"
     "\tpush 16\n"
     "\tmov [esp+8] 100\n"
     "\tmov [esp+0] 0\n"
     "\tmov ix0 0\n"
     "\tjmp 13\n"
     "\tmov ix1 [esp+0]\n"
     "\tadd ix1 ix0\n"
     "\tmov [esp+0] ix1\n"
     "\tpush 8\n"
     "\tmov [esp+0] 1000\n"
     "\tmov ix1 [esp+8]\n"
     "\tadd ix1 [esp+0]\n"
     "\tmov [esp+8] ix1\n"
     "\tpop 8\n"
     "\tmov ix1 ix0\n"
     "\tadd ix1 1\n"
     "\tmov ix0 ix1\n"
     "\tmov ix1 ix0\n"
     "\tclt ix1 [esp+24]\n"
     "\tjne -14 ix1\n"
     "\tmov ix0 [esp+0]\n"
     "\tadd ix0 [esp+8]\n"
     "\tpop 16\n"
     "\tret 8\n"
     "\tpush 8\n"
     "\tmov [esp+0] 3\n"
     "\tcall f_code\n"
     "\tmov ix1 ix0\n"
     "\tmov r ix1\n"},
    {"while and do-while bodies see the function's locals and parameters; their own locals end with them",
     "int k = 0;\n"
     "int f(int n) {\n"
     "    int s = 0;\n"
     "    while (n > 0) {\n"
     "        int k = n;\n"
     "        s = s + k;\n"
     "        n = n - 1;\n"
     "    }\n"
     "    do {\n"
     "        int k = 100;\n"
     "        s = s + k;\n"
     "    } while (s < 0);\n"
     "    k = s;\n"
     "    return s;\n"
     "}\n"
     "int r = f(4);\n",
     {{"r", 110}, {"k", 110}},
     nullptr},
    {"a local read in a call's arguments is shifted by the argument area and the saved registers",
     "int id(int a) {\n"
     "    return a;\n"
     "}\n"
     "int f(int p) {\n"
     "    int s = 5;\n"
     "    s = s + id(s + p);\n"
     "    return s;\n"
     "}\n"
     "int r = f(2);\n",
     {{"r", 12}},
     "\tjmp 3\n"
     "id_code:\n"
     "\tmov ix0 [esp+8]\n"
     "\tret 8\n"
     "\tjmp 15\n"
     "f_code:\n"
     "\tpush 8\n"
     "\tmov [esp+0] 5\n"
     "\tpush 8\n"
     "\tmov ix3 [esp+8]\n"
     "\tadd ix3 [esp+24]\n"
     "\tmov [esp+0] ix3\n"
     "\tcall id_code\n"
     "\tmov ix2 ix0\n"
     "\tmov ix1 [esp+0]\n"
     "\tadd ix1 ix2\n"
     "\tmov [esp+0] ix1\n"
     "\tmov ix0 [esp+0]\n"
     "\tpop 8\n"
     "\tret 8\n"
     "\tpush 8\n"
     "\tmov [esp+0] 2\n"
     "\tcall f_code\n"
     "\tmov ix1 ix0\n"
     "\tmov r ix1\n"},
};

}  // namespace

TEST(VariableLookupTest, NamesReachTheVariablesTheyShould) {
    for (const LookupCase& lookup : kCases) {
        SCOPED_TRACE(lookup.name);
        CompiledSource compiled = compileSource(lookup.source);
        ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
        // Where a listing is given, every offset counts. Two blocks down, a is at esp+8 and b at
        // esp+0, s has moved from esp+0 to esp+16 by two pushes of 8, and p is at esp+32: three
        // pushes of 8 plus the 8 bytes from the call.
        if (lookup.disassembly != nullptr) {
            EXPECT_EQ(disassembleNamed(compiled), lookup.disassembly);
        }
        MachineRun run;
        runProgram(run, compiled);
        ASSERT_FALSE(run.result.failed()) << run.result.message;
        // All listed globals are ints, read as 64-bit values. The order of calls can matter: with
        // sibling blocks f(1) runs first, gives 1 + 30 + 51 = 82 and leaves t at 51; f(0) then
        // gives 2 + 30 + 52 = 84, so r is 82 * 1000 + 84 and t ends at 52.
        for (const auto& [global, value] : lookup.globals) {
            EXPECT_EQ(run.global<int64_t>(global), value) << global;
        }
    }
}

TEST(VariableLookupTest, AVectorConstructionReadsLocalsAboveItsArea) {
    // v takes 12 bytes and y takes 4, which makes the body's push 16, with y on top at esp+12 and
    // v at esp+0. The vector is first built in an area of its own and only then copied to v.
    CompiledSource compiled = compileSource(
        "float g(float x) {\n"
        "    float y = 2;\n"
        "    vec3 v = vec3(x, y, x + y);\n"
        "    return v.z;\n"
        "}\n"
        "float r = g(1);\n");
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
    // x lies 8 above the function's frame, y at 12 in the body's 16 bytes; the area
    // of the construction adds 12 to both.
    EXPECT_EQ(disassembleNamed(compiled),
              "\tjmp 15\n"
              "g_code:\n"
              "\tpush 16\n"
              "\tvmov [esp+12] 2.000000\n"
              "\tpush 12\n"
              "\tvmov [esp+0] [esp+36]\n"
              "\tvmov [esp+4] [esp+24]\n"
              "\tvmov fx3 [esp+36]\n"
              "\tvadd fx3 [esp+24]\n"
              "\tvmov [esp+8] fx3\n"
              "\tv3mov fx0 [esp+0]\n"
              "\tpop 12\n"
              "\tv3mov [esp+0] fx0\n"
              "\tv3st2 fx0 [esp+0]\n"
              "\tpop 16\n"
              "\tret 4\n"
              "\tpush 4\n"
              "\tvmov [esp+0] 1.000000\n"
              "\tcall g_code\n"
              "\tvmov fx1 fx0\n"
              "\tvmov r fx1\n");
    MachineRun run;
    runProgram(run, compiled);
    ASSERT_FALSE(run.result.failed()) << run.result.message;
    // z is the third part, x + y = 1 + 2, so a wrong offset for either local would show here as
    // well.
    EXPECT_EQ(run.global<float>("r"), 3.0f);
}

// Each source must fail to compile, and message is the complete text, not a fragment.
struct RejectedName {
    const char* name;
    const char* source;
    const char* message;
};

// A message gives the reason, the name and then the path of nodes from the global scope to the
// place of the error; the number between bars is the function's parameter count. Reading an
// unknown name and assigning to one have different wordings. Two parameters of one name fail at
// the function definition itself, before its body. A body local may share a parameter's name, as
// kCases shows, because the body is a scope of its own; two locals in the same block may not.
const RejectedName kRejected[] = {
    {"a function body names a global declared after it",
     "int g(int p) {\n    return late;\n}\nint late = 7;\n",
     "Requested variable name was not registered in the current or parent scopes: late; SCOPE <GLOBAL> -> "
     "FUNCTION-DEFINITION: g(|1|) -> SCOPE -> STATEMENT -> RETURN-EXPRESSION"},
    {"a block's local is gone after the block",
     "int f(int p) {\n    {\n        int a = 1;\n    }\n    return a;\n}\n",
     "Requested variable name was not registered in the current or parent scopes: a; SCOPE <GLOBAL> -> "
     "FUNCTION-DEFINITION: f(|1|) -> SCOPE -> STATEMENT -> RETURN-EXPRESSION"},
    {"a loop variable is gone after its loop",
     "int f(int n) {\n    int s = 0;\n    for (int i = 0; i < n; i = i + 1) {\n        s = s + i;\n    }\n"
     "    i = 2;\n    return s;\n}\n",
     "Assignment destination variable is not registered in the current or parent scopes: i; SCOPE <GLOBAL> -> "
     "FUNCTION-DEFINITION: f(|1|) -> SCOPE -> STATEMENT -> ASSIGNMENT"},
    {"a parameter of one function is unknown in the next",
     "int f(int p) {\n    return p;\n}\nint g(int q) {\n    return p;\n}\n",
     "Requested variable name was not registered in the current or parent scopes: p; SCOPE <GLOBAL> -> "
     "FUNCTION-DEFINITION: g(|1|) -> SCOPE -> STATEMENT -> RETURN-EXPRESSION"},
    {"a second local of one name in one block",
     "int f(int p) {\n    int a = 1;\n    int a = 2;\n    return a;\n}\n",
     "Variable is already registered: a; SCOPE <GLOBAL> -> FUNCTION-DEFINITION: f(|1|) -> SCOPE -> STATEMENT <CONST>"},
    {"two parameters of one name",
     "int f(int p, int p) {\n    return p;\n}\n",
     "Variable is already registered: p; SCOPE <GLOBAL> -> FUNCTION-DEFINITION: f(|2|)"},
};

TEST(VariableLookupTest, NamesThatReachNoVariable) {
    for (const RejectedName& rejected : kRejected) {
        SCOPED_TRACE(rejected.name);
        CompiledSource compiled = compileSource(rejected.source);
        // Stops here if a source compiles, since there would be no message to compare.
        ASSERT_TRUE(compiled.result.failed());
        EXPECT_EQ(compiled.result.message, rejected.message);
    }
}

namespace {

std::string nestedBlocks(int depth) {
    // Level k declares v<k> from v<k-1>; the innermost level reads the function's
    // first local, a global and the parameter across every block's push.
    std::string source = "int g = 1000;\nint f(int p) {\n    int s = 0;\n    int v0 = 1;\n";
    // v0 belongs to the function body, so the blocks start at 1. For k = 2 the text is { int v2 =
    // v1 + 1; and each block stays open until the closing loop below.
    for (int k = 1; k <= depth; ++k)
        source += "{ int v" + std::to_string(k) + " = v" + std::to_string(k - 1) + " + 1;\n";
    // The sum reaches across all the open blocks: s and p lie below every push, while g is not on
    // the stack and needs no shift.
    source += "s = v" + std::to_string(depth) + " + g + p;\n";
    for (int k = 1; k <= depth; ++k) source += "}\n";
    return source + "    return s;\n}\nint r = f(5);\n";
}

std::string nestedConditionals(int depth) {
    std::string source = "int a = 1;\nint f(int p) {\n    int s = 0;\n";
    // a is 1, so every condition holds and all the blocks are entered. Each one declares a local
    // of its own and sets it to p.
    for (int k = 0; k < depth; ++k) source += "if (a) { int t" + std::to_string(k) + " = p;\n";
    // Reads the outermost and the innermost of these locals, so both the largest and the smallest
    // shift are used. The depth must be at least 1, or neither name would exist; with depth 1 both
    // are t0.
    source += "s = s + t0 + t" + std::to_string(depth - 1) + ";\n";
    for (int k = 0; k < depth; ++k) source += "}\n";
    return source + "    return s;\n}\nint r = f(21);\n";
}

}  // namespace

TEST(VariableLookupTest, DeeplyNestedScopesReachOuterLocalsGlobalsAndParameters) {
    struct Deep {
        std::string source;
        int64_t expected;
    };
    // v0 is 1 and each of the 200 blocks adds 1, so v200 is 201; with g = 1000 and p = 5 the first
    // program gives 1206. The second adds p = 21 twice. With one int per block, 200 * 8 = 1600
    // bytes of block locals are on the stack at the innermost level.
    const Deep deep[] = {{nestedBlocks(200), 1 + 200 + 1000 + 5}, {nestedConditionals(200), 42}};
    for (const Deep& program : deep) {
        CompiledSource compiled = compileSource(program.source);
        ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
        MachineRun run;
        runProgram(run, compiled, 1 << 20);
        ASSERT_FALSE(run.result.failed()) << run.result.message;
        EXPECT_EQ(run.global<int64_t>("r"), program.expected);
    }
}

// In the kCases listing a single loop variable sits in ix0, the register that also brings a
// function's result back, so a call would overwrite it if it were not saved.
TEST(VariableLookupTest, CallsInNestedLoopsSaveEveryLoopVariable) {
    // Each loop keeps its variable in a register; the call in the innermost body must
    // save all three around itself and its arguments must read them.
    CompiledSource compiled = compileSource(
        "int id(int a) {\n"
        "    return a;\n"
        "}\n"
        "int f(int n) {\n"
        "    int s = 0;\n"
        "    for (int i = 1; i <= n; i = i + 1) {\n"
        "        for (int j = 1; j <= n; j = j + 1) {\n"
        "            for (int k = 1; k <= n; k = k + 1) {\n"
        "                s = s + id(i * 100 + j * 10 + k);\n"
        "            }\n"
        "        }\n"
        "    }\n"
        "    return s;\n"
        "}\n"
        "int r = f(3);\n");
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
    MachineRun run;
    // id returns its argument unchanged, so a loop variable that is lost or restored to the wrong
    // register changes the sum or the number of passes. With n = 3 there are 27 calls, from 111 to
    // 333, and together they make 5994.
    runProgram(run, compiled);
    ASSERT_FALSE(run.result.failed()) << run.result.message;
    // Each digit 1..3 appears 9 times in each position.
    EXPECT_EQ(run.global<int64_t>("r"), 18 * 100 * 3 + 18 * 10 * 3 + 18 * 3);
}
