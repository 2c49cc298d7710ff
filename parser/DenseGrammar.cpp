// Dense numbering of symbols, productions and items.
#include "parser/DenseGrammar.h"

#include "parser/TerminalSet.h"

SymbolId DenseGrammar::find(const Symbol& symbol) const {
    const int32_t slot = slots_.find(symbol);
    if (slot == SymbolSlots::kNone) {
        return -1;  // a numbered symbol whose slot was free took it
    }
    // The slot may be held by a different symbol, so the stored symbol is compared before its
    // number is trusted.
    if (slot >= 0 && symbols[static_cast<size_t>(slot)] == symbol) {
        return slot;
    }
    // A symbol without a slot of its own, or one whose slot another symbol holds:
    // rare enough for a scan.
    for (size_t id = 0; id < symbols.size(); ++id) {
        if (symbols[id] == symbol) {
            return static_cast<SymbolId>(id);
        }
    }
    return -1;
}

// Repeated calls with an equal symbol return the same number, so duplicates in the grammar's lists
// add nothing.
SymbolId DenseGrammar::idOf(const Symbol& symbol) {
    const SymbolId found = find(symbol);
    if (found >= 0) {
        return found;
    }
    // A symbol outside the grammar's sets acts as a non-terminal without
    // productions of its own, unless rules name it on their left.
    const SymbolId id = static_cast<SymbolId>(symbols.size());
    if (SymbolId* slot = slots_.slot(symbol); slot != nullptr && *slot < 0) {
        *slot = id;
    }
    // These four lists are indexed by symbol id and must grow together. The goto key starts at 0;
    // the constructor raises it only for the grammar's own non-terminals.
    symbols.push_back(symbol);
    expandable.push_back(symbol.isNonTerminal());
    shiftable.push_back(symbol.isTerminal());
    gotoKey.push_back(0);
    return id;
}

DenseGrammar::DenseGrammar(const GrammarInfo& grammar) {
    const size_t expected = grammar.orderedTerminals.size() + grammar.orderedNonTerminals.size();
    symbols.reserve(expected);
    expandable.reserve(expected);
    shiftable.reserve(expected);
    gotoKey.reserve(expected);
    slots_.reserveNonTerminals(grammar.orderedNonTerminals.size());
    for (const Symbol& terminal : grammar.orderedTerminals) {
        idOf(terminal);
    }
    // Must be read between the two loops: only terminals are numbered so far, which makes their
    // ids the range [0, terminalCount).
    terminalCount = static_cast<int32_t>(symbols.size());
    for (const Symbol& nonTerminal : grammar.orderedNonTerminals) {
        gotoKey[static_cast<size_t>(idOf(nonTerminal))] = 1;
    }
    // This looks the symbol up without adding it. If it is absent, the value stays -1, which no
    // production's left side equals, so isAccept holds for no item.
    augmentedStart = find(Symbol::special(SymbolKind::AugmentedStart));

    const size_t productionTotal = grammar.productions.size();
    size_t itemTotal = 0;
    for (const Production& production : grammar.productions) {
        // A rule with n symbols on its right has n + 1 dot positions, so an empty rule still has
        // one item.
        itemTotal += production.rule.right.size() + 1;
    }
    productionLeft.reserve(productionTotal);
    firstItem.reserve(productionTotal + 1);
    itemNext.reserve(itemTotal);
    itemProduction.reserve(itemTotal);
    // Right sides of 3, 1 and 0 symbols give firstItem 0, 4, 6 and the end 7. Items of one
    // production are consecutive, so adding 1 to an incomplete item moves its dot.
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
    // Taken only now, because idOf may have added symbols while the rules were read.
    symbolCount = static_cast<int32_t>(symbols.size());
    lookaheadBits = terminalCount + 1;
    words = TerminalSet::wordCount(lookaheadBits);

    // Productions grouped by left side, in index order (counting sort).
    productionsStart.assign(static_cast<size_t>(symbolCount) + 1, 0);
    // Counts go one place to the right so that the running sum turns them into start offsets. With
    // three symbols and left sides 1, 2, 1, the counts 0, 0, 2, 1 become 0, 0, 2, 3.
    for (SymbolId left : productionLeft) {
        ++productionsStart[static_cast<size_t>(left) + 1];
    }
    for (int32_t s = 0; s < symbolCount; ++s) {
        productionsStart[static_cast<size_t>(s) + 1] += productionsStart[static_cast<size_t>(s)];
    }
    productions.resize(productionLeft.size());
    // Next free position per symbol, copied so that the start offsets stay intact. Going through
    // productions in ascending order keeps each group in index order; the example above yields 0,
    // 2, 1.
    std::vector<int32_t> fill(productionsStart.begin(), productionsStart.end() - 1);
    for (ProductionIndex p = 0; p < productionCount(); ++p) {
        productions[static_cast<size_t>(fill[static_cast<size_t>(productionLeft[static_cast<size_t>(p)])]++)] = p;
    }

    startMovesStart.reserve(static_cast<size_t>(symbolCount) + 1);
    emptyItemsStart.reserve(static_cast<size_t>(symbolCount) + 1);
    startMoves.reserve(productions.size());
    startMovesStart.push_back(0);
    emptyItemsStart.push_back(0);
    for (SymbolId s = 0; s < symbolCount; ++s) {
        for (int32_t k = productionsStart[s]; k < productionsStart[s + 1]; ++k) {
            const ItemId start = firstItem[productions[k]];
            // A dot-0 item with nothing after the dot belongs to an empty production.
            if (itemNext[start] < 0) {
                emptyItems.push_back(start);
            } else {
                startMoves.push_back(ItemMove{itemNext[start], start + 1});
            }
        }
        // Written for symbols without productions too, giving them empty ranges and both lists
        // symbolCount + 1 offsets.
        startMovesStart.push_back(static_cast<int32_t>(startMoves.size()));
        emptyItemsStart.push_back(static_cast<int32_t>(emptyItems.size()));
    }
}
