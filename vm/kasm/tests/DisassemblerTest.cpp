// Disassembly of assembled KASM programs, compared with the expected text at
// every level of detail, and the failures of the disassembler.
#include "vm/kasm/Disassembler.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

#include "vm/isa/CompileInfo.h"
#include "vm/isa/SourceLine.h"
#include "vm/kasm/AssemblyCompiler.h"
#include "vm/kasm/tests/AssemblyTestSupport.h"
#include "vm/machine/tests/MachineTestSupport.h"

namespace {

// Runs the disassembler over small programs and compares its text, result code and message with
// exact expectations. Programs come either from KASM text through assembleOk() or assemble(), or
// from makeProgram(), which takes finished instructions and so can hold operands and opcodes
// picked by hand. disassemble() collects the outcome and the written text in one Disassembly, so
// that a test can check both after a failure too. The tests for levels 0 to 3 share kProgram, and
// their expected texts can be read side by side to see what a level adds.
struct Disassembly {
    Result result;
    std::string text;
};

// The null last argument means that no compiler is supplied, so an instruction such as opcode 120
// is unknown here. Tests that need a compiler of their own call disassembleExecutable() directly.
Disassembly disassemble(const ExecutableData& program, const DisassemblyOptions& options, const CompileInfo* info) {
    Disassembly disassembly;
    std::ostringstream out;
    disassembleExecutable(disassembly.result, program, out, options, info, nullptr);
    // Copied whether or not the call failed: the failure tests rely on seeing exactly what had
    // been written up to the error.
    disassembly.text = out.str();
    return disassembly;
}

// What the run driver does for its disassemble mode: names only from level 1 on.
Disassembly disassembleAtLevel(const Assembled& assembled, int level) {
    // At level 0 the null info keeps the names and labels of the assembled program out of reach,
    // so a duplicate label there cannot cause a failure.
    return disassemble(assembled.program, disassemblyOptionsForLevel(level), level >= 1 ? &assembled.info : nullptr);
}

using machine_test::ins;

// Builds a program without the assembler. Only the instruction count and the code array are set;
// the other fields keep their defaults, which is enough for the disassembler.
ExecutableData makeProgram(std::initializer_list<Instruction> instructions) {
    ExecutableData program;
    program.instructionCount = static_cast<int64_t>(instructions.size());
    // The array form of shared_ptr releases the block with delete[], matching the new[] here.
    program.code = std::shared_ptr<Instruction[]>(new Instruction[instructions.size()]);
    size_t i = 0;
    for (const Instruction& instruction : instructions) program.code[i++] = instruction;
    return program;
}

// Labels, a global of each width, a vector constant, a call, a jump back to a
// label, a jump forward to an unnamed instruction, a typed push, a stack slot.
constexpr std::string_view kProgram = R"(main:
mov counter 10
loop:
dec counter
vmov scale 2.5
v3mov fx0 (1,2,3)
call helper
jne loop counter
jmp 2
vpush scale
nop
helper:
push 8
mov [esp+0] rax
pop 8
ret 0
)";

// Without names a global is called after its data address: counter takes the 8 bytes at 0, so
// scale becomes global_8. The call operand is an absolute index, 9 for helper, while a jump
// operand is relative to the jump itself: jne stands at index 5 and loop at index 1, which gives
// -4. Label lines take up no index.
TEST(DisassemblerTest, LevelZeroPrintsBareInstructionsWithGeneratedNames) {
    const Assembled assembled = assembleOk(kProgram);
    const Disassembly disassembly = disassembleAtLevel(assembled, 0);
    EXPECT_FALSE(disassembly.result.failed()) << disassembly.result.message;
    EXPECT_EQ(disassembly.text,
              "mov global_0 10\n"
              "dec global_0\n"
              "vmov global_8 2.500000\n"
              "v3mov fx0 (1.000000, 2.000000, 3.000000)\n"
              "call 9\n"
              "jne -4 global_0\n"
              "jmp 2\n"
              "vpush global_8<f32>\n"
              "nop\n"
              "push 8\n"
              "mov [esp+0] ix0\n"
              "pop 8\n"
              "ret 0\n");
}

// Level 1 prints labels that the compile info has but generates none for jumps. The jne therefore
// shows loop, while "jmp 2" keeps its number, because its target, index 8, has no label. The
// source name rax comes back as ix0, since the operand holds just a register number.
TEST(DisassemblerTest, LevelOneUsesTheCompileInfoNames) {
    const Assembled assembled = assembleOk(kProgram);
    const Disassembly disassembly = disassembleAtLevel(assembled, 1);
    EXPECT_FALSE(disassembly.result.failed()) << disassembly.result.message;
    EXPECT_EQ(disassembly.text,
              "main:\n"
              "\tmov counter 10\n"
              "loop:\n"
              "\tdec counter\n"
              "\tvmov scale 2.500000\n"
              "\tv3mov fx0 (1.000000, 2.000000, 3.000000)\n"
              "\tcall helper\n"
              "\tjne loop counter\n"
              "\tjmp 2\n"
              "\tvpush scale<f32>\n"
              "\tnop\n"
              "helper:\n"
              "\tpush 8\n"
              "\tmov [esp+0] ix0\n"
              "\tpop 8\n"
              "\tret 0\n");
}

// The unnamed jump now gets a generated label: jmp is at index 6 with offset 2, so the target is 8
// and j_label_8 appears before the nop. The offset is kept as a comment, as the name hides it.
// Comments start 32 characters after the tab: "jne loop counter" has 16 characters and is followed
// by 16 spaces.
TEST(DisassemblerTest, LevelTwoNamesJumpTargetsAndCommentsOffsets) {
    const Assembled assembled = assembleOk(kProgram);
    const Disassembly disassembly = disassembleAtLevel(assembled, 2);
    EXPECT_FALSE(disassembly.result.failed()) << disassembly.result.message;
    EXPECT_EQ(disassembly.text,
              "main:\n"
              "\tmov counter 10\n"
              "loop:\n"
              "\tdec counter\n"
              "\tvmov scale 2.500000\n"
              "\tv3mov fx0 (1.000000, 2.000000, 3.000000)\n"
              "\tcall helper\n"
              "\tjne loop counter                // relative address offset: -4\n"
              "\tjmp j_label_8                   // relative address offset: 2\n"
              "\tvpush scale<f32>\n"
              "j_label_8:\n"
              "\tnop\n"
              "helper:\n"
              "\tpush 8\n"
              "\tmov [esp+0] ix0\n"
              "\tpop 8\n"
              "\tret 0\n");
}

// The nop at index 8 gets no comment, so the printed indices go from [7] to [9]. The v3mov text is
// 40 characters long and already past column 32; its comment then follows after a single space
// instead of being aligned. On a jump the index comes first and the offset shares the same
// comment.
TEST(DisassemblerTest, LevelThreeAddsIndicesExceptWithoutOperands) {
    const Assembled assembled = assembleOk(kProgram);
    const Disassembly disassembly = disassembleAtLevel(assembled, 3);
    EXPECT_FALSE(disassembly.result.failed()) << disassembly.result.message;
    EXPECT_EQ(disassembly.text,
              "main:\n"
              "\tmov counter 10                  // [0]\n"
              "loop:\n"
              "\tdec counter                     // [1]\n"
              "\tvmov scale 2.500000             // [2]\n"
              "\tv3mov fx0 (1.000000, 2.000000, 3.000000) // [3]\n"
              "\tcall helper                     // [4]\n"
              "\tjne loop counter                // [5] relative address offset: -4\n"
              "\tjmp j_label_8                   // [6] relative address offset: 2\n"
              "\tvpush scale<f32>                // [7]\n"
              "j_label_8:\n"
              "\tnop\n"
              "helper:\n"
              "\tpush 8                          // [9]\n"
              "\tmov [esp+0] ix0                 // [10]\n"
              "\tpop 8                           // [11]\n"
              "\tret 0                           // [12]\n");
}

// Fixes the two ends of the level scale. A line prefix of '\0' stands for no prefix at all, which
// is why the level 0 text has no leading tab.
TEST(DisassemblerTest, OptionsForLevels) {
    const DisassemblyOptions level0 = disassemblyOptionsForLevel(0);
    EXPECT_EQ(level0.nameCallTargets, 0);
    EXPECT_EQ(level0.nameGlobals, 0);
    EXPECT_EQ(level0.linePrefix, '\0');
    const DisassemblyOptions level3 = disassemblyOptionsForLevel(3);
    EXPECT_EQ(level3.nameCallTargets, 1);
    EXPECT_EQ(level3.nameJumpTargets, 1);
    EXPECT_EQ(level3.nameGlobals, 1);
    EXPECT_EQ(level3.showIndices, 1);
    EXPECT_EQ(level3.linePrefix, '\t');
    EXPECT_EQ(level3.commentColumn, 32);
}

TEST(DisassemblerTest, GeneratedCallLabelsAndCallsThroughRegisters) {
    // A call to an unnamed instruction gets a "c_label_" line; a call through a
    // register names nothing; a label at the end of the program closes the text, so
    // that it assembles back into the same program.
    ExecutableData program = makeProgram({
        ins(Opcode::Call, Operand::constantI64(2)),
        ins(Opcode::Call, Operand(1, 0, 8, OperandKind::Register, OperandType::I64)),
        ins(Opcode::Ret, Operand::constantI64(0)),
    });
    CompileInfo info;
    // Index 3 is one past the last of the three instructions, so this label has no instruction to
    // precede and must be written after the loop over the code has ended.
    ASSERT_FALSE(info.registerLabel("end", 3).failed());
    const Disassembly disassembly = disassemble(program, disassemblyOptionsForLevel(1), &info);
    EXPECT_FALSE(disassembly.result.failed()) << disassembly.result.message;
    // "call ix1" shows that the register number 1 is not mistaken for the call target 1: only the
    // constant operand of the first call produces a label.
    EXPECT_EQ(disassembly.text, "\tcall c_label_2\n\tcall ix1\nc_label_2:\n\tret 0\nend:\n");
}

// The label done has index 4, equal to the instruction count, and the jle at index 1 reaches it
// with offset 3. If the closing label line were left out, the second assembly would have no done
// to resolve. Level 2 also puts offset comments into the text, so the round trip shows that the
// assembler accepts them.
TEST(DisassemblerTest, AJumpToTheEndReassemblesIntoTheSameProgram) {
    const Assembled original = assemble("mov ix0 3\nloop:\njle done ix0\ndec ix0\njmp loop\ndone:\n");
    ASSERT_FALSE(original.result.failed()) << original.result.message;
    // Level 2 needs the original compile info here: it supplies the names loop and done that the
    // find() below looks for.
    const Disassembly text = disassemble(original.program, disassemblyOptionsForLevel(2), &original.info);
    ASSERT_FALSE(text.result.failed()) << text.result.message;
    EXPECT_NE(text.text.find("jle done ix0"), std::string::npos) << text.text;
    const Assembled again = assemble(text.text);
    ASSERT_FALSE(again.result.failed()) << again.result.message;
    // An ASSERT rather than an EXPECT, because the loop below indexes both code arrays with this
    // one count.
    ASSERT_EQ(again.program.instructionCount, original.program.instructionCount);
    for (int64_t i = 0; i < original.program.instructionCount; ++i)
        EXPECT_EQ(again.program.code[i], original.program.code[i]) << i;
}

// Switching nameCallTargets off removes the label of a call target even though the compile info
// supplies it: f at index 1 vanishes, both as a line and as an operand, and the call prints its
// absolute index.
TEST(DisassemblerTest, WithoutCallLabelsACallTargetLosesItsCompileInfoLabel) {
    DisassemblyOptions options = disassemblyOptionsForLevel(2);
    options.nameCallTargets = 0;

    const Assembled call = assembleOk("call f\nf:\nnop\n");
    const Disassembly plain = disassemble(call.program, options, &call.info);
    EXPECT_FALSE(plain.result.failed()) << plain.result.message;
    EXPECT_EQ(plain.text, "\tcall 1\n\tnop\n");

    // A later jump to the same index generates its own label, which the call
    // then prints, since its target has one.
    const Assembled jump = assembleOk("nop\ncall f\nf:\njmp f\n");
    // Here f is index 2 and the jmp at index 2 targets itself, offset 0. The jump needs a label
    // there, and since the name f was dropped, the generated j_label_2 takes its place.
    const Disassembly named = disassemble(jump.program, options, &jump.info);
    EXPECT_FALSE(named.result.failed()) << named.result.message;
    EXPECT_EQ(named.text,
              "\tnop\n"
              "\tcall j_label_2\n"
              "j_label_2:\n"
              "\tjmp j_label_2                   // relative address offset: 0\n");
}

// The target is 0 + 100 = 100 in a program of two instructions. The operand still gets a generated
// name, but no line j_label_100 is written, as there is no position in the text for it. This
// counts as success, not as a failure.
TEST(DisassemblerTest, JumpOutsideTheProgramIsNamedButHasNoLabelLine) {
    const Assembled assembled = assembleOk("jmp 100\nnop\n");
    const Disassembly disassembly = disassembleAtLevel(assembled, 2);
    EXPECT_FALSE(disassembly.result.failed()) << disassembly.result.message;
    EXPECT_EQ(disassembly.text, "\tjmp j_label_100                 // relative address offset: 100\n\tnop\n");
}

// With column 0 every line is already past the comment column, so one space separates the operands
// from the comment. The prefix is any single character, here a space in place of the tab.
TEST(DisassemblerTest, CommentColumnZeroPutsTheCommentRightAfterTheOperands) {
    const Assembled assembled = assembleOk("inc ix2\n");
    DisassemblyOptions options = disassemblyOptionsForLevel(3);
    options.commentColumn = 0;
    options.linePrefix = ' ';
    EXPECT_EQ(disassemble(assembled.program, options, &assembled.info).text, " inc ix2 // [0]\n");
}

TEST(DisassemblerTest, NamesFromACompileInfoOfAnotherCompiler) {
    // A table without register names (not filled by the assembler) gets them
    // entered; a name of its own for a register wins when it sorts first.
    ExecutableData program = makeProgram({
        ins(Opcode::Mov, Operand(16, 0, 8, OperandKind::Data, OperandType::I64),
                        Operand(3, 0, 8, OperandKind::Register, OperandType::I64)),
        ins(Opcode::Vmov, Operand(5, 0, 4, OperandKind::Register, OperandType::F32),
                        Operand(0, 0, 4, OperandKind::Register, OperandType::F32)),
    });
    CompileInfo info;
    info.compilerKind = CompilerKind::Language;
    info.variables["result"] = Operand(16, 0, 8, OperandKind::Data, OperandType::I64);
    // "alpha" sorts before "fx5" and replaces it, while "zeta" below sorts after "fx0" and loses
    // to it. The expected vmov line, "alpha fx0", holds one case of each.
    info.variables["alpha"] = Operand(5, 0, 4, OperandKind::Register, OperandType::F32);
    info.variables["zeta"] = Operand(0, 0, 4, OperandKind::Register, OperandType::F32);
    const Disassembly disassembly = disassemble(program, disassemblyOptionsForLevel(1), &info);
    EXPECT_FALSE(disassembly.result.failed()) << disassembly.result.message;
    EXPECT_EQ(disassembly.text, "\tmov result ix3\n\tvmov alpha fx0\n");
}

// A compiler with a built-in global and an extension instruction of its own.
class ExtendedCompiler : public AssemblyCompiler {
public:
    // Answers for opcode 120 and hands every other opcode to the base class, without which the mov
    // of the test program would no longer have its normal descriptor.
    InstructionDescriptor getInstructionDescriptor(uint32_t opcode) override {
        if (opcode == 120) return InstructionDescriptor{"ext", 120, 1, 0, 0, OperandType::Variable, OperandType::Invalid};
        return AssemblyCompiler::getInstructionDescriptor(opcode);
    }
    // Enters a global at data address 0. The test passes no compile info at all, so the name in
    // its output can come only from this call.
    void registerBuiltins(CompileInfo& info) override {
        info.variables["builtin"] = Operand(0, 0, 8, OperandKind::Data, OperandType::I64);
    }
};

// Both overrides are needed for the expected text: registerBuiltins() turns data address 0 into
// "builtin", and the descriptor lets opcode 120 print as "ext". The operand type Variable in that
// descriptor gives the "<f32>" suffix, as it appears after the operand of vpush.
TEST(DisassemblerTest, TheCallersCompilerAnswersDescriptorsAndBuiltins) {
    Instruction extension;
    extension.opcode = 120;
    extension.left = Operand(4, 0, 4, OperandKind::Register, OperandType::F32);
    const ExecutableData extended = makeProgram({
        ins(Opcode::Mov, Operand(0, 0, 8, OperandKind::Data, OperandType::I64), Operand::constantI64(1)),
        extension,
    });
    ExtendedCompiler compiler;
    std::ostringstream out;
    Result result;
    disassembleExecutable(result, extended, out, disassemblyOptionsForLevel(1), nullptr, &compiler);
    EXPECT_FALSE(result.failed()) << result.message;
    EXPECT_EQ(out.str(), "\tmov builtin 1\n\text fx4<f32>\n");
}

// The same result object goes through three failing calls, and each call has to overwrite it. The
// first two calls share the stream out, which must still be empty at the end.
TEST(DisassemblerTest, InvalidProgramOrStreamWritesNothing) {
    std::ostringstream out;
    Result result;
    ExecutableData empty;
    disassembleExecutable(result, empty, out, DisassemblyOptions(), nullptr, nullptr);
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(result.message, "Invalid executable data");

    // The code array exists here, unlike in the default program above; a count of zero alone is
    // enough to make the program invalid.
    ExecutableData noCount = makeProgram({ins(Opcode::Nop)});
    noCount.instructionCount = 0;
    disassembleExecutable(result, noCount, out, DisassemblyOptions(), nullptr, nullptr);
    EXPECT_EQ(result.message, "Invalid executable data");

    std::ostringstream bad;
    // Sets the failed state by hand, so the stream is refused before the first write.
    bad.setstate(std::ios::badbit);
    disassembleExecutable(result, makeProgram({ins(Opcode::Nop)}), bad, DisassemblyOptions(), nullptr,
                          nullptr);
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(result.message, "Invalid output stream for decompilation");
    EXPECT_EQ(out.str(), "");
}

// Both labels name index 0. The assembler accepts that, but the disassembler keeps one label for
// an index and fails with code 8 before it writes. At level 0 no compile info is passed, so the
// same program prints normally.
TEST(DisassemblerTest, DuplicateLabelsFailOnlyWhenLabelsAreUsed) {
    const Assembled assembled = assembleOk("first:\nsecond:\nnop\n");
    const Disassembly named = disassembleAtLevel(assembled, 1);
    EXPECT_EQ(named.result.code, 8);
    EXPECT_EQ(named.result.message, "Label address duplication from input compilation info");
    EXPECT_EQ(named.text, "");

    const Disassembly bare = disassembleAtLevel(assembled, 0);
    EXPECT_FALSE(bare.result.failed());
    EXPECT_EQ(bare.text, "nop\n");
}

// The address alone decides: a and b differ in size and type but both start at 0. The program is a
// single nop that uses neither, so the check covers the table itself and not just the globals in
// use.
TEST(DisassemblerTest, DuplicateGlobalAddressesFailWhenGlobalsAreNamed) {
    ExecutableData program = makeProgram({ins(Opcode::Nop)});
    CompileInfo info;
    info.variables["a"] = Operand(0, 0, 8, OperandKind::Data, OperandType::I64);
    info.variables["b"] = Operand(0, 0, 4, OperandKind::Data, OperandType::F32);
    const Disassembly named = disassemble(program, disassemblyOptionsForLevel(1), &info);
    EXPECT_EQ(named.result.code, 8);
    EXPECT_EQ(named.result.message, "Global variable address duplication from input compilation info");

    DisassemblyOptions options = disassemblyOptionsForLevel(1);
    // With global names off the table is not searched for duplicates, and the same info is
    // accepted.
    options.nameGlobals = 0;
    EXPECT_FALSE(disassemble(program, options, &info).result.failed());
}

// The valid nop comes first and is still missing from the text, which shows that the opcodes of
// the whole program are checked before the first line is written.
TEST(DisassemblerTest, UnknownOpcodeFailsBeforeAnythingIsWritten) {
    Instruction extension;
    extension.opcode = 120;
    const Disassembly disassembly = disassemble(makeProgram({ins(Opcode::Nop), extension}),
                                                DisassemblyOptions(), nullptr);
    EXPECT_EQ(disassembly.result.code, 8);
    EXPECT_EQ(disassembly.result.message, "Unknown instruction type: 120");
    EXPECT_EQ(disassembly.text, "");
}

// Operand errors, unlike unknown opcodes, surface while lines are being written. The nop and the
// first operand of the mov are out before register 20 is rejected; the broken line is then closed
// with a newline, and the last nop is not reached.
TEST(DisassemblerTest, UnprintableOperandEndsTheLineAndKeepsEarlierLines) {
    ExecutableData program = makeProgram({
        ins(Opcode::Nop),
        ins(Opcode::Mov, Operand(1, 0, 8, OperandKind::Register, OperandType::I64),
                        Operand(20, 0, 8, OperandKind::Register, OperandType::I64)),
        ins(Opcode::Nop),
    });
    const Disassembly disassembly = disassemble(program, disassemblyOptionsForLevel(0), nullptr);
    EXPECT_EQ(disassembly.result.code, 8);
    EXPECT_EQ(disassembly.result.message, "Unknown register used in instruction: 20");
    EXPECT_EQ(disassembly.text, "nop\nmov ix1\n");
}

// Goes through 5 opcodes, 5 values, 6 kinds, 7 types, 2 operand positions and 2 levels, 4200
// disassemblies in all. It does not state which of them succeed, only that each either succeeds or
// fails in one of four known ways.
TEST(DisassemblerTest, WildOperandsPrintOrFailWithAnOperandMessage) {
    // Every kind and type (also invalid ones), with extreme values, on each sort
    // of instruction: a jump, a call, a return, a typed push, a plain move.
    const int64_t values[] = {0, 3, 48, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
    const OperandKind kinds[] = {OperandKind::None, OperandKind::Register, OperandKind::Stack, OperandKind::Data,
                                 OperandKind::Constant, static_cast<OperandKind>(9)};
    const OperandType types[] = {OperandType::I64, OperandType::F32, OperandType::F32x2, OperandType::F32x3,
                                 OperandType::Invalid, OperandType::Variable, static_cast<OperandType>(9)};
    const Opcode opcodes[] = {Opcode::Mov, Opcode::Jne, Opcode::Call, Opcode::Ret, Opcode::Vpush};
    const std::string_view messages[] = {"Unknown register used in instruction: ", "Unknown data evaluation: ",
                                         "Unknown constant evaluation type: ", "Unknown operand evaluation: "};
    CompileInfo info;
    // Address 3 and, below, label index 0 also occur in values, so at level 3 some of the
    // combinations hit a named global or a label and others miss.
    info.variables["g"] = Operand(3, 0, 8, OperandKind::Data, OperandType::I64);
    ASSERT_FALSE(info.registerLabel("l", 0).failed());
    AssemblyCompiler compiler;
    const Operand plain(1, 0, 8, OperandKind::Register, OperandType::I64);
    for (Opcode opcode : opcodes) {
        for (int64_t value : values) {
            for (OperandKind kind : kinds) {
                for (OperandType type : types) {
                    // The largest extra value fills the second half of the operand as well, so
                    // types that read more than the first lane meet extreme bits too.
                    const Operand wild(value, 0xFFFFFFFFu, 8, kind, type);
                    // The wild operand is tried on the left and on the right, each time beside a
                    // valid ix1, so an operand message can only be about the wild one.
                    for (const ExecutableData& program : {makeProgram({ins(opcode, wild, plain)}),
                                                          makeProgram({ins(opcode, plain, wild)})}) {
                        for (int level : {0, 3}) {
                            std::ostringstream out;
                            Result result;
                            disassembleExecutable(result, program, out, disassemblyOptionsForLevel(level),
                                                  level >= 1 ? &info : nullptr, &compiler);
                            const std::string text = out.str();
                            // Holds for failures as well: the opcodes are all known, so at least
                            // part of the line is written, and it has to end in a newline.
                            ASSERT_FALSE(text.empty());
                            ASSERT_EQ(text.back(), '\n');
                            if (!result.failed()) continue;
                            ASSERT_EQ(result.code, 8);
                            bool known = false;
                            // rfind() with position 0 can match only at the very start, so this
                            // tests for a prefix; the number after it varies with the operand.
                            for (std::string_view message : messages) known |= result.message.rfind(message, 0) == 0;
                            ASSERT_TRUE(known) << result.message;
                        }
                    }
                }
            }
        }
    }
}

// Fills the name tables by hand with one entry each, so that a lookup either hits that entry or
// fails. Integer registers and float lanes have separate tables, and the operand type decides
// which one is used.
TEST(DisassemblerTest, PrintOperandByKindAndType) {
    DisassemblyNames names;
    names.integerRegisters[2] = "ix2";
    names.floatLanes[7] = "fx7";
    names.globals[16] = "total";
    names.labels[4] = "loop";

    Operand f32(0, 0, 4, OperandKind::Constant, OperandType::F32);
    f32.setFloatLane(0, -0.5f);
    Operand f32x2(0, 0, 8, OperandKind::Constant, OperandType::F32x2);
    f32x2.setFloatLane(0, 1.5f);
    f32x2.setFloatLane(1, -2.0f);
    Operand f32x3(0, 0, 12, OperandKind::Constant, OperandType::F32x3);
    f32x3.setFloatLane(0, 0.25f);
    // 1e7 is exactly representable as a float, so the expected text has no rounding in it, and it
    // shows that large values print in fixed notation instead of with an exponent.
    f32x3.setFloatLane(1, 1e7f);
    f32x3.setFloatLane(2, 3.0f);

    struct Case {
        Operand operand;
        // The instruction index that the operand leads to, or -1 when it leads nowhere. Target 4
        // has the label loop, so the constant -3 prints as "loop"; target 5 has none, and the same
        // constant prints as "-3".
        int64_t target;
        std::string text;
    };
    const Case cases[] = {
        {Operand(2, 0, 8, OperandKind::Register, OperandType::I64), -1, "ix2"},
        {Operand(7, 0, 8, OperandKind::Register, OperandType::F32x2), -1, "fx7"},
        {Operand(0, 0, 8, OperandKind::Stack, OperandType::I64), -1, "[esp+0]"},
        {Operand(-8, 0, 8, OperandKind::Stack, OperandType::I64), -1, "[esp+-8]"},
        {Operand(16, 0, 8, OperandKind::Data, OperandType::I64), -1, "total"},
        {Operand::constantI64(-3), 4, "loop"},
        {Operand::constantI64(-3), 5, "-3"},
        {Operand::constantI64(4), -1, "4"},
        {f32, -1, "-0.500000"},
        {f32x2, -1, "(1.500000, -2.000000)"},
        {f32x3, -1, "(0.250000, 10000000.000000, 3.000000)"},
    };
    for (const Case& c : cases) {
        const ValueResult<std::string> text = printOperand(c.operand, names, c.target);
        EXPECT_FALSE(text.failed()) << text.result.message;
        EXPECT_EQ(text.value, c.text);
    }

    // Each message ends in the number that could not be handled: the value for registers and data,
    // the type for constants, the kind for anything else.
    struct Failure {
        Operand operand;
        std::string message;
    };
    // Register 2 with type F32 fails although integer register 2 has a name, because a float type
    // looks only at the float lanes.
    const Failure failures[] = {
        {Operand(3, 0, 8, OperandKind::Register, OperandType::I64), "Unknown register used in instruction: 3"},
        {Operand(2, 0, 4, OperandKind::Register, OperandType::F32), "Unknown register used in instruction: 2"},
        {Operand(-8, 0, 8, OperandKind::Data, OperandType::I64), "Unknown data evaluation: -8"},
        {Operand(0, 0, 0, OperandKind::Constant, OperandType::Invalid), "Unknown constant evaluation type: 4"},
        {Operand(), "Unknown operand evaluation: 0"},
        {Operand(0, 0, 8, static_cast<OperandKind>(9), OperandType::I64), "Unknown operand evaluation: 9"},
    };
    for (const Failure& f : failures) {
        const ValueResult<std::string> text = printOperand(f.operand, names, -1);
        EXPECT_EQ(text.result.code, 8);
        EXPECT_EQ(text.result.message, f.message);
    }
}

}  // namespace
