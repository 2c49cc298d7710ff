// Dense numbering of symbols, productions and items.
#include "parser/DenseGrammar.h"

#include <utility>

#include "parser/TerminalSet.h"

SymbolId DenseGrammar::idOf(const Symbol& symbol) {
    SymbolId* slot = slots_.slot(symbol);
    if (slot != nullptr && *slot >= 0 && symbols[static_cast<size_t>(*slot)] == symbol) {
        return *slot;
    }
    const uint64_t hash = symbol.hash();
    auto found = std::as_const(ids).findHashed(symbol, hash);
    if (found != std::as_const(ids).end()) {
        return found->second;
    }
    // A symbol outside the grammar's sets acts as a non-terminal without
    // productions of its own, unless rules name it on their left.
    const SymbolId id = static_cast<SymbolId>(symbols.size());
    ids.emplaceAbsentHashed(symbol, hash, id);
    if (slot != nullptr && *slot < 0) {
        *slot = id;
    }
    symbols.push_back(symbol);
    symbolHashes.push_back(hash);
    expandable.push_back(symbol.isNonTerminal());
    shiftable.push_back(symbol.isTerminal());
    gotoKey.push_back(0);
    return id;
}

DenseGrammar::DenseGrammar(const GrammarInfo& grammar) {
    const size_t expected = grammar.orderedTerminals.size() + grammar.orderedNonTerminals.size();
    symbols.reserve(expected);
    symbolHashes.reserve(expected);
    expandable.reserve(expected);
    shiftable.reserve(expected);
    gotoKey.reserve(expected);
    ids.reserve(expected);
    slots_.reserveNonTerminals(grammar.orderedNonTerminals.size());
    for (const Symbol& terminal : grammar.orderedTerminals) {
        idOf(terminal);
    }
    terminalCount = static_cast<int32_t>(symbols.size());
    for (const Symbol& nonTerminal : grammar.orderedNonTerminals) {
        gotoKey[static_cast<size_t>(idOf(nonTerminal))] = 1;
    }
    auto augmented = ids.find(Symbol::special(SymbolKind::AugmentedStart));
    if (augmented != ids.end()) {
        augmentedStart = augmented->second;
    }

    const size_t productionTotal = grammar.productions.size();
    size_t itemTotal = 0;
    for (const Production& production : grammar.productions) {
        itemTotal += production.rule.right.size() + 1;
    }
    productionLeft.reserve(productionTotal);
    firstItem.reserve(productionTotal + 1);
    itemNext.reserve(itemTotal);
    itemProduction.reserve(itemTotal);
    for (const Production& production : grammar.productions) {
        const ProductionIndex index = static_cast<ProductionIndex>(productionLeft.size());
        productionLeft.push_back(idOf(production.rule.left));
        firstItem.push_back(static_cast<ItemId>(itemNext.size()));
        for (const Symbol& symbol : production.rule.right) {
            itemNext.push_back(idOf(symbol));
            itemProduction.push_back(index);
        }
        itemNext.push_back(-1);
        itemProduction.push_back(index);
    }
    firstItem.push_back(static_cast<ItemId>(itemNext.size()));
    symbolCount = static_cast<int32_t>(symbols.size());
    lookaheadBits = terminalCount + 1;
    words = TerminalSet::wordCount(lookaheadBits);

    // Productions grouped by left side, in index order (counting sort).
    productionsStart.assign(static_cast<size_t>(symbolCount) + 1, 0);
    for (SymbolId left : productionLeft) {
        ++productionsStart[static_cast<size_t>(left) + 1];
    }
    for (int32_t s = 0; s < symbolCount; ++s) {
        productionsStart[static_cast<size_t>(s) + 1] += productionsStart[static_cast<size_t>(s)];
    }
    productions.resize(productionLeft.size());
    std::vector<int32_t> fill(productionsStart.begin(), productionsStart.end() - 1);
    for (ProductionIndex p = 0; p < productionCount(); ++p) {
        productions[static_cast<size_t>(fill[static_cast<size_t>(productionLeft[static_cast<size_t>(p)])]++)] = p;
    }
}
