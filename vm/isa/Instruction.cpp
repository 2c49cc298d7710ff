// Operand lane access and the text forms of operand types.
#include "vm/isa/Instruction.h"

#include <string>

#include "core/CharSet.h"
#include "core/StringAlgorithms.h"

float Operand::floatLane(int lane) const {
    float laneValue = 0.0f;
    if (lane == 0 || lane == 1) {
        std::memcpy(&laneValue, reinterpret_cast<const unsigned char*>(&value) + 4 * lane, sizeof laneValue);
    } else if (lane == 2) {
        std::memcpy(&laneValue, &extra, sizeof laneValue);
    }
    return laneValue;
}

void Operand::setFloatLane(int lane, float laneValue) {
    if (lane == 0 || lane == 1) {
        std::memcpy(reinterpret_cast<unsigned char*>(&value) + 4 * lane, &laneValue, sizeof laneValue);
    } else if (lane == 2) {
        std::memcpy(&extra, &laneValue, sizeof laneValue);
    }
}

std::string_view operandTypeToString(OperandType type) {
    switch (type) {
        case OperandType::I64: return "i64";
        case OperandType::F32: return "f32";
        case OperandType::F32x2: return "f32x2";
        case OperandType::F32x3: return "f32x3";
        case OperandType::Invalid: return "invalid";
        case OperandType::Variable: return "variable";
    }
    return "<unknown>";
}

ValueResult<OperandType> operandTypeFromString(std::string_view text) {
    if (text == "i64" || text == "int") return ValueResult<OperandType>(OperandType::I64);
    if (text == "f32" || text == "float") return ValueResult<OperandType>(OperandType::F32);
    if (text == "f32x2" || text == "vec2") return ValueResult<OperandType>(OperandType::F32x2);
    if (text == "f32x3" || text == "vec3") return ValueResult<OperandType>(OperandType::F32x3);
    return ValueResult<OperandType>(Result(2, "Unknown type string: " + std::string(text)));
}

ValueResult<TypedName> splitTypedName(std::string_view text) {
    if (text.empty()) return ValueResult<TypedName>(Result(2, "Empty token"));
    const size_t open = text.find('<');
    if (open == std::string_view::npos) return ValueResult<TypedName>(TypedName{trim(text, whitespaceSet), {}});
    if (open == 0) return ValueResult<TypedName>(Result(2, "Type specifier without identifier"));

    ValueResult<std::string_view> bracketed = extractBracketed(text.substr(open), angleBracketSet);
    if (bracketed.failed()) return ValueResult<TypedName>(bracketed.result);
    return ValueResult<TypedName>(
        TypedName{trim(text.substr(0, open), whitespaceSet), trim(bracketed.value, whitespaceSet)});
}
