// Direct slots by kind for the symbols grammar rules hold, so that numbering or
// collecting them seldom needs Symbol::hash: non-terminals by kind, keywords by
// index, characters by value, the other kinds by kind. A slot holds a number the
// owner gave; the owner trusts it only after comparing the symbol stored under that
// number with the one looked up, and goes through its hash map otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "parser/Symbol.h"

class SymbolSlots {
public:
    static constexpr int32_t kNone = -1;    // an unset slot
    static constexpr int32_t kNoSlot = -2;  // from find: the symbol has no direct slot

    SymbolSlots() {
        characters_.fill(kNone);
        specials_.fill(kNone);
    }

    // The slot of the symbol (kNone while unset), or null for a kind or index too
    // large for a direct slot.
    int32_t* slot(const Symbol& symbol) {
        if (symbol.kind >= 0) {
            return grown(nonTerminals_, symbol.kind);
        }
        if (symbol.kind == SymbolKind::Keyword) {
            return grown(keywords_, symbol.index);
        }
        if (symbol.kind == SymbolKind::Character) {
            return &characters_[static_cast<unsigned char>(symbol.characterValue)];
        }
        if (-symbol.kind < static_cast<int32_t>(specials_.size())) {
            return &specials_[static_cast<size_t>(-symbol.kind)];
        }
        return nullptr;
    }

    // What the symbol's slot holds: a number, kNone, or kNoSlot.
    int32_t find(const Symbol& symbol) const {
        if (symbol.kind >= 0) {
            return read(nonTerminals_, symbol.kind);
        }
        if (symbol.kind == SymbolKind::Keyword) {
            return read(keywords_, symbol.index);
        }
        if (symbol.kind == SymbolKind::Character) {
            return characters_[static_cast<unsigned char>(symbol.characterValue)];
        }
        if (-symbol.kind < static_cast<int32_t>(specials_.size())) {
            return specials_[static_cast<size_t>(-symbol.kind)];
        }
        return kNoSlot;
    }

    void reserveNonTerminals(size_t count) {
        if (nonTerminals_.size() < count) nonTerminals_.resize(count, kNone);
    }

    void clear() {
        nonTerminals_.clear();
        keywords_.clear();
        characters_.fill(kNone);
        specials_.fill(kNone);
    }

private:
    static constexpr int32_t kLimit = 4096;  // larger kinds and indices get no slot

    static int32_t* grown(std::vector<int32_t>& slots, int32_t at) {
        if (at < 0 || at >= kLimit) {
            return nullptr;
        }
        if (static_cast<size_t>(at) >= slots.size()) {
            slots.resize(static_cast<size_t>(at) + 1, kNone);
        }
        return &slots[static_cast<size_t>(at)];
    }

    static int32_t read(const std::vector<int32_t>& slots, int32_t at) {
        if (at < 0 || at >= kLimit) {
            return kNoSlot;
        }
        return static_cast<size_t>(at) < slots.size() ? slots[static_cast<size_t>(at)] : kNone;
    }

    std::vector<int32_t> nonTerminals_;
    std::vector<int32_t> keywords_;
    std::array<int32_t, 256> characters_;
    std::array<int32_t, 16> specials_;
};
