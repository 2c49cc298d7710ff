// Tokenization by the lexer's configuration: predefined tokens first (first match
// in list order, recognised as a prefix), then token rules (longest run), then
// one-character symbols.
#include "parser/Lexer.h"

#include <cstring>
#include <string>

namespace {

// Bytes 128 to 255 belong to no character class.
bool contains(const CharSet& set, unsigned char c) { return c < 128 && set.test(static_cast<char>(c)); }

Result unrecognized(unsigned char c) {
    std::string message = "Unrecognized symbol encountered: '";
    message += static_cast<char>(c);
    message += "'";
    return Result(1, std::move(message));
}

}  // namespace

Lexer::Lexer()
    : whitespace(whitespaceSet), symbolCharacters(symbolCharacterSet()) {
    rules.pushBack(TokenRule{identifierStartSet, identifierSet, TokenType::Identifier});
    rules.pushBack(TokenRule{digitSet, digitSet | CharSet(".-eEfFxX"), TokenType::Number});
}

CharSet Lexer::symbolCharacterSet() { return CharSet("!?&|~^:;.,") | operatorSet | bracketSet; }

void Lexer::addPredefinedToken(std::string_view text, TokenType type) {
    if (text.empty() || type == TokenType::None) {
        return;
    }
    predefinedFirstCharacters = predefinedFirstCharacters | CharSet(text[0], text[0]);
    predefinedTokens.pushBack(PredefinedToken{text.data(), text.size(), type});
}

const PredefinedToken* Lexer::matchPredefined(std::string_view text, size_t position) const {
    for (const PredefinedToken& token : predefinedTokens) {
        // An empty entry (one added to the list directly) would match without
        // moving on; it never matches.
        if (token.length > 0 && token.text != nullptr && token.length <= text.size() - position &&
            token.text[0] == text[position] &&
            std::memcmp(text.data() + position, token.text, token.length) == 0) {
            return &token;
        }
    }
    return nullptr;
}

Result& Lexer::tokenize(Result& result, std::string_view text, TokenList& tokens, int32_t line,
                        int32_t column) const {
    if (text.empty()) {
        result = Result(2, "Empty input for lexer tokenization!");
        return result;
    }
    size_t start = 0;                  // start of the token being read
    const TokenRule* pending = nullptr;  // rule of the token being read
    size_t lineStart = 0;
    int32_t currentLine = line;
    // Line and column arithmetic wraps instead of overflowing for extreme line or
    // column arguments.
    auto emit = [&](size_t position, size_t length, TokenType type) {
        const uint32_t tokenColumn = static_cast<uint32_t>(position - lineStart) + static_cast<uint32_t>(column);
        tokens.pushBack(Token(text.data() + position, length, type,
                              SourceLocation{currentLine, static_cast<int32_t>(tokenColumn)}));
    };
    // Emits a predefined token at `i` when one matches; moves past it.
    auto takePredefined = [&](size_t& i) -> bool {
        const PredefinedToken* token = matchPredefined(text, i);
        if (token == nullptr) {
            return false;
        }
        emit(i, token->length, token->type);
        i += token->length;
        start = i;
        return true;
    };

    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (contains(whitespace, c)) {
            if (pending != nullptr && start < i) {
                emit(start, i - start, pending->type);
            }
            pending = nullptr;
            start = i + 1;
            if (c == '\n') {
                currentLine = static_cast<int32_t>(static_cast<uint32_t>(currentLine) + 1u);
                lineStart = i + 1;
            }
            ++i;
            continue;
        }
        if (i == start) {
            if (contains(predefinedFirstCharacters, c) && takePredefined(i)) {
                continue;
            }
            for (const TokenRule& rule : rules) {
                if (contains(rule.first, c)) {
                    pending = &rule;
                    break;
                }
            }
            if (pending != nullptr) {
                // The token runs on over its rule's bytes; the first byte that is
                // whitespace or not one of them is handled by the loop as usual.
                ++i;
                while (i < text.size()) {
                    const unsigned char more = static_cast<unsigned char>(text[i]);
                    if (contains(whitespace, more) || !contains(pending->next, more)) break;
                    ++i;
                }
                continue;
            }
            if (contains(symbolCharacters, c)) {
                emit(i, 1, TokenType::Symbol);
                start = i + 1;
                ++i;
                continue;
            }
            result = unrecognized(c);
            return result;
        }
        // A rule token is being read.
        if (contains(pending->next, c)) {
            ++i;
            continue;
        }
        if (contains(symbolCharacters, c)) {
            emit(start, i - start, pending->type);
            pending = nullptr;
            if (contains(predefinedFirstCharacters, c) && takePredefined(i)) {
                continue;
            }
            emit(i, 1, TokenType::Symbol);
            start = i + 1;
            ++i;
            continue;
        }
        if (contains(predefinedFirstCharacters, c)) {
            emit(start, i - start, pending->type);
            pending = nullptr;
            if (takePredefined(i)) {
                continue;
            }
        }
        result = unrecognized(c);
        return result;
    }
    if (pending != nullptr && start < text.size()) {
        emit(start, text.size() - start, pending->type);
    }
    result = Result();
    return result;
}
