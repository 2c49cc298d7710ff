// The compile-info report and the printing of output values.
#include "cli/kelv/Reports.h"

#include <cstring>
#include <iostream>
#include <string>

#include "core/CharSet.h"
#include "core/EscapedText.h"
#include "core/StringAlgorithms.h"
#include "core/Timestamp.h"

namespace
{

// Reads a value of type T at a data address, or T's zero when the data segment is
// missing or the value does not lie wholly inside it.
template <typename T>
T readDataValue(const OutputSource& source, int64_t address)
{
    // The zero set here is what the caller gets when the check below fails, so a bad address
    // prints as 0 and is not reported as an error.
    T value{};
    // The size of T is subtracted from the segment length, not added to the address, so a huge
    // address cannot overflow the sum. With a 20-byte segment and an 8-byte integer, address 12 is
    // the last one read; 13 yields 0. The copy goes through memcpy because the address need not be
    // aligned for T.
    if (source.dataBase != nullptr && address >= 0 && source.dataSize >= static_cast<int64_t>(sizeof(T)) &&
        address <= source.dataSize - static_cast<int64_t>(sizeof(T)))
        std::memcpy(&value, source.dataBase + address, sizeof(T));
    return value;
}

// Float lane `lane` of the register file, or 0 outside fx0..fx47.
float readLane(const OutputSource& source, int64_t lane)
{
    if (source.floatLanes == nullptr || lane < 0 || lane >= kFloatLaneCount)
        return 0.0f;
    return source.floatLanes[lane];
}

// The operand's value is a byte offset into the data segment, and its type decides how many bytes
// are read there. A type without its own case is read as a Vec3, which relies on printOutputs
// having turned away the types numbered above F32x3.
void printDataValue(std::ostream& out, const OutputSource& source, const Operand& variable)
{
    switch (variable.type)
    {
        case OperandType::I64:
            out << readDataValue<int64_t>(source, variable.value);
            break;
        case OperandType::F32:
            out << readDataValue<float>(source, variable.value);
            break;
        case OperandType::F32x2:
            printVec2(out, readDataValue<Vec2>(source, variable.value));
            break;
        default:
            printVec3(out, readDataValue<Vec3>(source, variable.value));
            break;
    }
}

// A register variable: integer registers print as signed integers, float types as the
// lanes starting at the register number.
void printRegisterValue(std::ostream& out, const OutputSource& source, const Operand& variable)
{
    const int64_t index = variable.value;
    switch (variable.type)
    {
        case OperandType::I64:
        {
            // Stays 0 when the register file is missing or the number is out of range.
            int64_t value = 0;
            if (source.integerRegisters != nullptr && index >= 0 && index < kIntegerRegisterCount)
                value = source.integerRegisters[index];
            out << value;
            break;
        }
        case OperandType::F32:
            out << readLane(source, index);
            break;
        case OperandType::F32x2:
            printVec2(out, Vec2(readLane(source, index), readLane(source, index + 1)));
            break;
        default:
            // Each lane is checked on its own, so a vector running past the end keeps its valid
            // part: starting at lane 46, it prints lanes 46 and 47 and then 0.
            printVec3(out, Vec3(readLane(source, index), readLane(source, index + 1), readLane(source, index + 2)));
            break;
    }
}

}  // namespace

std::ostream& printVec2(std::ostream& out, const Vec2& value)
{
    return out << "(" << value.x << ", " << value.y << ")";
}

std::ostream& printVec3(std::ostream& out, const Vec3& value)
{
    return out << "(" << value.x << ", " << value.y << ", " << value.z << ")";
}

// Writes to std::cout and hands back the same object it received as out, overwritten with success.
Result& printCompileInfo(Result& out, const CommandLineOptions& options, const ExecutableData& program,
                         const CompileInfo& info)
{
    (void)options;
    std::ostream& stream = std::cout;
    stream << "Compilation Info:" << std::endl;
    stream << Repeat('=', kRuleWidth) << std::endl;
    stream << "Number of instructions: " << program.instructionCount << std::endl;
    // Both factors are widened before the multiplication, so the product is computed in 64 bits.
    stream << "Size of CODE segment  : "
           << static_cast<uint64_t>(program.instructionCount) * static_cast<uint64_t>(sizeof(Instruction))
           << std::endl;
    stream << "Size of DATA segment  : " << program.dataSize << std::endl;
    stream << "Mininum stack size    : " << program.stackSize << std::endl;
    stream << Repeat('=', kRuleWidth) << std::endl;
    stream << "Variable Info:" << std::endl;
    stream << Repeat('-', kRuleWidth) << std::endl;
    for (const auto& [name, variable] : info.variables)
    {
        // A register variable's value is a register number, which would be misleading under the
        // Offset label.
        if (variable.kind == OperandKind::Register)
            continue;
        stream << "Name  : " << EscapedText(name) << std::endl;
        stream << "Offset: " << variable.value << std::endl;
        stream << "Flags : " << variable.extra << std::endl;
        stream << Repeat('-', kRuleWidth) << std::endl;
    }
    out = Result();
    return out;
}

// Values appear in the order requested. The first name that cannot be printed ends the loop with
// code 2, and the values before it have already been written.
Result printOutputs(std::ostream& out, std::string_view outputs, const CompileInfo& info, const OutputSource& source,
                    bool verbose)
{
    for (std::string_view name : split(outputs, CharSet(","), 0))
    {
        const std::optional<Operand> found = info.findVariable(name);
        // Only globals and registers hold a value after the run; anything else (a
        // local's stack slot, say) is not there to be read.
        if (!found || (found->kind != OperandKind::Data && found->kind != OperandKind::Register))
            return Result(2, "The requested output parameter is missing from the executed script: " +
                                 std::string(name));
        const Operand& variable = *found;
        // This compares enumerator numbers, so it depends on the order of OperandType: a new type
        // placed before F32x3 would pass and be printed as a Vec3 unless both print functions gain
        // a case for it.
        if (static_cast<uint8_t>(variable.type) > static_cast<uint8_t>(OperandType::F32x3))
            return Result(2, "The requested output parameter is of unsupported type: " +
                                 std::string(operandTypeToString(variable.type)));
        if (verbose)
            out << " > Output [" << EscapedText(name) << "]:" << std::endl;
        // The kind decides what the operand's value means: a register number here, a data address
        // in the other branch.
        if (variable.kind == OperandKind::Register)
            printRegisterValue(out, source, variable);
        else
            printDataValue(out, source, variable);
        out << std::endl;
    }
    return Result();
}
