// The instruction set of the virtual machine, declared once: one constant table of
// 99 descriptors indexed by opcode. The assembler builds its mnemonic lookup from
// it, the disassembler prints from it, the verifiers check operands against it and
// the machine dispatches on the same opcode numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "vm/isa/Instruction.h"

// Opcodes 0..98; codes above kOpcodeCount - 1 belong to extensions.
enum class Opcode : uint32_t {
    Nop, Mov, Inp, Inc, Dec, Eql, Neq, Clt, Cle, Cgt, Cge, Add, Sub, Mul, Div, Mod, Abs, Neg, Min, Max,
    Land, Lor, Lnot, Jmp, Je, Jne, Jl, Jle, Jg, Jge, Push, Pop, Vpush, Vpop, Rpush, Rpop, Call, Ret, Callext,
    Vmov, Vinp, Vabs, Vneg, Vadd, Vsub, Vmul, Vdiv, Vmin, Vmax, Vcomp, Vrecp, Vfrct, Vexp, Vpow, Vsin, Vcos,
    Vfcos, Vstep, Vsstp,
    V2mov, V2bcss, V2inp, V2ld0, V2ld1, V2st0, V2st1, V2abs, V2neg, V2add, V2sub, V2mul, V2div, V2smul,
    V2comp, V2recp, V2frct, V2norm, V2len,
    V3mov, V3bcss, V3inp, V3ld0, V3ld1, V3ld2, V3st0, V3st1, V3st2, V3abs, V3neg, V3add, V3sub, V3mul,
    V3div, V3smul, V3comp, V3recp, V3frct, V3norm, V3len,
    Count
};

inline constexpr uint32_t kOpcodeCount = static_cast<uint32_t>(Opcode::Count);
static_assert(kOpcodeCount == 99, "the instruction set has 99 opcodes");

constexpr uint32_t toCode(Opcode opcode) { return static_cast<uint32_t>(opcode); }

// Properties of an instruction, as bits of InstructionDescriptor::flags.
struct InstructionFlags {
    // Sets the instruction pointer: jumps (left = target relative to the jump's own
    // index), call (left = absolute index) and ret (left = argument bytes to release).
    static constexpr uint8_t ControlTransfer = 1;
    // The left operand is read as well as written.
    static constexpr uint8_t ReadsLeft = 2;
};

// One entry of the instruction set. A default descriptor (empty mnemonic, all
// numbers 0) stands for an unknown instruction: callers test opcode 0 together
// with an empty mnemonic, since opcode 0 alone is nop.
struct InstructionDescriptor {
    std::string_view mnemonic;
    uint32_t opcode = 0;
    uint32_t operandCount = 0;  // 0..2
    uint8_t flags = 0;          // InstructionFlags bits
    uint8_t reserved = 0;       // always 0
    OperandType leftType = OperandType::I64;   // type required of the left operand, Invalid = no slot
    OperandType rightType = OperandType::I64;  // the same for the right operand

    constexpr bool isUnknown() const { return opcode == 0 && mnemonic.empty(); }
    constexpr bool hasFlag(uint8_t flag) const { return (flags & flag) != 0; }
};

namespace instruction_table {
inline constexpr OperandType I = OperandType::I64;
inline constexpr OperandType F = OperandType::F32;
inline constexpr OperandType F2 = OperandType::F32x2;
inline constexpr OperandType F3 = OperandType::F32x3;
inline constexpr OperandType X = OperandType::Invalid;
inline constexpr OperandType V = OperandType::Variable;
inline constexpr uint8_t CT = InstructionFlags::ControlTransfer;
inline constexpr uint8_t RL = InstructionFlags::ReadsLeft;

constexpr InstructionDescriptor entry(std::string_view mnemonic, Opcode opcode, uint32_t operandCount,
                                      uint8_t flags, OperandType leftType, OperandType rightType) {
    return InstructionDescriptor{mnemonic, toCode(opcode), operandCount, flags, 0, leftType, rightType};
}
}  // namespace instruction_table

// L = left operand, R = right operand; jumps are relative to their own index.
inline constexpr std::array<InstructionDescriptor, kOpcodeCount> InstructionSet = [] {
    using namespace instruction_table;
    using O = Opcode;
    return std::array<InstructionDescriptor, kOpcodeCount>{{
        // ---- integer and control ----
        entry("nop", O::Nop, 0, 0, X, X),         // nothing
        entry("mov", O::Mov, 2, 0, I, I),         // L = R
        entry("inp", O::Inp, 1, 0, I, X),         // L = next integer input
        entry("inc", O::Inc, 1, RL, I, X),        // L = L + 1
        entry("dec", O::Dec, 1, RL, I, X),        // L = L - 1
        entry("eql", O::Eql, 2, RL, I, I),        // L = L == R
        entry("neq", O::Neq, 2, RL, I, I),        // L = L != R
        entry("clt", O::Clt, 2, RL, I, I),        // L = L < R
        entry("cle", O::Cle, 2, RL, I, I),        // L = L <= R
        entry("cgt", O::Cgt, 2, RL, I, I),        // L = L > R
        entry("cge", O::Cge, 2, RL, I, I),        // L = L >= R
        entry("add", O::Add, 2, RL, I, I),        // L = L + R (wrapping)
        entry("sub", O::Sub, 2, RL, I, I),        // L = L - R (wrapping)
        entry("mul", O::Mul, 2, RL, I, I),        // L = L * R (wrapping)
        entry("div", O::Div, 2, RL, I, I),        // L = L / R, truncated
        entry("mod", O::Mod, 2, RL, I, I),        // L = L % R, sign of L
        entry("abs", O::Abs, 2, 0, I, I),         // L = |R|
        entry("neg", O::Neg, 2, 0, I, I),         // L = -R
        entry("min", O::Min, 2, RL, I, I),        // L = min(L, R)
        entry("max", O::Max, 2, RL, I, I),        // L = max(L, R)
        entry("land", O::Land, 2, RL, I, I),      // L = L && R
        entry("lor", O::Lor, 2, RL, I, I),        // L = L || R
        entry("lnot", O::Lnot, 2, 0, I, I),       // L = !R
        entry("jmp", O::Jmp, 1, CT, I, X),        // jump by L
        entry("je", O::Je, 2, CT, I, I),          // jump by L when R == 0
        entry("jne", O::Jne, 2, CT, I, I),        // jump by L when R != 0
        entry("jl", O::Jl, 2, CT, I, I),          // jump by L when R < 0
        entry("jle", O::Jle, 2, CT, I, I),        // jump by L when R <= 0
        entry("jg", O::Jg, 2, CT, I, I),          // jump by L when R > 0
        entry("jge", O::Jge, 2, CT, I, I),        // jump by L when R >= 0
        entry("push", O::Push, 1, 0, I, X),       // reserve L stack bytes
        entry("pop", O::Pop, 1, 0, I, X),         // release L stack bytes
        entry("vpush", O::Vpush, 1, 0, V, X),     // push L with its own size
        entry("vpop", O::Vpop, 1, 0, V, X),       // pop into L with its own size
        entry("rpush", O::Rpush, 2, 0, I, I),     // reserve L bytes, store registers of mask R
        entry("rpop", O::Rpop, 2, 0, I, I),       // load registers of mask R, release L bytes
        entry("call", O::Call, 1, CT, I, X),      // push return index, go to absolute L
        entry("ret", O::Ret, 1, CT, I, X),        // pop return index, release L argument bytes
        entry("callext", O::Callext, 1, 0, I, X), // call external function with id L
        // ---- f32 ----
        entry("vmov", O::Vmov, 2, 0, F, F),       // L = R
        entry("vinp", O::Vinp, 1, 0, F, X),       // L = next float input
        entry("vabs", O::Vabs, 2, 0, F, F),       // L = |R|
        entry("vneg", O::Vneg, 2, 0, F, F),       // L = -R
        entry("vadd", O::Vadd, 2, RL, F, F),      // L = L + R
        entry("vsub", O::Vsub, 2, RL, F, F),      // L = L - R
        entry("vmul", O::Vmul, 2, RL, F, F),      // L = L * R
        entry("vdiv", O::Vdiv, 2, RL, F, F),      // L = L / R
        entry("vmin", O::Vmin, 2, RL, F, F),      // L = min(L, R)
        entry("vmax", O::Vmax, 2, RL, F, F),      // L = max(L, R)
        entry("vcomp", O::Vcomp, 2, 0, F, F),     // L = 1 - R
        entry("vrecp", O::Vrecp, 2, 0, F, F),     // L = 1 / R
        entry("vfrct", O::Vfrct, 2, 0, F, F),     // L = R - floor(R)
        entry("vexp", O::Vexp, 2, 0, F, F),       // L = exp(R)
        entry("vpow", O::Vpow, 2, RL, F, F),      // L = pow(L, R)
        entry("vsin", O::Vsin, 2, 0, F, F),       // L = sin(R)
        entry("vcos", O::Vcos, 2, 0, F, F),       // L = cos(R)
        entry("vfcos", O::Vfcos, 2, 0, F, F),     // L = fast cosine of R
        entry("vstep", O::Vstep, 2, RL, F, F),    // L = L < R ? 0 : 1
        entry("vsstp", O::Vsstp, 2, RL, F, F),    // L = smoothstep of L / R
        // ---- f32x2 ----
        entry("v2mov", O::V2mov, 2, 0, F2, F2),   // L = R
        entry("v2bcss", O::V2bcss, 2, 0, F2, F),  // L.xy = R
        entry("v2inp", O::V2inp, 1, 0, F2, X),    // L = next vec2 input
        entry("v2ld0", O::V2ld0, 2, 0, F2, F),    // L.x = R
        entry("v2ld1", O::V2ld1, 2, 0, F2, F),    // L.y = R
        entry("v2st0", O::V2st0, 2, 0, F, F2),    // L = R.x
        entry("v2st1", O::V2st1, 2, 0, F, F2),    // L = R.y
        entry("v2abs", O::V2abs, 2, 0, F2, F2),   // L = |R| per lane
        entry("v2neg", O::V2neg, 2, 0, F2, F2),   // L = -R per lane
        entry("v2add", O::V2add, 2, RL, F2, F2),  // L = L + R
        entry("v2sub", O::V2sub, 2, RL, F2, F2),  // L = L - R
        entry("v2mul", O::V2mul, 2, RL, F2, F2),  // L = L * R per lane
        entry("v2div", O::V2div, 2, RL, F2, F2),  // L = L / R per lane
        entry("v2smul", O::V2smul, 2, RL, F2, F), // L = L * scalar R
        entry("v2comp", O::V2comp, 2, 0, F2, F2), // L = 1 - R per lane
        entry("v2recp", O::V2recp, 2, 0, F2, F2), // L = 1 / R per lane
        entry("v2frct", O::V2frct, 2, 0, F2, F2), // L = fraction of R per lane
        entry("v2norm", O::V2norm, 2, 0, F2, F2), // L = R / |R|
        entry("v2len", O::V2len, 2, 0, F, F2),    // L = |R|
        // ---- f32x3 ----
        entry("v3mov", O::V3mov, 2, 0, F3, F3),   // L = R
        entry("v3bcss", O::V3bcss, 2, 0, F3, F),  // L.xyz = R
        entry("v3inp", O::V3inp, 1, 0, F3, X),    // L = next vec3 input
        entry("v3ld0", O::V3ld0, 2, 0, F3, F),    // L.x = R
        entry("v3ld1", O::V3ld1, 2, 0, F3, F),    // L.y = R
        entry("v3ld2", O::V3ld2, 2, 0, F3, F),    // L.z = R
        entry("v3st0", O::V3st0, 2, 0, F, F3),    // L = R.x
        entry("v3st1", O::V3st1, 2, 0, F, F3),    // L = R.y
        entry("v3st2", O::V3st2, 2, 0, F, F3),    // L = R.z
        entry("v3abs", O::V3abs, 2, 0, F3, F3),   // L = |R| per lane
        entry("v3neg", O::V3neg, 2, 0, F3, F3),   // L = -R per lane
        entry("v3add", O::V3add, 2, RL, F3, F3),  // L = L + R
        entry("v3sub", O::V3sub, 2, RL, F3, F3),  // L = L - R
        entry("v3mul", O::V3mul, 2, RL, F3, F3),  // L = L * R per lane
        entry("v3div", O::V3div, 2, RL, F3, F3),  // L = L / R per lane
        entry("v3smul", O::V3smul, 2, RL, F3, F), // L = L * scalar R
        entry("v3comp", O::V3comp, 2, 0, F3, F3), // L = 1 - R per lane
        entry("v3recp", O::V3recp, 2, 0, F3, F3), // L = 1 / R per lane
        entry("v3frct", O::V3frct, 2, 0, F3, F3), // L = fraction of R per lane
        entry("v3norm", O::V3norm, 2, 0, F3, F3), // L = R / |R|
        entry("v3len", O::V3len, 2, 0, F, F3),    // L = |R|
    }};
}();

// Copy of the entry for opcodes 0..98; the default descriptor for larger codes.
constexpr InstructionDescriptor getInstructionDescriptor(uint32_t opcode) {
    return opcode < kOpcodeCount ? InstructionSet[opcode] : InstructionDescriptor{};
}

// The jumps jmp, je, jne, jl, jle, jg, jge (opcodes 23..29); call and ret are not jumps.
constexpr bool isJumpOpcode(uint32_t opcode) {
    return opcode >= toCode(Opcode::Jmp) && opcode <= toCode(Opcode::Jge);
}
constexpr bool isJump(Opcode opcode) { return isJumpOpcode(toCode(opcode)); }

// Flag queries; false for opcodes outside the table.
constexpr bool transfersControl(uint32_t opcode) {
    return opcode < kOpcodeCount && InstructionSet[opcode].hasFlag(InstructionFlags::ControlTransfer);
}
constexpr bool transfersControl(Opcode opcode) { return transfersControl(toCode(opcode)); }
constexpr bool readsLeft(uint32_t opcode) {
    return opcode < kOpcodeCount && InstructionSet[opcode].hasFlag(InstructionFlags::ReadsLeft);
}
constexpr bool readsLeft(Opcode opcode) { return readsLeft(toCode(opcode)); }

// Mnemonic of an opcode of the table; empty for larger codes.
constexpr std::string_view mnemonicOf(uint32_t opcode) { return getInstructionDescriptor(opcode).mnemonic; }
