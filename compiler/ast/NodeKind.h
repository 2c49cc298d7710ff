// Kinds, flags and operator enumerations of the syntax-tree nodes, with their texts.
#pragma once

#include <cstdint>
#include <string_view>

#include "vm/isa/Instruction.h"

namespace CompilerAST {

enum class NodeKind : uint8_t {
    None = 0,
    Scope = 1,
    Statement = 2,
    VariableDeclaration = 3,
    Assignment = 4,
    DereferenceVariable = 5,
    ConstantLiteral = 6,
    FunctionDefinition = 7,
    ConditionalStatement = 8,
    LoopStatement = 9,
    TypeCast = 10,
    UnaryExpression = 11,
    BinaryExpression = 12,
    ReturnExpression = 13,
    TypeConstruction = 14,
    FunctionCallExpression = 15,
};

// Bits of BaseNode::flags.
namespace NodeFlags {
inline constexpr uint32_t Global = 1;  // the root scope and a global variable's statement and declaration
inline constexpr uint32_t Const = 4;   // the subtree is a compile-time constant
}  // namespace NodeFlags

enum class LoopKind : int32_t { None = 0, While = 1, DoWhile = 2, For = 3 };

enum class UnaryOperation : uint8_t { None = 0, Negate = 1, Not = 2 };

enum class BinaryOperation : uint8_t {
    None = 0,
    Add = 1,
    Sub = 2,
    Mul = 3,
    Div = 4,
    Mod = 5,
    Equal = 6,
    NotEqual = 7,
    Less = 8,
    LessEqual = 9,
    Greater = 10,
    GreaterEqual = 11,
    And = 12,
    Or = 13,
};

// "SCOPE", "STATEMENT", ...; "UNKNOWN" for a value outside the enumeration.
std::string_view nodeKindName(NodeKind kind);
// "-", "!"; "<unknown>" otherwise.
std::string_view unaryOperationText(UnaryOperation operation);
// "+", "-", "*", "/", "%", "==", "!=", "<", "<=", ">", ">=", "&&", "||"; "<unknown>" otherwise.
std::string_view binaryOperationText(BinaryOperation operation);
// "int", "float", "vec2", "vec3"; "<invalid>" for any other type.
std::string_view languageTypeName(OperandType type);

}  // namespace CompilerAST
