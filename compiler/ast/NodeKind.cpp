/*
 * Turns node kinds, operators and operand types into fixed texts for people to read; the
 * describe() methods use the operator and type texts. Each function is a single switch without
 * shared state. The returned views point to string literals, so they stay valid for the whole run
 * and need no owner. A value without a text gives a placeholder instead of an error.
 */
#include "compiler/ast/NodeKind.h"

namespace CompilerAST {

std::string_view nodeKindName(NodeKind kind) {
    // Has no default case, so a compiler that warns about unhandled enumerators can point out a
    // new kind without a text.
    switch (kind) {
        case NodeKind::None: return "NONE";
        case NodeKind::Scope: return "SCOPE";
        case NodeKind::Statement: return "STATEMENT";
        case NodeKind::VariableDeclaration: return "VARIABLE-DECLARATION";
        case NodeKind::Assignment: return "ASSIGNMENT";
        case NodeKind::DereferenceVariable: return "DEREFERENCE-VARIABLE";
        case NodeKind::ConstantLiteral: return "CONSTANT-LITERAL";
        case NodeKind::FunctionDefinition: return "FUNCTION-DEFINITION";
        case NodeKind::ConditionalStatement: return "CONDITIONAL-STATEMENT";
        case NodeKind::LoopStatement: return "LOOP-STATEMENT";
        case NodeKind::TypeCast: return "TYPE-CAST";
        case NodeKind::UnaryExpression: return "UNARY-EXPRESSION";
        case NodeKind::BinaryExpression: return "BINARY-EXPRESSION";
        case NodeKind::ReturnExpression: return "RETURN-EXPRESSION";
        case NodeKind::TypeConstruction: return "TYPE-CONSTRUCTION";
        case NodeKind::FunctionCallExpression: return "FUNCTION-CALL-EXPRESSION";
    }
    // Reached when a number outside the enumeration was cast to NodeKind, for example 16.
    return "UNKNOWN";
}

std::string_view unaryOperationText(UnaryOperation operation) {
    switch (operation) {
        case UnaryOperation::Negate: return "-";
        case UnaryOperation::Not: return "!";
        // None, the initial value of a unary node's operation, ends here too.
        default: return "<unknown>";
    }
}

std::string_view binaryOperationText(BinaryOperation operation) {
    switch (operation) {
        case BinaryOperation::Add: return "+";
        case BinaryOperation::Sub: return "-";
        case BinaryOperation::Mul: return "*";
        case BinaryOperation::Div: return "/";
        case BinaryOperation::Mod: return "%";
        case BinaryOperation::Equal: return "==";
        case BinaryOperation::NotEqual: return "!=";
        case BinaryOperation::Less: return "<";
        case BinaryOperation::LessEqual: return "<=";
        case BinaryOperation::Greater: return ">";
        case BinaryOperation::GreaterEqual: return ">=";
        case BinaryOperation::And: return "&&";
        case BinaryOperation::Or: return "||";
        default: return "<unknown>";
    }
}

std::string_view languageTypeName(OperandType type) {
    switch (type) {
        // These are the names used in the language, not the storage types: the 64-bit integer
        // reads as "int".
        case OperandType::I64: return "int";
        case OperandType::F32: return "float";
        case OperandType::F32x2: return "vec2";
        case OperandType::F32x3: return "vec3";
        default: return "<invalid>";
    }
}

}  // namespace CompilerAST
