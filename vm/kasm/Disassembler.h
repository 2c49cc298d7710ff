// The disassembler: writes a compiled program back as KASM text, one line per
// instruction, with label lines in front of named instructions, names for
// registers, globals, call targets and jump targets (taken from a CompileInfo or
// generated) and optional index and relative-offset comments.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <unordered_map>

#include "core/Result.h"
#include "vm/isa/Instruction.h"

class CompileInfo;
class CompilerBase;

struct DisassemblyOptions {
    // Give every call target a label ("c_label_" + index) and use the compile info's labels.
    uint8_t nameCallTargets = 1;
    // Give every jump target a label ("j_label_" + index), use the compile info's labels
    // and comment each jump with its relative offset.
    uint8_t nameJumpTargets = 0;
    // Name globals from the compile info (otherwise every global is "global_" + address).
    uint8_t nameGlobals = 1;
    // Comment each instruction that has operands with its index.
    uint8_t showIndices = 0;
    // Written in front of every instruction line; 0 writes nothing.
    char linePrefix = '\t';
    // Column of the "//" of a comment, counted from the first byte of the mnemonic.
    int32_t commentColumn = 32;
};

// The options the command line's disassembly level selects: level 0 prints bare
// instructions, 1 adds names and a tab prefix, 2 jump labels and offsets, 3 indices.
DisassemblyOptions disassemblyOptionsForLevel(int64_t level);

// Names used while printing one program, built afresh for every call.
struct DisassemblyNames {
    std::unordered_map<int64_t, std::string> globals;           // by data address
    std::unordered_map<int64_t, std::string> integerRegisters;  // by register index
    std::unordered_map<int64_t, std::string> floatLanes;        // by lane index
    std::unordered_map<int64_t, std::string> labels;            // by instruction index
};

// The text of one operand. target is the instruction index a constant stands for
// (a call or jump target), or -1. Fails with code 8 for an operand that has no
// text (unknown register, unnamed global, constant of another type, kind None).
ValueResult<std::string> printOperand(const Operand& operand, const DisassemblyNames& names, int64_t target);

// Writes program as KASM text to out. info (optional) supplies names; compiler
// (optional) answers instruction descriptors and registers its built-in names,
// an AssemblyCompiler being used when none is given. Nothing is written when
// the program, the stream or the names are unusable; a failure while printing
// an operand ends the current line and leaves the earlier lines in the stream.
Result& disassembleExecutable(Result& result, const ExecutableData& program, std::ostream& out,
                              const DisassemblyOptions& options, const CompileInfo* info, CompilerBase* compiler);
