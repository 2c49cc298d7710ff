// The product of table construction: ACTION (state and lookahead terminal to
// action), GOTO (state and non-terminal to state) and the production list that
// REDUCE actions index.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/Logging.h"
#include "core/Result.h"
#include "parser/CompactTable.h"
#include "parser/FlatHashMap.h"
#include "parser/Fnv1a.h"
#include "parser/GrammarInfo.h"
#include "parser/Symbol.h"
#include "parser/TableRows.h"

struct GotoResult {
    int32_t state = 0;
    bool found = false;
};

struct ConflictResolution {
    ParserAction action;  // {Error, 0} on failure
    Result result;
};

// Created on the heap and shared; only read once built. State 0 is the start
// state; production 0 is the augmented production, never reduced.
class ParsingTable {
public:
    using ActionRow = ::ActionRow;
    using GotoRow = ::GotoRow;

    CompactTable compact;         // as constructed; the rows below are made from it when used
    TableRows<ActionRow> action;  // keys: terminals and <E-O-S>
    TableRows<GotoRow> goTo;      // keys: non-terminals
    GrammarInfo grammar;

    ParsingTable(const Grammar& source, bool augment);

    // The stored action, or the Error action {0, 0}.
    const ParserAction& getAction(int32_t state, const Symbol& symbol) const;
    GotoResult getGoto(int32_t state, const Symbol& symbol) const;
    // The same with the symbol's hash already known (it must be symbol.hash()), for
    // callers that look one symbol up many times.
    const ParserAction& getAction(int32_t state, const Symbol& symbol, uint64_t symbolHash) const;
    GotoResult getGoto(int32_t state, const Symbol& symbol, uint64_t symbolHash) const;
    const Production& production(int32_t index) const { return grammar.productions[static_cast<uint32_t>(index)]; }
    int32_t ruleNumber(int32_t index) const { return production(index).rule.number; }

    // The entry exists, is not Error, and differs from the new action.
    bool hasConflict(int32_t state, const Symbol& symbol, const ParserAction& newAction) const;

    // Decides between an existing and a new action for one entry by production
    // precedence and the lookahead's precedence and associativity, or fails (code 7).
    ConflictResolution resolveConflict(const ParserAction& existing, const ParserAction& newAction,
                                       const Symbol& lookahead) const;
    // The same with the lookahead's entry of grammar.precedences already looked up
    // (nullptr when it has none).
    ConflictResolution resolveConflict(const ParserAction& existing, const ParserAction& newAction,
                                       const Symbol& lookahead, const Precedence* lookaheadPrecedence) const;

    // ACTION, then GOTO, as log records: states in number order, the symbols of a
    // state in the grammar's symbol order (terminals from <E-O-S> on, non-terminals
    // from <AUG-START> on).
    void dump(const LogClient& client, int32_t level) const;
};
