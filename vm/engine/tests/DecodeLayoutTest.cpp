// The decoded program of long inputs: fused sequences are found wherever they lie
// (fusion looks at the program a window at a time), and only the constants the
// machine reads get a cell.
#include <gtest/gtest.h>

#include <string>

#include "vm/engine/DecodedInstruction.h"
#include "vm/engine/ExecutionEngine.h"
#include "vm/kasm/tests/AssemblyTestSupport.h"
#include "vm/machine/InstructionFetcher.h"
#include "vm/machine/VirtualMachine.h"

namespace {

// `nops` nops, then the step and test of a loop that counts i up to 10.
std::string loopAfterNops(int nops) {
    std::string text;
    for (int k = 0; k < nops; ++k) text += "nop\n";
    text += "loop:\nmov rax i\nadd rax 1\nmov i rax\nmov rax i\nclt rax 10\njne loop rax\n";
    return text;
}

struct DecodedRun {
    Result result;
    uint32_t loopHandler = 0;
    int64_t counter = 0;
};

DecodedRun runLoop(int nops) {
    DecodedRun run;
    const Assembled assembled = assembleOk(loopAfterNops(nops));
    VirtualMachine machine;
    if (machine.load(run.result, assembled.program, LoadFlags::ZeroMemory).failed()) return run;
    InstructionFetcher fetcher;
    machine.execute(run.result, fetcher, 0, LoadFlags::ZeroMemory);
    run.loopHandler = ExecutionEngine::decodedHandler(machine, nops);
    run.counter = machine.getVariable<int64_t>("i", assembled.info).value;
    return run;
}

TEST(DecodeLayoutTest, FusedSequencesAreFoundOnEitherSideOfAWindowBoundary) {
    const DecodedRun alone = runLoop(0);
    ASSERT_FALSE(alone.result.failed()) << alone.result.message;
    ASSERT_GE(alone.loopHandler, kStepCompareBranchHandlers);
    ASSERT_LT(alone.loopHandler, kStackHandlers);
    EXPECT_EQ(alone.counter, 10);
    // The sequence is six instructions long; windows hold 4096 heads.
    for (int nops : {4090, 4091, 4093, 4095, 4096, 4097, 8191, 8192}) {
        SCOPED_TRACE("after " + std::to_string(nops) + " nops");
        const DecodedRun run = runLoop(nops);
        ASSERT_FALSE(run.result.failed()) << run.result.message;
        EXPECT_EQ(run.loopHandler, alone.loopHandler);
        EXPECT_EQ(run.counter, 10);
    }
}

TEST(DecodeLayoutTest, ConstantsKeepTheirValuesWhateverSharesThePool) {
    // Constants read (right operands, pushed amounts) between instructions without
    // any, and a written constant that must stay unchanged for its next execution.
    const Assembled assembled = assembleOk(
        "mov rbx 0\n"
        "loop:\n"
        "nop\n"
        "add rbx 3\n"
        "mov rax rbx\n"
        "nop\n"
        "push 8\n"
        "pop 8\n"
        "clt rax 30\n"
        "jne loop rax\n"
        "mov r rbx\n");
    VirtualMachine machine;
    Result result;
    ASSERT_FALSE(machine.load(result, assembled.program, LoadFlags::ZeroMemory).failed()) << result.message;
    InstructionFetcher fetcher;
    ASSERT_FALSE(machine.execute(result, fetcher, 0, LoadFlags::ZeroMemory).failed()) << result.message;
    EXPECT_EQ(machine.getVariable<int64_t>("r", assembled.info).value, 30);
}

}  // namespace
