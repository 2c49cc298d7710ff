// Benchmarks of the virtual machine on assembled KASM programs: an integer loop (the
// sum of 0 to N-1, on registers, on stack slots, and in the shape compiled KELV code
// takes, plain, verified and profiled), a float and vector loop and a call/return loop, each reporting
// executed VM instructions per second. When the Lua 5.4 interpreter is installed the
// same sum loop also runs there, so that the two per-iteration times ("ns/iter") can
// be compared from one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vm/isa/CompileInfo.h"
#include "vm/isa/SourceLine.h"
#include "vm/kasm/AssemblyCompiler.h"
#include "vm/machine/InstructionFetcher.h"
#include "vm/machine/Profiler.h"
#include "vm/machine/VirtualMachine.h"

namespace {

constexpr int64_t kIterations = 1000000;

// sum = 0 + 1 + ... + (N - 1), counting down: three instructions per iteration.
const std::string kSumLoop = R"(
    mov ix1 )" + std::to_string(kIterations) + R"(
    mov ix0 0
loop:
    dec ix1
    add ix0 ix1
    jne loop ix1
    mov sum ix0
)";

// The same loop on stack slots, as compiled KELV code keeps its locals.
const std::string kStackSumLoop = R"(
    push 16
    mov [esp] )" + std::to_string(kIterations) + R"(
loop:
    dec [esp]
    add [esp+8] [esp]
    jne loop [esp]
    mov sum [esp+8]
    pop 16
)";

// The while loop as the KELV compiler emits it: locals in stack slots, every statement
// through a temporary register (the machine fuses these sequences).
const std::string kCompiledWhileLoop = R"(
    push 16
    mov [esp+0] 0
    mov [esp+8] 0
    jmp cond
body:
    mov ix0 [esp+8]
    add ix0 [esp+0]
    mov [esp+8] ix0
    mov ix0 [esp+0]
    add ix0 1
    mov [esp+0] ix0
cond:
    mov ix0 [esp+0]
    clt ix0 )" + std::to_string(kIterations) + R"(
    jne body ix0
    mov sum [esp+8]
    pop 16
)";

// f32, vec2 and vec3 arithmetic on registers and globals.
const std::string kFloatLoop = R"(
    mov ix1 )" + std::to_string(kIterations) + R"(
    v2mov fx0 (0,0)
    v2mov fx2 (0.5,0.25)
    v3mov fx8 (1,2,3)
    v3mov fx12 (0.001,0.002,0.003)
    vmov fx4 0
loop:
    v2add fx0 fx2
    v2smul fx0 0.999
    vadd fx4 1.5
    v3add fx8 fx12
    v3len fx5 fx8
    dec ix1
    jne loop ix1
    vmov total fx4
)";

// One call and one return per iteration.
const std::string kCallLoop = R"(
    mov ix1 )" + std::to_string(kIterations) + R"(
loop:
    call add_counter
    dec ix1
    jne loop ix1
    jmp end
add_counter:
    add ix0 ix1
    ret 0
end:
)";

struct Program {
    ExecutableData executable;
    CompileInfo info;
};

Program assemble(const std::string& text) {
    Program program;
    Result result;
    SourceLines lines;
    splitSourceLines(result, lines, text);
    AssemblyCompiler assembler;
    ValueResult<ParseDataPtr> parsed = assembler.parse(lines);
    if (parsed.failed()) {
        std::fprintf(stderr, "assembly failed: %s\n", parsed.result.message.c_str());
        std::abort();
    }
    result = assembler.compile(*parsed.value, program.executable, &program.info);
    if (result.failed()) {
        std::fprintf(stderr, "assembly failed: %s\n", result.message.c_str());
        std::abort();
    }
    program.executable.stackSize = 1024;
    return program;
}

// Instructions one run of the program executes, counted by the profiler.
uint64_t countInstructions(const Program& program) {
    VirtualMachine machine;
    Result result;
    machine.load(result, program.executable, ZeroMemory);
    ProfilerInstructionFetcher profiler;
    machine.execute(result, profiler, 0, ZeroMemory);
    return profiler.getInstructionCount();
}

template <typename Fetcher>
void runProgram(benchmark::State& state, const std::string& text, uint32_t flags) {
    const Program program = assemble(text);
    const uint64_t perRun = countInstructions(program);
    VirtualMachine machine;
    Result result;
    machine.load(result, program.executable, flags);
    Fetcher fetcher;
    for (auto _ : state) {
        machine.execute(result, fetcher, 0, flags);
        if (result.failed()) {
            state.SkipWithError(result.message.c_str());
            break;
        }
        benchmark::DoNotOptimize(machine.ix[0]);
    }
    const double runs = double(state.iterations());
    state.counters["instructions/s"] = benchmark::Counter(runs * double(perRun), benchmark::Counter::kIsRate);
    state.counters["ns/iter"] =
        benchmark::Counter(runs * double(kIterations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_IntegerSumLoop(benchmark::State& state) { runProgram<InstructionFetcher>(state, kSumLoop, ZeroMemory); }
void BM_IntegerSumLoopProfiled(benchmark::State& state) {
    runProgram<ProfilerInstructionFetcher>(state, kSumLoop, ZeroMemory);
}
// A fetcher of its own: the machine runs it through the generic loop.
class ForwardingFetcher : public InstructionFetcher {};
void BM_IntegerSumLoopGenericFetcher(benchmark::State& state) {
    runProgram<ForwardingFetcher>(state, kSumLoop, ZeroMemory);
}
void BM_IntegerSumLoopVerified(benchmark::State& state) {
    runProgram<InstructionFetcher>(state, kSumLoop, ZeroMemory | Verify);
}
void BM_StackSumLoop(benchmark::State& state) { runProgram<InstructionFetcher>(state, kStackSumLoop, ZeroMemory); }
void BM_CompiledWhileLoop(benchmark::State& state) {
    runProgram<InstructionFetcher>(state, kCompiledWhileLoop, ZeroMemory);
}
void BM_CompiledWhileLoopVerified(benchmark::State& state) {
    runProgram<InstructionFetcher>(state, kCompiledWhileLoop, ZeroMemory | Verify);
}
void BM_CompiledWhileLoopProfiled(benchmark::State& state) {
    runProgram<ProfilerInstructionFetcher>(state, kCompiledWhileLoop, ZeroMemory);
}
void BM_FloatVectorLoop(benchmark::State& state) { runProgram<InstructionFetcher>(state, kFloatLoop, ZeroMemory); }
void BM_CallReturnLoop(benchmark::State& state) { runProgram<InstructionFetcher>(state, kCallLoop, ZeroMemory); }

// The same sum loop in the Lua interpreter, timed inside Lua (start-up excluded).
// Two forms: the while loop that matches the KASM program, and Lua's numeric for.
void runLua(benchmark::State& state, const char* loop) {
    if (std::system("command -v lua5.4 >/dev/null 2>&1") != 0) {
        state.SkipWithError("lua5.4 is not installed");
        return;
    }
    const std::string script = std::string("local n = ") + std::to_string(kIterations) +
                               " local s = 0 local t = os.clock() " + loop +
                               " io.write(string.format('%.9f', os.clock() - t)) assert(s == n * (n - 1) // 2)";
    const std::string command = "lua5.4 -e \"" + script + "\"";
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        double seconds = 0.0;
        if (pipe == nullptr || std::fscanf(pipe, "%lf", &seconds) != 1) {
            if (pipe != nullptr) pclose(pipe);
            state.SkipWithError("lua5.4 failed");
            return;
        }
        pclose(pipe);
        state.SetIterationTime(seconds);
    }
    state.counters["ns/iter"] = benchmark::Counter(double(state.iterations()) * double(kIterations),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LuaSumWhileLoop(benchmark::State& state) {
    runLua(state, "local i = n while i ~= 0 do i = i - 1 s = s + i end");
}
void BM_LuaSumForLoop(benchmark::State& state) { runLua(state, "for i = 0, n - 1 do s = s + i end"); }

}  // namespace

BENCHMARK(BM_IntegerSumLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaSumWhileLoop)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaSumForLoop)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntegerSumLoopProfiled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntegerSumLoopGenericFetcher)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntegerSumLoopVerified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackSumLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompiledWhileLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompiledWhileLoopVerified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompiledWhileLoopProfiled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatVectorLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallReturnLoop)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
