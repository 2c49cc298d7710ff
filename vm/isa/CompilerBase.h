// The interface of both compilers (KASM assembler and KELV compiler), through which
// the run driver sets a log, initialises, parses source lines into parse data and
// compiles parse data into a program and its compile information.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Logging.h"
#include "core/Result.h"
#include "vm/isa/CompileInfo.h"
#include "vm/isa/Instruction.h"
#include "vm/isa/InstructionSet.h"
#include "vm/isa/SourceLine.h"

// Parse-data kinds; a compiler's compile checks the kind before it casts.
enum class ParseDataType : uint32_t {
    Assembly = 1,  // AssemblyCompilerParseData
    Language = 2,  // CompilerASTData
};

// Base of every parse result.
class CompilerBaseParseData {
public:
    explicit CompilerBaseParseData(uint32_t dataType) : type(dataType) {}
    explicit CompilerBaseParseData(ParseDataType dataType) : type(static_cast<uint32_t>(dataType)) {}
    virtual ~CompilerBaseParseData() = default;

    uint32_t type;
};

using ParseDataPtr = std::unique_ptr<CompilerBaseParseData>;

class AssemblyCompiler;

// Optional hook through which a host could add instructions (opcodes above 98) to the
// KASM assembler. No implementation exists in the tool; the defaults add nothing.
class AssemblyExtension {
public:
    virtual ~AssemblyExtension() = default;
    // Tokens of a line's code part; by default the assembler's own tokenizer.
    virtual std::vector<std::string> tokenizeLine(std::string_view code);
    virtual bool isMnemonic(std::string_view token) { (void)token; return false; }
    virtual InstructionDescriptor getInstructionDescriptor(std::string_view mnemonic) {
        (void)mnemonic;
        return {};
    }
    virtual InstructionDescriptor getInstructionDescriptor(uint32_t opcode) {
        (void)opcode;
        return {};
    }
};

class CompilerBase {
public:
    CompilerBase() = default;
    CompilerBase(const CompilerBase&) = delete;
    CompilerBase& operator=(const CompilerBase&) = delete;

    virtual ~CompilerBase() = default;
    virtual Result initialize(uint64_t flags) {
        (void)flags;
        return Result();
    }
    // The lines of one file to parse data owned by the caller (null on failure). The
    // lines view the file's text, which the caller keeps alive for as long as the
    // parse data, so parse data may keep views into it as well.
    virtual ValueResult<ParseDataPtr> parse(const SourceLines& lines) = 0;
    // Parse data to a program; info may be null.
    virtual Result compile(CompilerBaseParseData& data, ExecutableData& program, CompileInfo* info) = 0;
    // The default descriptor for every opcode unless a compiler knows better.
    virtual InstructionDescriptor getInstructionDescriptor(uint32_t opcode) {
        (void)opcode;
        return {};
    }
    // Enters built-in names into a table; nothing by default.
    virtual void registerBuiltins(CompileInfo& info) { (void)info; }
    // Gives back the memory a compiler keeps for its next parse (a run parses once);
    // nothing by default.
    virtual void releaseStorage() {}
    virtual void setLog(ProgressLog* log, int32_t level) {
        logClient.log = log;
        logLevel = level;
    }

    AssemblyExtension* extension = nullptr;  // not owned; nothing in the tool sets it
    LogClient logClient{};                   // where compiler dumps go; log null unless set
    int32_t logLevel = 0;                    // level given with the log (dump bits for KELV)
};
