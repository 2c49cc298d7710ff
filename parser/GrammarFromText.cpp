// Grammars written as text: one rule per text, "<left> -> word word ...", turned
// into the symbols of a fresh grammar and then built like a grammar from code;
// and the matching convenience that tokenizes and parses one input text.
#include <optional>
#include <string>
#include <vector>

#include "core/CharSet.h"
#include "core/StringAlgorithms.h"
#include "parser/LALRParser.h"

namespace {

// Compared with a whole word, so the arrow needs whitespace on both sides: "<a>->b" splits into a
// single word and fails the word count.
constexpr std::string_view kProductionWord = "->";
// The left side is written "<name>", so it has at least three characters.
constexpr size_t kMinimumLeftLength = 3;

// The size test comes first because front() and back() need a non-empty word. "<>" passes with
// nothing inside.
bool isWrapped(std::string_view word) { return word.size() >= 2 && word.front() == '<' && word.back() == '>'; }

}  // namespace

ValueResult<Symbol> Grammar::wordToSymbol(const Token& word) {
    const std::string_view text = word.view();
    switch (word.type) {
    case TokenType::Identifier: {
        // The reserved words are tested before isWrapped, which would match them too and register
        // non-terminals named "id" or "literal".
        if (text == "<id>" || text == "<identifier>") {
            Symbol identifier = Symbol::special(SymbolKind::Identifier);
            identifier.flag = 1;
            return identifier;
        }
        if (text == "<literal>" || text == "<number-literal>") {
            return Symbol::special(SymbolKind::Literal);
        }
        if (isWrapped(text)) {
            // "<>" names nothing and gives the invalid symbol, which setRules rejects.
            return Symbol::nonTerminal(text.substr(1, text.size() - 2), nonTerminalNames);
        }
        return Symbol::keyword(text, keywords);
    }
    case TokenType::Symbol:
        return Symbol::character(text.empty() ? '\0' : text[0]);
    case TokenType::None:
        return ValueResult<Symbol>(Result(7, "Could not deduce token type: " + std::string(text)));
    // setGrammarFromText labels its words only Symbol or Identifier, so a word such as "42" in a
    // rule text becomes a keyword and doesn't reach this case.
    case TokenType::Number:
        return ValueResult<Symbol>(Result(7, "Number literals are not expected for grammar tokens: " + std::string(text)));
    default:
        return ValueResult<Symbol>(Result(7, "Unexpected parse token type: " + std::string(text)));
    }
}

// Works on a local grammar until the final call, so an error in any rule text returns before
// buildAndInstall is reached.
Result LALRParser::setGrammarFromText(std::span<const std::string_view> ruleTexts, std::string_view startName,
                                      uint32_t flags) {
    const CharSet symbolWords = Lexer::symbolCharacterSet();
    auto grammar = std::make_unique<Grammar>();
    GrammarRuleList rules;

    for (std::string_view ruleText : ruleTexts) {
        // Only a text of length zero is skipped. One of blanks alone yields no words and fails the
        // count below, as does "<a> ->", since a right side needs at least one word.
        if (ruleText.empty()) {
            continue;
        }
        const std::vector<std::string_view> words = split(ruleText, whitespaceSet, kSplitSkipEmpty);
        if (words.size() < 3) {
            return Result(7, "Expected at least three tokens for each simple rule. Input rule had less: " +
                                 std::string(ruleText));
        }
        // Only the length is tested here: "expr" passes, turns into a keyword, and is left to the
        // left-side check in setRules.
        if (words[0].size() < kMinimumLeftLength) {
            return Result(7, "The first token in a grammar is always expected to be a non-symbol string, got: " +
                                 std::string(words[0]));
        }
        if (words[1] != kProductionWord) {
            return Result(7, "The second token in a grammar is always expected to be a production token ('->'), got: " +
                                 std::string(words[1]));
        }

        GrammarRule& rule = rules.emplaceBack();
        // Taken after emplaceBack, so numbers start at 1, and skipped empty texts use up none.
        rule.number = static_cast<int32_t>(rules.size());
        for (size_t i = 0; i < words.size(); ++i) {
            if (i == 1) {
                continue;
            }
            const std::string_view word = words[i];
            // In "<sum> -> <sum> + x", "+" becomes a character if the lexer's set holds it, while
            // "x", if outside the set, becomes a keyword. A longer word such as "+=" is a keyword
            // even if its characters are in the set.
            const bool symbolWord = i > 1 && word.size() == 1 && symbolWords.test(word[0]);
            const Token token(word.data(), word.size(), symbolWord ? TokenType::Symbol : TokenType::Identifier, {});
            ValueResult<Symbol> symbol = grammar->wordToSymbol(token);
            if (symbol.failed()) {
                return std::move(symbol.result);
            }
            if (i == 0) {
                rule.left = std::move(symbol.value);
            } else {
                rule.right.pushBack(std::move(symbol.value));
            }
        }
    }

    if (!startName.empty()) {
        // Looked up after the loop, which fills the name table. Names are stored without brackets,
        // so the caller passes "sum", not "<sum>".
        const int32_t index = grammar->nonTerminalNames.find(startName);
        if (index < 0) {
            return Result(7, "Provided explicit start symbol is not present in the grammar rules: " +
                                 std::string(startName));
        }
        // Must precede setRules, which picks a start symbol itself when this one is still invalid.
        grammar->start = Symbol::fromIndex(static_cast<uint64_t>(index), grammar->nonTerminalNames);
    }

    Result result = grammar->setRules(rules, flags);
    if (result.failed()) {
        return result;
    }
    return buildAndInstall(std::move(grammar));
}

ValueResult<ParseTreeNode*> LALRParser::parseText(std::string_view text, const Lexer* lexer) const {
    // Declared outside the branch so that the default lexer outlives it; `lexer` points into it
    // until the return.
    std::optional<Lexer> ownLexer;
    if (lexer == nullptr) {
        lexer = &ownLexer.emplace();
    }
    TokenList tokens;
    Result result;
    lexer->tokenize(result, text, tokens, 1, 0);
    if (result.failed()) {
        return ValueResult<ParseTreeNode*>(std::move(result));
    }
    return parse(tokens);
}
