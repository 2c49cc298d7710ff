// Debugger input: a fixed program runs under the console debugger with the fuzz
// input as its command stream. The first byte picks the run: bit 0 verifies the
// run, bit 1 shows the program as its disassembly parsed back (as for a program
// compiled from KELV) instead of the assembler's lines, bit 2 gives the debugger no
// source at all. The rest of the input is the text typed at the prompts. The run
// is bounded by an instruction budget, since jumps typed at a prompt change the
// program's path.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "vm/isa/CompileInfo.h"
#include "vm/isa/SourceLine.h"
#include "vm/kasm/AssemblyCompiler.h"
#include "vm/machine/Debugger.h"
#include "vm/machine/VirtualMachine.h"

namespace {

// Globals of every type, registers, stack slots, a loop, calls and register pushes:
// every kind of operand the print command can be asked about.
constexpr std::string_view kProgram = R"(// The sum of 1..n, a call that squares it, and values of every type.
        mov n 6
        mov sum 0
        mov ix0 n
loop:
        jle done ix0
        add sum ix0
        dec ix0
        jmp loop
done:
        mov ix1 sum
        call square
        mov result ix1
        vmov ratio 0.25
        v2mov pair (0.5,2)
        v3mov point (1,2.5,-3)
        push 16
        mov [esp+8] result
        mov [esp] -1
        pop 16
        jmp end
square:
        rpush 16 3
        mov ix0 ix1
        mul ix1 ix0
        vpush ix1
        vpop ix2
        rpop 16 3
        ret 0
end:
        nop
)";

// The debugger's fetcher with a budget of instructions: once it is spent the run
// ends at the next instruction, like an abort.
class BoundedDebugFetcher : public AssemblyDebugFetcher {
public:
    using AssemblyDebugFetcher::AssemblyDebugFetcher;

    int64_t next(int64_t current, int64_t proposed, void* left, void* right) override {
        const int64_t continued = AssemblyDebugFetcher::next(current, proposed, left, right);
        return ++executed >= fuzz::kInstructionBudget ? -1 : continued;
    }

private:
    uint64_t executed = 0;
};

struct Program {
    ExecutableData executable;
    CompileInfo info;
    ParseDataPtr parseData;
};

const Program& fixedProgram() {
    static const Program program = [] {
        Program assembled;
        SourceLines lines;
        Result result;
        if (splitSourceLines(result, lines, kProgram).failed()) fuzz::fail("fixed program", result.message);
        AssemblyCompiler compiler;
        ValueResult<ParseDataPtr> parsed = compiler.parse(lines);
        if (parsed.failed()) fuzz::fail("fixed program", parsed.result.message);
        result = compiler.compile(*parsed.value, assembled.executable, &assembled.info);
        if (result.failed()) fuzz::fail("fixed program", result.message);
        assembled.parseData = std::move(parsed.value);
        assembled.executable.stackSize = 1024;
        return assembled;
    }();
    return program;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0) return 0;
    const uint8_t choice = bytes[0];
    const bool verify = (choice & 1) != 0;
    const bool fromDisassembly = (choice & 2) != 0;
    const bool noSource = (choice & 4) != 0;
    const Program& program = fixedProgram();

    const uint32_t flags = verify ? (ZeroMemory | Verify) : ZeroMemory;
    VirtualMachine machine;
    Result loaded;
    if (machine.load(loaded, program.executable, flags).failed()) fuzz::fail("fixed program load", loaded.message);

    std::istringstream commands(std::string(reinterpret_cast<const char*>(bytes) + 1, size - 1));
    fuzz::NullStream out;
    BoundedDebugFetcher debugger(out, commands);
    Result sourced;
    const CompileInfo* info = noSource ? nullptr : &program.info;
    const CompilerBaseParseData* parseData = noSource || fromDisassembly ? nullptr : program.parseData.get();
    if (debugger.loadSource(sourced, program.executable, info, parseData).failed()) {
        fuzz::fail("the debugger cannot show the fixed program", fuzz::describe(sourced));
    }
    Result executed;
    machine.execute(executed, debugger, 0, flags);
    // The run ends, aborted (-1), refused (8: an instruction skipped by a typed jump
    // can leave the stack unbalanced) or stopped (9: by the budget or a jump out).
    const int32_t code = executed.code;
    if (code != 0 && code != -1 && code != 8 && code != 9) {
        fuzz::fail("unexpected run result", fuzz::describe(executed));
    }
    return 0;
}
