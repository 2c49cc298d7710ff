// The KASM assembler: tokens, operand forms, labels and jumps, globals, the stack
// estimate, the compile information and every failure of malformed input.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Logging.h"
#include "core/StringAlgorithms.h"
#include "vm/kasm/tests/AssemblyTestSupport.h"
#include "vm/machine/tests/MachineTestSupport.h"

namespace {

using machine_test::dat;
using machine_test::reg;
using machine_test::stk;
// The operand expected wherever a label keeps its absolute instruction index: an 8-byte i64
// constant that carries kLabelBit. Jump operands are checked against plain constantI64 offsets
// instead.
Operand label(int64_t index) { return Operand(index, kLabelBit, 8, OperandKind::Constant, OperandType::I64); }

// ---- Tokens -------------------------------------------------------------------

TEST(AssemblyTokenizer, CutsAtCommasAndBlanksOutsideBrackets) {
    struct Case {
        const char* code;
        std::vector<std::string> tokens;
    };
    // Every separator cuts on its own, so ", " leaves an empty token between its comma and its
    // blank; a leading separator also yields an empty token, while a trailing one yields none. A
    // tab does not cut. An opener without a closer swallows the rest of the line ("x[1, y"), a
    // closer without an opener is plain text ("a) b"), and a closer of another kind still ends a
    // bracket ("(]a b" gives "(]a" and "b").
    const Case cases[] = {
        {"mov ix0 5", {"mov", "ix0", "5"}},
        {"mov ix0,5", {"mov", "ix0", "5"}},
        {"mov ix0, 5", {"mov", "ix0", "", "5"}},
        {"mov  ix0 5", {"mov", "", "ix0", "5"}},
        {"mov\tix0 5", {"mov\tix0", "5"}},
        {"v2mov fx4 (1.5, 2)", {"v2mov", "fx4", "(1.5, 2)"}},
        {"mov [esp + 16] t<vec3>", {"mov", "[esp + 16]", "t<vec3>"}},
        {"a,", {"a"}},
        {",a", {"", "a"}},
        {"x[1, y", {"x[1, y"}},
        {"a, b[1", {"a", "", "b[1"}},
        {"(]a b", {"(]a", "b"}},
        {"(,]", {"(,]"}},
        {"() x", {"()", "x"}},
        {"a) b", {"a)", "b"}},
        {"{a b} c", {"{a b}", "c"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(AssemblyCompiler::tokenizeLine(c.code), c.tokens) << c.code;
}

// The tokens are defined as those of splitOutsideBrackets with the separators ", "
// and every bracket pair; the tokenizer only avoids its rescanning.
TEST(AssemblyTokenizer, AgreesWithSplitOutsideBracketsOnRandomLines) {
    // All bracket kinds and both separators, with a few plain characters between them; the tab is
    // there because it must not separate.
    const std::string alphabet = "()[]{}<>, ax\t";
    // The fixed seed makes each run produce the same lines, so a reported mismatch can be
    // reproduced.
    std::mt19937 random(20261218);
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 23, so the empty line is covered as well.
        std::string line(random() % 24, ' ');
        for (char& c : line) c = alphabet[random() % alphabet.size()];
        std::vector<std::string> expected;
        for (std::string_view piece : splitOutsideBrackets(line, listSeparatorSet, bracketSet, 0))
            expected.emplace_back(piece);
        // ASSERT stops at the first differing line instead of reporting thousands of them; the
        // quotes make leading and trailing blanks visible in the message.
        ASSERT_EQ(AssemblyCompiler::tokenizeLine(line), expected) << '"' << line << '"';
    }
}

TEST(AssemblyTokenizer, IsLinearOnUnmatchedOpeners) {
    // "((((...]" would be rescanned from every second opener by a naive matcher.
    std::string openers(200000, '(');
    // One closer of another kind follows 200000 openers, yet the blank behind it still cuts, so
    // that single "]" ends the whole run. Rescanning the rest from each opener would take on the
    // order of 10^10 steps; no time is asserted, so such a regression would show up only as a very
    // slow test.
    const std::vector<std::string> tokens = AssemblyCompiler::tokenizeLine(openers + "] x");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0], openers + "]");
    EXPECT_EQ(tokens[1], "x");
    std::string mixed;
    // Alternating kinds keep a matcher from treating the openers as one uniform run, and the final
    // "}" pairs with neither kind. The result is still two tokens, the bracket run and "ab".
    for (int i = 0; i < 50000; ++i) mixed += "([";
    mixed += "} ab";
    EXPECT_EQ(AssemblyCompiler::tokenizeLine(mixed).size(), 2u);
}

TEST(AssemblyCompiler, Identifiers) {
    for (const char* text : {"a", "_", "_x1", "Loop_2", "ix0"}) EXPECT_TRUE(isIdentifier(text)) << text;
    // Bytes from 128 up are negative where char is signed, and passing them unconverted to the
    // standard character classification functions is undefined behaviour. They have to be rejected
    // both at the start of a name and inside it.
    for (const char* text : {"", "1a", "a-b", "a:", "a b", "\xC3\xA9", "a\xC3\xA9", "\x80"})
        EXPECT_FALSE(isIdentifier(text)) << text;
}

// ---- Operands -------------------------------------------------------------------

TEST(AssemblyCompiler, BlankOrCommaBetweenOperands) {
    // Tokens after the right operand are dropped without a message.
    for (const char* text : {"mov ix0 5", "mov ix0,5", "mov ix0 5 junk", "mov ix0,5,junk more"}) {
        Assembled out = assembleOk(text);
        ASSERT_EQ(out.program.instructionCount, 1);
        EXPECT_EQ(out.at(0).opcode, toCode(Opcode::Mov));
        EXPECT_EQ(out.at(0).left, reg(0, OperandType::I64));
        EXPECT_EQ(out.at(0).right, Operand::constantI64(5));
    }
}

TEST(AssemblyCompiler, RegisterNamesDecideOnlyTheIndex) {
    // The mnemonic fixes the operand type and the name supplies just a number. mov works on i64,
    // so fx2 becomes integer register 2; v2mov works on two floats, so ix4 becomes the lane pair
    // that starts at 4. Only vpush, which accepts any type, falls back on the type that belongs to
    // the name.
    Assembled out = assembleOk(
        "mov fx2 7\n"
        "v2mov ix4 (1.5,2)\n"
        "vpush ix3\n"
        "vpush fx5\n"
        "add rbx rdx\n"
        "v3mov fx0 (1,-2.5,3e2)");
    EXPECT_EQ(out.at(0).left, reg(2, OperandType::I64));  // integer register 2
    EXPECT_EQ(out.at(1).left, reg(4, OperandType::F32x2));  // lanes 4 and 5
    EXPECT_EQ(out.at(1).right.kind, OperandKind::Constant);
    EXPECT_EQ(out.at(1).right.size, 8);
    EXPECT_EQ(out.at(1).right.vec2(), Vec2(1.5f, 2.0f));
    EXPECT_EQ(out.at(2).left, reg(3, OperandType::I64));  // any type: the register's own
    EXPECT_EQ(out.at(3).left, reg(5, OperandType::F32));
    // rbx and rdx are further names for integer registers 1 and 3; rcx, checked in
    // FillsCompileInfo, is register 2.
    EXPECT_EQ(out.at(4).left, reg(1, OperandType::I64));
    EXPECT_EQ(out.at(4).right, reg(3, OperandType::I64));
    EXPECT_EQ(out.at(5).right.vec3(), Vec3(1.0f, -2.5f, 300.0f));
    EXPECT_EQ(out.at(5).right.size, 12);
}

TEST(AssemblyCompiler, Constants) {
    Assembled out = assembleOk(
        "mov ix0 0x1F\n"
        "mov ix0 010\n"
        "mov ix0 -9223372036854775808\n"
        "mov ix0 12abc\n"
        "vmov fx0 2.5\n"
        "vmov fx0 -1e-3\n"
        "v3mov fx0 (1,2,3,4)");
    EXPECT_EQ(out.at(0).right, Operand::constantI64(31));
    // A leading 0 makes the literal octal: 010 is 1 * 8 + 0 = 8.
    EXPECT_EQ(out.at(1).right, Operand::constantI64(8));
    // The magnitude is one more than INT64_MAX and fits only with the minus sign, so the sign has
    // to be part of the range check. The same digits without it are refused in MalformedInput.
    EXPECT_EQ(out.at(2).right, Operand::constantI64(INT64_MIN));
    EXPECT_EQ(out.at(3).right, Operand::constantI64(12));  // text after the number is ignored
    EXPECT_EQ(out.at(4).right.floatLane(0), 2.5f);
    // A one-lane constant has size 4, and the lane behind it must read as zero rather than hold
    // leftovers.
    EXPECT_EQ(out.at(4).right.floatLane(1), 0.0f);
    EXPECT_EQ(out.at(4).right.size, 4);
    EXPECT_EQ(out.at(5).right.floatLane(0), -1e-3f);
    // Numbers beyond the third are dropped, whereas too few are an error: "(1,2)" for v3mov fails
    // in MalformedInput.
    EXPECT_EQ(out.at(6).right.vec3(), Vec3(1.0f, 2.0f, 3.0f));
}

TEST(AssemblyCompiler, StackSlots) {
    Assembled out = assembleOk(
        "mov [esp] 1\n"
        "mov [esp + 16] 1\n"
        "mov [esp+-8] 1\n"
        "vmov [ esp+0x10 ] 1\n"
        "v3mov [espX+4] fx0");  // text between "esp" and "+" is not examined
    EXPECT_EQ(out.at(0).left, stk(0, OperandType::I64));
    EXPECT_EQ(out.at(1).left, stk(16, OperandType::I64));
    // The number after "+" may carry its own sign, which makes "+-8" the accepted spelling of a
    // negative offset; "[esp-8]" is refused.
    EXPECT_EQ(out.at(2).left, stk(-8, OperandType::I64));
    // Blanks inside the brackets are skipped and the offset may be hexadecimal: 0x10 is 16.
    EXPECT_EQ(out.at(3).left, stk(16, OperandType::F32));
    EXPECT_EQ(out.at(4).left, stk(4, OperandType::F32x3));
}

TEST(AssemblyCompiler, GlobalsInOrderOfFirstUseWithoutAlignment) {
    // Each new name takes the next free byte. b (f32) covers 0..3, a (i64) 4..11, t (vec3) 12..23
    // and w (two floats) 24..31, which gives the data size of 32. Later uses of a and t find the
    // existing entry and take no more space.
    Assembled out = assembleOk(
        "vmov b 2.5\n"
        "mov a 1\n"
        "vmov a 1.0\n"
        "vpush t<vec3>\n"
        "vpush t\n"
        "v2mov w<i64> fx0");
    EXPECT_EQ(out.at(0).left, dat(0, OperandType::F32));
    EXPECT_EQ(out.at(1).left, dat(4, OperandType::I64));  // not aligned to 8
    EXPECT_EQ(out.at(2).left, dat(4, OperandType::F32));  // the instruction's type, table unchanged
    EXPECT_EQ(out.at(3).left, dat(12, OperandType::F32x3));
    // vpush accepts any type and the text names none, so the type comes from the entry that
    // "t<vec3>" created one line earlier. The order matters: an unknown name without a type fails
    // with code 16.
    EXPECT_EQ(out.at(4).left, dat(12, OperandType::F32x3));
    EXPECT_EQ(out.at(5).left, dat(24, OperandType::F32x2));  // a type text is ignored where the type is fixed
    EXPECT_EQ(out.program.dataSize, 32);
    EXPECT_EQ(out.info.dataSize, 32);
    EXPECT_EQ(out.info.findVariable("a"), dat(4, OperandType::I64));
    EXPECT_EQ(out.info.findVariable("t"), dat(12, OperandType::F32x3));
}

// ---- Labels, jumps and calls ----------------------------------------------------

TEST(AssemblyCompiler, JumpsAreRelativeAndCallsAbsolute) {
    // Label lines take no index: inc is 0, jmp loop 1, call 2, jmp 3 is 3, jne 4, mov 5, and end
    // stands at 6. A jump offset is the target minus the index of the jump itself, so jmp loop
    // becomes 0 - 1 = -1 and jne end becomes 6 - 4 = 2.
    Assembled out = assembleOk(
        "loop:\n"
        "inc ix1\n"
        "jmp loop\n"
        "call loop\n"
        "jmp 3\n"
        "jne end ix1\n"
        "mov ix2 loop\n"
        "end:");
    EXPECT_EQ(out.info.findLabel("loop"), 0);
    EXPECT_EQ(out.info.findLabel("end"), 6);  // one past the last instruction
    EXPECT_EQ(out.at(1).left, Operand::constantI64(-1));
    EXPECT_EQ(out.at(2).left, label(0));
    // A number written by hand is taken as the offset it already is; only label operands are
    // converted.
    EXPECT_EQ(out.at(3).left, Operand::constantI64(3));
    EXPECT_EQ(out.at(4).left, Operand::constantI64(2));
    EXPECT_EQ(out.at(5).right, label(0));  // a label elsewhere stays absolute
}

TEST(AssemblyCompiler, LabelWinsOverRegisterAndVariable) {
    // Two label lines in a row name the same instruction, so ix0 and g both stand for index 1. The
    // label is looked up before the register and variable names, and it is used even in a
    // destination and even where the instruction works on floats.
    Assembled out = assembleOk(
        "mov g 1\n"
        "ix0:\n"
        "g:\n"
        "vmov ix0 g");
    EXPECT_EQ(out.at(1).left, label(1));
    EXPECT_EQ(out.at(1).right, label(1));
    // Labels are collected by the parse, so a use before the label line is a label too.
    EXPECT_EQ(out.at(0).left, label(1));
    // g was resolved as a label in both places, so it was never entered as a global and takes up
    // no data.
    EXPECT_EQ(out.program.dataSize, 0);
}

TEST(AssemblyCompiler, StackEstimate) {
    Assembled out = assembleOk(
        "push 16\n"
        "call f\n"
        "push ix0\n"
        "pop 16\n"
        "vpush fx0\n"
        "rpush 8 1\n"
        "ret 0");
    EXPECT_EQ(out.program.stackSize, 32);

    // The program's stack size only grows.
    SourceLines lines;
    Result result;
    splitSourceLines(result, lines, "push 8\npush -4");
    AssemblyCompiler compiler;
    ValueResult<ParseDataPtr> parsed = compiler.parse(lines);
    ASSERT_FALSE(parsed.failed());
    ExecutableData program;
    // The estimate for these lines is 4, less than the 100 already stored, and the larger value
    // has to stay.
    program.stackSize = 100;
    ASSERT_FALSE(compiler.compile(*parsed.value, program, nullptr).failed());
    EXPECT_EQ(program.stackSize, 100);
    // A program object that is compiled into again keeps its earlier stack size until the caller
    // clears it.
    program.stackSize = 0;
    ASSERT_FALSE(compiler.compile(*parsed.value, program, nullptr).failed());
    // The constants are simply added up, 8 + (-4) = 4; the peak of 8 after the first push is not
    // what gets stored.
    EXPECT_EQ(program.stackSize, 4);
}

TEST(AssemblyCompiler, HugePushesDoNotOverflowTheEstimate) {
    // Twice INT64_MAX plus 2 is exactly 2^64. Signed overflow is undefined behaviour in C++, so
    // the addition has to be done in a way that may wrap; only successful assembly and the
    // instruction count are checked here.
    Assembled out = assembleOk("push 9223372036854775807\npush 9223372036854775807\npush 2");
    EXPECT_EQ(out.program.instructionCount, 3);  // the estimate wraps instead of overflowing
}

// ---- Compile information and the compiler object --------------------------------

TEST(AssemblyCompiler, FillsCompileInfo) {
    CompileInfo info;
    info.functions.emplace("kept", std::make_shared<FunctionInfo>());
    info.evaluationKind = OperandKind::Stack;
    // A leftover from an earlier compile, which must be gone afterwards because the variable table
    // is replaced and not merged.
    info.variables.emplace("dropped", Operand());

    AssemblyCompiler compiler;
    SourceLines lines;
    Result result;
    splitSourceLines(result, lines, "start:\nmov x 1\nvmov y 2");
    ValueResult<ParseDataPtr> parsed = compiler.parse(lines);
    ASSERT_FALSE(parsed.failed());
    ExecutableData program;
    ASSERT_FALSE(compiler.compile(*parsed.value, program, &info).failed());

    EXPECT_EQ(info.compilerKind, CompilerKind::Assembly);
    // The final 2 are the globals x and y; the other 68 are register names, which are entered
    // whether the program uses them or not.
    EXPECT_EQ(info.variables.size(), 16u + 4u + 48u + 2u);  // registers and globals replace the old table
    EXPECT_EQ(info.findVariable("rcx"), reg(2, OperandType::I64));
    EXPECT_EQ(info.findVariable("y"), dat(8, OperandType::F32));
    EXPECT_FALSE(info.findVariable("dropped").has_value());
    EXPECT_EQ(info.findLabel("start"), 0);
    // x is an i64 of 8 bytes and y an f32 of 4 placed right behind it, so 8 + 4 = 12.
    EXPECT_EQ(info.dataSize, 12);
    EXPECT_EQ(info.functions.count("kept"), 1u);          // functions are not touched
    EXPECT_EQ(info.evaluationKind, OperandKind::Stack);  // nor the storage kind
}

TEST(AssemblyCompiler, ParseDataOutlivesTheSourceText) {
    AssemblyCompiler compiler;
    // Declared outside the block so that it is still there once the text and its lines are gone.
    ValueResult<ParseDataPtr> parsed;
    {
        auto text = std::make_unique<std::string>("top:\n  mov counter,(1.5,2) // c\n\njmp top");
        SourceLines lines;
        Result result;
        splitSourceLines(result, lines, *text);
        parsed = compiler.parse(lines);
        ASSERT_FALSE(parsed.failed());
        // Overwriting in place keeps the length, so a view held by the parse data would show '#'
        // in the checks below. Merely freeing the text might leave the old characters readable and
        // hide the mistake.
        text->assign(text->size(), '#');  // the source lines now show other text
    }
    // The cast is unchecked and holds because this object came from AssemblyCompiler::parse.
    // compile accepts any CompilerBaseParseData and refuses a foreign type with code 8.
    const auto& data = static_cast<const AssemblyCompilerParseData&>(*parsed.value);
    // The label line, the blank line and the comment leave no entry; the label lives on only in
    // the label table, as the index of the instruction that follows it.
    ASSERT_EQ(data.lines.size(), 2u);
    EXPECT_EQ(data.lines[0].mnemonic, "mov");
    EXPECT_EQ(data.lines[0].left, "counter");
    EXPECT_EQ(data.lines[0].right, "(1.5,2)");
    EXPECT_EQ(data.lines[1].mnemonic, "jmp");
    EXPECT_EQ(data.lines[1].left, "top");
    EXPECT_EQ(data.labels.at("top"), 0);
}

TEST(AssemblyCompiler, OneObjectCompilesManyPrograms) {
    AssemblyCompiler compiler;
    // Data addresses must start at 0 for each compile. Were the counter kept in the compiler, the
    // second round would place b at 24 instead of 8.
    for (int round = 0; round < 2; ++round) {
        SourceLines lines;
        Result result;
        splitSourceLines(result, lines, "mov a 1\nmov b 2");
        ValueResult<ParseDataPtr> parsed = compiler.parse(lines);
        ExecutableData program;
        ASSERT_FALSE(compiler.compile(*parsed.value, program, nullptr).failed());
        EXPECT_EQ(program.dataSize, 16);
        EXPECT_EQ(program.code[1].left, dat(8, OperandType::I64));
    }
}

TEST(AssemblyCompiler, DescriptorLookup) {
    AssemblyCompiler compiler;
    EXPECT_EQ(compiler.getInstructionDescriptor(36).mnemonic, "call");
    EXPECT_TRUE(compiler.getInstructionDescriptor(99).isUnknown());
    ASSERT_NE(compiler.findMnemonic("v2len"), nullptr);
    EXPECT_EQ(compiler.findMnemonic("v2len")->opcode, 77u);
    // Mnemonics are case-sensitive, and a failed lookup returns null, so callers have to test the
    // pointer before using it.
    EXPECT_EQ(compiler.findMnemonic("Mov"), nullptr);

    CompilerBase& base = compiler;
    EXPECT_FALSE(base.initialize(0).failed());
    CompileInfo info;
    base.registerBuiltins(info);  // the assembler enters its registers itself, at compile
    EXPECT_TRUE(info.variables.empty());
}

// The interface's own defaults, seen through a compiler that overrides only what it must.
class MinimalCompiler : public CompilerBase {
public:
    ValueResult<ParseDataPtr> parse(const SourceLines&) override { return ValueResult<ParseDataPtr>(Result(1, "x")); }
    Result compile(CompilerBaseParseData&, ExecutableData&, CompileInfo*) override { return Result(1, "x"); }
};

// Discards what it is given; the test needs it only as an object whose address setLog can store.
class SilentLog : public ProgressLog {
public:
    void log(int32_t, const char*, va_list) override {}
};

TEST(CompilerBase, DefaultOperations) {
    MinimalCompiler compiler;
    EXPECT_EQ(compiler.extension, nullptr);
    EXPECT_EQ(compiler.logClient.context, 0u);
    EXPECT_EQ(compiler.logClient.log, nullptr);
    EXPECT_EQ(compiler.logLevel, 0);

    EXPECT_FALSE(compiler.initialize(0xFF).failed());
    // The default descriptor for every opcode, those of the instruction set included.
    for (uint32_t opcode : {0u, 1u, 98u, 99u}) EXPECT_TRUE(compiler.getInstructionDescriptor(opcode).isUnknown());
    CompileInfo info;
    compiler.registerBuiltins(info);
    EXPECT_TRUE(info.variables.empty());

    SilentLog log;
    compiler.setLog(&log, 5);
    // The compiler keeps the address itself, so a log has to stay alive for as long as the
    // compiler may write to it.
    EXPECT_EQ(compiler.logClient.log, &log);
    EXPECT_EQ(compiler.logLevel, 5);
}

TEST(AssemblyExtension, DefaultsAddNothing) {
    AssemblyExtension extension;
    EXPECT_EQ(extension.tokenizeLine("mov ix0, 5"), AssemblyCompiler::tokenizeLine("mov ix0, 5"));
    EXPECT_FALSE(extension.isMnemonic("mov"));
    EXPECT_TRUE(extension.getInstructionDescriptor(std::string_view("mov")).isUnknown());
    EXPECT_TRUE(extension.getInstructionDescriptor(120u).isUnknown());

    // An extension that claims no mnemonic leaves the instruction set as it is.
    Assembled out = assemble("mov ix0 5\nfrob", &extension);
    EXPECT_EQ(out.result.code, 13);
    EXPECT_EQ(out.result.message, "Unknown input instruction: frob");
}

// An extension that adds "twice" as opcode 120 with one i64 operand.
class TwiceExtension : public AssemblyExtension {
public:
    bool isMnemonic(std::string_view token) override { return token == "twice"; }
    InstructionDescriptor getInstructionDescriptor(std::string_view mnemonic) override {
        if (mnemonic != "twice") return {};
        // The I64 here is what gives "twice ix3" its operand type, and Invalid fills the place of
        // the right operand that the instruction does not have.
        return InstructionDescriptor{"twice", 120, 1, 0, 0, OperandType::I64, OperandType::Invalid};
    }
    InstructionDescriptor getInstructionDescriptor(uint32_t opcode) override {
        // Going through the mnemonic overload keeps both lookups on one descriptor. The empty
        // descriptor is the answer for "unknown", which sends the compiler back to its own
        // instruction set, as with opcode 6 in the test below.
        return opcode == 120 ? getInstructionDescriptor(std::string_view("twice")) : InstructionDescriptor{};
    }
};

TEST(AssemblyCompiler, ExtensionInstructions) {
    TwiceExtension extension;
    Assembled out = assemble("twice ix3\nmov ix0 1", &extension);
    ASSERT_FALSE(out.result.failed()) << out.result.message;
    EXPECT_EQ(out.at(0).opcode, 120u);
    EXPECT_EQ(out.at(0).left, reg(3, OperandType::I64));

    // Operand counts are checked for extension instructions too, with a message that says
    // "extended".
    Assembled wrong = assemble("twice", &extension);
    EXPECT_EQ(wrong.result.code, 13);
    EXPECT_EQ(wrong.result.message, "Wrong number of operands for extended instruction: twice");

    AssemblyCompiler compiler;
    compiler.extension = &extension;
    EXPECT_EQ(compiler.getInstructionDescriptor(120).mnemonic, "twice");
    EXPECT_EQ(compiler.getInstructionDescriptor(6).mnemonic, "neq");
}

TEST(AssemblyCompiler, UnknownMnemonicInParseDataIsNotCompiled) {
    // Filled in by hand because parse already refuses "frob" with code 13; compile's own check can
    // be reached only with parse data that did not come from parse.
    AssemblyCompilerParseData parsed;
    parsed.lines.push_back({"nop", "", ""});
    parsed.lines.push_back({"frob", "", ""});
    AssemblyCompiler compiler;
    ExecutableData program;
    const Result result = compiler.compile(parsed, program, nullptr);
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(result.message, "Instruction was not compiled: frob");
}

class OtherParseData : public CompilerBaseParseData {
public:
    // The type tag is all that distinguishes this object for compile, which has to check it before
    // treating the data as its own.
    OtherParseData() : CompilerBaseParseData(ParseDataType::Language) {}
};

TEST(AssemblyCompiler, CompileFailuresLeaveSizesAndInfo) {
    AssemblyCompiler compiler;
    ExecutableData program;
    // Arbitrary non-zero values, so that a field reset to 0 can be told from one left alone.
    program.instructionCount = 5;
    program.dataSize = 3;
    program.stackSize = 7;
    CompileInfo info;

    OtherParseData other;
    const Result wrongType = compiler.compile(other, program, &info);
    EXPECT_EQ(wrongType.code, 8);
    EXPECT_EQ(wrongType.message, "Invalid input parse data type");
    // The type check comes before any write, so even the instruction count survives; with the
    // right type but no lines, the count is already reset to 0.
    EXPECT_EQ(program.instructionCount, 5);

    AssemblyCompilerParseData empty;
    const Result noLines = compiler.compile(empty, program, &info);
    EXPECT_EQ(noLines.code, 8);
    EXPECT_EQ(noLines.message, "Empty input");
    EXPECT_EQ(program.instructionCount, 0);

    SourceLines lines;
    Result result;
    // The label takes no index, so "mov [ebp] 1" is instruction 2 of 4. The two before it are
    // compiled and stay in the array, and the one after it is not reached.
    splitSourceLines(result, lines, "mov a 1\nmov b 1\nfoo:\nmov [ebp] 1\nmov c 1");
    ValueResult<ParseDataPtr> parsed = compiler.parse(lines);
    ASSERT_FALSE(parsed.failed());
    EXPECT_EQ(compiler.compile(*parsed.value, program, &info).code, 15);
    EXPECT_EQ(program.instructionCount, 4);  // the new array and count stay
    EXPECT_EQ(program.code[1].left, dat(8, OperandType::I64));
    // Data size, stack size and compile info are written only once every instruction has compiled.
    // After a failure the program therefore holds new code beside old sizes, and the two belong
    // together again only after a successful compile.
    EXPECT_EQ(program.dataSize, 3);
    EXPECT_EQ(program.stackSize, 7);
    EXPECT_TRUE(info.variables.empty());
    EXPECT_EQ(info.compilerKind, CompilerKind::None);
}

TEST(AssemblyCompiler, EmptyAndCommentOnlyInput) {
    AssemblyCompiler compiler;
    const ValueResult<ParseDataPtr> none = compiler.parse({});
    EXPECT_EQ(none.result.code, 7);
    EXPECT_EQ(none.result.message, "Empty input");
    // A failed parse carries no parse data, so the result has to be checked before value is
    // dereferenced.
    EXPECT_EQ(none.value, nullptr);

    // Lines that hold only comments do pass the parse; it is compile that finds no instruction,
    // hence code 8 here and 7 above.
    Assembled comments = assemble("// nothing\n\n   // here\n");
    EXPECT_EQ(comments.result.code, 8);
    EXPECT_EQ(comments.result.message, "Empty input");
}

// ---- Malformed input ------------------------------------------------------------

TEST(AssemblyCompiler, MalformedInput) {
    struct Case {
        const char* text;
        int32_t code;
        const char* message;
    };
    // The codes follow the stage that fails: 12 for the form of a line, 13 for the mnemonic or
    // operand count, 14 for constants, 15 for stack slots, 16 for a type that cannot be resolved.
    // Many cases come from the tokenizer: "mov ix0, 5" has an empty token where the right operand
    // belongs, and "mov a<i64 1" is one operand because the open "<" swallows the blank. A blank
    // inside a vector literal is refused, so "(1.5, 2)" fails where "(1.5,2)" is accepted.
    const Case cases[] = {
        // Lines
        {",mov ix0 1", 12, "Failed parsing input line: ,mov ix0 1"},
        {"loop: inc ix1", 13, "Unknown input instruction: loop:"},
        {"frob ix0", 13, "Unknown input instruction: frob"},
        {"MOV ix0 1", 13, "Unknown input instruction: MOV"},
        {"mov\tix0 5", 13, "Unknown input instruction: mov\tix0"},
        {"a b:", 13, "Unknown input instruction: a"},
        {"1st:", 12, "Label-like syntax is not a valid identifier1st:"},
        {":", 12, "Label-like syntax is not a valid identifier:"},
        {"a-b:", 12, "Label-like syntax is not a valid identifier" "a-b:"},
        {"again:\nnop\nagain:", 8, "Label has already been declared: again"},
        // Operand counts
        {"mov ix0, 5", 13, "Wrong number of operands for instruction: mov"},
        {"mov  ix0 5", 13, "Wrong number of operands for instruction: mov"},
        {"mov ix0", 13, "Wrong number of operands for instruction: mov"},
        {"nop ix0", 13, "Wrong number of operands for instruction: nop"},
        // A right operand after an empty left one is not counted, but still compiled.
        {"nop ,x", 9, "Invalid operand type requested to be compiled for: x"},
        {"jmp", 13, "Wrong number of operands for instruction: jmp"},
        {"inc ix0 ix1", 13, "Wrong number of operands for instruction: inc"},
        {"mov a<i64 1", 13, "Wrong number of operands for instruction: mov"},
        // Names and types
        {"vpush u", 16, "The variable type could not be resolved in the string (and no explicit type available): u"},
        {"vpush t<quad>", 10, "Failed parsing variable type: t<quad>; Unknown type string: quad"},
        {"vpop t<>", 16, "The variable type could not be resolved in the string (and no explicit type available): t<>"},
        {"vpop t< >", 16, "The variable type could not be resolved in the string (and no explicit type available): t< >"},
        {"vpush <i64>", 14, "Failed parsing operand: <i64>; Type specifier without identifier"},
        {"inc a<i64", 13, "Failed parsing operand: a<i64; Unbalanced brackets - last open is '<' at position 0"},
        // Stack slots
        {"vpush [esp+8]", 16,
         "The variable type could not be resolved in the string for pointer evaluation: [esp+8]"},
        {"mov [esp-8] 1", 15, "Only positive offset is supported: [esp-8]"},
        {"mov [ebp+8] 1", 15, "Only stack pointer syntax is supported: [ebp+8]"},
        {"mov [es] 1", 15, "Only stack pointer syntax is supported: [es]"},
        {"mov [] 1", 15, "Empty pointer operand: []"},
        {"mov [ ] 1", 15, "Empty pointer operand: [ ]"},
        {"mov [esp+] 1", 15, "Failed parsing pointer offset: [esp+]"},
        {"mov [esp+x] 1", 15, "Failed parsing pointer offset: [esp+x]"},
        {"mov [esp+99999999999999999999] 1", 15, "Failed parsing pointer offset: [esp+99999999999999999999]"},
        {"inc [[esp]", 15, "Unbalanced pointer operand: [[esp]; Unbalanced brackets - last open is '[' at position 0"},
        // Constants
        {"vpush 5", 16, "The variable type could not be resolved in the string for constant: 5"},
        {"mov ix0 -", 14, "Failed parsing int64 literal: -"},
        {"mov ix0 0x", 14, "Failed parsing int64 literal: 0x"},
        {"mov ix0 +1", 14, "Failed parsing int64 literal: +1"},
        {"mov ix0 9223372036854775808", 14, "Failed parsing int64 literal: 9223372036854775808"},
        {"mov ix0 (1)", 14, "Failed parsing int64 literal: (1)"},
        {"vmov fx0 .x", 14, "Failed parsing single-lane float literal: .x"},
        {"v2mov fx4 (1.5, 2)", 14, "Failed parsing two-lane float literal: (1.5, 2)"},
        {"v2mov fx4 (1.5)", 14, "Failed parsing two-lane float literal: (1.5)"},
        {"v3mov fx0 (1,2)", 14, "Failed parsing three-lane float literal: (1,2)"},
        {"v3mov fx0 (1,,3)", 14, "Failed parsing three-lane float literal: (1,,3)"},
        // Bytes 128..255 belong to no character class.
        {"mov\xC3\xA9 ix0 1", 13, "Unknown input instruction: mov\xC3\xA9"},
        {"mov\xA0ix0 1", 13, "Unknown input instruction: mov\xA0ix0"},
        {"lab\xC3\xA9:", 12, "Label-like syntax is not a valid identifierlab\xC3\xA9:"},
        {"mov ix0 \xC3\xA9", 14, "Failed parsing int64 literal: \xC3\xA9"},
        {"inc \xA0ix0", 14, "Failed parsing int64 literal: \xA0ix0"},
        {"vmov fx0 \x80", 14, "Failed parsing single-lane float literal: \x80"},
        {"mov [esp+\xFF] 1", 15, "Failed parsing pointer offset: [esp+\xFF]"},
        // The first failing line, and within it the first failing operand, is reported.
        {"mov ix0 1\nfrob\nbar", 13, "Unknown input instruction: frob"},
        {"mov [esp-1] 1\nmov 1 [ebp]", 15, "Only positive offset is supported: [esp-1]"},
        {"add [ebp] [esp-8]", 15, "Only stack pointer syntax is supported: [ebp]"},
        {"mov a 1\nmov b, 3", 13, "Wrong number of operands for instruction: mov"},
    };
    for (const Case& c : cases) {
        const Assembled out = assemble(c.text);
        EXPECT_EQ(out.result.code, c.code) << c.text;
        // Messages are compared in full, so rewording one in the assembler means changing it here
        // as well.
        EXPECT_EQ(out.result.message, c.message) << c.text;
    }
}

// Random lines from KASM fragments and arbitrary bytes (0..255): every outcome is a
// success or a failure with a code and a message, never a crash or an overread
// (the sanitizer build checks the latter).
TEST(AssemblyCompiler, ArbitraryInputFailsCleanly) {
    const char* fragments[] = {"mov", "vpush", "v3mov", "jmp", "call", "x", "t<vec3>", "<", ">", "[esp", "+8]",
                               "]", "(", ")", "1.5", ",", " ", ":", "//", "ix0", "fx47", "esp", "-", "0x", "\n"};
    std::mt19937 random(4);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        const int pieces = static_cast<int>(random() % 12);
        for (int i = 0; i < pieces; ++i) {
            // About one piece in four is an arbitrary byte; the rest are fragments, which get far
            // enough to reach the operand and label code.
            if (random() % 4 == 0) {
                text += static_cast<char>(random() % 256);
            } else {
                text += fragments[random() % (sizeof fragments / sizeof fragments[0])];
            }
        }
        const Assembled out = assemble(text);
        if (out.result.failed()) {
            EXPECT_NE(out.result.code, 0) << text;
            EXPECT_FALSE(out.result.message.empty()) << text;
        } else {
            // Input without instructions is a failure, so a success has to come with at least one.
            EXPECT_GT(out.program.instructionCount, 0) << text;
        }
    }
}

TEST(AssemblyCompiler, OperandRulesDirectly) {
    VariableTable variables;
    // An entry whose own type is unresolved. Asked for with the equally open type Variable, it
    // leaves nothing to take a type from, which is the case expected to fail with 16.
    variables.emplace("any", Operand(0, 0, 0, OperandKind::Data, OperandType::Variable));
    const LabelTable labels;
    int64_t counter = 0;
    // A recognisable value, to show that a failing call does not write to the operand.
    Operand operand = Operand::constantI64(77);
    Result result;

    EXPECT_EQ(compileOperand(result, operand, variables, labels, counter, "x", OperandType::Invalid).code, 9);
    EXPECT_EQ(result.message, "Invalid operand type requested to be compiled for: x");

    EXPECT_EQ(compileOperand(result, operand, variables, labels, counter, "any", OperandType::Variable).code, 16);
    EXPECT_EQ(result.message, "The variable type could not be resolved in the string: any");

    EXPECT_EQ(compileOperand(result, operand, variables, labels, counter, "", OperandType::I64).code, 14);
    EXPECT_EQ(result.message, "Failed parsing operand: ; Empty token");
    EXPECT_EQ(operand, Operand::constantI64(77));  // failures leave the operand as it was
    EXPECT_EQ(counter, 0);

    // The same result object has just held three failures, so a success must clear it. The blanks
    // around the name are trimmed before it is entered, as the lookup of "v" below shows, and the
    // counter moves by the 4 bytes of an f32.
    EXPECT_FALSE(compileOperand(result, operand, variables, labels, counter, " v ", OperandType::F32).failed());
    EXPECT_EQ(operand, dat(0, OperandType::F32));
    EXPECT_EQ(counter, 4);
    EXPECT_EQ(variables.count("v"), 1u);
}

// ---- A program from a file ---------------------------------------------------------

TEST(AssemblyCompiler, AssemblesAFixtureWithCommentsAndCrLf) {
    // Found relative to this source file, so the source tree has to be present where the test
    // runs.
    const std::filesystem::path path =
        std::filesystem::path(__FILE__).parent_path() / "fixtures" / "sum_and_scale.kasm";
    // Binary mode keeps the CR LF line ends, which text mode would turn into plain LF on Windows
    // before the assembler saw them.
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    std::stringstream text;
    text << file.rdbuf();

    Assembled out = assembleOk(text.str());
    ASSERT_EQ(out.program.instructionCount, 17);
    EXPECT_EQ(out.info.findLabel("loop"), 3);
    EXPECT_EQ(out.info.findLabel("scale"), 13);
    // The label stands behind the last of the 17 instructions, so jumping to it leaves the
    // program's code at its end.
    EXPECT_EQ(out.info.findLabel("done"), 17);
    EXPECT_EQ(out.at(7).opcode, toCode(Opcode::Jl));
    // Written as target minus own index: the jump at 7 goes back to 3, an offset of -4. The call
    // at 10 below keeps the absolute index 13.
    EXPECT_EQ(out.at(7).left, Operand::constantI64(3 - 7));
    EXPECT_EQ(out.at(10).left, label(13));
    EXPECT_EQ(out.at(12).left, Operand::constantI64(17 - 12));
    EXPECT_EQ(out.at(9).left, stk(4, OperandType::F32));
    EXPECT_EQ(out.at(13).right, stk(12, OperandType::F32));
    EXPECT_EQ(out.at(14).right, reg(0, OperandType::F32));
    EXPECT_EQ(out.info.findVariable("n"), dat(0, OperandType::I64));
    EXPECT_EQ(out.info.findVariable("total"), dat(8, OperandType::I64));
    EXPECT_EQ(out.info.findVariable("result"), dat(16, OperandType::F32));
    // Two i64 globals and one f32: 8 + 8 + 4 = 20.
    EXPECT_EQ(out.program.dataSize, 20);
    EXPECT_EQ(out.program.stackSize, 24);
}

}  // namespace
