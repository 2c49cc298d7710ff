// The production view of a grammar: numbered productions headed by the augmented
// start production, and the grammar's symbols in order.
#pragma once

#include <vector>

#include "core/SmallVector.h"
#include "parser/Grammar.h"
#include "parser/GrammarRule.h"

struct GrammarInfo {
    SmallVector<Production, 32> productions;  // augmented production first (when made), then the rules
    PrecedenceMap precedences;                // copy of the grammar's precedences

    // The grammar's symbols in a fixed order, for dense numbering: <E-O-S> first,
    // then the terminals in order of first appearance; <AUG-START> (when made)
    // first, then the non-terminals by index. Each symbol occurs once.
    std::vector<Symbol> orderedTerminals;
    std::vector<Symbol> orderedNonTerminals;

    GrammarInfo(const Grammar& grammar, bool augment);
};
