// Test support: grammars written compactly as rule texts, and parsing of input text.
//   "<expr> -> <expr> + <term>": <name> is a non-terminal, a single punctuation
//   character is a character terminal, "id" the identifier terminal, "num" the
//   literal terminal, "<eps>" the <EPSILON> symbol, any other word a keyword.
#pragma once

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/CharSet.h"
#include "parser/Lexer.h"
#include "parser/LALRParser.h"
#include "parser/ParsingTable.h"

struct TestGrammar {
    NameTable nonTerminals;
    NameTable keywords;
    GrammarRuleList rules;
    PrecedenceMap precedences;

    Symbol word(std::string_view text) {
        if (text == "<eps>") return Symbol::special(SymbolKind::Epsilon);
        if (text.size() > 2 && text.front() == '<' && text.back() == '>') {
            return Symbol::nonTerminal(text.substr(1, text.size() - 2), nonTerminals);
        }
        if (text == "id") return Symbol::special(SymbolKind::Identifier);
        if (text == "num") return Symbol::special(SymbolKind::Literal);
        if (text.size() == 1 && Lexer::symbolCharacterSet().test(text[0])) return Symbol::character(text[0]);
        return Symbol::keyword(text, keywords);
    }

    // Adds a rule "left -> right..." with the given number and precedence.
    GrammarRule& rule(int32_t number, std::string_view text, int16_t precedence = kNoPrecedence,
                      Associativity associativity = Associativity::None) {
        std::vector<std::string> words;
        std::istringstream in{std::string(text)};
        for (std::string w; in >> w;) words.push_back(w);
        GrammarRule& rule = rules.emplaceBack();
        rule.number = number;
        rule.precedence = precedence;
        rule.associativity = associativity;
        rule.left = word(words.at(0));
        for (size_t i = 2; i < words.size(); ++i) rule.right.pushBack(word(words[i]));
        return rule;
    }

    void precedence(std::string_view terminal, int16_t level, Associativity associativity) {
        precedences[word(terminal)] = Precedence{level, associativity};
    }

    Result install(LALRParser& parser, std::string_view start = {}) {
        Symbol startSymbol = start.empty() ? Symbol() : Symbol::lookup(start, nonTerminals);
        return parser.setGrammar(rules, nonTerminals, startSymbol, &precedences);
    }
};

struct ParsedTree {
    Result result;
    std::unique_ptr<ParseTreeNode> root;
};

inline ParsedTree parseText(const LALRParser& parser, std::string_view text, const Lexer& lexer = Lexer()) {
    ParsedTree parsed;
    TokenList tokens;
    lexer.tokenize(parsed.result, text, tokens, 1, 0);
    if (parsed.result.failed()) return parsed;
    ValueResult<ParseTreeNode*> tree = parser.parse(tokens);
    parsed.result = tree.result;
    parsed.root.reset(tree.value);
    return parsed;
}

inline std::string dumpText(const ParseTreeNode* root, int32_t flags = kDumpWithoutLocations) {
    std::ostringstream out;
    dumpParseTree(out, root, 1, nullptr, flags);
    return out.str();
}

// The sequence of rule numbers of a tree in post-order (the reductions in order).
inline std::string reductions(const ParseTreeNode* node) {
    std::string text;
    for (const ParseTreeNode* child : node->children) text += reductions(child);
    if (node->id > 0) text += std::to_string(node->id) + " ";
    return text;
}

inline std::string stateLabel(int32_t state) {
    std::string label = std::to_string(state);
    if (label.size() < 2) label.insert(label.begin(), '0');
    return label;
}

// ACTION and GOTO as text, states in number order and symbols by text.
inline std::string tableText(const ParsingTable& table) {
    std::vector<std::string> lines;
    for (const auto& [state, row] : table.action)
        for (const auto& [symbol, action] : row)
            lines.push_back(stateLabel(state) + " " + symbol.toString() + " " + action.toString());
    for (const auto& [state, row] : table.goTo)
        for (const auto& [symbol, target] : row)
            lines.push_back(stateLabel(state) + " " + symbol.toString() + " GOTO " + std::to_string(target));
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The tree as nested brackets: leaves by their text, inner nodes with more than
// one child in parentheses.
inline std::string bracketed(const ParseTreeNode* node) {
    if (node->children.empty()) return std::string(node->value.stringView().empty() && node->id < 0
                                                       ? node->value.toString().view()
                                                       : node->value.stringView());
    if (node->children.size() == 1) return bracketed(node->children[0]);
    std::string text = "(";
    for (size_t i = 0; i < node->children.size(); ++i) {
        if (i > 0) text += ' ';
        text += bracketed(node->children[i]);
    }
    return text + ")";
}
