// Code generation of expressions: the instruction shapes of references, literals,
// casts, operators and constructions, the register saves around a construction,
// the failures of each node, and values computed by running the programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/tests/CodegenTestSupport.h"

using namespace codegen_test;

namespace {

// Compiles small programs and checks the disassembled instructions, the failure code and text, or
// the global values left after a run. Most tests are tables handed to expectShapes or
// expectFailures, which compile a case, check it and go on to the next. Where source text can not
// set up the state under test, the syntax tree or the compilation context is built by hand. The
// expected texts pin register choice, stack offsets and instruction order, so a change to any of
// these shows up here even when the computed values stay the same; the last test covers the values
// by running a program.
struct ShapeCase {
    const char* source;
    const char* expected;
};

// Compares the text of the whole program, including the leading jmp over the function: `jmp 4` in
// front of three instructions lands just past the ret. EXPECT does not leave the function, so a
// failing case is reported with its source and the later ones still run.
void expectShapes(const std::vector<ShapeCase>& cases) {
    for (const ShapeCase& c : cases) {
        CompiledSource compiled = compileSource(c.source);
        EXPECT_FALSE(compiled.result.failed()) << c.source << "\n" << compiled.result.message;
        EXPECT_EQ(compiled.text(), c.expected) << c.source;
    }
}

// An expected message must not contain "; " itself: the actual text is cut at the first one before
// the comparison, so such a case could not match.
struct FailureCase {
    const char* source;
    int32_t code;
    const char* message;  // the failure's own text, before the node path
};

void expectFailures(const std::vector<FailureCase>& cases) {
    for (const FailureCase& c : cases) {
        CompiledSource compiled = compileSource(c.source);
        EXPECT_EQ(compiled.result.code, c.code) << c.source << "\n" << compiled.result.message;
        // Without a separator find gives npos and substr keeps the whole message, so a failure
        // that carries no node path is compared as well.
        EXPECT_EQ(compiled.result.message.substr(0, compiled.result.message.find("; ")), c.message) << c.source;
        // A failed compile must hand out no partly generated program.
        EXPECT_EQ(compiled.program.instructionCount, 0) << c.source;
    }
}

}  // namespace

// The first parameter lies highest: of three floats a is at esp+16, b at esp+12 and c at esp+8,
// and ret 12 matches their 4 bytes apiece. Integers take 8 bytes, so two of them sit at esp+16 and
// esp+8 and end in ret 16. A binary operator copies its left operand into the destination and
// applies the right one from where it lies, which leaves the parameters unchanged. For s * v the
// operands change places, because the destination has to start out as the vector.
TEST(ExpressionCodegenTest, OperatorsComputeInARegisterOfTheExpectedType) {
    expectShapes({
        // The outer node claims its lane first, the inner one the next.
        {"float f(float a, float b, float c) { return a * b + c; }",
         "jmp 6\nvmov fx1 [esp+16]\nvmul fx1 [esp+12]\nvmov fx0 fx1\nvadd fx0 [esp+8]\nret 12\n"},
        {"int f(int i) { return i < 10; }", "jmp 4\nmov ix0 [esp+8]\nclt ix0 10\nret 8\n"},
        {"int f(int a, int b) { return (a + b) * (a - b); }",
         "jmp 8\nmov ix1 [esp+16]\nadd ix1 [esp+8]\nmov ix2 [esp+16]\nsub ix2 [esp+8]\nmov ix0 ix1\nmul ix0 ix2\n"
         "ret 16\n"},
        // A vector scaled by a float, whichever side the vector is on.
        {"vec3 f(vec3 v, float s) { return v * s; }", "jmp 4\nv3mov fx0 [esp+12]\nv3smul fx0 [esp+8]\nret 16\n"},
        {"vec3 f(vec3 v, float s) { return s * v; }", "jmp 4\nv3mov fx0 [esp+12]\nv3smul fx0 [esp+8]\nret 16\n"},
        {"vec2 f(vec2 v, float s) { return s * v; }", "jmp 4\nv2mov fx0 [esp+12]\nv2smul fx0 [esp+8]\nret 12\n"},
        {"vec2 g; float f(vec2 a, vec2 b) { g = a * b; g = a / b; g = a - b; return 1.0; }",
         "jmp 12\nv2mov fx0 [esp+16]\nv2mul fx0 [esp+8]\nv2mov global_0 fx0\nv2mov fx0 [esp+16]\nv2div fx0 [esp+8]\n"
         "v2mov global_0 fx0\nv2mov fx0 [esp+16]\nv2sub fx0 [esp+8]\nv2mov global_0 fx0\nvmov fx0 1.000000\nret 16\n"},
        {"vec3 f(vec3 a, vec3 b) { return a + b; }", "jmp 4\nv3mov fx0 [esp+20]\nv3add fx0 [esp+8]\nret 24\n"},
        {"int f(int a) { return -a; }", "jmp 3\nneg ix0 [esp+8]\nret 8\n"},
        {"int f(int a) { return !a; }", "jmp 3\nlnot ix0 [esp+8]\nret 8\n"},
        {"float f(float a) { return -a; }", "jmp 3\nvneg fx0 [esp+8]\nret 4\n"},
        {"vec2 f(vec2 a) { return -a; }", "jmp 3\nv2neg fx0 [esp+8]\nret 8\n"},
        {"vec3 f(vec3 a) { return -a; }", "jmp 3\nv3neg fx0 [esp+8]\nret 12\n"},
    });
}

// With two int parameters the shape differs only in the mnemonic: a is moved from esp+16 into ix0
// and b is applied from esp+8. That holds for && and || too, which are a single instruction here
// with no jump around the right operand.
TEST(ExpressionCodegenTest, IntegerOperatorsMapToTheirInstructions) {
    const std::vector<std::pair<const char*, const char*>> operators = {
        {"+", "add"}, {"-", "sub"},  {"*", "mul"}, {"/", "div"},  {"%", "mod"},   {"==", "eql"}, {"!=", "neq"},
        {"<", "clt"}, {"<=", "cle"}, {">", "cgt"}, {">=", "cge"}, {"&&", "land"}, {"||", "lor"},
    };
    for (const auto& [text, mnemonic] : operators) {
        const std::string source = std::string("int f(int a, int b) { return a ") + text + " b; }";
        CompiledSource compiled = compileSource(source);
        EXPECT_FALSE(compiled.result.failed()) << source << "\n" << compiled.result.message;
        EXPECT_EQ(compiled.text(), "jmp 4\nmov ix0 [esp+16]\n" + std::string(mnemonic) + " ix0 [esp+8]\nret 16\n")
            << source;
    }
}

TEST(ExpressionCodegenTest, ComponentsAreStoredIntoALaneOfTheirOwn) {
    expectShapes({
        {"float f(vec3 v) { return v.y; }", "jmp 3\nv3st1 fx0 [esp+8]\nret 12\n"},
        {"float f(vec2 v) { return v.x; }", "jmp 3\nv2st0 fx0 [esp+8]\nret 8\n"},
        {"float g; vec3 f(vec3 v) { g = v.x + v.z; return v; }",
         "jmp 8\nv3st0 fx1 [esp+8]\nv3st2 fx2 [esp+8]\nvmov fx0 fx1\nvadd fx0 fx2\nvmov global_0 fx0\n"
         "v3mov fx0 [esp+8]\nret 12\n"},
    });
}

// The arguments are written to a pushed area, loaded from it as one value, and the area is popped.
// Pushing moves the parameters: in vec2(a, b) a was at esp+12 and is read at esp+20 after push 8.
// Unlike parameters, the first argument goes to the lowest address, so that it becomes the first
// lane.
TEST(ExpressionCodegenTest, ConstructionsGoThroughAnArgumentArea) {
    expectShapes({
        {"vec2 f(float a, float b) { return vec2(a, b); }",
         "jmp 7\npush 8\nvmov [esp+0] [esp+20]\nvmov [esp+4] [esp+16]\nv2mov fx0 [esp+0]\npop 8\nret 8\n"},
        {"vec3 f(float a, float b, float c) { return vec3(a, b, c); }",
         "jmp 8\npush 12\nvmov [esp+0] [esp+28]\nvmov [esp+4] [esp+24]\nvmov [esp+8] [esp+20]\nv3mov fx0 [esp+0]\n"
         "pop 12\nret 12\n"},
        // One value is broadcast to every lane.
        {"vec3 f(float a) { return vec3(a); }",
         "jmp 6\npush 4\nvmov [esp+0] [esp+12]\nv3bcss fx0 [esp+0]\npop 4\nret 4\n"},
        {"vec2 f(float a) { return vec2(a); }",
         "jmp 6\npush 4\nvmov [esp+0] [esp+12]\nv2bcss fx0 [esp+0]\npop 4\nret 4\n"},
        // Scalars are built from one value with 8-byte integer and 4-byte float slots.
        {"int f(int a) { return int(a); }", "jmp 6\npush 8\nmov [esp+0] [esp+16]\nmov ix0 [esp+0]\npop 8\nret 8\n"},
        {"float f(float a) { return float(a); }",
         "jmp 6\npush 4\nvmov [esp+0] [esp+12]\nvmov fx0 [esp+0]\npop 4\nret 4\n"},
    });
}

// The first two programs fold to one move per global, with no arithmetic left. In 1 / 2.0 the
// literal 1 becomes a float before the division, giving 0.5 and not an integer 0, while 2.7 stored
// in an int is cut to 2. The global offsets are packed without padding: after the 4-byte x, the
// 8-byte y starts at 4.
TEST(ExpressionCodegenTest, LiteralsTakeTheExpectedTypeAndConstantsFold) {
    expectShapes({
        {"int g = 2 + 3 * 4; float h = 1 / 2.0; vec3 v = vec3(1, 2, 3) * 2.0; int m = -(5 % 3); vec2 w = vec2(1.5);",
         "mov global_0 14\nvmov global_8 0.500000\nv3mov global_12 (2.000000, 4.000000, 6.000000)\n"
         "mov global_24 -2\nv2mov global_32 (1.500000, 1.500000)\n"},
        {"float x = 3; int y = 2.7;", "vmov global_0 3.000000\nmov global_4 2\n"},
        // A condition is an integer: the literal of a float function becomes one.
        {"float f(float a) { if (2.5) { return a; } return -a; }",
         "jmp 6\nje 3 2\nvmov fx0 [esp+8]\nret 4\nvneg fx0 [esp+8]\nret 4\n"},
    });
}

// A context is prepared with a chosen live mask, since the saves depend on what is live when the
// construction starts, and vec2(x, y) is compiled in it on its own.
TEST(ExpressionCodegenTest, ConstructionSavesTheLiveRegistersAroundItsArea) {
    struct Case {
        const char* name;
        // Integer registers and float lanes share one mask, so a single value describes everything
        // to be saved.
        RegisterMask live;
        const char* expected;
    };
    // The rpush operands can be worked out from the mask: bits 1 and 2 are the integers, bits 19
    // and 20 are lanes 3 and 4, and 2 + 4 + 524288 + 1048576 = 1572870. The size is 2 * 8 + 2 * 4
    // = 24 bytes. Three live bits are still saved with vpush; the row with four uses the one rpush
    // and a matching rpop.
    const std::vector<Case> cases = {
        {"nothing live", 0, "push 8\nvmov [esp+0] global_0\nvmov [esp+4] global_4\nv2mov fx0 [esp+0]\npop 8\n"},
        // Ascending bits, one vpush each, popped in reverse after the value is loaded.
        {"two integers and a lane", integerBit(1) | integerBit(2) | laneBit(3),
         "vpush ix1<i64>\nvpush ix2<i64>\nvpush fx3<f32>\npush 8\nvmov [esp+0] global_0\nvmov [esp+4] global_4\n"
         "v2mov fx0 [esp+0]\npop 8\nvpop fx3<f32>\nvpop ix2<i64>\nvpop ix1<i64>\n"},
        // Consecutive lanes are one value: a single vpush of their width.
        {"a vec3 value", laneBit(2) | laneBit(3) | laneBit(4),
         "vpush fx2<f32x3>\npush 8\nvmov [esp+0] global_0\nvmov [esp+4] global_4\nv2mov fx0 [esp+0]\npop 8\n"
         "vpop fx2<f32x3>\n"},
        {"four registers", integerBit(1) | integerBit(2) | laneBit(3) | laneBit(4),
         "rpush 24 1572870\npush 8\nvmov [esp+0] global_0\nvmov [esp+4] global_4\nv2mov fx0 [esp+0]\npop 8\n"
         "rpop 24 1572870\n"},
    };
    for (const Case& c : cases) {
        ScopeNode root;
        StatementNode holder;
        // Variables registered in the root context become globals, x at offset 0 and y at offset
        // 4. They are addressed without esp, so the expected moves stay the same whatever the
        // saves push.
        ContextPtr rootContext = createRootContext(&root);
        ASSERT_FALSE(rootContext->compileInfo->registerVariable("x", kFloat).failed());
        ASSERT_FALSE(rootContext->compileInfo->registerVariable("y", kFloat).failed());
        ContextPtr context = createCompilationContext(&holder, rootContext.get(), ChildInfo{});
        // Has to be set before compileBelow, which reads the mask to choose the saves and the
        // result's register.
        context->liveRegisters = c.live;

        std::unique_ptr<BaseNode> construction(construct(kVec2, {var("x"), var("y")}));
        InstructionList instructions;
        DelayedCallList calls;
        Result compiled = compileBelow(*construction, &holder, *context, instructions, calls);
        ASSERT_FALSE(compiled.failed()) << c.name << ": " << compiled.message;
        EXPECT_EQ(disassemble(instructions), c.expected) << c.name;
        ASSERT_EQ(context->results.size(), 1u) << c.name;
        // No row marks lanes 0 or 1 as live, so the vec2 result gets fx0 and fx1 in each of them.
        // A row that did would need another expected register.
        EXPECT_EQ(context->results[0], reg(0, kVec2)) << c.name;
        // The saves must be invisible afterwards: the old registers are live again, and the two
        // lanes of the result have been added.
        EXPECT_EQ(context->liveRegisters, c.live | laneBit(0) | laneBit(1)) << c.name;
    }
}

TEST(ExpressionCodegenTest, ArgumentsReadLocalsAboveTheSavesAndTheArea) {
    // b is live while the construction runs: saved, and the local moves by the save
    // and by the argument area.
    CompiledSource compiled =
        compileSource("float f(float a) { float b = a; return (b + a) * v2length(vec2(b, 1.0)); }");
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
    // After push 4 for b, a is at esp+12 and b at esp+0. The sum b + a is in fx2 when the
    // construction starts, so it is saved (4 bytes) and the area takes 8 more: b is now read at 0
    // + 4 + 8 = esp+12. The vec2 is loaded into fx4 before the vpop, so restoring fx2 does not
    // touch it. Nothing has been written to fx0, fx1 or fx3 yet, and they are not saved.
    EXPECT_EQ(compiled.text(),
              "jmp 18\npush 4\nvmov [esp+0] [esp+12]\nvmov fx2 [esp+0]\nvadd fx2 [esp+12]\nvpush fx2<f32>\npush 8\n"
              "vmov [esp+0] [esp+12]\nvmov [esp+4] 1.000000\nv2mov fx4 [esp+0]\npop 8\nvpop fx2<f32>\nv2len fx3 fx4\n"
              "vmov fx1 fx2\nvmul fx1 fx3\nvmov fx0 fx1\npop 4\nret 4\n");
}

// The type expected from outside decides which operands are allowed: s * v is accepted in a vec3
// function but fails in a float one. Constant operands are folded first, so 7 % (2 - 2) is
// rejected at compile time. A float variable as a condition fails, although a float literal there
// is converted to an integer.
TEST(ExpressionCodegenTest, FailuresOfExpressionNodes) {
    expectFailures({
        {"float f(float a) { return a.x; }", 8, "Can not dereference a variable component of a single scalar type: a"},
        {"float f(vec2 v) { return v.z; }", 8, "Can not de-reference the specified component from variable: v"},
        {"int f(int a) { return q; }", 8,
         "Requested variable name was not registered in the current or parent scopes: q"},
        {"int f(float a) { return -a; }", 9, "Unhandled type mismatch for unary operation"},
        {"float f(float a) { return !a; }", 3,
         "TODO: Not implemented functionality of \"CompilerAST::UnaryExpressionNode::endCompilation(..)\", for the "
         "unary "
         "operation: !"},
        {"int f(float a) { return a + a; }", 8, "Expected integer operands for binary expression with integer result"},
        {"float f(int a) { return a + a; }", 8, "Expected float operands for binary expression with float result"},
        {"vec2 f(vec2 v, float s) { return v + s; }", 8,
         "Expected vec2 operands for binary expression with vec2 result"},
        {"float f(vec3 v, float s) { return s * v; }", 8,
         "Expected float operands for binary expression with float result"},
        {"vec3 f(vec3 v, vec2 w) { return v * w; }", 8,
         "Expected vec3 operands for binary expression with vec3 result"},
        {"float f(float a, float b) { return a % b; }", 3,
         "TODO: Not implemented functionality of \"CompilerAST::BinaryExpressionNode::endCompilation(..)\", for the "
         "binary operation: %"},
        {"vec3 f(vec3 a, vec3 b) { return a < b; }", 3,
         "TODO: Not implemented functionality of \"CompilerAST::BinaryExpressionNode::endCompilation(..)\", for the "
         "binary operation: <"},
        {"float f(float a) { if (1.5 < 2.5) { return a; } return a; }", 8,
         "Unsupported operation type for constant evaluation between float operands: <"},
        {"int c = 1 / 0;", 8, "Integer division by zero in constant expression"},
        {"int c = 7 % (2 - 2);", 8, "Integer modulo by zero in constant expression"},
        {"vec2 f(int a) { return vec2(a, a); }", 9, "Mismatching types for type construction expression"},
        {"vec3 f(float a) { return vec3(a, a); }", 8,
         "Unexpected number of arguments for type construction of vec3, got: 2"},
        {"float f(float a) { return float(a, a); }", 8,
         "Unexpected number of arguments for type construction of float, got: 2"},
        {"int f(float a) { if (a) { return 1; } return 0; }", 3,
         "TODO: Not implemented functionality of \"CompilerAST::TypeCastNode::endCompilation(..)\", mismatching types"},
    });
}

// These trees are put together directly, to reach checks with operand types and literal values
// chosen by hand. A bare statement expects no particular type, which is why a literal or a sum
// standing alone there fails.
TEST(ExpressionCodegenTest, FailuresOfHandBuiltNodes) {
    struct Case {
        const char* name;
        BaseNode* content;  // a statement's content inside int f(int a, float x)
        int32_t code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a literal where any type would do", lit(1), 9, "Unsupported operand type for literal assignment"},
        {"a cast to no type", cast(OperandType::Invalid, var("a")), 10, "Expected a valid type for a type-cast"},
        {"a cast to the variable type", cast(OperandType::Variable, var("a")), 10,
         "Expected a valid type for a type-cast"},
        {"an operator where any type would do", add(var("a"), var("a")), 3,
         "TODO: Not implemented functionality of \"CompilerAST::CompilationContext::reserveOperand(..)\", for unknown "
         "type"},
        {"a literal that is no number",
         assign("a",
                [] {
                    auto* literal = new ConstantLiteralNode();
                    literal->value.setString("twelve");
                    // The flag is set by hand because this node does not come from the front end.
                    // Being assigned to the int a gives the literal an expected type, so the
                    // failure is the conversion of its text and not a missing type.
                    literal->flags = NodeFlags::Const;
                    return static_cast<BaseNode*>(literal);
                }()),
         8, "Literal can not be converted to int: twelve"},
    };
    for (const Case& c : cases) {
        // The content is placed ahead of a valid return, so the failure can only come from the
        // node under test.
        auto root = program(
            {function(kInt, "f", {parameter(kInt, "a"), parameter(kFloat, "x")}, block({c.content, ret(var("a"))}))});
        Compiled compiled = compile(*root);
        EXPECT_EQ(compiled.result.code, c.code) << c.name << ": " << compiled.result.message;
        EXPECT_EQ(compiled.result.message.substr(0, compiled.result.message.find("; ")), c.message) << c.name;
    }
}

TEST(ExpressionCodegenTest, SixteenNestedSumsFitTheIntegerBankASeventeenthFails) {
    // Makes terms - 1 sums nested to the left: three terms give "((a + a) + a)". A sum claims its
    // register before its left operand is compiled, so all the nested sums hold one at the same
    // time, while a itself is read from the stack.
    auto nestedSum = [](int terms) {
        std::string expression = "a";
        for (int i = 1; i < terms; ++i) expression = "(" + expression + " + a)";
        return "int g; int f(int a) { g = " + expression + "; return a; }";
    };
    // Seventeen terms are sixteen sums and take sixteen integer registers; eighteen terms need one
    // more and fail with code 9.
    CompiledSource fits = compileSource(nestedSum(17));
    EXPECT_FALSE(fits.result.failed()) << fits.result.message;
    CompiledSource exhausted = compileSource(nestedSum(18));
    EXPECT_EQ(exhausted.result.code, 9);
    EXPECT_EQ(exhausted.result.message.substr(0, exhausted.result.message.find("; ")),
              "Could not find free register and stack usage is not implemented yet");
}

// The functions are called from global initialisers, so running the program from its start
// executes them. Their calls stand after v, which floats reads. The expected floats are exactly
// representable, so they are compared without a tolerance.
TEST(ExpressionCodegenTest, ProgramsComputeVectorsComponentsAndOperators) {
    CompiledSource compiled = compileSource(R"(
        vec3 v = vec3(1, 2, 3);
        vec2 w;
        float len;
        float comp;
        int logic;
        int arithmetic;
        vec3 scaled;
        float floats(float s) {
            w = vec2(v.z, v.x) * s - vec2(1.0);
            len = v2length(vec2(3.0, 4.0));
            comp = v.y * w.x + -v.z;
            scaled = 0.5 * v + v / vec3(s);
            return s;
        }
        int integers(int n) {
            logic = (n > 2 && n < 5) + (n == 3) * 10 + !n * 100;
            arithmetic = -7 / 2 * 1000 + -7 % 2 + n * n;
            return n;
        }
        float first = floats(2.0);
        int done = integers(3);
    )");
    ASSERT_FALSE(compiled.result.failed()) << compiled.result.message;
    MachineRun machine;
    runProgram(machine, compiled);
    ASSERT_FALSE(machine.result.failed()) << machine.result.message;
    // vec2(3, 1) * 2 - vec2(1) gives (5, 1). comp uses this new w: 2 * 5 + -3 = 7.
    EXPECT_EQ(machine.global<Vec2>("w"), Vec2(5.0f, 1.0f));
    EXPECT_EQ(machine.global<float>("len"), 5.0f);
    EXPECT_EQ(machine.global<float>("comp"), 7.0f);
    // With n = 3 the range test gives 1, the equality gives 1 * 10 and !n gives 0, so the sum is
    // 11. It also shows that comparisons yield exactly 0 or 1.
    EXPECT_EQ(machine.global<int64_t>("logic"), 11);
    // Division and remainder round toward zero: -7 / 2 is -3 and -7 % 2 is -1. Rounding down would
    // give -4 and 1 instead.
    EXPECT_EQ(machine.global<int64_t>("arithmetic"), -3000 - 1 + 9);
    // Both halves are (0.5, 1, 1.5): one from a float on the left of a vector, one from dividing
    // by a broadcast vec3(2).
    EXPECT_EQ(machine.global<Vec3>("scaled"), Vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(machine.global<int64_t>("done"), 3);
}
