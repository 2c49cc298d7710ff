// FIRST sets of all symbols by a fixpoint over the productions, held as bit sets
// over dense terminal numbers, with the FIRST set of the rest of every item
// (the symbols after the one behind the dot), which the LR(1) closures read.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/Result.h"
#include "parser/DenseGrammar.h"
#include "parser/GrammarInfo.h"

class FirstSets {
public:
    explicit FirstSets(const DenseGrammar& dense);

    // Always succeeds.
    Result compute();

    // The FIRST set of a symbol (<FREE-SYMBOL> marks the empty string); empty
    // for a symbol without an entry.
    SymbolSet firstOf(const Symbol& symbol) const;
    // FIRST of a sequence; a symbol without an entry is passed over as nullable.
    SymbolSet ofSequence(std::span<const Symbol> symbols) const;

    // Dense forms: terminal bits of symbol s, and whether s derives the empty string.
    const uint64_t* first(SymbolId s) const { return &first_[static_cast<size_t>(s) * words_]; }
    bool nullable(SymbolId s) const { return nullable_[s] != 0; }
    // FIRST of the symbols after the next symbol of an item, and their nullability.
    const uint64_t* restFirst(ItemId item) const { return &restFirst_[static_cast<size_t>(item) * words_]; }
    bool restNullable(ItemId item) const { return restNullable_[item] != 0; }

private:
    void addMembers(SymbolSet& set, SymbolId s) const;

    const DenseGrammar* dense_;
    int32_t words_;
    std::vector<uint64_t> first_;
    std::vector<uint8_t> nullable_;
    std::vector<uint64_t> restFirst_;
    std::vector<uint8_t> restNullable_;
};
