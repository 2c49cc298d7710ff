// Dense numbering of a grammar for table construction: symbols as small integers
// (terminals first, <E-O-S> = 0), productions by index, and LR(0) items as
// integers (the item of production p with dot d is firstItem[p] + d).
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "parser/FlatHashMap.h"
#include "parser/GrammarInfo.h"
#include "parser/Symbol.h"
#include "parser/SymbolSlots.h"

using SymbolId = int32_t;      // dense symbol number; -1 for none
using ItemId = int32_t;        // dense LR(0) item number
using ProductionIndex = int32_t;
using StateIndex = int32_t;

// A dot-0 item that moves over a symbol: the symbol after the dot and the item
// with the dot moved past it.
struct ItemMove {
    SymbolId symbol;
    ItemId moved;
};

struct DenseGrammar {
    static constexpr SymbolId kEndOfStream = 0;

    int32_t terminalCount = 0;  // symbols [0, terminalCount) are the terminals
    int32_t symbolCount = 0;
    int32_t lookaheadBits = 0;  // terminalCount + 1: the last bit is the probe lookahead
    int32_t words = 0;          // 64-bit words of one lookahead set

    std::vector<Symbol> symbols;                                 // by symbol id
    std::vector<uint8_t> expandable;  // closure adds its productions (Symbol::isNonTerminal)
    std::vector<uint8_t> shiftable;   // a shift on it is possible (Symbol::isTerminal)
    std::vector<uint8_t> gotoKey;     // a non-terminal of the grammar's set: GOTO entries are made

    std::vector<SymbolId> productionLeft;    // by production index
    std::vector<ItemId> firstItem;           // by production index, plus the end
    std::vector<SymbolId> itemNext;          // symbol after the dot; -1 when complete
    std::vector<ProductionIndex> itemProduction;
    std::vector<int32_t> productionsStart;   // productions of symbol s: productions[start[s] .. start[s+1])
    std::vector<ProductionIndex> productions;
    // The dot-0 items of symbol s's productions, in production order, split into
    // those that move (startMoves) and the complete ones (of empty productions):
    // what every closure of s adds to a state.
    std::vector<int32_t> startMovesStart;  // startMoves[startMovesStart[s] .. startMovesStart[s+1])
    std::vector<ItemMove> startMoves;
    std::vector<int32_t> emptyItemsStart;  // emptyItems[emptyItemsStart[s] .. emptyItemsStart[s+1])
    std::vector<ItemId> emptyItems;

    explicit DenseGrammar(const GrammarInfo& grammar);

    int32_t productionCount() const { return static_cast<int32_t>(productionLeft.size()); }
    int32_t itemCount() const { return static_cast<int32_t>(itemNext.size()); }
    int32_t probeBit() const { return terminalCount; }
    std::span<const ItemMove> startMovesOf(SymbolId s) const {
        return {startMoves.data() + startMovesStart[s], startMoves.data() + startMovesStart[s + 1]};
    }
    std::span<const ItemId> emptyItemsOf(SymbolId s) const {
        return {emptyItems.data() + emptyItemsStart[s], emptyItems.data() + emptyItemsStart[s + 1]};
    }
    // The id of a symbol, or -1 when the grammar has no such symbol.
    SymbolId find(const Symbol& symbol) const;
    int32_t dotOf(ItemId item) const { return item - firstItem[itemProduction[item]]; }
    bool isAccept(ItemId item) const { return productionLeft[itemProduction[item]] == augmentedStart && itemNext[item] < 0; }

    SymbolId augmentedStart = -1;

private:
    SymbolId idOf(const Symbol& symbol);

    SymbolSlots slots_;  // symbol ids by kind, checked against `symbols`; the first symbol of a slot holds it
};
