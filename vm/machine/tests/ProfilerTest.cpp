// The instruction fetchers: how a run starts and ends, the profiler's counters, and
// fetchers that are not the machine's own (the generic loop).
#include <gtest/gtest.h>

#include <vector>

#include "vm/machine/Profiler.h"
#include "vm/machine/tests/MachineTestSupport.h"

namespace {

using namespace machine_test;

// Each call uses its own machine, so the fetcher is the one thing that carries state from run to
// run. The machine is gone on return, which is why tests that look at registers call loadAndRun
// with a machine of their own.
Result runFrom(const ExecutableData& executable, InstructionFetcher& fetcher, int64_t start,
               uint32_t flags = ZeroMemory) {
    VirtualMachine machine;
    return loadAndRun(machine, executable, fetcher, start, flags);
}

// A run succeeds when its index equals the instruction count, here 2. Another index outside the
// program ends it with code 9 and that index in the message.
TEST(InstructionFetcherTest, RunsEndExactlyAtTheInstructionCount) {
    const ExecutableData executable = program({ins(Opcode::Nop), ins(Opcode::Add, reg(0), imm(1))});
    for (Loop loop : {Loop::Plain, Loop::Generic}) {
        SCOPED_TRACE(loop == Loop::Plain ? "plain" : "generic");
        InstructionFetcher plain;
        ForwardingFetcher forwarding;
        // Both fetchers are reached through a base reference, so the same expectations cover the
        // machine's own fetcher and a foreign one that takes the generic loop.
        InstructionFetcher& fetcher = loop == Loop::Plain ? plain : forwarding;
        EXPECT_FALSE(runFrom(executable, fetcher, 0).failed());
        EXPECT_FALSE(runFrom(executable, fetcher, 2).failed());  // start at the count: nothing runs
        // A start below zero must be caught before anything is fetched, since index -1 would read
        // in front of the instruction array.
        Result negative = runFrom(executable, fetcher, -1);
        EXPECT_EQ(negative.code, 9);
        EXPECT_EQ(negative.message, "Execution did not terminate as expected. IP: -1");
        EXPECT_EQ(runFrom(executable, fetcher, 3).message, "Execution did not terminate as expected. IP: 3");
        EXPECT_FALSE(runFrom(program({}), fetcher, 0).failed());  // zero instructions
    }
}

TEST(InstructionFetcherTest, JumpBeyondTheEnd) {
    // Jumps are relative to their own index: 0 + 7 gives 7, which is neither an instruction nor
    // the count of 2.
    const ExecutableData executable = program({ins(Opcode::Jmp, imm(7)), ins(Opcode::Nop)});
    InstructionFetcher fetcher;
    EXPECT_EQ(runFrom(executable, fetcher, 0).message, "Execution did not terminate as expected. IP: 7");
}

// Calls the fetcher's operations by hand, without a run. The machine is not loaded, because the
// fetcher gets the program through initialize.
TEST(InstructionFetcherTest, BaseOperations) {
    const ExecutableData executable = program({ins(Opcode::Nop), ins(Opcode::Inc, reg(1))});
    VirtualMachine machine;
    InstructionFetcher fetcher;
    Result result;
    // Has to come first: fetch and finish work on the program and the count handed over here.
    fetcher.initialize(result, machine, executable, 0);
    EXPECT_FALSE(result.failed());
    // The address is compared, not the content: the fetcher returns a pointer into the program's
    // array and not a copy.
    EXPECT_EQ(fetcher.fetch(1), &executable.code[1]);
    // The base fetcher accepts the proposed index as it is, even 5 in a program of 2 instructions.
    // That index is judged later, not in next.
    EXPECT_EQ(fetcher.next(0, 5, nullptr, nullptr), 5);
    fetcher.finish(result, 1);
    EXPECT_EQ(result.code, 9);
    // The earlier finish at 1 left code 9 in the result. After a new initialize, a finish at the
    // count of 2 must leave no failure.
    fetcher.initialize(result, machine, executable, 0);
    fetcher.finish(result, 2);
    EXPECT_FALSE(result.failed());
}

// A fetcher that ends the run by answering -1, and one that sees every step.
class StoppingFetcher : public InstructionFetcher {
public:
    std::vector<int64_t> visited;
    int64_t next(int64_t current, int64_t proposed, void* left, void* right) override {
        // Records the index just executed, not the proposed one, so the list shows the path the
        // run really took.
        visited.push_back(current);
        (void)left;
        (void)right;
        // -1 differs from the count of 3, so the run ends as a failure after index 1 and the third
        // nop does not run.
        return current == 1 ? -1 : proposed;
    }
};

TEST(InstructionFetcherTest, FetcherDecidesWhereExecutionContinues) {
    const ExecutableData executable = program({ins(Opcode::Nop), ins(Opcode::Nop), ins(Opcode::Nop)});
    StoppingFetcher fetcher;
    Result result = runFrom(executable, fetcher, 0);
    EXPECT_EQ(result.message, "Execution did not terminate as expected. IP: -1");
    EXPECT_EQ(fetcher.visited, (std::vector<int64_t>{0, 1}));
}

// Ends the run after a number of instructions.
class LimitingFetcher : public InstructionFetcher {
public:
    // Must start above 1 for a step to continue. With 5, the decrement gives 4, 3, 2, 1 and then
    // 0, so four steps go on and the fifth ends the run.
    int64_t remaining = 5;
    std::vector<int64_t> visited;
    int64_t next(int64_t current, int64_t proposed, void* left, void* right) override {
        (void)left;
        (void)right;
        visited.push_back(current);
        return --remaining > 0 ? proposed : -1;
    }
};

// An offset of 0 makes the jump its own target. The limiting fetcher is what ends this endless
// loop: one visit to the nop and four to the jump make up its five steps.
TEST(InstructionFetcherTest, JumpByZeroLoopsOnItself) {
    const ExecutableData executable = program({ins(Opcode::Nop), ins(Opcode::Jmp, imm(0))});
    LimitingFetcher fetcher;
    EXPECT_EQ(runFrom(executable, fetcher, 0).code, 9);
    EXPECT_EQ(fetcher.visited, (std::vector<int64_t>{0, 1, 1, 1, 1}));
}

// A fetcher that hands out its own instruction in place of the program's.
class ReplacingFetcher : public InstructionFetcher {
public:
    // A member, because fetch hands out its address and the machine reads the instruction through
    // that pointer after fetch has returned.
    Instruction replacement = ins(Opcode::Mov, reg(2), imm(99));
    const Instruction* fetch(int64_t index) override {
        // The qualified name calls the base version directly. Without it the override would call
        // itself without end.
        return index == 1 ? &replacement : InstructionFetcher::fetch(index);
    }
};

TEST(InstructionFetcherTest, InstructionsFromTheFetcherAreExecuted) {
    const ExecutableData executable =
        program({ins(Opcode::Mov, reg(1), imm(1)), ins(Opcode::Mov, reg(2), imm(2)), ins(Opcode::Inc, reg(2))});
    VirtualMachine machine;
    ReplacingFetcher fetcher;
    const Result result = loadAndRun(machine, executable, fetcher);
    ASSERT_FALSE(result.failed()) << result.message;
    EXPECT_EQ(machine.ix[1], 1);
    // The replaced instruction at index 1 stores 99 and the inc makes it 100. The program's own
    // mov would have given 3.
    EXPECT_EQ(machine.ix[2], 100);
}

TEST(ProfilerTest, CountsInstructionsAndDeepestStack) {
    // 7 instructions: the loop runs twice.
    Assembled counted = assembleWithStack("mov ix0 2\nloop:\ndec ix0\nnop\njne loop ix0\nnop");
    for (uint32_t flags : {uint32_t(ZeroMemory), uint32_t(ZeroMemory | Verify)}) {
        ProfilerInstructionFetcher profiler;
        EXPECT_EQ(profiler.getInstructionCount(), 0u);
        ASSERT_FALSE(runFrom(counted.program, profiler, 0, flags).failed());
        // One mov, two passes through dec, nop and jne, and the final nop: 1 + 2 * 3 + 1 = 8. The
        // jump is taken while ix0 is 1 and falls through at 0.
        EXPECT_EQ(profiler.getInstructionCount(), 8u);
        EXPECT_EQ(profiler.getMaxStackSize(), 0);
        // Counters accumulate over runs.
        ASSERT_FALSE(runFrom(counted.program, profiler, 0, flags).failed());
        EXPECT_EQ(profiler.getInstructionCount(), 16u);
    }

    // A 16-byte rpush below an 8-byte call frame.
    Assembled deep = assembleWithStack("call f\njmp end\nf:\nrpush 16 3\nrpop 16 3\nret 0\nend:\nnop");
    for (uint32_t flags : {uint32_t(ZeroMemory), uint32_t(ZeroMemory | Verify)}) {
        ProfilerInstructionFetcher profiler;
        ASSERT_FALSE(runFrom(deep.program, profiler, 0, flags).failed());
        // The executed path is call, rpush, rpop, ret, jmp, nop, which makes 6.
        EXPECT_EQ(profiler.getInstructionCount(), 6u);
        // The call stores an 8-byte return index and the rpush reserves 16 more bytes, so the
        // deepest use is 8 + 16 = 24. It is kept after both have been released again.
        EXPECT_EQ(profiler.getMaxStackSize(), 24);
    }
}

TEST(ProfilerTest, SevenInstructions) {
    Assembled assembled = assembleWithStack("nop\nnop\nnop\nnop\nnop\nnop\nadd ix0 1");
    ProfilerInstructionFetcher profiler;
    ASSERT_FALSE(runFrom(assembled.program, profiler, 0).failed());
    EXPECT_EQ(profiler.getInstructionCount(), 7u);
}

// Steps the profiler by hand and moves the stack pointer between the calls in place of real
// instructions, so that each operation's part in the counters can be seen.
TEST(ProfilerTest, VirtualOperationsMatchTheInlineLoop) {
    const ExecutableData executable = program({ins(Opcode::Push, imm(40)), ins(Opcode::Pop, imm(40))});
    VirtualMachine machine;
    Result result;
    machine.load(result, executable, ZeroMemory);
    ProfilerInstructionFetcher profiler;
    profiler.initialize(result, machine, machine.program, 0);
    machine.stackPointer = 256;
    profiler.fetch(0);
    machine.stackPointer = 216;
    // The stack pointer is sampled after the instruction has moved it: 256 - 216 = 40 bytes in
    // use.
    EXPECT_EQ(profiler.next(0, 1, nullptr, nullptr), 1);
    machine.stackPointer = 300;  // above the top: a negative use never lowers the maximum
    profiler.next(1, 2, nullptr, nullptr);
    // One fetch and two calls of next give a count of 1, so counting belongs to fetch and stack
    // sampling to next.
    EXPECT_EQ(profiler.getInstructionCount(), 1u);
    EXPECT_EQ(profiler.getMaxStackSize(), 40);
    EXPECT_FALSE(profiler.finish(result, 2).failed());
}

}  // namespace
