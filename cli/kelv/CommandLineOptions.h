// What one kelv command asks for: the mode, the input language, the machine's stack
// size, the level, the dump bits, the input files, the typed parameters and the names
// of the output variables, together with the name tables of the modes and languages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/SmallVector.h"
#include "core/Value.h"

// What the run does after compiling. 0 is only ever a failed lookup.
enum class ExecutionMode : uint32_t
{
    Unknown = 0,
    Execute = 1,      // run the program and print the outputs
    CompileInfo = 2,  // print the sizes and the variable table
    Disassemble = 3,  // print the program back as KASM text
};

// Which compiler reads the input files. 0 is only ever a failed lookup.
enum class InputLanguage : uint32_t
{
    Unknown = 0,
    KELV = 1,  // the KELV compiler
    KASM = 2,  // the assembler
};

struct ExecutionModeName
{
    ExecutionMode mode;
    std::string_view name;
};

struct InputLanguageName
{
    InputLanguage language;
    std::string_view name;
};

// Table order is the order of the lists in the usage text.
inline constexpr ExecutionModeName executionModeTable[] = {
    {ExecutionMode::Execute, "execute"},
    {ExecutionMode::CompileInfo, "compile-info"},
    {ExecutionMode::Disassemble, "disassemble"},
};

inline constexpr InputLanguageName inputLanguageTable[] = {
    {InputLanguage::KELV, "KELV"},
    {InputLanguage::KASM, "KASM"},
};

// The table names joined with ", ".
std::string executionModeList();
std::string inputLanguageList();

// The first table entry whose name equals the text ignoring case; Unknown for an
// empty text or no match.
ExecutionMode parseExecutionMode(const std::string& text);
InputLanguage parseInputLanguage(const std::string& text);

// One typed input parameter of the command line ("name:type=value").
struct Parameter
{
    std::string name;
    Value value;
};

// Default stack of the machine: 32 KB.
inline constexpr int32_t kDefaultStackSize = 32 * 1024;

// Filled by parseCommandLine, owned by main and only read by the run driver.
struct CommandLineOptions
{
    uint8_t debug : 1;    // run under the interactive debugger
    uint8_t profile : 1;  // count instructions and stack use (only together with verbose)
    uint8_t verify : 1;   // load and execute with verification
    uint8_t verbose : 1;  // print progress lines
    ExecutionMode mode = ExecutionMode::Execute;
    InputLanguage language = InputLanguage::KELV;
    int32_t stackSize = kDefaultStackSize;  // bytes: the stack-size option times 1024
    int32_t level = 1;                      // optimization or disassembly verbosity
    int32_t dumpTrees = 0;                  // dump selection bits for the compiler, 0 = none
    SmallVector<std::string, 4> inputFiles;  // command-line order
    SmallVector<Parameter, 8> parameters;    // command-line order
    std::string outputs;                     // output variable names separated by ','

    CommandLineOptions() : debug(0), profile(0), verify(0), verbose(0) {}
    CommandLineOptions(const CommandLineOptions&) = delete;
    CommandLineOptions& operator=(const CommandLineOptions&) = delete;
    // Releases the outputs, then the parameters, then the input files from the last on.
    ~CommandLineOptions();
};
