// The instruction-set table: pinned encodings, the regularities of its operand
// shapes and flags, and the descriptor lookups.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vm/isa/InstructionSet.h"

namespace {

// Checks the InstructionSet table, which is indexed by opcode, against pinned numbers and against
// rules its rows must keep. Some tests look at chosen rows through entryOf. Others walk the whole
// table and compare flags and operand types with predicates such as isJumpOpcode and
// transfersControl, so the table and the predicates cannot drift apart unnoticed. The last test
// covers lookup by number, including numbers past the end.
const InstructionDescriptor& entryOf(Opcode opcode) { return InstructionSet[toCode(opcode)]; }

TEST(InstructionSet, PinsTheEncodingOfEachFamily) {
    struct Pinned {
        const char* mnemonic;
        uint32_t opcode;
    };
    // The pins sit at the borders of the families, for example vmov 39 to vsstp 58, v2mov 59 to
    // v2len 77 and v3mov 78 to v3len 98. A row inserted in between shifts the later numbers and
    // breaks a pin.
    const Pinned pinned[] = {{"nop", 0},    {"mov", 1},     {"inc", 3},    {"lnot", 22},  {"jmp", 23},
                             {"jge", 29},   {"push", 30},   {"vpush", 32}, {"rpush", 34}, {"call", 36},
                             {"ret", 37},   {"callext", 38}, {"vmov", 39},  {"vsstp", 58}, {"v2mov", 59},
                             {"v2len", 77}, {"v3mov", 78},  {"v3st2", 86}, {"v3len", 98}};
    for (const Pinned& p : pinned) {
        EXPECT_EQ(InstructionSet[p.opcode].mnemonic, p.mnemonic) << p.opcode;
        // The stored opcode must equal the row's index: lookups index by number, while the
        // assembler writes the stored opcode into the instruction.
        EXPECT_EQ(InstructionSet[p.opcode].opcode, p.opcode);
    }
}

TEST(InstructionSet, MnemonicsAreDistinct) {
    std::set<std::string_view> seen;
    // insert reports false for a name already in the set. Two rows with one mnemonic would make
    // lookup by name ambiguous.
    for (const InstructionDescriptor& d : InstructionSet) EXPECT_TRUE(seen.insert(d.mnemonic).second) << d.mnemonic;
    EXPECT_EQ(seen.size(), 99u);
}

TEST(InstructionSet, ControlTransferIsExactlyTheJumpsCallAndRet) {
    for (const InstructionDescriptor& d : InstructionSet) {
        // The comparison works in both directions, so a stray flag fails as well as a missing one.
        // Callext is not part of the set.
        const bool expected = isJumpOpcode(d.opcode) || d.opcode == toCode(Opcode::Call) ||
                              d.opcode == toCode(Opcode::Ret);
        EXPECT_EQ(d.hasFlag(InstructionFlags::ControlTransfer), expected) << d.mnemonic;
        EXPECT_EQ(transfersControl(d.opcode), expected) << d.mnemonic;
        EXPECT_FALSE(d.hasFlag(InstructionFlags::ControlTransfer) && d.hasFlag(InstructionFlags::ReadsLeft))
            << d.mnemonic;
    }
}

TEST(InstructionSet, JumpsAreOpcodes23To29) {
    // The range runs past the last row, 98, so numbers without a row must give false too.
    for (uint32_t opcode = 0; opcode < 120; ++opcode) EXPECT_EQ(isJumpOpcode(opcode), opcode >= 23 && opcode <= 29);
    EXPECT_TRUE(isJump(Opcode::Jle));
    EXPECT_FALSE(isJump(Opcode::Call));
    EXPECT_FALSE(isJump(Opcode::Ret));
    // Conditional jumps test an i64 right operand; jmp has none.
    for (uint32_t opcode = 24; opcode <= 29; ++opcode) {
        EXPECT_EQ(InstructionSet[opcode].operandCount, 2u);
        EXPECT_EQ(InstructionSet[opcode].rightType, OperandType::I64);
    }
}

TEST(InstructionSet, StackAndCallInstructionsTakeIntegerOperands) {
    for (Opcode opcode : {Opcode::Jmp, Opcode::Call, Opcode::Ret, Opcode::Push, Opcode::Pop, Opcode::Callext}) {
        const InstructionDescriptor& d = entryOf(opcode);
        EXPECT_EQ(d.operandCount, 1u) << d.mnemonic;
        EXPECT_EQ(d.leftType, OperandType::I64) << d.mnemonic;
        EXPECT_EQ(d.rightType, OperandType::Invalid) << d.mnemonic;
    }
    // Flags of 0 mean that neither ReadsLeft nor ControlTransfer is set, so a false from readsLeft
    // for push says nothing about its operand being unused.
    for (Opcode opcode : {Opcode::Push, Opcode::Pop, Opcode::Callext, Opcode::Rpush, Opcode::Rpop})
        EXPECT_EQ(entryOf(opcode).flags, 0) << entryOf(opcode).mnemonic;
    for (Opcode opcode : {Opcode::Rpush, Opcode::Rpop}) {
        EXPECT_EQ(entryOf(opcode).operandCount, 2u);
        EXPECT_EQ(entryOf(opcode).leftType, OperandType::I64);
        EXPECT_EQ(entryOf(opcode).rightType, OperandType::I64);
    }
    for (Opcode opcode : {Opcode::Vpush, Opcode::Vpop}) {
        EXPECT_EQ(entryOf(opcode).operandCount, 1u);
        EXPECT_EQ(entryOf(opcode).leftType, OperandType::Variable);
    }
}

TEST(InstructionSet, UnaryResultsDoNotReadTheirLeftOperand) {
    // The flag separates instructions that overwrite their left operand, such as mov, from those
    // that need its old value, such as add and inc.
    for (Opcode opcode : {Opcode::Abs, Opcode::Neg, Opcode::Lnot, Opcode::Mov, Opcode::Vmov, Opcode::V3norm})
        EXPECT_FALSE(readsLeft(opcode)) << entryOf(opcode).mnemonic;
    for (Opcode opcode : {Opcode::Add, Opcode::Inc, Opcode::Eql, Opcode::Vpow, Opcode::Vsstp, Opcode::V2smul})
        EXPECT_TRUE(readsLeft(opcode)) << entryOf(opcode).mnemonic;
}

TEST(InstructionSet, VectorFamiliesUseTheirLaneTypes) {
    // Every v2 instruction has an f32x2 operand, every v3 one an f32x3 operand.
    for (const InstructionDescriptor& d : InstructionSet) {
        const std::string_view m = d.mnemonic;
        if (m.substr(0, 2) == "v2") {
            // Either side may hold the vector: v3len, for example, has an f32 on the left and the
            // f32x3 on the right.
            EXPECT_TRUE(d.leftType == OperandType::F32x2 || d.rightType == OperandType::F32x2) << m;
        }
        if (m.substr(0, 2) == "v3") {
            EXPECT_TRUE(d.leftType == OperandType::F32x3 || d.rightType == OperandType::F32x3) << m;
        }
    }
}

TEST(InstructionSet, DescriptorLookup) {
    const InstructionDescriptor last = getInstructionDescriptor(98);
    EXPECT_EQ(last.mnemonic, "v3len");
    EXPECT_EQ(last.operandCount, 2u);
    EXPECT_EQ(last.leftType, OperandType::F32);
    EXPECT_EQ(last.rightType, OperandType::F32x3);

    // Beyond the table: the default descriptor, unknown although opcode 0 is nop.
    const InstructionDescriptor beyond = getInstructionDescriptor(99);
    EXPECT_TRUE(beyond.isUnknown());
    EXPECT_EQ(beyond.opcode, 0u);
    EXPECT_EQ(beyond.flags, 0);
    EXPECT_FALSE(getInstructionDescriptor(0).isUnknown());
    EXPECT_TRUE(getInstructionDescriptor(0xFFFFFFFFu).isUnknown());
    EXPECT_EQ(mnemonicOf(37), "ret");
    // A number without a row counts as not transferring control.
    EXPECT_FALSE(transfersControl(200u));
}

}  // namespace
