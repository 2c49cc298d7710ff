// Code generation of functions, calls and returns: the calling convention as
// emitted, register saves around calls, intrinsic and external calls, calls patched
// after the walk, the failures, and recursive programs run on the machine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/tests/CodegenTestSupport.h"

using namespace codegen_test;

namespace {

// Compiles small KELV programs and compares their disassembly, labels, error codes and run results
// with values worked out by hand. Source text goes through compileSource, whose outcome carries
// the program, the function table and the labels; where a test also runs it, runProgram executes
// the program and globals are read back by name. Two tests build nodes directly instead, one to
// choose which registers are live around a call, the other to reach failure checks. The expected
// texts fix exact stack offsets and register numbers, so a change to the calling convention shows
// up in several tests at once.
constexpr const char* kSum = "int sum(int a, int b) { return a + b; }\n";

// Keeps the part before the first "; ", so tests compare a message without whatever follows it. If
// the separator is absent, find returns npos and substr yields the whole message.
std::string failureText(const Result& result) { return result.message.substr(0, result.message.find("; ")); }

// An external function "ext" (int -> int) with id 7.
Result registerExternal(CompileInfo& table) {
    auto function = std::make_shared<FunctionInfo>();
    function->name = "ext";
    function->returnType = kInt;
    function->externalId = 7;
    function->parameterTypes.pushBack(kInt);
    // One int parameter takes eight bytes, which agrees with the push 8 expected ahead of callext
    // 7.
    function->parameterSize = 8;
    table.functions.emplace("ext", function);
    return Result();
}

// The checks are EXPECT because the fatal ASSERT macros need a function returning void. After a
// failed compile or run this therefore reports the failure and still goes on to read the global.
int64_t runForInteger(const std::string& source, std::string_view name) {
    CompiledSource compiled = compileSource(source);
    EXPECT_FALSE(compiled.result.failed()) << compiled.result.message;
    MachineRun machine;
    runProgram(machine, compiled);
    EXPECT_FALSE(machine.result.failed()) << machine.result.message;
    return machine.global<int64_t>(name);
}

}  // namespace

// Jump operands are relative and call operands absolute: jmp 9 stands at instruction 4 and lands
// on 13, just past ret 8, while call 1 names the index in sum_code. The caller writes a at [esp+8]
// and b at [esp+0]; the call pushes an eight-byte return address, so the callee reads them at
// [esp+16] and [esp+8]. The ret operand also releases the 16 bytes of arguments, which is why no
// pop follows the call.
TEST(FunctionCodegenTest, ADefinitionAndACallFollowTheCallingConvention) {
    CompiledSource compiled = compileSource(std::string(kSum) + "int r;\nint main(int u) { r = sum(1, 2); return r; }");
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
    EXPECT_EQ(compiled.text(),
              // The jump over the body, the parameters above the return address.
              "jmp 4\nmov ix0 [esp+16]\nadd ix0 [esp+8]\nret 16\n"
              // The argument area, each argument at the sizes of the later ones,
              // the result out of ix0 (held back for it) into the call's register.
              "jmp 9\npush 16\nmov [esp+8] 1\nmov [esp+0] 2\ncall 1\nmov ix1 ix0\nmov global_0 ix1\n"
              "mov ix0 global_0\nret 8\n");
    EXPECT_EQ(compiled.info.labels.at("sum_code"), 1);
    EXPECT_EQ(compiled.info.labels.at("main_code"), 5);
    EXPECT_EQ(compiled.info.functions.at("sum")->codeLabel, "sum_code");
}

// The sizes are 8, 4 and 12 bytes without padding, so the area is 24. Each argument lies above the
// later ones: a at 4 + 12 = 16, b at 12, c at 0, and each is eight higher inside p. The globals
// are packed the same way in declaration order, at 0, 4 and 16. The literal 2 passed for the float
// parameter arrives as 2.000000.
TEST(FunctionCodegenTest, ParametersOfEveryWidthArePackedFirstFarthest) {
    CompiledSource compiled = compileSource(R"(
        float fb; vec3 vc; int r;
        int p(int a, float b, vec3 c) { fb = b; vc = c; return a; }
        int main(int u) { r = p(1, 2, vec3(1, 2, 3)); return r; }
    )");
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
    EXPECT_EQ(compiled.text(),
              "jmp 5\nvmov global_0 [esp+20]\nv3mov global_4 [esp+8]\nmov ix0 [esp+24]\nret 24\n"
              "jmp 10\npush 24\nmov [esp+16] 1\nvmov [esp+12] 2.000000\n"
              "v3mov [esp+0] (1.000000, 2.000000, 3.000000)\ncall 1\nmov ix1 ix0\nmov global_16 ix1\n"
              "mov ix0 global_16\nret 8\n");
}

// The return value is loaded before the stack is released, since x is addressed relative to esp: v
// takes 12 bytes, so x is at [esp+12]. The pop 20 then covers both blocks, 8 + 12, leaving esp at
// the return address for ret. The final pop 8 is the outer block's own release, emitted even
// though it follows the ret.
TEST(FunctionCodegenTest, AReturnReleasesEveryBlockDownToTheFunction) {
    CompiledSource compiled = compileSource("int f(int a) { int x = a; { vec3 v = vec3(1); return x; } }");
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
    // The inner block ends in the return and pops nothing itself.
    EXPECT_EQ(compiled.text(),
              "jmp 9\npush 8\nmov [esp+0] [esp+16]\npush 12\nv3mov [esp+0] (1.000000, 1.000000, 1.000000)\n"
              "mov ix0 [esp+12]\npop 20\nret 8\npop 8\n");
}

// Saving ix2 moves esp by 8 and the argument area by another 16, so a is read at 16 + 24 = 40 and
// b at 8 + 24 = 32. The result is moved to ix3 before ix2 is restored. With 3 and 4 both operands
// are 7, giving 14.
TEST(FunctionCodegenTest, ALiveResultIsSavedAroundACall) {
    const std::string source = std::string(kSum) +
                               "int r;\nint f(int a, int b) { r = (a + b) + sum(a, b); return r; }\n"
                               "int done = f(3, 4);";
    CompiledSource compiled = compileSource(source);
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
    const std::string text = compiled.text();
    // a + b lives in ix2 across the call; the arguments are read above the save.
    EXPECT_NE(text.find("mov ix2 [esp+16]\nadd ix2 [esp+8]\nvpush ix2<i64>\npush 16\nmov [esp+8] [esp+40]\n"
                        "mov [esp+0] [esp+32]\ncall 1\nmov ix3 ix0\nvpop ix2<i64>\nmov ix1 ix2\nadd ix1 ix3\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(runForInteger(source, "r"), 14);
}

// Sets the live mask by hand on a context and compiles a single call node, so each save pattern
// can be tested without a source program that happens to produce it.
TEST(FunctionCodegenTest, CallsSaveOnlyTheLiveRegistersOfTheCaller) {
    struct Case {
        const char* name;
        const char* function;
        RegisterMask live;
        const char* expected;
    };
    // Pops mirror the pushes in reverse order. Lanes 1 and 5 are not adjacent and are saved one by
    // one, while lanes 2 to 4 go as one f32x3. With the integer and the vec3 together, one rpush
    // covers 20 bytes, 8 for ix1 and 12 for the lanes; as ix1 is live there, the result goes to
    // ix2. The intrinsic runs in place and saves nothing.
    const std::vector<Case> cases = {
        {"an integer and two separate lanes", "sum", integerBit(3) | laneBit(1) | laneBit(5),
         "vpush ix3<i64>\nvpush fx1<f32>\nvpush fx5<f32>\npush 16\nmov [esp+8] 1\nmov [esp+0] 2\ncall 1\n"
         "mov ix1 ix0\nvpop fx5<f32>\nvpop fx1<f32>\nvpop ix3<i64>\n"},
        {"a vec3 value", "sum", laneBit(2) | laneBit(3) | laneBit(4),
         "vpush fx2<f32x3>\npush 16\nmov [esp+8] 1\nmov [esp+0] 2\ncall 1\nmov ix1 ix0\nvpop fx2<f32x3>\n"},
        {"an integer and a vec3 value", "sum", integerBit(1) | laneBit(2) | laneBit(3) | laneBit(4),
         "rpush 20 1835010\npush 16\nmov [esp+8] 1\nmov [esp+0] 2\ncall 1\nmov ix2 ix0\nrpop 20 1835010\n"},
        // An external function keeps every register but the one its result comes in.
        {"an external function", "ext", integerBit(0) | integerBit(3),
         "vpush ix0<i64>\npush 8\nmov [esp+0] 1\ncallext 7\nmov ix1 ix0\nvpop ix0<i64>\n"},
        {"an intrinsic", "min", integerBit(3) | laneBit(1) | laneBit(5), "mov ix1 1\nmin ix1 2\n"},
    };
    for (const Case& c : cases) {
        ScopeNode root;
        StatementNode holder;
        // The child context below receives only a raw pointer to this one, so the root context is
        // kept in a local for the whole iteration.
        ContextPtr rootContext = createRootContext(&root);
        CompileInfo& table = *rootContext->compileInfo;
        registerIntrinsicFunctions(table);
        ASSERT_FALSE(registerExternal(table).failed());
        const OperandType two[] = {kInt, kInt};
        ASSERT_FALSE(table.registerFunction("sum", kInt, two, 1).failed());
        ContextPtr context = createCompilationContext(&holder, rootContext.get(), ChildInfo{});
        context->liveRegisters = c.live;
        // Register ix0 is held back as it is in a function returning an int, so results start at
        // ix1. The external case leaves it unreserved because its own mask marks ix0 as a live
        // value.
        if (std::string_view(c.function) != "ext") context->reservedRegisters = integerBit(0);

        std::unique_ptr<BaseNode> node(std::string_view(c.function) == "ext" ? call(c.function, {lit(1)})
                                                                             : call(c.function, {lit(1), lit(2)}));
        InstructionList instructions;
        DelayedCallList calls;
        Result compiled = compileBelow(*node, &holder, *context, instructions, calls);
        ASSERT_FALSE(compiled.failed()) << c.name << ": " << compiled.message;
        EXPECT_EQ(disassemble(instructions), c.expected) << c.name;
        EXPECT_EQ(context->results.size(), 1u) << c.name;
    }
}

// A two-operand intrinsic copies its first argument to the result register and works there against
// the second; the one-operand ones read the parameter straight from the stack. Results avoid the
// return register: a float uses fx1, but a vec2 starts at fx2 because the returned vec2 fills fx0
// and fx1.
TEST(FunctionCodegenTest, IntrinsicsCompileToTheirInstruction) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"float f(float x, float y) { return fmin(x, y); }",
         "jmp 5\nvmov fx1 [esp+12]\nvmin fx1 [esp+8]\nvmov fx0 fx1\nret 8\n"},
        {"int f(int v) { return abs(v); }", "jmp 4\nabs ix1 [esp+8]\nmov ix0 ix1\nret 8\n"},
        {"float f(vec3 v) { return v3length(v); }", "jmp 4\nv3len fx1 [esp+8]\nvmov fx0 fx1\nret 12\n"},
        {"vec2 f(vec2 v) { return v2normalize(v); }", "jmp 4\nv2norm fx2 [esp+8]\nv2mov fx0 fx2\nret 8\n"},
        {"float f(float x) { return fpow(x, 2.0); }",
         "jmp 5\nvmov fx1 [esp+8]\nvpow fx1 2.000000\nvmov fx0 fx1\nret 4\n"},
    };
    for (const auto& [source, expected] : cases) {
        CompiledSource compiled = compileSource(source);
        EXPECT_FALSE(compiled.result.failed()) << source << "\n" << compiled.result.message;
        EXPECT_EQ(compiled.text(), expected) << source;
    }
}

// The operand 7 is the externalId set by registerExternal, not a code position. The argument a is
// at [esp+8] on entry and at [esp+16] once push 8 has made room for the outgoing copy.
TEST(FunctionCodegenTest, ExternalFunctionsAreCalledByTheirId) {
    CompiledSource compiled = compileSource("int f(int a) { return ext(a); }", registerExternal);
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
    EXPECT_EQ(compiled.text(), "jmp 7\npush 8\nmov [esp+0] [esp+16]\ncallext 7\nmov ix1 ix0\nmov ix0 ix1\nret 8\n");
}

// The body of main takes instructions 1 to 6 and the jump over twice is 7, so twice starts at 8.
// The call in main is compiled before that position is known, yet it must end up with the same
// target as the later call from the initializer of s.
TEST(FunctionCodegenTest, CallsOfDeclaredFunctionsArePatchedAfterTheWalk) {
    const std::string source = R"(
        int twice(int a);
        int main(int u) { return twice(u); }
        int twice(int a) { return a + a; }
        int r = main(21);
        int s = twice(5);
    )";
    CompiledSource compiled = compileSource(source);
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
    EXPECT_EQ(compiled.info.labels.at("twice_code"), 8);
    const std::string text = compiled.text();
    EXPECT_NE(text.find("jmp 7\npush 8\nmov [esp+0] [esp+16]\ncall 8\n"), std::string::npos) << text;
    EXPECT_NE(text.find("mov [esp+0] 5\ncall 8\n"), std::string::npos) << text;
    // A declaration that is never called needs no definition: it stays in the function table with
    // an empty code label.
    CompiledSource declaredOnly = compileSource("int f(void);\nint g = 1;");
    ASSERT_FALSE(declaredOnly.result.failed()) << declaredOnly.result.message;
    ASSERT_EQ(declaredOnly.info.functions.count("f"), 1u);
    EXPECT_TRUE(declaredOnly.info.functions.at("f")->codeLabel.empty());

    MachineRun machine;
    runProgram(machine, compiled);
    ASSERT_FALSE(machine.result.failed()) << machine.result.message;
    EXPECT_EQ(machine.global<int64_t>("r"), 42);
    EXPECT_EQ(machine.global<int64_t>("s"), 10);
}

// These programs check values instead of instructions, because a wrong save or offset can stay
// hidden until calls nest. In parity, isEven(10) and isOdd(7) are both 1, giving 1 * 10 + 1 = 11.
// In the nested sums b is 20, so 22 + 21 = 43.
TEST(FunctionCodegenTest, RecursiveProgramsRun) {
    EXPECT_EQ(runForInteger("int fib(int n) { if (n < 2) { return n; } return fib(n - 1) + fib(n - 2); }\n"
                            "int r = fib(20);",
                            "r"),
              6765);
    // Mutual recursion through a declaration.
    const std::string parity = R"(
        int isOdd(int n);
        int isEven(int n) { if (n == 0) { return 1; } return isOdd(n - 1); }
        int isOdd(int n) { if (n == 0) { return 0; } return isEven(n - 1); }
        int r = isEven(10) * 10 + isOdd(7);
    )";
    EXPECT_EQ(runForInteger(parity, "r"), 11);
    // Calls as arguments, and a local read while the argument area is pushed.
    EXPECT_EQ(runForInteger(std::string(kSum) + "int f(int a) { int b = a * 10; return sum(sum(a, b), sum(b, 1)); }\n"
                                                "int r = f(2);",
                            "r"),
              43);
    // Mixes a vec3 and a float parameter: (3, 4, 0) scaled by 2 is (6, 8, 0), whose length is 10.
    CompiledSource vectors =
        compileSource("float scale(vec3 v, float s) { return v3length(v * s); }\nfloat r = scale(vec3(3, 4, 0), 2.0);");
    ASSERT_FALSE(vectors.result.failed()) << vectors.result.message;
    MachineRun machine;
    runProgram(machine, vectors);
    ASSERT_FALSE(machine.result.failed()) << machine.result.message;
    EXPECT_EQ(machine.global<float>("r"), 10.0f);
}

// Code 8 goes with undeclared or clashing names, code 9 with argument counts, types and unresolved
// calls. Variables get no implicit conversion here, so fmax(1.0, x) with an int x fails. The last
// case gets through the walk, as f is declared, and fails only when its delayed call is resolved.
TEST(FunctionCodegenTest, FailuresOfFunctionsCallsAndReturns) {
    struct Case {
        std::string source;
        int32_t code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"int f(int a) { return nope(a); }", 8, "Calling an undeclared function: nope"},
        {std::string(kSum) + "int f(int a) { return sum(a); }", 9,
         "Mismatching argument count for function call of: sum"},
        {std::string(kSum) + "int f(int a) { return sum(a, a, a); }", 9,
         "Mismatching argument count for function call of: sum"},
        {"float f(float a) { return fmin(a); }", 9, "Mismatching argument count for function call of: fmin"},
        {std::string(kSum) + "int f(float x) { return sum(x, 1); }", 9,
         "Mismatching types for function call expression"},
        {"int f(float x) { return abs(x); }", 9, "Mismatching types for function call expression"},
        {"float f(int x) { return fmax(1.0, x); }", 9, "Mismatching types for function call expression"},
        {"int f(float a) { return a; }", 9, "Mismatching types for function return value of: f"},
        {"vec2 f(vec3 a) { return a; }", 9, "Mismatching types for function return value of: f"},
        {"int f(int a) { return a; } int f(int a) { return a; }", 8, "Function 'f' has already been defined"},
        {"int abs(int a) { return a; }", 8, "Function 'abs' is an intrinsic function name and can not be overloaded"},
        {"int f(int a); float f(int a) { return 1.0; }", 8,
         "Function 'f' has already been declared with different signature."},
        {"int f(int a); int g = f(1);", 9, "Missing function information for delayed resolving: f"},
    };
    for (const Case& c : cases) {
        CompiledSource compiled = compileSource(c.source);
        EXPECT_EQ(compiled.result.code, c.code) << c.source << "\n" << compiled.result.message;
        EXPECT_EQ(failureText(compiled.result), c.message) << c.source;
        // A failed compile must leave no instructions behind, even when an earlier function such
        // as sum had already compiled.
        EXPECT_EQ(compiled.program.instructionCount, 0) << c.source;
    }
}

TEST(FunctionCodegenTest, FailuresOfHandBuiltFunctionTrees) {
    struct Case {
        const char* name;
        std::unique_ptr<ScopeNode> root;
        int32_t code;
        const char* message;
    };
    // The node gets no child, so the return has no expression to take a result from.
    auto valueless = [] {
        auto* node = new ReturnExpressionNode();
        return static_cast<BaseNode*>(node);
    };
    // The count claims one parameter while the function was built with none, so the check for
    // declarations meets the body block instead.
    auto noParameters = [] {
        BaseNode* node = function(kInt, "f", {}, block({ret(lit(1))}));
        static_cast<FunctionDefinitionNode*>(node)->parameterCount = 1;
        return node;
    };
    // Each case owns its tree through a unique_ptr and cannot be copied, so the vector is filled
    // by push_back and not from an initializer list.
    std::vector<Case> cases;
    cases.push_back({"a return outside a function", program({statement(ret(lit(1)))}), 9,
                     "Expected a valid parent function pointer in the context for a return statement"});
    cases.push_back({"a return without a value",
                     program({function(kInt, "f", {parameter(kInt, "a")}, block({valueless()}))}), 9,
                     "Expected exactly one result for return value, got: 0"});
    cases.push_back({"a parameter that is no declaration", program({noParameters()}), 9,
                     "Expected function children to be variable declarations"});
    for (Case& c : cases) {
        Compiled compiled = compile(*c.root);
        EXPECT_EQ(compiled.result.code, c.code) << c.name << ": " << compiled.result.message;
        EXPECT_EQ(failureText(compiled.result), c.message) << c.name;
    }
}
