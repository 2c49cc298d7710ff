// The production view of a grammar, headed by the augmented start production.
#include "parser/GrammarInfo.h"

GrammarInfo::GrammarInfo(const Grammar& grammar, bool augment) {
    productions.reserve(static_cast<uint32_t>(grammar.rules.size() + 1));
    if (augment && !grammar.start.isKind(SymbolKind::AugmentedStart)) {
        Production& production = productions.emplaceBack();
        production.index = 0;
        production.rule.left = Symbol::special(SymbolKind::AugmentedStart);
        production.rule.right.pushBack(grammar.start);
        orderedNonTerminals.push_back(production.rule.left);
    }
    for (const GrammarRule& rule : grammar.rules) {
        Production& production = productions.emplaceBack();
        production.index = static_cast<int32_t>(productions.size() - 1);
        production.rule = rule;
    }
    orderedTerminals = grammar.terminalOrder;
    // Names of a NameTable are distinct, and so are the symbols of their indices.
    orderedNonTerminals.reserve(orderedNonTerminals.size() + grammar.nonTerminalNames.size());
    for (size_t i = 0; i < grammar.nonTerminalNames.size(); ++i) {
        orderedNonTerminals.push_back(Symbol::fromIndex(i, grammar.nonTerminalNames));
    }
    precedences = grammar.precedences;
}
