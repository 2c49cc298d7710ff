// Text forms of tokens and source locations, used in parser messages and tree dumps.
#include "parser/Token.h"

std::string tokenTypeName(TokenType type) {
    switch (type) {
    case TokenType::None: return "NONE";
    case TokenType::Identifier: return "Identifier";
    case TokenType::Symbol: return "Symbol";
    case TokenType::Number: return "Number";
    case TokenType::EndOfStream: return "E-O-S";
    case TokenType::Epsilon: return "Epsilon";
    // Predefined has no case of its own, so it is written "custom 3", just like a client's own
    // type with that number.
    default: return "custom " + std::to_string(static_cast<int32_t>(type));
    }
}

std::string SourceLocation::toString() const {
    // A line of 0 or below counts as not set, and the column is then ignored.
    if (line <= 0) {
        return "[]";
    }
    std::string text = "[";
    text += std::to_string(line);
    text += ':';
    text += std::to_string(column);
    text += ']';
    return text;
}

std::string Token::toString(bool verbose) const {
    std::string text(view());
    if (!verbose) {
        return text;
    }
    return "\"" + text + "\" (l: " + location.toString() + ", t: " + tokenTypeName(type) + ")";
}
