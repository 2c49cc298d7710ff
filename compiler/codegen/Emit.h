// Small helpers for appending instructions and recording positions.
#pragma once

#include <cstdint>

#include "compiler/codegen/CompilationContext.h"
#include "vm/isa/InstructionSet.h"

namespace CompilerAST {

inline Instruction makeInstruction(Opcode opcode, const Operand& left = Operand(), const Operand& right = Operand()) {
    Instruction instruction;
    instruction.opcode = toCode(opcode);
    instruction.left = left;
    instruction.right = right;
    return instruction;
}

// With five instructions emitted (0 to 4) this gives 5, so it must be read before the instruction
// it is meant for is appended.
inline int32_t nextInstructionIndex(const InstructionList& instructions) {
    return static_cast<int32_t>(instructions.size());
}

// Only appends: the context's stackBytes is not updated, so code that emits a push or pop and
// needs it accounted must also pass the instruction to stackChange.
inline void emit(InstructionList& instructions, Opcode opcode, const Operand& left = Operand(),
                 const Operand& right = Operand()) {
    instructions.pushBack(makeInstruction(opcode, left, right));
}

// Records the index the next instruction will have.
inline void recordPosition(CompilationContext& context, const InstructionList& instructions,
                           PositionKind kind = PositionKind::General) {
    context.positions.pushBack(CodePosition{kind, nextInstructionIndex(instructions)});
}

}  // namespace CompilerAST
