// The configurable lexer: whitespace, one-character symbols, token rules and
// predefined tokens cut a text into Tokens that view the text.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/CharSet.h"
#include "core/Result.h"
#include "core/SmallVector.h"
#include "parser/Token.h"

// A token that starts with a byte of `first` and runs on over bytes of `next`.
struct TokenRule {
    CharSet first;
    CharSet next;
    TokenType type = TokenType::None;
};

// A fixed text recognised as a token of its own type. The text is not owned.
struct PredefinedToken {
    const char* text = nullptr;
    uint64_t length = 0;
    TokenType type = TokenType::None;
};

// A configuration record, not a generated scanner; tokenize never changes it.
struct Lexer {
    CharSet whitespace;                          // separates tokens, belongs to none
    CharSet symbolCharacters;                    // one-character tokens of type Symbol
    CharSet predefinedFirstCharacters;           // first bytes of the predefined tokens
    SmallVector<TokenRule, 4> rules;             // tried in order
    SmallVector<PredefinedToken, 8> predefinedTokens;  // tried in order, first match wins

    // Whitespace " \t\n\r\v\f", the default symbol set, an identifier rule and a number rule.
    Lexer();

    // Ignored for an empty text or type 0. The text must outlive the lexer.
    void addPredefinedToken(std::string_view text, TokenType type);

    // "!?&|~^:;.," with the operator and bracket sets.
    static CharSet symbolCharacterSet();

    // Appends the tokens of `text` to `tokens`. `line` is the line of the first
    // byte; `column` is added to the column of every token. Tokens appended
    // before a failure stay in the list.
    Result& tokenize(Result& result, std::string_view text, TokenList& tokens, int32_t line, int32_t column) const;

private:
    const PredefinedToken* matchPredefined(std::string_view text, size_t position) const;
};
