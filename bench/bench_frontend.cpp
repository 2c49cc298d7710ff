// KELV front-end benchmarks: the set-up that every run of the tool pays (grammar
// definition and LALR(1) tables), and the front end proper (tokenize, parse, build
// the syntax tree and release it) over generated programs of 1k, 10k and 100k
// lines, so that start-up cost and growth with the source size can be read off.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/LanguageCompiler.h"
#include "vm/isa/SourceLine.h"

namespace {

// A function of twelve lines with the usual statement kinds, then a global.
void appendFunction(std::string& source, int index) {
    const std::string n = std::to_string(index);
    source += "int f" + n + "(int a, int b) {\n";
    source += "    int s = 0;\n";
    source += "    for (int i = 0; i < a; i = i + 1) {\n";
    source += "        if (i % 2 == 0) {\n";
    source += "            s = s + i * b;\n";
    source += "        } else {\n";
    source += "            s = s - (i + 1) / 3;\n";
    source += "        }\n";
    source += "    }\n";
    source += "    while (s > 0x64 && !(s == b)) { s = s / 2; }\n";
    source += "    return s + max(a, b);\n";
    source += "}\n";
}

constexpr int kFunctionLines = 12;

// Exactly `lines` lines: functions, padded with global declarations.
std::string generateProgram(int lines) {
    std::string source;
    int written = 0;
    int index = 0;
    while (written + kFunctionLines + 1 <= lines) {
        appendFunction(source, index);
        source += "vec3 g" + std::to_string(index) + " = vec3(1.5, 2, 16 - 3);\n";
        written += kFunctionLines + 1;
        ++index;
    }
    while (written < lines) {
        source += "float h" + std::to_string(written) + " = 2.5e1;\n";
        ++written;
    }
    return source;
}

void BM_FrontendInitialize(benchmark::State& state) {
    for (auto _ : state) {
        Lexer lexer;
        KELVFrontend frontend;
        Result result = frontend.initialize(lexer, 0);
        if (result.failed()) state.SkipWithError(result.message.c_str());
        benchmark::DoNotOptimize(frontend.parser());
    }
}
BENCHMARK(BM_FrontendInitialize)->Unit(benchmark::kMicrosecond);

void BM_FrontEnd(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const std::string source = generateProgram(lines);
    SourceLines sourceLines;
    Result split;
    splitSourceLines(split, sourceLines, source);
    LanguageCompiler compiler;
    Result initialized = compiler.initialize(0);
    if (initialized.failed()) {
        state.SkipWithError(initialized.message.c_str());
        return;
    }
    for (auto _ : state) {
        ValueResult<ParseDataPtr> parsed = compiler.parse(sourceLines);
        if (parsed.failed()) {
            state.SkipWithError(parsed.result.message.c_str());
            break;
        }
        benchmark::DoNotOptimize(parsed.value.get());
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_FrontEnd)->Arg(1000)->Arg(10000)->Arg(100000)->ArgName("lines")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
