// Tests of the output printing and the compile-info report.
#include "cli/kelv/Reports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "StreamCapture.h"

namespace
{

// The operand's size comes from its type, so a test gives only the address and the type. The zero
// is the flags field, the value the compile-info report prints as "Flags".
Operand dataVariable(int64_t address, OperandType type)
{
    return Operand(address, 0, static_cast<uint16_t>(operandTypeSize(type)), OperandKind::Data, type);
}

// A program state with globals of every type in a 32-byte data segment, plus the
// register names of the assembler.
class OutputsTest : public ::testing::Test
{
protected:
    OutputsTest()
    {
        // Register names go into the same table as the globals below, so one lookup by name serves
        // both kinds of output.
        info.registerRegisterVariables();
        info.variables["i"] = dataVariable(0, OperandType::I64);
        info.variables["f"] = dataVariable(8, OperandType::F32);
        info.variables["v2"] = dataVariable(12, OperandType::F32x2);
        info.variables["v3"] = dataVariable(20, OperandType::F32x3);
        // The segment has 32 bytes. This value ends exactly at the limit (24 + 8 = 32) and must be
        // read, while the next one would end at 36 and must not.
        info.variables["edge"] = dataVariable(24, OperandType::I64);   // last 8 bytes
        info.variables["beyond"] = dataVariable(28, OperandType::I64); // crosses the end
        // A check of the end alone would accept this address, since -8 + 8 = 0 lies below 32; the
        // start has to be checked too.
        info.variables["negative"] = dataVariable(-8, OperandType::I64);
        // This entry and the next have a valid address, so only their type can make them fail.
        info.variables["bad"] = dataVariable(0, OperandType::Invalid);
        info.variables["any"] = dataVariable(0, OperandType::Variable);
        // Address 8 would also fit the data segment, so only the operand kind tells this entry
        // from a readable global.
        info.variables["local"] = Operand(8, 0, 8, OperandKind::Stack, OperandType::I64);

        const int64_t i = -42;
        const float f = 0.1f;
        const Vec2 v2(0.5f, 2.0f);
        const Vec3 v3(1.0f, 2.5f, -3.0f);
        std::memcpy(data + 0, &i, 8);
        std::memcpy(data + 8, &f, 4);
        std::memcpy(data + 12, &v2, 8);
        std::memcpy(data + 20, &v3, 12);
        // v3 overlaps "edge" at 24..31; edge reads lanes y and z as one integer.
        registers[3] = -1;
        registers[15] = 99;
        lanes[2] = 1.5f;
        lanes[5] = 4.0f;
        lanes[6] = 1234567.0f;
        lanes[7] = 0.00001f;
        lanes[47] = -0.25f;

        // The source points at the fixture's own arrays, which live as long as it does.
        source.dataBase = data;
        source.dataSize = sizeof(data);
        source.integerRegisters = registers;
        source.floatLanes = lanes;
    }

    Result print(std::string_view outputs, bool verbose = false)
    {
        // Emptying the stream first lets a test call this several times and compare each call's
        // text alone. The text stays in the member after a failure, so partial output can be
        // checked as well.
        printed.str("");
        return printOutputs(printed, outputs, info, source, verbose);
    }

    CompileInfo info;
    uint8_t data[32] = {};
    // Zero filling gives registers no test sets a known value, such as the 0 expected for rax.
    int64_t registers[kIntegerRegisterCount] = {};
    float lanes[kFloatLaneCount] = {};
    OutputSource source;
    std::ostringstream printed;
};

TEST_F(OutputsTest, ValuesOfEveryTypeInOrder)
{
    const Result result = print("i,f,v2,v3");
    ASSERT_FALSE(result.failed()) << result.message;
    EXPECT_EQ(printed.str(), "-42\n0.1\n(0.5, 2)\n(1, 2.5, -3)\n");
}

TEST_F(OutputsTest, VerboseHeadersPrecedeTheirValues)
{
    ASSERT_FALSE(print("i,v2", true).failed());
    EXPECT_EQ(printed.str(), " > Output [i]:\n-42\n > Output [v2]:\n(0.5, 2)\n");
}

// The compilers only make names of identifier bytes; a table filled some other way
// still never sends its control bytes to the terminal.
TEST_F(OutputsTest, HeadersShowNamesWithTheirControlBytesEscaped)
{
    info.variables["t\x1b[2J"] = dataVariable(0, OperandType::I64);
    ASSERT_FALSE(print("t\x1b[2J", true).failed());
    EXPECT_EQ(printed.str(), " > Output [t\\x1B[2J]:\n-42\n");
}

TEST_F(OutputsTest, RegisterNamesReadTheRegisterFile)
{
    // ix3 and rdx are two names of one register, so both print the -1 stored at index 3. The
    // floats show the stream's default six significant digits: 1234567 becomes 1.23457e+06.
    const Result result = print("ix3,rdx,ix15,rax,fx2,fx5,fx6,fx7,fx47");
    ASSERT_FALSE(result.failed()) << result.message;
    EXPECT_EQ(printed.str(), "-1\n-1\n99\n0\n1.5\n4\n1.23457e+06\n1e-05\n-0.25\n");
}

TEST_F(OutputsTest, RegisterVectorsReadConsecutiveLanesAndStopAtTheLastLane)
{
    // Starting at lane 5, the three components come from lanes 5, 6 and 7.
    info.variables["vec"] = Operand(5, 0, 12, OperandKind::Register, OperandType::F32x3);
    // Two components starting at lane 47 would need a lane 48; the second is expected as 0.
    info.variables["tail"] = Operand(47, 0, 8, OperandKind::Register, OperandType::F32x2);
    ASSERT_FALSE(print("vec,tail").failed());
    EXPECT_EQ(printed.str(), "(4, 1.23457e+06, 1e-05)\n(-0.25, 0)\n");
}

TEST_F(OutputsTest, ValuesOutsideTheDataSegmentPrintAsZero)
{
    ASSERT_FALSE(print("beyond,negative").failed());
    EXPECT_EQ(printed.str(), "0\n0\n");
    // The size stays at 32 here, so the null base alone must turn every value into zero, vectors
    // lane by lane.
    source.dataBase = nullptr;
    ASSERT_FALSE(print("i,v3").failed());
    EXPECT_EQ(printed.str(), "0\n(0, 0, 0)\n");
}

TEST_F(OutputsTest, ValueInTheLastBytesIsRead)
{
    // The expected number is built from the same bytes, lanes y and z of v3, so the test does not
    // depend on the machine's byte order.
    int64_t edge = 0;
    std::memcpy(&edge, data + 24, 8);
    ASSERT_FALSE(print("edge").failed());
    EXPECT_EQ(printed.str(), std::to_string(edge) + "\n");
}

TEST_F(OutputsTest, FailuresStopAtTheFirstBadName)
{
    struct Case
    {
        std::string outputs;
        std::string printed;
        std::string message;
    };
    const std::string missing = "The requested output parameter is missing from the executed script: ";
    const std::string unsupported = "The requested output parameter is of unsupported type: ";
    // Values before the bad name stay printed and later ones are not reached: "i,missing,f" leaves
    // only -42. Names are split at commas without trimming, so "i, f" looks up " f", and a leading
    // or trailing comma yields an empty name that is reported as missing.
    const Case cases[] = {
        {"i,missing,f", "-42\n", missing + "missing"},
        {"i,", "-42\n", missing},
        {",i", "", missing},
        {"i, f", "-42\n", missing + " f"},
        {"local", "", missing + "local"},  // a stack slot holds nothing after the run
        {"bad", "", unsupported + "invalid"},
        {"i,any", "-42\n", unsupported + "variable"},
    };
    for (const Case& c : cases)
    {
        const Result result = print(c.outputs);
        EXPECT_EQ(result.code, 2) << c.outputs;
        EXPECT_EQ(result.message, c.message) << c.outputs;
        EXPECT_EQ(printed.str(), c.printed) << c.outputs;
    }
}

TEST(ReportsTest, VectorsPrintTheirLanesInTheStreamFormat)
{
    std::ostringstream out;
    printVec2(out, Vec2(0.5f, 2.0f)) << ";";
    printVec3(out, Vec3(1.0f, 2.5f, -3.0f)) << ";";
    // Default float formatting switches to an exponent from 1e6 upwards and below 0.0001, so these
    // three values sit on both sides of the limits.
    printVec3(out, Vec3(1e6f, 0.0001f, 0.00001f));
    EXPECT_EQ(out.str(), "(0.5, 2);(1, 2.5, -3);(1e+06, 0.0001, 1e-05)");
}

TEST(ReportsTest, CompileInfoReport)
{
    CompileInfo info;
    // The register names are in the table, yet the expected report lists only "total".
    info.registerRegisterVariables();
    info.variables["total"] = Operand(8, 1, 8, OperandKind::Data, OperandType::I64);
    ExecutableData program;
    // Ten instructions are expected as 400 bytes of code, 40 bytes each.
    program.instructionCount = 10;
    program.dataSize = 16;
    program.stackSize = 24;
    CommandLineOptions options;

    StreamCapture capture;
    // Starting from a failure shows that the report sets the result to success itself.
    Result result(5, "stale");
    printCompileInfo(result, options, program, info);
    EXPECT_FALSE(result.failed());
    const std::string equals(80, '='), dashes(80, '-');
    EXPECT_EQ(capture.standardOutput(), "Compilation Info:\n" + equals +
                                            "\n"
                                            "Number of instructions: 10\n"
                                            "Size of CODE segment  : 400\n"
                                            "Size of DATA segment  : 16\n"
                                            "Mininum stack size    : 24\n" +
                                            equals + "\nVariable Info:\n" + dashes +
                                            "\n"
                                            "Name  : total\n"
                                            "Offset: 8\n"
                                            "Flags : 1\n" +
                                            dashes + "\n");
}

TEST(ReportsTest, CompileInfoReportShowsNamesWithTheirControlBytesEscaped)
{
    CompileInfo info;
    // The last two bytes form one UTF-8 letter, but each is expected as its own escape, so bytes
    // above 0x7F are escaped like control bytes.
    info.variables["a\x07\xc3\xa9"] = Operand(0, 0, 8, OperandKind::Data, OperandType::I64);
    ExecutableData program;
    CommandLineOptions options;

    StreamCapture capture;
    Result result;
    printCompileInfo(result, options, program, info);
    EXPECT_NE(capture.standardOutput().find("\nName  : a\\x07\\xC3\\xA9\nOffset: 0\n"), std::string::npos);
}

}  // namespace
