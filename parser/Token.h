// Tokens: views into tokenized text with their type and the place where they start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/SmallVector.h"

// The type a lexer gives a token. Values other than the named ones are custom
// types of a client (the KELV front end uses 3 for its predefined tokens).
enum class TokenType : int32_t {
    None = 0,
    Identifier = 1,
    Symbol = 2,
    Predefined = 3,
    Number = 4,
    EndOfStream = 5,
    Epsilon = 6,
};

// "NONE", "Identifier", ..., or "custom " and the number for any other value.
std::string tokenTypeName(TokenType type);

// Line and column of a token or parse-tree node; line 0 means "not set".
struct SourceLocation {
    int32_t line = 0;
    int32_t column = 0;

    // "[line:column]", or "[]" when the line is not set.
    std::string toString() const;

    friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

// A token does not own its text: the tokenized text must outlive it.
struct Token {
    const char* text = nullptr;  // first byte inside the tokenized text
    uint64_t length = 0;         // byte count
    TokenType type = TokenType::None;
    SourceLocation location;     // of the first byte

    Token() = default;
    explicit Token(TokenType tokenType) : type(tokenType) {}
    Token(const char* tokenText, uint64_t tokenLength, TokenType tokenType, SourceLocation tokenLocation)
        : text(tokenText), length(tokenLength), type(tokenType), location(tokenLocation) {}

    std::string_view view() const { return text ? std::string_view(text, length) : std::string_view(); }

    // The text; verbose: "\"text\" (l: [line:column], t: Type)".
    std::string toString(bool verbose = false) const;
};

// The token lists of the lexer and the parser.
using TokenList = SmallVector<Token, 128>;
