// The KASM assembler: the CompilerBase for the assembly language of the virtual
// machine. parse cuts the source lines into instruction lines and a label table;
// compile turns those into one Instruction per line and fills the CompileInfo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Result.h"
#include "core/TextArena.h"
#include "vm/isa/CompileInfo.h"
#include "vm/isa/CompilerBase.h"
#include "vm/isa/Instruction.h"
#include "vm/isa/InstructionSet.h"
#include "vm/isa/SourceLine.h"

// One parsed instruction line; either operand text may be empty. The texts view
// storage that outlives the line: the parse data's own copies (or, for lines a
// caller makes by hand, texts it keeps alive).
struct AssemblyLine {
    std::string_view mnemonic;
    std::string_view left;
    std::string_view right;
};

// What parse hands to compile. Self-contained: its lines view copies of their texts
// kept in `texts` (mnemonics of the instruction set view its static texts), so it
// does not depend on the source lines it was parsed from.
class AssemblyCompilerParseData : public CompilerBaseParseData {
public:
    AssemblyCompilerParseData() : CompilerBaseParseData(ParseDataType::Assembly) {}

    TextArena texts;                  // the texts of lines, packed
    std::vector<AssemblyLine> lines;  // source order
    // Label name to the index in lines of the next instruction line after the label
    // (lines.size() for a label after the last instruction).
    LabelTable labels{kSymbolTableBuckets};
};

using MnemonicTable = std::unordered_map<std::string, InstructionDescriptor, TextKeyHash, std::equal_to<>>;

class AssemblyCompiler : public CompilerBase {
public:
    // Fills the mnemonic table from InstructionSet in opcode order.
    AssemblyCompiler();
    ~AssemblyCompiler() override;

    // The lines of one file to an AssemblyCompilerParseData.
    ValueResult<ParseDataPtr> parse(const SourceLines& lines) override;
    // Parse data to a program and, when info is not null, its compile information.
    Result compile(CompilerBaseParseData& data, ExecutableData& program, CompileInfo* info) override;
    // The table entry for 0..98; for larger codes the extension's answer, if any.
    InstructionDescriptor getInstructionDescriptor(uint32_t opcode) override;

    // The descriptor of a mnemonic of the instruction set, or null.
    const InstructionDescriptor* findMnemonic(std::string_view mnemonic) const;

    // Tokens of a code text: cut at commas and blanks that lie outside brackets, empty
    // tokens kept (", " and two blanks leave an empty token between them). An
    // unbalanced opener makes the rest of the text, from the current token on, the
    // last token.
    static std::vector<std::string> tokenizeLine(std::string_view code);

private:
    MnemonicTable mnemonics{kSymbolTableBuckets};
};

// A letter or '_', then letters, digits or '_'. Bytes 128..255 are neither.
bool isIdentifier(std::string_view text);

// Compiles one operand text for an operand slot of the required type, by the first
// rule that applies: label, known variable (register names included), new global,
// stack slot "[esp+offset]", constant. A new global is entered into variables at
// address counter, which grows by its size. The operand is written only on success.
Result& compileOperand(Result& result, Operand& operand, VariableTable& variables, const LabelTable& labels,
                       int64_t& counter, std::string_view text, OperandType type);
