// Typed reads and writes of program data by address, by name and on the stack.
#include <gtest/gtest.h>

#include "vm/machine/tests/MachineTestSupport.h"

namespace {

using namespace machine_test;

// Loads a program with 16 data bytes and 64 stack bytes and does not run it. The tests reach the
// segments directly or through names mapped to addresses.
class ProgramDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        info.registerRegisterVariables();
        // The names cover both sides of the 16-byte limit: at8 ends exactly at 16 and at9 would
        // end at 17, while vecAt4 ends at 4 + 12 = 16 and vecAt8 would end at 20.
        info.variables["at8"] = dat(8);
        info.variables["at9"] = dat(9);
        info.variables["vecAt4"] = dat(4, OperandType::F32x3);
        info.variables["vecAt8"] = dat(8, OperandType::F32x3);
        info.variables["negative"] = dat(-8);
        Result result;
        machine.load(result, program({ins(Opcode::Nop)}, 16, 64), ZeroMemory);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test works on an
        // unloaded machine.
        ASSERT_FALSE(result.failed());
    }
    VirtualMachine machine;
    CompileInfo info;
};

TEST_F(ProgramDataTest, RawReadsAndWritesStayInRange) {
    machine.writeData(8, -42);
    EXPECT_EQ(machine.readData(8), -42);
    EXPECT_EQ(machine.readData<int64_t>(9), 0);  // 9 + 8 > 16
    // Raw writes report nothing. One that does not fit is dropped, and the reads below show that
    // its neighbours kept their values.
    machine.writeData(9, 5);
    machine.writeData(-8, 5);
    EXPECT_EQ(machine.readData(8), -42);
    EXPECT_EQ(machine.readData(0), 0);
    // Covers bytes 4 to 15 and so replaces the -42 at address 8. The lanes then lie at 4, 8 and
    // 12, which explains the float and the Vec2 read back below.
    machine.writeDataValue<Vec3>(4, Vec3(1, 2, 3));
    EXPECT_EQ(machine.readData<Vec3>(4), Vec3(1, 2, 3));
    // 8 + 12 = 20 is past the end, so the result is a default Vec3 and not the two lanes that
    // would still fit.
    EXPECT_EQ(machine.readData<Vec3>(8), Vec3());
    EXPECT_EQ(machine.readData<float>(12), 3.0f);
    EXPECT_EQ(machine.readData<Vec2>(8), Vec2(2, 3));
}

TEST_F(ProgramDataTest, NamedAccess) {
    ASSERT_FALSE(machine.setVariable<int64_t>("at8", info, 77).failed());
    EXPECT_EQ(machine.getVariable<int64_t>("at8", info).value, 77);

    // Unlike the raw access, a named one reports the failure with code 10 and the name. The value
    // is still set to 0.
    ValueResult<int64_t> outside = machine.getVariable<int64_t>("at9", info);
    EXPECT_EQ(outside.result.code, 10);
    EXPECT_EQ(outside.result.message, "The requested operand is outside the current executable data: at9");
    EXPECT_EQ(outside.value, 0);
    Result write = machine.setVariable<int64_t>("negative", info, 1);
    EXPECT_EQ(write.code, 10);
    EXPECT_EQ(write.message, "The requested operand is outside the current executable data: negative");

    ValueResult<Vec3> missing = machine.getVariable<Vec3>("nothing", info);
    EXPECT_EQ(missing.result.code, 10);
    EXPECT_EQ(missing.result.message, "The requested variable is not present in the compile information: nothing");

    ASSERT_FALSE(machine.setVariable<Vec3>("vecAt4", info, Vec3(4, 5, 6)).failed());
    EXPECT_EQ(machine.getVariable<Vec3>("vecAt4", info).value, Vec3(4, 5, 6));
    EXPECT_TRUE(machine.getVariable<Vec3>("vecAt8", info).failed());
    EXPECT_TRUE(machine.setVariable<Vec3>("vecAt8", info, Vec3(1, 1, 1)).failed());
    EXPECT_EQ(machine.readData<float>(12), 6.0f);  // the failed write changed nothing

    // A register name's number is taken as a data address.
    machine.writeData(0, 123);
    EXPECT_EQ(machine.getVariable<int64_t>("rax", info).value, 123);
    ASSERT_FALSE(machine.setVariable<float>("fx1", info, 2.5f).failed());
    // The 1 of fx1 is used as a byte address without scaling by the lane size, so the float
    // occupies bytes 1 to 4 and is not aligned.
    EXPECT_EQ(machine.readData<float>(1), 2.5f);
}

TEST_F(ProgramDataTest, StackSlots) {
    machine.stackPointer = 64;  // empty stack
    // 64 + 0 is the end of the stack, so an empty stack has no value at offset 0.
    ValueResult<int64_t> top = machine.getStackValue(0);
    EXPECT_EQ(top.result.code, 10);
    EXPECT_EQ(top.result.message, "The requested stack offset is out of bounds of the current stack");
    ASSERT_FALSE(machine.setStackValue(-8, 99).failed());
    EXPECT_EQ(machine.getStackValue(-8).value, 99);
    // Offset -8 from a stack pointer of 64 is index 56 of the stack memory.
    EXPECT_EQ(machine.stackBase[56], 99);
    machine.stackPointer = 8;
    // The same slot seen from another stack pointer: 8 + 48 = 56.
    EXPECT_EQ(machine.getStackValue(48).value, 99);
    EXPECT_TRUE(machine.getStackValue(-16).failed());
    // 8 + INT64_MAX does not fit in 64 bits. The access must be refused, not wrapped to some other
    // address.
    EXPECT_TRUE(machine.setStackValue(INT64_MAX, 1).failed());
    EXPECT_EQ(machine.setStackValue(-9, 1).code, 10);
}

// Without a load there are no segments, so even address 0 is out of range. Raw reads give default
// values, and named and stack access fail with code 10.
TEST(ProgramDataBeforeLoad, EverythingIsOutOfRange) {
    VirtualMachine machine;
    CompileInfo info;
    info.variables["x"] = dat(0);
    EXPECT_EQ(machine.readData(0), 0);
    EXPECT_EQ(machine.readData<Vec2>(0), Vec2());
    machine.writeData(0, 1);
    EXPECT_EQ(machine.getVariable<int64_t>("x", info).result.code, 10);
    EXPECT_EQ(machine.setVariable<float>("x", info, 1.0f).code, 10);
    EXPECT_EQ(machine.getStackValue(0).result.code, 10);
}

// The variables are read by name after the run has ended, so the data segment has to outlive the
// execution.
TEST(ProgramDataAfterRun, ResultsStayReadableUntilTheNextLoad) {
    MachineRun r;
    run(r, "mov a 5\nvmov b 2.5\nv2mov c (1,2)");
    ASSERT_FALSE(r.execution.failed());
    EXPECT_EQ(r.integer("a"), 5);
    EXPECT_EQ(r.real("b"), 2.5f);
    EXPECT_EQ(r.vec2("c"), Vec2(1, 2));
}

}  // namespace
