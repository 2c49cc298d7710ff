// The tables of the references against the tables of the tool: the instruction list
// of docs/kasm.md against the instruction set, the intrinsics of docs/kelv.md against
// the compiler's intrinsic table. A test fails when the reference names something
// the tool does not have, leaves out something it has, or gives other operand types.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/codegen/Intrinsics.h"
#include "vm/isa/InstructionSet.h"

namespace
{

std::string readDocument(const std::string& name)
{
    std::ifstream file(std::string(KELV_SOURCE_DIR) + "/docs/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// One table row of a section: its cells, trimmed, and the line it is on.
struct Row
{
    std::vector<std::string> cells;
    int line = 0;
};

// The rows of the tables under the "## " heading `heading`, up to the next "## "
// heading, whose first cell is a name in backticks (header and rule rows have none).
std::vector<Row> namedRows(const std::string& document, const std::string& heading)
{
    std::vector<Row> rows;
    std::istringstream lines(document);
    std::string line;
    bool inside = false;
    int number = 0;
    while (std::getline(lines, line))
    {
        ++number;
        if (line.rfind("## ", 0) == 0)
        {
            inside = trimmed(line.substr(3)) == heading;
            continue;
        }
        if (!inside || line.empty() || line[0] != '|')
            continue;
        Row row;
        row.line = number;
        std::istringstream cells(line.substr(1));
        std::string cell;
        while (std::getline(cells, cell, '|'))
            row.cells.push_back(trimmed(cell));
        if (row.cells.empty() || row.cells[0].size() < 3 || row.cells[0].front() != '`' ||
            row.cells[0].back() != '`')
            continue;
        row.cells[0] = row.cells[0].substr(1, row.cells[0].size() - 2);
        rows.push_back(row);
    }
    return rows;
}

// The operand column of the instruction list: the type, "any" for an operand of any
// type, "-" for no operand.
std::string operandColumn(OperandType type)
{
    switch (type)
    {
        case OperandType::I64: return "i64";
        case OperandType::F32: return "f32";
        case OperandType::F32x2: return "f32x2";
        case OperandType::F32x3: return "f32x3";
        case OperandType::Variable: return "any";
        default: return "-";
    }
}

std::string languageType(OperandType type)
{
    switch (type)
    {
        case OperandType::I64: return "int";
        case OperandType::F32: return "float";
        case OperandType::F32x2: return "vec2";
        case OperandType::F32x3: return "vec3";
        default: return "?";
    }
}

TEST(KasmReference, ListsEveryInstructionOnceWithItsOperandTypes)
{
    const std::string document = readDocument("kasm.md");
    ASSERT_FALSE(document.empty()) << "docs/kasm.md is missing";
    const std::vector<Row> rows = namedRows(document, "Instruction set");

    std::map<std::string, const InstructionDescriptor*> table;
    for (const InstructionDescriptor& descriptor : InstructionSet)
        table[std::string(descriptor.mnemonic)] = &descriptor;

    std::set<std::string> listed;
    for (const Row& row : rows)
    {
        const std::string& mnemonic = row.cells[0];
        SCOPED_TRACE("kasm.md:" + std::to_string(row.line) + " " + mnemonic);
        EXPECT_TRUE(listed.insert(mnemonic).second) << "listed twice";
        const auto found = table.find(mnemonic);
        if (found == table.end())
        {
            ADD_FAILURE() << "the reference names an instruction the instruction set does not have";
            continue;
        }
        const InstructionDescriptor& descriptor = *found->second;
        ASSERT_GE(row.cells.size(), 4u) << "expected: instruction | left | right | effect";
        const OperandType left = descriptor.operandCount >= 1 ? descriptor.leftType : OperandType::Invalid;
        const OperandType right = descriptor.operandCount >= 2 ? descriptor.rightType : OperandType::Invalid;
        EXPECT_EQ(row.cells[1], operandColumn(left)) << "left operand";
        EXPECT_EQ(row.cells[2], operandColumn(right)) << "right operand";
        EXPECT_FALSE(row.cells[3].empty()) << "no effect given";
    }
    for (const auto& [mnemonic, descriptor] : table)
        EXPECT_TRUE(listed.count(mnemonic)) << "the reference leaves out the instruction " << mnemonic;
}

TEST(KelvReference, ListsEveryIntrinsicOnceWithItsTypesAndInstruction)
{
    const std::string document = readDocument("kelv.md");
    ASSERT_FALSE(document.empty()) << "docs/kelv.md is missing";
    const std::vector<Row> rows = namedRows(document, "Intrinsics");

    std::map<std::string, uint32_t> table;
    for (const CompilerAST::IntrinsicFunction& intrinsic : CompilerAST::intrinsicFunctions())
        table[std::string(intrinsic.name)] = intrinsic.opcode;

    std::set<std::string> listed;
    for (const Row& row : rows)
    {
        const std::string& name = row.cells[0];
        SCOPED_TRACE("kelv.md:" + std::to_string(row.line) + " " + name);
        EXPECT_TRUE(listed.insert(name).second) << "listed twice";
        const auto found = table.find(name);
        if (found == table.end())
        {
            ADD_FAILURE() << "the reference names an intrinsic the compiler does not have";
            continue;
        }
        // The compiler takes the types from the instruction: the result is the left
        // operand, the parameters are the left operand when the instruction reads it,
        // then the right operand.
        const InstructionDescriptor& descriptor = InstructionSet[found->second];
        std::string parameters;
        if (descriptor.hasFlag(InstructionFlags::ReadsLeft))
            parameters = languageType(descriptor.leftType);
        if (descriptor.rightType != OperandType::Invalid)
            parameters += (parameters.empty() ? "" : ", ") + languageType(descriptor.rightType);
        ASSERT_GE(row.cells.size(), 5u) << "expected: name | parameters | result | instruction | effect";
        EXPECT_EQ(row.cells[1], parameters) << "parameters";
        EXPECT_EQ(row.cells[2], languageType(descriptor.leftType)) << "result";
        EXPECT_EQ(row.cells[3], "`" + std::string(descriptor.mnemonic) + "`") << "instruction";
        EXPECT_FALSE(row.cells[4].empty()) << "no effect given";
    }
    for (const auto& [name, opcode] : table)
        EXPECT_TRUE(listed.count(name)) << "the reference leaves out the intrinsic " << name;
}

}  // namespace
