// What kelv prints for its user on standard output: the compile-info report and the
// values of the output variables after a run.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "cli/kelv/CommandLineOptions.h"
#include "core/Result.h"
#include "vm/isa/CompileInfo.h"
#include "vm/isa/Instruction.h"

// Width of the rule lines between sections.
inline constexpr int32_t kRuleWidth = 80;

// "(" x ", " y ")" and "(" x ", " y ", " z ")", each lane in the stream's float format.
std::ostream& printVec2(std::ostream& out, const Vec2& value);
std::ostream& printVec3(std::ostream& out, const Vec3& value);

// Writes the compile-info report (sizes, then every variable that is not a register)
// to standard output. The result is always success.
Result& printCompileInfo(Result& out, const CommandLineOptions& options, const ExecutableData& program,
                         const CompileInfo& info);

// The machine state the outputs are read from after a run. Any pointer may be null:
// then the values it would give print as 0.
struct OutputSource
{
    const uint8_t* dataBase = nullptr;  // the data segment, dataSize bytes
    int64_t dataSize = 0;
    const int64_t* integerRegisters = nullptr;  // ix0..ix15
    const float* floatLanes = nullptr;          // fx0..fx47
};

// Prints the value of every variable named in outputs (split at each ','), in order, to
// out; with verbose each value follows a header line " > Output [" name "]:". Globals
// are read from the data segment, register names from the register file. Fails with
// code 2 at the first name that is no global or register of the program, or whose type
// has no printed form; the values before it stay printed.
Result printOutputs(std::ostream& out, std::string_view outputs, const CompileInfo& info, const OutputSource& source,
                    bool verbose);
