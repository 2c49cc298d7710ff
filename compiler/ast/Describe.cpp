// The class-specific details of describe.
#include "compiler/ast/NodeCasts.h"

namespace CompilerAST {

// Appends the type before the name, as in source: a vec2 called pos adds ": vec2 pos" to the base
// text.
std::string VariableDeclarationNode::describe() const {
    std::string text = BaseNode::describe();
    text += ": ";
    text += languageTypeName(type);
    text += ' ';
    text += name.text();
    return text;
}

std::string DereferenceVariableNode::describe() const {
    std::string text = BaseNode::describe() + ": " + name.text();
    // component is 0 by default, which would read as ".x", so the flag decides whether a suffix is
    // written.
    if (hasComponent) {
        text += '.';
        // Counts on x, y and z being neighbours in the character set: 0 + 'x' is x, and 2 + 'x' is
        // z.
        text += static_cast<char>('x' + component);
    }
    return text;
}

std::string ConstantLiteralNode::describe() const {
    std::string text = BaseNode::describe() + ": ";
    text += value.toString().text();
    text += " (";
    text += Value::typeName(value.type);
    text += ')';
    return text;
}

std::string FunctionDefinitionNode::describe() const {
    // A declaration shows neither its kind nor its flags.
    std::string text = isDeclaration ? std::string("FUNCTION-DECLARATION") : BaseNode::describe();
    // The bars enclose the number of parameters, not their names: f with two parameters gives ":
    // f(|2|)".
    text += ": " + name.text() + "(|" + std::to_string(parameterCount) + "|)";
    return text;
}

std::string LoopStatementNode::describe() const {
    std::string text = BaseNode::describe() + ": ";
    switch (loopKind) {
        case LoopKind::While: text += "while(..)"; break;
        case LoopKind::For: text += "for(..)"; break;
        default: text += "do-while(..)"; break;
    }
    return text;
}

std::string UnaryExpressionNode::describe() const {
    // The operator text is a string_view, so it is copied into a std::string before the join.
    return BaseNode::describe() + ": " + std::string(unaryOperationText(operation));
}

std::string BinaryExpressionNode::describe() const {
    return BaseNode::describe() + ": " + std::string(binaryOperationText(operation));
}

std::string TypeConstructionNode::describe() const {
    return BaseNode::describe() + ": " + std::string(languageTypeName(targetType));
}

// The arguments are not listed; ".." stands there even for a call without any.
std::string FunctionCallExpressionNode::describe() const {
    return BaseNode::describe() + ": " + name.text() + "(..)";
}

}  // namespace CompilerAST
