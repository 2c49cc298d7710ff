// ACTION and GOTO as the table construction stores them: per state, its entries
// over dense symbol numbers, in the order they were made. The parse driver reads
// this form directly; the hashed rows of ParsingTable are made from it only when
// something reads them (see TableRows.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "parser/ParserAction.h"
#include "parser/Symbol.h"

struct CompactTable {
    // One ACTION entry: a terminal's dense number and its action.
    struct ActionEntry {
        int32_t terminal;
        ParserAction action;
    };
    // One GOTO entry: a non-terminal's dense number and the target state.
    struct GotoEntry {
        int32_t nonTerminal;
        int32_t target;
    };

    std::vector<Symbol> symbols;  // by dense number, as the construction numbered them
    int32_t terminalCount = 0;    // numbers [0, terminalCount) are the terminals

    // State s: actions[actionStart[s] .. actionStart[s+1]), in the order the
    // construction met them; the same for the gotos. Both start lists hold
    // stateCount() + 1 offsets once the table is made.
    std::vector<int32_t> actionStart{0};
    std::vector<ActionEntry> actions;
    std::vector<int32_t> gotoStart{0};
    std::vector<GotoEntry> gotos;

    int32_t stateCount() const { return static_cast<int32_t>(actionStart.size()) - 1; }
    std::span<const ActionEntry> actionsOf(int32_t state) const {
        return {actions.data() + actionStart[state], actions.data() + actionStart[state + 1]};
    }
    std::span<const GotoEntry> gotosOf(int32_t state) const {
        return {gotos.data() + gotoStart[state], gotos.data() + gotoStart[state + 1]};
    }
};
