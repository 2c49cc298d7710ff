// Whole programs that keep registers live across calls (vpush and rpush saves),
// pass and return vectors, nest loops with calls and return from nested blocks;
// run with and without verification, results worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/tests/CodegenTestSupport.h"

using namespace codegen_test;

namespace {

// The type decides which value field counts: integer for kInt, lanes for the three float types.
// The other field stays zero and is not compared.
struct Expected {
    const char* global;
    OperandType type;
    int64_t integer = 0;
    Vec3 lanes;  // f32 in x, vec2 in x and y
};

// These four makers keep the type and the filled field in step; a table entry should be written
// through them.
Expected integer(const char* global, int64_t value) { return Expected{global, kInt, value, Vec3()}; }
Expected real(const char* global, float value) { return Expected{global, kFloat, 0, Vec3(value, 0, 0)}; }
Expected vec2(const char* global, float x, float y) { return Expected{global, kVec2, 0, Vec3(x, y, 0)}; }
Expected vec3(const char* global, float x, float y, float z) { return Expected{global, kVec3, 0, Vec3(x, y, z)}; }

// One program with the globals to look at after it has run. The functions only do their work
// because initializers of globals call them, so each result ends up in a global that can be read
// by name.
struct StressProgram {
    const char* name;
    // Initializers may read globals from earlier lines, as d reads a in the vector program, so the
    // order of the lines in a source matters.
    const char* source;
    // Expected integers may be written as sums that follow the evaluation. For deep3(2) the terms
    // are 2, 4, 6, 8 and id(3), which gives 2 + 4 + 6 + 8 + 3 = 23.
    std::vector<Expected> expected;
};

// Brackets nested to the right keep the left operands pending until the call at the far end, which
// is how deep3 and deep5 hold registers live. Some results depend on leaving a block early. In
// g(2), t goes 4, 12, 36, 108 and the loop returns 1108. In tail(4) the first loop sums to 6, the
// do loop adds 100 four times, and the last loop returns in its first pass with j = 3: 409.
const StressProgram kPrograms[] = {
    {"nested calls as arguments and as operands of live sums",
     "int x = 2;\n"
     "int add(int a, int b) { return a + b; }\n"
     "int mul3(int a, int b, int c) { return a * b * c; }\n"
     "int r1 = add(add(1, 2), add(3, 4));\n"
     "int r2 = mul3(add(x, 1), add(x, 2), add(x, 3));\n"
     "int r3 = add(x, 1) * add(x, 2) + add(x, 3) * add(x, 4);\n"
     "int r4 = add(mul3(x, add(x, x), 2), add(add(x, 1), mul3(1, 2, add(x, 3))));\n",
     {integer("r1", 10), integer("r2", 60), integer("r3", 42), integer("r4", 29)}},
    {"three and five live registers around a call (vpush, then rpush)",
     "int x = 2;\n"
     "float y = 0.5;\n"
     "int id(int a) { return a; }\n"
     "float fid(float a) { return a; }\n"
     "int deep3(int a) { return a + (a * 2 + (a * 3 + (a * 4 + id(a + 1)))); }\n"
     "int deep5(int a) { return a + (a * 2 + (a * 3 + (a * 4 + (a * 5 + (a * 6 + id(a + 1)))))); }\n"
     "float fdeep(float a) { return a + (a * 2.0 + (a * 3.0 + (a * 4.0 + fid(a + 1.0)))); }\n"
     "int r1 = deep3(x);\n"
     "int r2 = deep5(x);\n"
     "float r3 = fdeep(y);\n"
     "int r4 = id(id(id(id(id(x))))) + id(x) * (id(x) + id(x) * (id(x) - 1));\n",
     {integer("r1", 2 + 4 + 6 + 8 + 3), integer("r2", 2 + 4 + 6 + 8 + 10 + 12 + 3), real("r3", 6.5f),
      integer("r4", 2 + 2 * (2 + 2 * 1))}},
    {"vectors as arguments and results, with live vector values",
     "vec3 scale(vec3 v, float s) { return v * s; }\n"
     "vec2 swap(vec2 v) { return vec2(v.y, v.x); }\n"
     "vec3 vid(vec3 v) { return v; }\n"
     "float dot3(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }\n"
     "vec3 cr(vec3 a, vec3 b) { return vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x); }\n"
     "vec3 mix(vec3 v, float s) { float t = s * 2.0; return v * t + (vid(v) * s + vec3(t, s, t * s)); }\n"
     "vec3 a = scale(vec3(1.0, 2.0, 3.0), 2.0);\n"
     "vec2 b = swap(vec2(1.5, 2.5));\n"
     "float d = dot3(a, scale(a, 0.5));\n"
     "float e = dot3(scale(a, 1.0), vec3(1.0)) + dot3(vec3(1.0, 0.0, 0.0), a);\n"
     "vec3 f = scale(a, dot3(a, vec3(0.0, 0.0, 1.0))) + scale(vec3(1.0), 2.0);\n"
     "vec3 m = mix(vec3(1.0, 2.0, 3.0), 0.5);\n"
     "vec3 c = cr(vec3(1.0, 2.0, 3.0), vec3(4.0, 5.0, 6.0)) * dot3(vec3(0.5), vec3(1.0, 0.0, 0.0));\n",
     {vec3("a", 2, 4, 6), vec2("b", 2.5f, 1.5f), real("d", 28), real("e", 14), vec3("f", 14, 26, 38),
      vec3("m", 2.5f, 3.5f, 5), vec3("c", -1.5f, 3, -1.5f)}},
    {"loops inside loops with calls in bodies, conditions and increments",
     "int sq(int k) { return k * k; }\n"
     "int id(int a) { return a; }\n"
     "int total(int m) {\n"
     "  int s = 0;\n"
     "  for (int i = 0; i < m; i = i + 1) {\n"
     "    for (int j = 0; j < i; j = j + 1) { s = s + sq(j) + i; }\n"
     "  }\n"
     "  return s;\n"
     "}\n"
     "int count(int m) { int c = 0; while (sq(c) < m) { c = c + 1; } return c; }\n"
     "int mixed(int m) {\n"
     "  int s = 0;\n"
     "  for (int i = 1; i <= m; i = i + 1) {\n"
     "    int k = 0;\n"
     "    while (k < i) { s = s + id(k) * id(i) + sq(id(2)); k = k + 1; }\n"
     "    do { s = s - 1; } while (0);\n"
     "  }\n"
     "  return s;\n"
     "}\n"
     "int tail(int m) {\n"
     "  int i = 0;\n"
     "  int s = 0;\n"
     "  for (; i < m; i = i + id(1)) { s = s + i; }\n"
     "  do { s = s + 100; i = i - 1; } while (id(i) > 0);\n"
     "  for (int j = id(3); j > 0; j = j - 1) return s + j;\n"
     "  return s;\n"
     "}\n"
     "int r1 = total(4);\n"
     "int r2 = count(17);\n"
     "int r3 = mixed(3);\n"
     "int r4 = tail(4);\n",
     // total(4): 1 + (2 + 3) + (3 + 4 + 7); mixed(3): 4, then 4 + 6, then 4 + 7 + 10, less 3.
     {integer("r1", 20), integer("r2", 5), integer("r3", 4 + 10 + 21 - 3), integer("r4", 409)}},
    {"returns from nested blocks release every block's locals",
     "int id(int a) { return a; }\n"
     "float fl(float a) { return a * 2.0; }\n"
     "float len2(vec2 v) { return v.x * v.x + v.y * v.y; }\n"
     "int g(int a) {\n"
     "  int t = a * 2;\n"
     "  if (a > 3) {\n"
     "    int u = t + 1;\n"
     "    if (a > 6) { int w = u + 1; return w; }\n"
     "    return u;\n"
     "  }\n"
     "  while (t < 100) {\n"
     "    int q = t;\n"
     "    t = q * 3;\n"
     "    if (t > 50) { return t + 1000; }\n"
     "  }\n"
     "  return t;\n"
     "}\n"
     "int h(int a, int b, int c) {\n"
     "  int t = a * 100 + b * 10 + c;\n"
     "  {\n"
     "    int u = id(t) - id(a) * id(b) * id(c);\n"
     "    if (u > 100) { int w = u + id(id(u) - u); return w * 2; } else { return u; }\n"
     "  }\n"
     "}\n"
     "float k(float s) {\n"
     "  float acc = 0.0;\n"
     "  int i = 0;\n"
     "  while (i < 3) {\n"
     "    vec2 p = vec2(s, fl(s));\n"
     "    { float z = len2(p) + fl(p.y); acc = acc + z; }\n"
     "    i = i + 1;\n"
     "    s = s + 1.0;\n"
     "  }\n"
     "  return acc;\n"
     "}\n"
     "int r1 = g(7);\n"
     "int r2 = g(5);\n"
     "int r3 = g(2);\n"
     "int r4 = g(40);\n"
     "int r5 = h(2, 3, 4);\n"
     "int r6 = h(1, 0, 0);\n"
     "float r7 = k(1.0);\n",
     // k: 5s^2 + 4s for s = 1, 2, 3.
     {integer("r1", 16), integer("r2", 11), integer("r3", 1108), integer("r4", 82), integer("r5", 420),
      integer("r6", 100), real("r7", 9 + 28 + 57)}},
};

void expectGlobal(const MachineRun& run, const Expected& expected) {
    // Adds the global's name to a failure, as several globals are checked from the same lines.
    SCOPED_TRACE(expected.global);
    switch (expected.type) {
        case OperandType::I64: EXPECT_EQ(run.global<int64_t>(expected.global), expected.integer); break;
        // Floats are compared exactly. This works because the programs use values such as 0.5 and
        // 2.5 that binary floats hold without rounding; a new program with 0.1 in it could fail
        // here by the last bit.
        case OperandType::F32: EXPECT_EQ(run.global<float>(expected.global), expected.lanes.x); break;
        case OperandType::F32x2:
            EXPECT_EQ(run.global<Vec2>(expected.global), Vec2(expected.lanes.x, expected.lanes.y));
            break;
        // The vec3 case. The makers above produce only four types, and the other three are handled
        // before this.
        default: EXPECT_EQ(run.global<Vec3>(expected.global), expected.lanes); break;
    }
}

TEST(CallStressTest, ProgramsGiveTheirResultsWithAndWithoutVerification) {
    for (const StressProgram& program : kPrograms) {
        SCOPED_TRACE(program.name);
        // Compiled once and used for both runs, so a difference between them can only come from
        // the load flags. runProgram works on its own copy of the executable data.
        CompiledSource compiled = compileSource(program.source);
        // A failed ASSERT ends the whole test, so the programs after this one are then not run.
        ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
        // First a plain run, then one with verification. The casts give both list elements the
        // same type, which the loop over a braced list needs.
        for (uint32_t flags : {uint32_t(ZeroMemory), uint32_t(ZeroMemory | Verify)}) {
            SCOPED_TRACE(flags);
            // A fresh machine for each run, so that globals left by the first run cannot make the
            // second one pass.
            MachineRun run;
            runProgram(run, compiled, 4096, flags);
            // The globals mean nothing after a failed load or run, so this has to come before they
            // are read.
            ASSERT_FALSE(run.result.failed()) << run.result.message;
            for (const Expected& expected : program.expected) expectGlobal(run, expected);
        }
    }
}

}  // namespace
