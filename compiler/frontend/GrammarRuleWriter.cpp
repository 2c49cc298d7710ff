/*
 * Turns the terms of a rule as written into Symbols and appends the finished rule to the
 * definition. Resolving a name also registers it, so the order of the addRule calls decides the
 * index each keyword and non-terminal gets.
 */
#include "compiler/frontend/GrammarRuleWriter.h"

namespace KELVGrammar {

Symbol makeSymbol(GrammarDefinition& definition, const Term& term) {
    switch (term.kind) {
    case Term::Kind::NonTerminal: return definition.symbol(term.text);
    case Term::Kind::Keyword: return Symbol::keyword(term.text, definition.keywords);
    case Term::Kind::Character: return Symbol::character(term.character);
    case Term::Kind::Identifier: return Symbol::special(SymbolKind::Identifier);
    case Term::Kind::Literal: return Symbol::special(SymbolKind::Literal);
    }
    return Symbol();
}

GrammarRule& addRule(GrammarDefinition& definition, int32_t id, std::string_view left,
                     std::initializer_list<Term> right, int16_t precedence, Associativity associativity) {
    GrammarRule rule;
    rule.number = id;
    rule.precedence = precedence;
    rule.associativity = associativity;
    // The left side is resolved before the right, so a left name seen for the first time is
    // numbered ahead of new names on its own right side.
    rule.left = definition.symbol(left);
    rule.right.reserve(right.size());
    for (const Term& term : right) rule.right.pushBack(makeSymbol(definition, term));
    definition.rules.pushBack(std::move(rule));
    // Use the reference before adding another rule, since growth of `rules` may move its elements.
    return definition.rules.back();
}

void addPredefinedToken(GrammarDefinition& definition, const Symbol& keyword) {
    const std::string_view text = keyword.name.view();
    definition.tokens.pushBack(PredefinedToken{text.data(), text.size(), TokenType::Predefined});
}

}  // namespace KELVGrammar
