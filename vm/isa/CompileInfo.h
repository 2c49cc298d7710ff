// The symbol tables of one compilation: variables (name to Operand), labels (name to
// instruction index) and functions (name to a shared FunctionInfo), with the storage
// counter that hands out data addresses or stack offsets to new variables.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/Result.h"
#include "core/SmallVector.h"
#include "vm/isa/Instruction.h"

// Hash of a text key; lets the tables be searched with a string_view without
// building a std::string first.
struct TextKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Initial bucket count of every table (the maximum load factor stays at 1.0).
inline constexpr size_t kSymbolTableBuckets = 8;

// A function: declared, defined, intrinsic or external. Shared between the tables
// of a compilation and the code that resolves calls.
struct FunctionInfo {
    std::string name;
    // Label of the first instruction: name + "_code"; empty while only declared and
    // for intrinsic and external functions.
    std::string codeLabel;
    OperandType returnType = OperandType::Invalid;  // Invalid: returns nothing
    uint32_t intrinsicOpcode = 0;                   // 0: not intrinsic
    uint64_t externalId = 0;                        // 0: not external
    uint64_t parameterSize = 0;                     // summed byte sizes of parameterTypes
    SmallVector<OperandType, 2> parameterTypes;     // declaration order

    std::span<const OperandType> getParameterTypes() const {
        return std::span<const OperandType>(parameterTypes.begin(), parameterTypes.size());
    }
    bool isIntrinsic() const { return intrinsicOpcode != 0; }
    bool isExternal() const { return externalId != 0; }

    // Signature equality: name, result type, external id, parameter size and the
    // parameter types in order. The intrinsic opcode and the code label are not compared.
    bool operator==(const FunctionInfo& other) const;
    bool operator!=(const FunctionInfo& other) const { return !(*this == other); }
};

using FunctionInfoPtr = std::shared_ptr<FunctionInfo>;
using VariableTable = std::unordered_map<std::string, Operand, TextKeyHash, std::equal_to<>>;
using LabelTable = std::unordered_map<std::string, int64_t, TextKeyHash, std::equal_to<>>;
using FunctionTable = std::unordered_map<std::string, FunctionInfoPtr, TextKeyHash, std::equal_to<>>;

// Which compiler filled a CompileInfo.
enum class CompilerKind : uint64_t {
    None = 0,      // fresh table
    Assembly = 1,  // the KASM assembler
    Language = 2,  // the KELV compiler
};

class CompileInfo {
public:
    // Every named variable, register names included (kind Register).
    VariableTable variables{kSymbolTableBuckets};
    // Instruction index of each label.
    LabelTable labels{kSymbolTableBuckets};
    // Every declared, defined, intrinsic or external function.
    FunctionTable functions{kSymbolTableBuckets};
    CompilerKind compilerKind = CompilerKind::None;
    // Storage counter. Data: bytes handed out so far (the next free address).
    // Stack: the lowest offset handed out so far, counting down from the value the
    // owner set.
    int64_t dataSize = 0;
    // Storage kind of new variables: Data or Stack.
    OperandKind evaluationKind = OperandKind::Data;

    CompileInfo() = default;
    CompileInfo(const CompileInfo&) = default;
    // Copies the tables (FunctionInfo records are shared with the source), then the
    // kind, the counter and the storage kind.
    CompileInfo& operator=(const CompileInfo&) = default;

    // Hands out storage for one value of the type; the only operation that moves dataSize.
    ValueResult<Operand> reserveVariable(OperandType type);
    // A new variable; fails (code 9) for an empty name, type invalid or a known name.
    ValueResult<Operand> registerVariable(std::string_view name, OperandType type);
    // The existing variable (type invalid accepts any stored type), or a new one.
    ValueResult<Operand> getOrRegisterVariable(std::string_view name, OperandType type);
    // Adds a global to an already compiled program and grows its data size to match.
    Result& getOrRegisterExecutableVariable(Result& result, ExecutableData& program, std::string_view name,
                                            OperandType type);
    std::optional<Operand> findVariable(std::string_view name) const;

    // Fails (code 9) when the label exists; the stored index stays.
    Result registerLabel(std::string_view name, int64_t index);
    std::optional<int64_t> findLabel(std::string_view name) const;

    // A negative codeIndex declares the function, any other value defines it at that
    // instruction index (registering the label name + "_code").
    ValueResult<FunctionInfoPtr> registerFunction(std::string_view name, OperandType returnType,
                                                  std::span<const OperandType> parameterTypes, int64_t codeIndex);
    // The record, or null when the name is unknown; the table keeps its share.
    FunctionInfoPtr findFunction(std::string_view name) const;

    // Enters "ix0".."ix15" (and "rax".."rdx" for 0..3) as i64 registers and
    // "fx0".."fx47" as f32 lanes, replacing variables of those names.
    void registerRegisterVariables();
};

// Sum of operandTypeSize over the types.
uint64_t sumOperandTypeSizes(std::span<const OperandType> types);

// Bytes an rpush of the mask occupies: 8 per integer register (bits 0..15) and 4
// per float lane (bits 16..63).
constexpr uint64_t registerMaskSize(uint64_t mask) {
    uint64_t size = 0;
    for (int bit = 0; bit < 64; ++bit) {
        if ((mask >> bit) & 1u) size += bit < kIntegerRegisterCount ? 8 : 4;
    }
    return size;
}
