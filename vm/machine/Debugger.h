// The interactive debugger: an instruction fetcher that stops before the first
// instruction, at breakpoints and after single steps, shows the KASM line of
// the instruction and reads commands (continue, next, list, break, print, jump,
// abort, help) from its input stream, writing everything to its output stream.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_set>

#include "core/Result.h"
#include "vm/isa/CompileInfo.h"
#include "vm/isa/CompilerBase.h"
#include "vm/isa/Instruction.h"
#include "vm/kasm/AssemblyCompiler.h"
#include "vm/machine/InstructionFetcher.h"

class VirtualMachine;

enum class DebuggerState : int32_t {
    ContinueExecution = 0,  // run until the next breakpoint
    JumpExecution = 1,      // kept for its number: jump is not implemented and leaves the prompt open
    StepExecution = 2,      // stop before the next instruction
    AwaitCommand = 3,       // stay in the prompt and read another command
    AbortExecution = 4,     // end the run after the current instruction
};

class AssemblyDebugFetcher : public InstructionFetcher {
public:
    // Commands are read from `in`; everything, error lines included, goes to `out`.
    AssemblyDebugFetcher(std::ostream& out, std::istream& in);
    ~AssemblyDebugFetcher() override;

    AssemblyDebugFetcher(const AssemblyDebugFetcher&) = delete;
    AssemblyDebugFetcher& operator=(const AssemblyDebugFetcher&) = delete;

    // Takes the KASM lines to show: the assembler's parse data for a KASM program,
    // otherwise (with a compile info) a disassembly of the program parsed back.
    // The compile info and the parse data stay the caller's and must outlive the run.
    Result& loadSource(Result& result, const ExecutableData& program, const CompileInfo* info,
                       const CompilerBaseParseData* parseData);

    Result& initialize(Result& result, VirtualMachine& machine, const ExecutableData& program,
                       int64_t startIndex) override;
    Result& finish(Result& result, int64_t ip) override;
    const Instruction* fetch(int64_t index) override;
    int64_t next(int64_t current, int64_t proposed, void* left, void* right) override;

    // Writes "[debug]: " and the heading, then reads and runs commands until one
    // lets execution go on. The end of the input acts as the abort command.
    void prompt(std::string_view heading);
    // Runs one command line, split into words; returns the state it leads to.
    DebuggerState executeCommand(std::span<const std::string_view> words);
    // The words after "break".
    void breakCommand(std::span<const std::string_view> words);
    // The words after "print".
    void printCommand(std::span<const std::string_view> words);

    DebuggerState getState() const { return state; }
    const std::unordered_set<uint64_t>& getBreakpoints() const { return breakpoints; }

private:
    // The KASM line shown for an instruction index; null when there is none.
    const AssemblyLine* sourceLine(int64_t index) const;
    void writeLine(std::string_view text);

    std::ostream* out = nullptr;
    std::istream* in = nullptr;
    const CompileInfo* compileInfo = nullptr;
    const CompilerBaseParseData* parseData = nullptr;
    const AssemblyCompilerParseData* source = nullptr;
    std::unique_ptr<AssemblyCompilerParseData> ownedSource;
    std::unique_ptr<CompileInfo> registerInfo;
    VirtualMachine* machine = nullptr;
    DebuggerState state = DebuggerState::ContinueExecution;
    int64_t currentIp = 0;
    std::unordered_set<uint64_t> breakpoints;
};
