// Disassembly of compiled programs into KASM text: two passes over the
// instructions, the first collecting generated names for call targets, jump
// targets and globals, the second writing one line per instruction.
#include "vm/kasm/Disassembler.h"

#include <cstdio>
#include <optional>
#include <ostream>
#include <string_view>

#include "vm/isa/CompileInfo.h"
#include "vm/isa/CompilerBase.h"
#include "vm/isa/InstructionSet.h"
#include "vm/kasm/AssemblyCompiler.h"

namespace {

constexpr int32_t kDisassemblyErrorCode = 8;
constexpr int32_t kInvalidInputCode = 7;

// A float lane as printf's "%f" writes it: fixed notation, six decimals.
std::string formatFloat(float lane) {
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(lane));
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < sizeof buffer) return std::string(buffer, static_cast<size_t>(length));
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%f", static_cast<double>(lane));
    text.resize(static_cast<size_t>(length));
    return text;
}

// Index plus a relative offset, wrapping instead of overflowing: a target that
// far away names nothing inside the program anyway.
int64_t relativeTarget(int64_t index, int64_t offset) {
    return static_cast<int64_t>(static_cast<uint64_t>(index) + static_cast<uint64_t>(offset));
}

// Keeps the name that sorts first byte-wise (a proper prefix sorts first), so
// "ix0" wins over "rax" for integer register 0.
void enterRegisterName(std::unordered_map<int64_t, std::string>& table, int64_t index, const std::string& name) {
    auto [it, inserted] = table.try_emplace(index, name);
    if (!inserted && std::string_view(name) < std::string_view(it->second)) it->second = name;
}

bool hasName(const std::unordered_map<int64_t, std::string>& table, int64_t key) {
    return table.find(key) != table.end();
}

void nameGlobal(DisassemblyNames& names, const DisassemblyOptions& options, const Operand& operand) {
    if (operand.kind != OperandKind::Data) return;
    if (options.nameGlobals && hasName(names.globals, operand.value)) return;
    names.globals[operand.value] = "global_" + std::to_string(operand.value);
}

// The label target of an instruction's left operand: the absolute index of a
// constant call, the index plus the offset of a constant jump, else -1.
struct LeftTarget {
    int64_t target = -1;
    bool relative = false;
};

LeftTarget leftTargetOf(const InstructionDescriptor& descriptor, const Instruction& instruction, int64_t index) {
    LeftTarget result;
    if (!descriptor.hasFlag(InstructionFlags::ControlTransfer)) return result;
    if (instruction.left.kind != OperandKind::Constant) return result;
    if (instruction.opcode == toCode(Opcode::Call)) {
        result.target = instruction.left.value;
    } else if (instruction.opcode != toCode(Opcode::Ret)) {
        result.target = relativeTarget(index, instruction.left.value);
        result.relative = true;
    }
    return result;
}

// The operand text with the "<type>" suffix where the instruction takes any type.
ValueResult<std::string> operandText(const Operand& operand, OperandType slotType, const DisassemblyNames& names,
                                     int64_t target) {
    ValueResult<std::string> text = printOperand(operand, names, target);
    if (text.failed()) return text;
    if (slotType == OperandType::Variable) {
        text.value += '<';
        text.value += operandTypeToString(operand.type);
        text.value += '>';
    }
    return text;
}

}  // namespace

DisassemblyOptions disassemblyOptionsForLevel(int64_t level) {
    DisassemblyOptions options;
    options.nameCallTargets = level >= 1;
    options.nameJumpTargets = level >= 2;
    options.nameGlobals = level >= 1;
    options.showIndices = level >= 3;
    options.linePrefix = level >= 1 ? '\t' : '\0';
    options.commentColumn = 32;
    return options;
}

ValueResult<std::string> printOperand(const Operand& operand, const DisassemblyNames& names, int64_t target) {
    auto lookup = [](const std::unordered_map<int64_t, std::string>& table,
                     int64_t key) -> const std::string* {
        auto it = table.find(key);
        return it == table.end() ? nullptr : &it->second;
    };
    switch (operand.kind) {
        case OperandKind::Register: {
            const auto& table = operand.type == OperandType::I64 ? names.integerRegisters : names.floatLanes;
            if (const std::string* name = lookup(table, operand.value)) return ValueResult<std::string>(*name);
            return ValueResult<std::string>(Result(
                kDisassemblyErrorCode, "Unknown register used in instruction: " + std::to_string(operand.value)));
        }
        case OperandKind::Stack:
            return ValueResult<std::string>("[esp+" + std::to_string(operand.value) + "]");
        case OperandKind::Data: {
            if (const std::string* name = lookup(names.globals, operand.value)) return ValueResult<std::string>(*name);
            return ValueResult<std::string>(
                Result(kDisassemblyErrorCode, "Unknown data evaluation: " + std::to_string(operand.value)));
        }
        case OperandKind::Constant:
            switch (operand.type) {
                case OperandType::I64: {
                    if (target >= 0) {
                        if (const std::string* name = lookup(names.labels, target)) {
                            return ValueResult<std::string>(*name);
                        }
                    }
                    return ValueResult<std::string>(std::to_string(operand.value));
                }
                case OperandType::F32:
                    return ValueResult<std::string>(formatFloat(operand.floatLane(0)));
                case OperandType::F32x2:
                case OperandType::F32x3: {
                    const int lanes = operand.type == OperandType::F32x2 ? 2 : 3;
                    std::string text(1, '(');
                    for (int lane = 0; lane < lanes; ++lane) {
                        if (lane > 0) text += ", ";
                        text += formatFloat(operand.floatLane(lane));
                    }
                    text += ')';
                    return ValueResult<std::string>(std::move(text));
                }
                default:
                    return ValueResult<std::string>(
                        Result(kDisassemblyErrorCode, "Unknown constant evaluation type: " +
                                                          std::to_string(static_cast<unsigned>(operand.type))));
            }
        default:
            return ValueResult<std::string>(
                Result(kDisassemblyErrorCode,
                       "Unknown operand evaluation: " + std::to_string(static_cast<unsigned>(operand.kind))));
    }
}

Result& disassembleExecutable(Result& result, const ExecutableData& program, std::ostream& out,
                              const DisassemblyOptions& options, const CompileInfo* info, CompilerBase* compiler) {
    if (!program.code || program.instructionCount < 1) {
        result = Result(kInvalidInputCode, "Invalid executable data");
        return result;
    }
    if (!out.good()) {
        result = Result(kInvalidInputCode, "Invalid output stream for decompilation");
        return result;
    }

    // Without a compiler of the caller's, the assembler answers descriptors.
    std::optional<AssemblyCompiler> temporaryCompiler;
    if (compiler == nullptr) compiler = &temporaryCompiler.emplace();

    CompileInfo names = info ? *info : CompileInfo();
    if (names.compilerKind != CompilerKind::Assembly) names.registerRegisterVariables();
    compiler->registerBuiltins(names);

    DisassemblyNames tables;
    if (options.nameCallTargets || options.nameJumpTargets) {
        for (const auto& [name, index] : names.labels) {
            if (!tables.labels.try_emplace(index, name).second) {
                result = Result(kDisassemblyErrorCode, "Label address duplication from input compilation info");
                return result;
            }
        }
    }
    for (const auto& [name, operand] : names.variables) {
        if (operand.kind == OperandKind::Data) {
            if (!options.nameGlobals) continue;
            if (!tables.globals.try_emplace(operand.value, name).second) {
                result =
                    Result(kDisassemblyErrorCode, "Global variable address duplication from input compilation info");
                return result;
            }
        } else if (operand.kind == OperandKind::Register) {
            enterRegisterName(operand.type == OperandType::I64 ? tables.integerRegisters : tables.floatLanes,
                              operand.value, name);
        }
    }

    const int64_t count = program.instructionCount;
    const Instruction* code = program.code.get();

    // First pass: generated names for call and jump targets and for globals.
    for (int64_t i = 0; i < count; ++i) {
        const Instruction& instruction = code[i];
        const InstructionDescriptor descriptor = compiler->getInstructionDescriptor(instruction.opcode);
        if (descriptor.isUnknown()) {
            result = Result(kDisassemblyErrorCode, "Unknown instruction type: " + std::to_string(instruction.opcode));
            return result;
        }
        if (descriptor.hasFlag(InstructionFlags::ControlTransfer) && descriptor.operandCount >= 1) {
            const LeftTarget target = leftTargetOf(descriptor, instruction, i);
            if (instruction.opcode == toCode(Opcode::Call) && instruction.left.kind == OperandKind::Constant) {
                // Without call labels a call prints its number, even where the
                // compile info has a label for the target.
                if (!options.nameCallTargets) {
                    tables.labels.erase(target.target);
                } else {
                    tables.labels.try_emplace(target.target, "c_label_" + std::to_string(target.target));
                }
            } else if (target.relative && options.nameJumpTargets) {
                tables.labels.try_emplace(target.target, "j_label_" + std::to_string(target.target));
            }
        }
        if (descriptor.operandCount >= 1) nameGlobal(tables, options, instruction.left);
        if (descriptor.operandCount >= 2) nameGlobal(tables, options, instruction.right);
    }

    // Second pass: the text.
    for (int64_t i = 0; i < count; ++i) {
        const Instruction& instruction = code[i];
        const InstructionDescriptor descriptor = compiler->getInstructionDescriptor(instruction.opcode);

        if (auto label = tables.labels.find(i); label != tables.labels.end()) {
            out << label->second << ':' << std::endl;
        }
        if (options.linePrefix != '\0') out << options.linePrefix;
        out << descriptor.mnemonic;
        int64_t column = static_cast<int64_t>(descriptor.mnemonic.size());
        // Writes one operand after a blank; a failure ends the line and becomes the result.
        const auto writeOperand = [&](const Operand& operand, OperandType slotType, int64_t targetIndex) {
            ValueResult<std::string> text = operandText(operand, slotType, tables, targetIndex);
            if (text.failed()) {
                out << std::endl;
                result = text.result;
                return false;
            }
            out << ' ' << text.value;
            column += 1 + static_cast<int64_t>(text.value.size());
            return true;
        };

        LeftTarget target;
        if (descriptor.operandCount >= 1) {
            target = leftTargetOf(descriptor, instruction, i);
            if (!writeOperand(instruction.left, descriptor.leftType, target.target)) return result;
        }
        if (descriptor.operandCount >= 2 && !writeOperand(instruction.right, descriptor.rightType, -1)) return result;
        const bool offsetComment = options.nameJumpTargets && target.relative;
        if (descriptor.operandCount >= 1 && (options.showIndices || offsetComment)) {
            if (column + 1 < options.commentColumn) {
                out << std::string(static_cast<size_t>(options.commentColumn - column - 1), ' ');
            }
            out << " //";
            if (options.showIndices) out << " [" << i << ']';
            if (offsetComment) out << " relative address offset: " << instruction.left.value;
        }
        out << std::endl;
    }
    // A jump to the end of the program names the end: the text then assembles back
    // into the same program.
    if (auto label = tables.labels.find(count); label != tables.labels.end()) {
        out << label->second << ':' << std::endl;
    }
    result = Result();
    return result;
}
