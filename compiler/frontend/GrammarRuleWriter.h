// A compact way for the grammar part builders to write rules: the left side by
// name and the right side as a list of terms, turned into Symbols left to right
// (so keywords and non-terminals are numbered in the order the rules mention them).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "compiler/frontend/GrammarDefinition.h"
#include "parser/GrammarRule.h"

namespace KELVGrammar {

// One right-hand-side symbol as written in a rule.
struct Term {
    enum class Kind { NonTerminal, Keyword, Character, Identifier, Literal };
    Kind kind;
    std::string_view text;  // name of a non-terminal or keyword
    char character = 0;
};

inline Term nt(std::string_view name) { return {Term::Kind::NonTerminal, name}; }
inline Term kw(std::string_view text) { return {Term::Kind::Keyword, text}; }
inline Term ch(char c) { return {Term::Kind::Character, {}, c}; }
inline Term identifier() { return {Term::Kind::Identifier, {}}; }
inline Term literal() { return {Term::Kind::Literal, {}}; }

// The Symbol of a term; keywords and non-terminals are registered on first use.
Symbol makeSymbol(GrammarDefinition& definition, const Term& term);

// Appends the rule {id, precedence, associativity, left -> right...} to the definition.
GrammarRule& addRule(GrammarDefinition& definition, int32_t id, std::string_view left,
                     std::initializer_list<Term> right, int16_t precedence = kNoPrecedence,
                     Associativity associativity = Associativity::None);

// Adds the token that the lexer must recognise for a multi-character keyword
// terminal; the text stays owned by the definition's keyword table.
void addPredefinedToken(GrammarDefinition& definition, const Symbol& keyword);

}  // namespace KELVGrammar
