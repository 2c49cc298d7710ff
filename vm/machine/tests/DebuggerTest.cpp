// Scripted debugger sessions: commands in through a string stream, the exact
// transcript out, and the result and machine state of the run.
#include "vm/machine/Debugger.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "vm/isa/SourceLine.h"
#include "vm/kasm/AssemblyCompiler.h"
#include "vm/kasm/tests/AssemblyTestSupport.h"
#include "vm/machine/VirtualMachine.h"

namespace {

// Parse data of a compiler other than the assembler.
class OtherParseData : public CompilerBaseParseData {
public:
    // The Language tag marks the data as coming from a different compiler than the assembler,
    // which makes the debugger show a disassembly instead of assembler source.
    OtherParseData() : CompilerBaseParseData(ParseDataType::Language) {}
};

// What one scripted run leaves behind apart from the machine, which the caller owns and can
// inspect afterwards.
struct Session {
    // Holds the outcome of the last step that was reached: loading the source, loading the
    // machine, or executing.
    Result result;
    // Stays empty when either load fails, because it is filled only after execute returns.
    std::string transcript;
};

// Loads the source into the debugger and runs the program under it.
Session debug(VirtualMachine& machine, const ExecutableData& program, const CompileInfo* info,
              const CompilerBaseParseData* parseData, const std::string& commands, int64_t stackSize = 16,
              uint32_t flags = ZeroMemory) {
    Session session;
    // Both streams are declared before the debugger that works on them, so they are destroyed
    // after it.
    std::istringstream in(commands);
    std::ostringstream out;
    AssemblyDebugFetcher debugger(out, in);
    // The source goes in first; if that fails, the machine is not touched and the caller sees the
    // failure in result.
    if (debugger.loadSource(session.result, program, info, parseData).failed()) return session;
    // The stack size is changed on a copy, so the caller's program keeps its own size and can be
    // debugged again, as EndOfInputAbortsTheRun does.
    ExecutableData loaded = program;
    loaded.stackSize = stackSize;
    // The load gets ZeroMemory alone, whatever flags says, so the static checks of load do not run
    // here. A Verify passed by a test reaches only execute, and a failure it causes appears during
    // the run, after the debugger has already prompted.
    if (machine.load(session.result, loaded, ZeroMemory).failed()) return session;
    machine.execute(session.result, debugger, 0, flags);
    // Taken whether or not the run failed, since aborted and failing sessions are compared by
    // their transcript too.
    session.transcript = out.str();
    return session;
}

// Shorthand for assembler output debugged with its own source. It keeps the defaults of the longer
// overload: a 16-byte stack and a run without verification.
Session debug(VirtualMachine& machine, const Assembled& compiled, const std::string& commands) {
    return debug(machine, compiled.program, &compiled.info, compiled.parseData.get(), commands);
}

// Counts ix0 down from 5 and stores what is left in total.
constexpr std::string_view kCountdown =
    "mov ix0 5\n"
    "loop:\n"
    "dec ix0\n"
    "jne loop ix0\n"
    "mov total ix0\n"
    "nop\n";

// Printed once, at the first prompt of a run. That prompt comes before any instruction is shown,
// so this line has no instruction number.
constexpr std::string_view kStart = "[debug]: Assembly debugger start. Setup initial breakpoints or data.\n";
// What "help" (or "h") prints.
constexpr std::string_view kHelp =
    "[prompt]: List of debugger commands: \n"
    "[-]: 'continue' Continues the execution from the current instruction.\n"
    "[-]: 'abort' Aborts the execution.\n"
    "[-]: 'list' Shows the currently executed source code.\n"
    "[-]: 'next' Advances to the next instruction and stops for commands.\n"
    "[-]: 'jump' Jumps the execution instructions to the specified offset.\n"
    "[-]: 'breakpoint' Manages the execution breakpoints. Type 'help b' for more info.\n"
    "[-]: 'print' Prints an expression or variable. Type 'help p' for more info.\n";
// Printed both for the abort command and when the input ends at a prompt.
constexpr std::string_view kAbortLine = "[prompt]: Aborting execution!\n";

// The debugger numbers instructions from 1 and does not count labels. kCountdown therefore has 1
// mov, 2 dec, 3 jne, 4 mov and 5 nop, which is why "add 3" stops at the jump while 0 and 6 are
// refused.
TEST(DebuggerTest, ScriptedSessionWithEveryCommand) {
    const Assembled compiled = assembleOk(kCountdown);
    VirtualMachine machine;
    // After the step to instruction 2, five continues are needed. Four of them stop at the jump
    // with ix0 at 3, 2, 1 and 0; at 0 the jump is not taken, so the fifth runs through to the end.
    const Session session = debug(machine, compiled,
                                  "\n"
                                  "   \n"
                                  "LIST\n"
                                  "help\n"
                                  "help b\n"
                                  "break add 3\n"
                                  "b add 0\n"
                                  "breakpoint add 6\n"
                                  "break add x\n"
                                  "break\n"
                                  "break remove 2\n"
                                  "break add\n"
                                  "list\n"
                                  "c\n"
                                  // stopped before instruction 3, ix0 is 4
                                  "print rax\n"
                                  "p fx3\n"
                                  "p total\n"
                                  "p loop\n"
                                  "p [esp+8]\n"
                                  "p [esp+-8]\n"
                                  "p [esp+0x7fffffffffffffff]\n"
                                  "p 0x\n"
                                  "p counter float\n"
                                  "p other int2\n"
                                  "p\n"
                                  "l\n"
                                  "n\n"
                                  // stepped to instruction 2; jump skips nothing, the
                                  // prompt stays, and the loop runs on to the end
                                  "jump\n"
                                  "c\nc\nc\nc\nc\n");
    EXPECT_FALSE(session.result.failed()) << session.result.message;
    // Commands are case-sensitive, hence the error for LIST. The stack is empty at the stop, so
    // the stack pointer stands at its upper end, 16: [esp+8] would be address 24 and is refused,
    // while [esp+-8] is address 8 and reads 0. The huge offset must also be reported as out of
    // bounds, not wrap round to a valid address. A name that cannot be resolved gives two errors,
    // the second for the empty operand left over.
    EXPECT_EQ(session.transcript,
              std::string(kStart) +
                  "[ERROR]: Expected at least one command. Type 'help' or 'h' for list of supported commands.\n"
                  "[ERROR]: Expected at least one command. Type 'help' or 'h' for list of supported commands.\n"
                  "[ERROR]: Unknown command: LIST\n" +
                  std::string(kHelp) +
                  "[prompt]: TODO: No detailed information for 'b' yet.\n"
                  "[break]: Added breakpoint at: 3\n"
                  "[ERROR]: Could not parse instruction index or it is outside of code segment: 0\n"
                  "[ERROR]: Could not parse instruction index or it is outside of code segment: 6\n"
                  "[ERROR]: Could not parse instruction index or it is outside of code segment: x\n"
                  "[ERROR]: Empty break statement.\n"
                  "[ERROR]: Unknown break command: remove\n"
                  "[ERROR]: Adding breakpoint requires a line.\n"
                  "1 | mov ix0 5\n"
                  "[debug]: [break]: 3 | jne loop ix0\n"
                  "[print]: (ix0) = 4\n"
                  "[ERROR]: TODO: Add support for non integer variables for: fx3\n"
                  "[print]: (total) = 0\n"
                  "[ERROR]: Operand evaluation is not supported: 4\n"
                  "[WARNING]: Failed getting a stack value from the virtual machine: "
                  "The requested stack offset is out of bounds of the current stack\n"
                  "[print]: [esp+-8] = 0\n"
                  "[WARNING]: Failed getting a stack value from the virtual machine: "
                  "The requested stack offset is out of bounds of the current stack\n"
                  "[WARNING]: Failed compiling print operand: Failed parsing int64 literal: 0x\n"
                  "[ERROR]: Could not resolve requested print statement: 0x\n"
                  "[ERROR]: Operand evaluation is not supported: 0\n"
                  "[ERROR]: Could not resolve requested print statement: counter\n"
                  "[ERROR]: Operand evaluation is not supported: 0\n"
                  "[WARNING]: Failed to parse explicit type for print evaluation: int2\n"
                  "[ERROR]: Could not resolve requested print statement: other\n"
                  "[ERROR]: Operand evaluation is not supported: 0\n"
                  "[ERROR]: Empty print statement.\n"
                  "3 | jne loop ix0\n"
                  "[debug]: [step-over]: 2 | dec ix0 \n"
                  "[ERROR]: JumpExecution is not implemented\n"
                  "[debug]: [break]: 3 | jne loop ix0\n"
                  "[debug]: [break]: 3 | jne loop ix0\n"
                  "[debug]: [break]: 3 | jne loop ix0\n"
                  "[debug]: [break]: 3 | jne loop ix0\n");
    // The run computed what it computes without the debugger.
    EXPECT_EQ(machine.ix[0], 0);
    // The variable total is the program's only global, so it sits at data address 0 and receives
    // the final ix0.
    EXPECT_EQ(machine.readData(0), 0);
}

// The stop is at the nop, after both stores, so data address 0 already holds 7. A name wrongly
// resolved to address 0 would print that 7 instead of an error.
TEST(DebuggerTest, PrintOfAnUnknownNameShowsNoOtherVariable) {
    // The program's first global lives at data address 0; names the debugger does
    // not know must not be placed there, nor anywhere else.
    const Assembled compiled = assembleOk("mov first 7\nmov second 9\nnop\n");
    VirtualMachine machine;
    // Asking for unknown twice checks that the first failed lookup does not register the name; the
    // second must fail in the same way. The known name first comes last, to show that lookups
    // still work after the failures.
    const Session session = debug(machine, compiled, "b add 3\nc\np unknown\np unknown\np other<i64>\np first\nc\n");
    EXPECT_FALSE(session.result.failed()) << session.result.message;
    const std::string unresolved = "[ERROR]: Could not resolve requested print statement: ";
    const std::string noOperand = "[ERROR]: Operand evaluation is not supported: 0\n";
    EXPECT_EQ(session.transcript, std::string(kStart) +
                                      "[break]: Added breakpoint at: 3\n"
                                      "[debug]: [break]: 3 | nop  \n" +
                                      unresolved + "unknown\n" + noOperand +
                                      unresolved + "unknown\n" + noOperand +
                                      unresolved + "other<i64>\n" + noOperand +
                                      "[print]: (first) = 7\n");
}

// A run that meets no breakpoint adds nothing to the transcript after the start line, not even at
// its end.
TEST(DebuggerTest, ContinueWithoutBreakpointsRunsToTheEnd) {
    const Assembled compiled = assembleOk(kCountdown);
    VirtualMachine machine;
    const Session session = debug(machine, compiled, "c\n");
    EXPECT_FALSE(session.result.failed()) << session.result.message;
    EXPECT_EQ(session.transcript, kStart);
    EXPECT_EQ(machine.readData(0), 0);
}

// An abort takes effect only after the instruction about to run has been executed. Here that is
// "mov ix0 5", so ix0 is 5 although the run ends with code -1.
TEST(DebuggerTest, AbortAtTheFirstPromptStillRunsTheFirstInstruction) {
    const Assembled compiled = assembleOk(kCountdown);
    VirtualMachine machine;
    const Session session = debug(machine, compiled, "a\n");
    EXPECT_EQ(session.result.code, -1);
    EXPECT_EQ(session.result.message, "Aborted from debugger!");
    EXPECT_EQ(session.transcript, std::string(kStart) + std::string(kAbortLine));
    EXPECT_EQ(machine.ix[0], 5);
}

// Running out of commands must not leave the program looping or waiting: it counts as an abort,
// with the same code, message and closing line.
TEST(DebuggerTest, EndOfInputAbortsTheRun) {
    const Assembled compiled = assembleOk(kCountdown);
    VirtualMachine machine;
    // The last command has no line end; then the input ends at the breakpoint.
    const Session session = debug(machine, compiled, "break add 2\nc");
    EXPECT_EQ(session.result.code, -1);
    EXPECT_EQ(session.result.message, "Aborted from debugger!");
    EXPECT_EQ(session.transcript, std::string(kStart) +
                                      "[break]: Added breakpoint at: 2\n"
                                      "[debug]: [break]: 2 | dec ix0 \n" +
                                      std::string(kAbortLine));
    EXPECT_EQ(machine.ix[0], 4);  // the instruction at the stop still ran

    // A second machine with no input at all covers the end of input at the very first prompt,
    // where there is no stop heading before the abort line.
    VirtualMachine silent;
    const Session empty = debug(silent, compiled, "");
    EXPECT_EQ(empty.result.code, -1);
    EXPECT_EQ(empty.transcript, std::string(kStart) + std::string(kAbortLine));
}

// Scripts with CR LF line ends must work. If the carriage return stayed, "c" would be an unknown
// command and the help topic would be printed with it.
TEST(DebuggerTest, CarriageReturnsEndingCommandsAreIgnored) {
    const Assembled compiled = assembleOk(kCountdown);
    VirtualMachine machine;
    const Session session = debug(machine, compiled, "help b\r\nc\r\n");
    EXPECT_FALSE(session.result.failed()) << session.result.message;
    EXPECT_EQ(session.transcript, std::string(kStart) + "[prompt]: TODO: No detailed information for 'b' yet.\n");
}

// The first next only moves from the opening prompt to instruction 1, which is shown before it
// runs. Instruction 2 has a breakpoint but is reached by stepping, so its heading says step-over
// and it stops once, not twice.
TEST(DebuggerTest, SteppingShowsStepOverAlsoAtBreakpoints) {
    const Assembled compiled = assembleOk(kCountdown);
    VirtualMachine machine;
    const Session session = debug(machine, compiled, "n\nbreak add 2\nnext\nn\nabort\n");
    EXPECT_EQ(session.result.code, -1);
    EXPECT_EQ(session.transcript, std::string(kStart) +
                                      "[debug]: [step-over]: 1 | mov ix0 5\n"
                                      "[break]: Added breakpoint at: 2\n"
                                      "[debug]: [step-over]: 2 | dec ix0 \n"
                                      "[debug]: [step-over]: 3 | jne loop ix0\n" +
                                      std::string(kAbortLine));
}

TEST(DebuggerTest, JumpSkipsNothingAlsoInAVerifiedRun) {
    // jump answers at once and keeps the prompt; the instruction after it still runs,
    // so its verification failure ends the run as it does without the debugger.
    const Assembled compiled = assembleOk("nop\nmov 5 1\nnop\n");
    VirtualMachine machine;
    // The longer overload is called directly because the short one cannot pass Verify.
    const Session session = debug(machine, compiled.program, &compiled.info, compiled.parseData.get(),
                                  "n\nj\njump\nc\n", 16, ZeroMemory | Verify);
    EXPECT_EQ(session.transcript, std::string(kStart) +
                                      "[debug]: [step-over]: 1 | nop  \n"
                                      "[ERROR]: JumpExecution is not implemented\n"
                                      "[ERROR]: JumpExecution is not implemented\n");
    // The machine counts from 0 in its messages, so [1:mov] is the instruction the debugger would
    // list as 2.
    EXPECT_EQ(session.result.code, 8);
    EXPECT_EQ(session.result.message, "[1:mov] Left operand should not be constant, but non-variable was resolved");
}

TEST(DebuggerTest, StackPointerIsSetAtTheFirstPrompt) {
    // The first prompt comes before any instruction: the stack is empty, so no slot
    // can be read, whatever the machine's stack pointer was before the run.
    const Assembled compiled = assembleOk("push 16\nnop\n");
    VirtualMachine machine;
    // The load does not set the stack pointer. If this 0 survived until the first prompt, [esp+0]
    // and [esp+8] would be addresses 0 and 8, both inside the 16-byte stack, and would print
    // values instead of warnings.
    machine.stackPointer = 0;
    const Session session = debug(machine, compiled, "p [esp+0]\np [esp+8]\nn\nn\np [esp+8]\nc\n");
    EXPECT_FALSE(session.result.failed()) << session.result.message;
    const std::string outOfBounds = "[WARNING]: Failed getting a stack value from the virtual machine: "
                                    "The requested stack offset is out of bounds of the current stack\n";
    // The second stop comes after "push 16" has run. The stack pointer has then gone from 16 down
    // to 0, so [esp+8] is address 8 and can be read. Headings keep a blank for each missing
    // operand: one after "push 16", two after "nop".
    EXPECT_EQ(session.transcript, std::string(kStart) + outOfBounds + outOfBounds +
                                      "[debug]: [step-over]: 1 | push 16 \n"
                                      "[debug]: [step-over]: 2 | nop  \n"
                                      "[print]: [esp+8] = 0\n");
}

TEST(DebuggerTest, BreakpointIsHitOnEveryPass) {
    const Assembled compiled = assembleOk(kCountdown);
    VirtualMachine machine;
    // Seven continues: one leaves the opening prompt and six leave the stops, five at dec and one
    // at mov. The breakpoints are added in descending order, which must not matter.
    const Session session = debug(machine, compiled, "b add 4\nb add 2\nc\nc\nc\nc\nc\nc\nc\n");
    EXPECT_FALSE(session.result.failed()) << session.result.message;
    std::string expected = std::string(kStart) +
                           "[break]: Added breakpoint at: 4\n"
                           "[break]: Added breakpoint at: 2\n";
    // The decrement is reached with ix0 at 5, 4, 3, 2 and 1, and the breakpoint stays set after
    // each hit.
    for (int pass = 0; pass < 5; ++pass) expected += "[debug]: [break]: 2 | dec ix0 \n";
    expected += "[debug]: [break]: 4 | mov total ix0\n";
    EXPECT_EQ(session.transcript, expected);
}

TEST(DebuggerTest, StackSlotsAndOneLetterHelp) {
    const Assembled compiled = assembleOk("push 16\nmov [esp+8] -5\nnop\n");
    VirtualMachine machine;
    // The third step stops at the nop, so both the push and the store have run before the slots
    // are printed.
    const Session session = debug(machine, compiled, "n\nn\nn\np [esp+8]\nprint [esp]\nh\nh p\nc\n");
    EXPECT_FALSE(session.result.failed()) << session.result.message;
    // Stack slots are printed as signed numbers, so -5 reads back as written. A plain [esp] is
    // shown with its offset, as [esp+0].
    EXPECT_EQ(session.transcript, std::string(kStart) +
                                      "[debug]: [step-over]: 1 | push 16 \n"
                                      "[debug]: [step-over]: 2 | mov [esp+8] -5\n"
                                      "[debug]: [step-over]: 3 | nop  \n"
                                      "[print]: [esp+8] = -5\n"
                                      "[print]: [esp+0] = 0\n" +
                                      std::string(kHelp) +
                                      "[prompt]: TODO: No detailed information for 'p' yet.\n");
}

// With neither compile information nor parse data, stepping and register prints must still work.
// The value of ix0 is 0 because the stop is before "mov ix0 5".
TEST(DebuggerTest, WithoutSourceHeadingsSayTheSourceIsMissing) {
    const Assembled compiled = assembleOk(kCountdown);
    VirtualMachine machine;
    const Session session = debug(machine, compiled.program, nullptr, nullptr, "list\nn\np rax\nc\n");
    EXPECT_FALSE(session.result.failed()) << session.result.message;
    EXPECT_EQ(session.transcript, std::string(kStart) +
                                      "[ERROR]: No source code loaded for the debugged execution.\n"
                                      "[debug]: [step-over]: 1 | < Missing source >\n"
                                      "[print]: (ix0) = 0\n");
}

TEST(DebuggerTest, ProgramsOfOtherCompilersAreShownAsTheirDisassembly) {
    // The disassembly prints vector constants with blanks after the commas; the
    // debugger only parses that text and shows it, it does not compile it.
    const Assembled compiled = assembleOk("mov ix1 -1\nv2mov fx0 (1,2)\ncall f\nf:\nnop\n");
    const OtherParseData other;
    VirtualMachine machine;
    // The stack is 32 bytes instead of the default 16, and the call needs room on it for its
    // return address.
    const Session session = debug(machine, compiled.program, &compiled.info, &other, "n\nn\nn\np ix1\nc\n", 32);
    EXPECT_FALSE(session.result.failed()) << session.result.message;
    // Registers are printed unsigned, unlike stack slots: the -1 in ix1 appears as 2^64 - 1. The
    // call still shows the label name f, not a number.
    EXPECT_EQ(session.transcript, std::string(kStart) +
                                      "[debug]: [step-over]: 1 | mov ix1 -1\n"
                                      "[debug]: [step-over]: 2 | v2mov fx0 (1.000000, 2.000000)\n"
                                      "[debug]: [step-over]: 3 | call f \n"
                                      "[print]: (ix1) = 18446744073709551615\n");
}

// The disassembly is made while the source is loaded, so an opcode it does not know fails there,
// before any machine is involved.
TEST(DebuggerTest, LoadSourceReportsADisassemblyFailure) {
    ExecutableData program;
    program.instructionCount = 1;
    // The array form of shared_ptr matches the new[] and releases the memory with delete[].
    program.code = std::shared_ptr<Instruction[]>(new Instruction[1]);
    program.code[0].opcode = 120;
    const CompileInfo info;
    const OtherParseData other;
    std::istringstream in;
    std::ostringstream out;
    AssemblyDebugFetcher debugger(out, in);
    Result result;
    debugger.loadSource(result, program, &info, &other);
    EXPECT_EQ(result.code, 8);
    EXPECT_EQ(result.message, "Unknown instruction type: 120");
    // Nothing was executed, so no prompt was reached and not even the start line is written.
    EXPECT_EQ(out.str(), "");
}

// Commands are given as words already split, and the returned state tells the fetcher what to do
// next: step, prompt again or run on. Only jump and the refused breakpoint write anything.
TEST(DebuggerTest, CommandsOutsideARun) {
    std::istringstream in;
    std::ostringstream out;
    AssemblyDebugFetcher debugger(out, in);
    const std::string_view next[] = {"next", "ignored"};
    EXPECT_EQ(debugger.executeCommand(next), DebuggerState::StepExecution);
    const std::string_view jump[] = {"j"};
    EXPECT_EQ(debugger.executeCommand(jump), DebuggerState::AwaitCommand);
    const std::string_view cont[] = {"continue"};
    EXPECT_EQ(debugger.executeCommand(cont), DebuggerState::ContinueExecution);
    // Without a program no instruction number is inside the code.
    const std::string_view add[] = {"add", "1"};
    // breakCommand takes the words after "break", so the list starts with add. The number 1 is
    // valid in any program with code, but is refused here because the instruction count is zero.
    debugger.breakCommand(add);
    EXPECT_TRUE(debugger.getBreakpoints().empty());
    EXPECT_EQ(out.str(), "[ERROR]: JumpExecution is not implemented\n"
                         "[ERROR]: Could not parse instruction index or it is outside of code segment: 1\n");
}

}  // namespace
