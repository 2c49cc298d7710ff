// FIRST sets: each terminal's set is itself; non-terminals grow by passes over the
// productions (last to first) until no set grows. <EPSILON> is an ordinary
// terminal here: only an empty right side makes its left side nullable.
#include "parser/FirstSets.h"

#include "parser/TerminalSet.h"

FirstSets::FirstSets(const DenseGrammar& dense) : dense_(&dense), words_(dense.words) {}

Result FirstSets::compute() {
    const DenseGrammar& g = *dense_;
    first_.assign(static_cast<size_t>(g.symbolCount) * words_, 0);
    nullable_.assign(g.symbolCount, 0);
    for (SymbolId t = 0; t < g.terminalCount; ++t) {
        TerminalSet::insert(&first_[static_cast<size_t>(t) * words_], t);
    }
    // Passes until nothing grows. A grammar is written from the start symbol down,
    // so FIRST flows from the later productions to the earlier ones: passes from the
    // last production back reach the fixpoint in few rounds (the sets are the same
    // in any order).
    bool changed = true;
    while (changed) {
        changed = false;
        for (ProductionIndex p = g.productionCount(); p-- > 0;) {
            uint64_t* left = &first_[static_cast<size_t>(g.productionLeft[p]) * words_];
            ItemId item = g.firstItem[p];
            bool allNullable = true;
            for (; g.itemNext[item] >= 0; ++item) {
                const SymbolId s = g.itemNext[item];
                changed |= TerminalSet::unite(left, first(s), words_);
                if (!nullable_[s]) {
                    allNullable = false;
                    break;
                }
            }
            if (allNullable && !nullable_[g.productionLeft[p]]) {
                nullable_[g.productionLeft[p]] = 1;
                changed = true;
            }
        }
    }

    // Rest sets, from the end of each right side backwards.
    restFirst_.assign(static_cast<size_t>(g.itemCount()) * words_, 0);
    restNullable_.assign(g.itemCount(), 0);
    for (ProductionIndex p = 0; p < g.productionCount(); ++p) {
        const ItemId complete = g.firstItem[p + 1] - 1;
        restNullable_[complete] = 1;
        if (complete == g.firstItem[p]) {
            continue;
        }
        // The item before the last symbol has an empty rest.
        restNullable_[complete - 1] = 1;
        for (ItemId item = complete - 2; item >= g.firstItem[p]; --item) {
            const SymbolId after = g.itemNext[item + 1];
            uint64_t* rest = &restFirst_[static_cast<size_t>(item) * words_];
            TerminalSet::unite(rest, first(after), words_);
            if (nullable_[after]) {
                TerminalSet::unite(rest, restFirst(item + 1), words_);
                restNullable_[item] = restNullable_[item + 1];
            }
        }
    }
    return Result();
}

void FirstSets::addMembers(SymbolSet& set, SymbolId s) const {
    TerminalSet::forEach(first(s), words_, [&](int32_t t) {
        // The bit at terminalCount is the probe lookahead, which stands for no terminal, so it
        // must not be looked up in symbols.
        if (t < dense_->terminalCount) {
            set.insert(dense_->symbols[t]);
        }
    });
}

SymbolSet FirstSets::firstOf(const Symbol& symbol) const {
    SymbolSet set;
    if (symbol.isKind(SymbolKind::FreeSymbol)) {
        set.insert(symbol);
        return set;
    }
    const SymbolId found = dense_->find(symbol);
    if (found < 0) {
        return set;
    }
    addMembers(set, found);
    if (nullable(found)) {
        set.insert(Symbol::special(SymbolKind::FreeSymbol));
    }
    return set;
}

SymbolSet FirstSets::ofSequence(std::span<const Symbol> symbols) const {
    SymbolSet set;
    for (const Symbol& symbol : symbols) {
        if (symbol.isTerminal()) {
            set.insert(symbol);
            return set;
        }
        const SymbolId found = dense_->find(symbol);
        if (found < 0) {
            continue;
        }
        addMembers(set, found);
        if (!nullable(found)) {
            return set;
        }
    }
    set.insert(Symbol::special(SymbolKind::FreeSymbol));
    return set;
}
