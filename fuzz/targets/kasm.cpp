// KASM text into the assembler. What compiles is disassembled at the levels 0 to 3
// and run under an instruction budget, loaded with and without Verify. A run that
// ends within the budget is repeated with the plain fetcher (the machine's fast
// loop) and with the profiler on fresh machines: both must end with the same result
// and leave the same machine state, and the profiler must count the same
// instructions. A verified run that no check refused must match the unverified one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "vm/isa/CompileInfo.h"
#include "vm/isa/SourceLine.h"
#include "vm/kasm/AssemblyCompiler.h"
#include "vm/kasm/Disassembler.h"

namespace {

// The stack a fuzzed program gets: the assembler's estimate within these bounds, as
// a user would pick it with --stack-size.
constexpr int64_t kMinStackBytes = 256;
constexpr int64_t kMaxStackBytes = 64 * 1024;

void disassembleAtEveryLevel(const ExecutableData& program, const CompileInfo& info) {
    fuzz::NullStream out;
    for (int level = 0; level <= 3; ++level) {
        AssemblyCompiler compiler;
        Result result;
        disassembleExecutable(result, program, out, disassemblyOptionsForLevel(level), level >= 1 ? &info : nullptr,
                              &compiler);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    SourceLines lines;
    Result split;
    if (splitSourceLines(split, lines, text).failed()) return 0;

    AssemblyCompiler compiler;
    ValueResult<ParseDataPtr> parsed = compiler.parse(lines);
    if (parsed.failed()) return 0;
    ExecutableData program;
    CompileInfo info;
    if (compiler.compile(*parsed.value, program, &info).failed()) return 0;

    disassembleAtEveryLevel(program, info);

    program.stackSize = std::clamp(program.stackSize, kMinStackBytes, kMaxStackBytes);
    fuzz::checkRuns(program);
    return 0;
}
