// The production view of a grammar, headed by the augmented start production.
#include "parser/GrammarInfo.h"

// Numbers a grammar's rules as productions and gathers its symbols both as sets and as ordered
// lists. The augmented production, when made, takes index 0 and shifts the rules by one, so rule 0
// becomes production 1; without it, index and rule position agree.
GrammarInfo::GrammarInfo(const Grammar& grammar, bool augment) {
    productions.reserve(static_cast<uint32_t>(grammar.rules.size() + 1));
    if (augment && !grammar.start.isKind(SymbolKind::AugmentedStart)) {
        Production& production = productions.emplaceBack();
        production.index = 0;
        production.rule.left = Symbol::special(SymbolKind::AugmentedStart);
        production.rule.right.push_back(grammar.start);
        nonTerminals.insert(production.rule.left);
        orderedNonTerminals.push_back(production.rule.left);
    }
    for (const GrammarRule& rule : grammar.rules) {
        Production& production = productions.emplaceBack();
        production.index = static_cast<int32_t>(productions.size() - 1);
        production.rule = rule;
    }
    terminals = grammar.terminals;
    orderedTerminals = grammar.terminalOrder;
    // Walks the name table instead of the rules' left sides, so a name without a rule of its own
    // is listed too.
    for (size_t i = 0; i < grammar.nonTerminalNames.size(); ++i) {
        Symbol symbol = Symbol::fromIndex(i, grammar.nonTerminalNames);
        // Appending only on a first insertion keeps the list free of duplicates and in step with
        // the set.
        if (nonTerminals.insert(symbol).second) {
            orderedNonTerminals.push_back(std::move(symbol));
        }
    }
    allSymbols = terminals;
    allSymbols.insert(nonTerminals.begin(), nonTerminals.end());
    precedences = grammar.precedences;
}
