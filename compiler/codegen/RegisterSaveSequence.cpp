/*
 * Saves registers on the stack and restores them by reading the save instructions back. A save
 * appends its pushes to the instruction list and records where each one sits; a restore looks up
 * those instructions to learn what to pop, so no separate list of registers is kept. The recorded
 * entries must therefore keep their index and operands until the restore is emitted.
 */
#include "compiler/codegen/RegisterSaveSequence.h"

#include <bit>

#include "compiler/codegen/Emit.h"
#include "vm/isa/CompileInfo.h"

namespace CompilerAST {

namespace {

// From this many live bits on, one rpush is shorter than a vpush per register.
constexpr int kMaskPushThreshold = 4;
// Mask bits below this one are integer registers; bit kLaneBitBase + n is float lane n.
constexpr int32_t kLaneBitBase = kIntegerRegisterCount;
constexpr int32_t kMaxLaneGroup = 3;  // the widest register value, an f32x3

OperandType laneGroupType(int32_t lanes) {
    return lanes == 1 ? OperandType::F32 : lanes == 2 ? OperandType::F32x2 : OperandType::F32x3;
}

// The bound keeps the shift defined: a lane run starting at bit 63 asks about bit 64.
bool hasBit(RegisterMask mask, int32_t bit) { return bit < 64 && ((mask >> bit) & 1u) != 0; }

// The position is recorded before the append, because the push's index is the list's size at that
// moment.
Result pushAndRecord(InstructionList& instructions, CompilationContext& context, const Instruction& push) {
    recordPosition(context, instructions);
    instructions.pushBack(push);
    return context.stackChange(push);
}

}  // namespace

Result emitRegisterSaves(InstructionList& instructions, CompilationContext& context, RegisterMask mask) {
    if (mask == 0) return Result();
    if (std::popcount(mask) >= kMaskPushThreshold) {
        const Operand size = Operand::constantI64(static_cast<int64_t>(registerMaskSize(mask)));
        Result pushed =
            pushAndRecord(instructions, context,
                          makeInstruction(Opcode::Rpush, size, Operand::constantI64(static_cast<int64_t>(mask))));
        if (pushed.failed()) return pushed;
    } else {
        for (int32_t bit = 0; bit < 64; ++bit) {
            if (!hasBit(mask, bit)) continue;
            Operand saved;
            if (bit < kLaneBitBase) {
                saved = Operand(bit, 0, 8, OperandKind::Register, OperandType::I64);
            } else {
                // With lanes 0, 1 and 5 live, the run at lane 0 grows to two and is pushed as one
                // f32x2; lane 5 follows as an f32.
                int32_t lanes = 1;
                while (lanes < kMaxLaneGroup && hasBit(mask, bit + lanes)) ++lanes;
                const OperandType type = laneGroupType(lanes);
                saved = Operand(bit - kLaneBitBase, 0, static_cast<uint16_t>(operandTypeSize(type)),
                                OperandKind::Register, type);
                // Skips the rest of the run; the loop's own increment steps past its last lane.
                bit += lanes - 1;
            }
            Result pushed = pushAndRecord(instructions, context, makeInstruction(Opcode::Vpush, saved));
            if (pushed.failed()) return pushed;
        }
    }
    // The saved registers may be reused until the restore, except those of register
    // variables (for loop variables): arguments still read them, so a call among those
    // arguments must save them again.
    context.liveRegisters &= context.registerVariableMask();
    return Result();
}

void emitRegisterRestores(InstructionList& instructions, const CompilationContext& context) {
    const auto& positions = context.positions;
    if (positions.size() == 1) {
        // A copy, since emit appends to the list and growth may move the entry a reference would
        // point to.
        const Instruction save = instructions[static_cast<uint32_t>(positions[0].index)];
        if (save.opcode != toCode(Opcode::Vpush)) {
            emit(instructions, Opcode::Rpop, save.left, save.right);
            return;
        }
    }
    // Pops mirror the pushes because the stack returns the last value first; with no positions
    // nothing is emitted.
    for (uint32_t i = positions.size(); i-- > 0;) {
        const Operand saved = instructions[static_cast<uint32_t>(positions[i].index)].left;
        emit(instructions, Opcode::Vpop, saved);
    }
}

}  // namespace CompilerAST
