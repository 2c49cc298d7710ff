// Registration and lookup in the symbol tables of a compilation.
#include "vm/isa/CompileInfo.h"

#include <string>

namespace {

std::string text(std::string_view view) { return std::string(view); }

}  // namespace

// ---- FunctionInfo -----------------------------------------------------------

bool FunctionInfo::operator==(const FunctionInfo& other) const {
    if (name != other.name || returnType != other.returnType || externalId != other.externalId ||
        parameterSize != other.parameterSize || parameterTypes.size() != other.parameterTypes.size())
        return false;
    for (uint32_t index = 0; index < parameterTypes.size(); ++index) {
        if (parameterTypes[index] != other.parameterTypes[index]) return false;
    }
    return true;
}

uint64_t sumOperandTypeSizes(std::span<const OperandType> types) {
    uint64_t sum = 0;
    for (OperandType type : types) sum += operandTypeSize(type);
    return sum;
}

// ---- Variables --------------------------------------------------------------

ValueResult<Operand> CompileInfo::reserveVariable(OperandType type) {
    const uint32_t size = operandTypeSize(type);
    int64_t offset = 0;
    switch (evaluationKind) {
        case OperandKind::Data:
            // Data storage grows upwards from address 0.
            offset = dataSize;
            dataSize += size;
            break;
        case OperandKind::Stack:
            // Stack storage grows downwards from the value the owner set; the shrink
            // stays on failure, and the owner ends the compilation.
            dataSize -= size;
            offset = dataSize;
            if (offset < 0)
                return ValueResult<Operand>(
                    Result(9, "Stack overflow - attempting to use unallocated stack memory for variable"));
            break;
        default:
            return ValueResult<Operand>(Result::notImplemented(
                CodeLocation{"CompileInfo::reserveVariable", nullptr, 0}, "unsupported evaluation type"));
    }
    return ValueResult<Operand>(Operand(offset, 0, static_cast<uint16_t>(size), evaluationKind, type));
}

ValueResult<Operand> CompileInfo::registerVariable(std::string_view name, OperandType type) {
    if (name.empty()) return ValueResult<Operand>(Result(9, "Empty string used for registering variable name"));
    if (type == OperandType::Invalid)
        return ValueResult<Operand>(Result(9, "Invalid operand type requested to be registered for: " + text(name)));
    if (variables.find(name) != variables.end())
        return ValueResult<Operand>(Result(9, "Variable is already registered: " + text(name)));

    ValueResult<Operand> reserved = reserveVariable(type);
    if (reserved.failed()) return reserved;
    variables.emplace(text(name), reserved.value);
    return reserved;
}

ValueResult<Operand> CompileInfo::getOrRegisterVariable(std::string_view name, OperandType type) {
    if (name.empty())
        return ValueResult<Operand>(Result(9, "Empty string used for getting or registering variable name"));

    auto found = variables.find(name);
    if (found != variables.end()) {
        if (type == OperandType::Invalid || type == found->second.type) return ValueResult<Operand>(found->second);
        return ValueResult<Operand>(Result(9, "Mismatching type with existing operand: " + text(name)));
    }
    if (type == OperandType::Invalid)
        return ValueResult<Operand>(Result(9, "Invalid operand type requested to be registered for: " + text(name)));

    ValueResult<Operand> reserved = reserveVariable(type);
    if (reserved.failed()) return reserved;
    variables.emplace(text(name), reserved.value);
    return reserved;
}

Result& CompileInfo::getOrRegisterExecutableVariable(Result& result, ExecutableData& program, std::string_view name,
                                                     OperandType type) {
    if (program.dataSize != dataSize || evaluationKind != OperandKind::Data) {
        result = Result(2, "Mismatching current data size and provided compile info");
        return result;
    }
    ValueResult<Operand> variable = getOrRegisterVariable(name, type);
    if (variable.failed()) {
        result = variable.result;
        return result;
    }
    program.dataSize = dataSize;
    result = Result();
    return result;
}

std::optional<Operand> CompileInfo::findVariable(std::string_view name) const {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
}

// ---- Labels -----------------------------------------------------------------

Result CompileInfo::registerLabel(std::string_view name, int64_t index) {
    auto [position, inserted] = labels.try_emplace(text(name), index);
    if (!inserted)
        return Result(9, "Label '" + text(name) + "' has already been registered at: " +
                             std::to_string(position->second));
    return Result();
}

std::optional<int64_t> CompileInfo::findLabel(std::string_view name) const {
    auto found = labels.find(name);
    if (found == labels.end()) return std::nullopt;
    return found->second;
}

// ---- Functions --------------------------------------------------------------

ValueResult<FunctionInfoPtr> CompileInfo::registerFunction(std::string_view name, OperandType returnType,
                                                           std::span<const OperandType> parameterTypes,
                                                           int64_t codeIndex) {
    auto record = std::make_shared<FunctionInfo>();
    record->name = text(name);
    record->returnType = returnType;
    for (OperandType type : parameterTypes) record->parameterTypes.pushBack(type);
    record->parameterSize = sumOperandTypeSizes(parameterTypes);

    const std::string labelName = record->name + "_code";
    auto found = functions.find(name);
    if (found == functions.end()) {
        if (codeIndex >= 0) {
            Result labelResult = registerLabel(labelName, codeIndex);
            if (labelResult.failed()) return ValueResult<FunctionInfoPtr>(labelResult);
            record->codeLabel = labelName;
        }
        functions.emplace(record->name, record);
        return ValueResult<FunctionInfoPtr>(record);
    }

    FunctionInfo& existing = *found->second;
    const std::string prefix = "Function '" + record->name;
    if (existing.isIntrinsic())
        return ValueResult<FunctionInfoPtr>(
            Result(8, prefix + "' is an intrinsic function name and can not be overloaded"));
    if (existing.isExternal())
        return ValueResult<FunctionInfoPtr>(
            Result(8, prefix + "' is an externally provided function and can not be overloaded"));
    const bool defined = !existing.codeLabel.empty();
    if (existing != *record) {
        return ValueResult<FunctionInfoPtr>(Result(
            8, prefix + (defined ? "' has already been defined with different signature."
                                 : "' has already been declared with different signature.")));
    }
    if (defined) return ValueResult<FunctionInfoPtr>(Result(8, prefix + "' has already been defined"));
    if (codeIndex < 0) return ValueResult<FunctionInfoPtr>(Result(8, prefix + "' has already been declared"));

    // The definition of a declared function completes the record in place.
    Result labelResult = registerLabel(labelName, codeIndex);
    if (labelResult.failed()) return ValueResult<FunctionInfoPtr>(labelResult);
    existing.codeLabel = labelName;
    return ValueResult<FunctionInfoPtr>(found->second);
}

FunctionInfoPtr CompileInfo::findFunction(std::string_view name) const {
    auto found = functions.find(name);
    return found == functions.end() ? nullptr : found->second;
}

// ---- Register names ---------------------------------------------------------

void CompileInfo::registerRegisterVariables() {
    for (int index = 0; index < kIntegerRegisterCount; ++index) {
        const Operand reg(index, 0, 8, OperandKind::Register, OperandType::I64);
        variables.insert_or_assign(std::string(kIntegerRegisterPrefix) + std::to_string(index), reg);
        if (index < kRegisterAliasCount) variables.insert_or_assign(std::string(RegisterAliases[index]), reg);
    }
    for (int index = 0; index < kFloatLaneCount; ++index) {
        const Operand lane(index, 0, 4, OperandKind::Register, OperandType::F32);
        variables.insert_or_assign(std::string(kFloatRegisterPrefix) + std::to_string(index), lane);
    }
}
