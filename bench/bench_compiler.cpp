// KELV compile time: the whole road from source text to a program (lines, tokens,
// parse tree, syntax tree, code) over generated sources of growing length, so the
// growth with the source size shows. The compiler is initialised once per run;
// KELVFrontend initialisation has its own benchmark.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/LanguageCompiler.h"
#include "vm/isa/CompileInfo.h"
#include "vm/isa/SourceLine.h"

namespace {

// About `lines` lines of functions with loops, conditionals and expressions, each
// called from a global initializer.
std::string generateSource(int lines) {
    std::string source = "int n;\n";
    int written = 1;
    for (int f = 0; written < lines; ++f) {
        const std::string name = "f" + std::to_string(f);
        source += "int " + name + "(int a, int b) {\n";
        source += "    int total = 0;\n";
        source += "    for (int i = 0; i < a; i = i + 1) {\n";
        source += "        total = total + i * b - (i % 3) + " + std::to_string(f % 97) + ";\n";
        source += "    }\n";
        source += "    while (total > 1000) {\n";
        source += "        total = total / 2;\n";
        source += "    }\n";
        source += "    if (total == b) {\n";
        source += "        return total + 1;\n";
        source += "    } else {\n";
        source += "        return total - a * 2;\n";
        source += "    }\n";
        source += "}\n";
        source += "int r" + std::to_string(f) + " = " + name + "(n, " + std::to_string(f + 1) + ");\n";
        written += 15;
    }
    return source;
}

// About `lines` lines of functions whose bodies nest `depth` while loops, with a
// statement at every level: the cost per line must not grow with the source.
std::string generateNestedSource(int lines, int depth) {
    std::string source = "int n;\n";
    int written = 1;
    for (int f = 0; written < lines; ++f) {
        const std::string name = "g" + std::to_string(f);
        source += "int " + name + "(int a) {\n    int t = 0;\n";
        for (int d = 0; d < depth; ++d) {
            source += "while (t < a + " + std::to_string(d) + ") {\n    t = t * 2 + " + std::to_string(d) + ";\n";
        }
        for (int d = 0; d < depth; ++d) source += "}\n";
        source += "    return t;\n}\n";
        source += "int r" + std::to_string(f) + " = " + name + "(n);\n";
        written += 5 + 3 * depth;
    }
    return source;
}

void compileSource(benchmark::State& state, const std::string& source) {
    LanguageCompiler compiler;
    if (compiler.initialize(0).failed()) {
        state.SkipWithError("initialize failed");
        return;
    }
    for (auto _ : state) {
        Result split;
        SourceLines lines;
        splitSourceLines(split, lines, source);
        ValueResult<ParseDataPtr> parsed = compiler.parse(lines);
        if (parsed.failed()) {
            state.SkipWithError(parsed.result.message.c_str());
            return;
        }
        ExecutableData program;
        CompileInfo info;
        Result compiled = compiler.compile(*parsed.value, program, &info);
        if (compiled.failed()) {
            state.SkipWithError(compiled.message.c_str());
            return;
        }
        benchmark::DoNotOptimize(program.instructionCount);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
    state.counters["lines"] = static_cast<double>(state.range(0));
}

void BM_CompileKelv(benchmark::State& state) { compileSource(state, generateSource(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_CompileKelv)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Functions of 100 nested loops each.
void BM_CompileKelvNested(benchmark::State& state) {
    compileSource(state, generateNestedSource(static_cast<int>(state.range(0)), 100));
}
BENCHMARK(BM_CompileKelvNested)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
