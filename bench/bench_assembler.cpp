// Assembling speed: a generated KASM program of n lines (labels, jumps, calls,
// globals, stack slots, float and vector constants, comments) is split into lines,
// parsed and compiled. Time per line should stay flat from 10k to 100k lines.
#include <benchmark/benchmark.h>

#include <string>

#include "vm/kasm/AssemblyCompiler.h"

namespace {

// n lines of KASM; every tenth line is a label that later lines jump or call to.
std::string generateProgram(int64_t lineCount) {
    std::string text;
    text.reserve(static_cast<size_t>(lineCount) * 24);
    int64_t labels = 0;
    for (int64_t line = 0; line < lineCount; ++line) {
        const int64_t global = line % 997;
        switch (line % 10) {
            case 0: text += "block" + std::to_string(labels++) + ":\n"; break;
            case 1: text += "    mov counter" + std::to_string(global) + " " + std::to_string(line) + "\n"; break;
            case 2: text += "    add ix1,counter" + std::to_string(global) + "   // accumulate\n"; break;
            case 3: text += "    vmov [esp+8] 2.5\n"; break;
            case 4: text += "    v3add fx4 (1.5,2,-3)\n"; break;
            case 5: text += "    jne block" + std::to_string(labels - 1) + " ix1\n"; break;
            case 6: text += "    push 16\n"; break;
            case 7: text += "    call block" + std::to_string(labels / 2) + "\n"; break;
            case 8: text += "    vpush t" + std::to_string(global) + "<vec2>\n"; break;
            default: text += "\n"; break;
        }
    }
    return text;
}

void BM_AssembleProgram(benchmark::State& state) {
    const std::string text = generateProgram(state.range(0));
    AssemblyCompiler compiler;
    for (auto _ : state) {
        SourceLines lines;
        Result result;
        splitSourceLines(result, lines, text);
        ValueResult<ParseDataPtr> parsed = compiler.parse(lines);
        if (parsed.failed()) {
            state.SkipWithError("assembly failed");
            break;
        }
        ExecutableData program;
        CompileInfo info;
        Result compiled = compiler.compile(*parsed.value, program, &info);
        if (compiled.failed()) state.SkipWithError("assembly failed");
        benchmark::DoNotOptimize(program.code.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AssembleProgram)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// One line of n openers closed by a bracket of the wrong kind: the worst case for
// bracket matching, which must stay linear as well.
void BM_TokenizeUnmatchedOpeners(benchmark::State& state) {
    const std::string line = std::string(static_cast<size_t>(state.range(0)), '(') + "] x";
    for (auto _ : state) benchmark::DoNotOptimize(AssemblyCompiler::tokenizeLine(line));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_TokenizeUnmatchedOpeners)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
