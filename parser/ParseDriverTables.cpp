// Dense ACTION and GOTO arrays for one parse, read off the compact table or the hashed rows.
#include "parser/ParseDriverTables.h"

#include <algorithm>

const ParseDriverTables::Action ParseDriverTables::kErrorEntry{ActionKind::Error, 0};

namespace {

// A temporary record of one ACTION entry while the columns are being numbered.
struct PendingAction {
    StateId state;
    TerminalColumn column;
    ParserAction action;
};

// Identity ids are used while the highest state number stays within this many
// states per table row (plus a little): a correct table numbers its states densely.
constexpr int64_t kIdentityStatesPerRow = 2;
constexpr int64_t kIdentitySlack = 64;

}  // namespace

ParseDriverTables::ParseDriverTables(const ParsingTable& table, const Grammar& grammar) {
    characterColumns_.fill(kNoColumn);
    const std::vector<const Symbol*> lefts = numberReductions(table);
    gotoColumnCount_ = lefts.size();
    if (table.action.pending() && table.goTo.pending()) {
        readCompact(table.compact, grammar, lefts);
    } else {
        readRows(table, grammar, lefts);
    }
}

// One GOTO column per distinct left side; GOTO keys that are no left side are
// never looked up.
std::vector<const Symbol*> ParseDriverTables::numberReductions(const ParsingTable& table) {
    std::vector<const Symbol*> lefts;
    const auto& productions = table.grammar.productions;
    reductions_.resize(productions.size());
    for (uint32_t p = 0; p < productions.size(); ++p) {
        const GrammarRule& rule = productions[p].rule;
        Reduction& reduction = reductions_[p];
        reduction.rule = &rule;
        reduction.length = rule.isEpsilonOnly() ? 0 : static_cast<uint32_t>(rule.right.size());
        int32_t column = leftColumn(lefts, rule.left);
        if (column < 0) {
            column = static_cast<int32_t>(lefts.size());
            lefts.push_back(&rule.left);
        }
        reduction.gotoColumn = column;
    }
    return lefts;
}

int32_t ParseDriverTables::leftColumn(const std::vector<const Symbol*>& lefts, const Symbol& symbol) {
    for (size_t i = 0; i < lefts.size(); ++i) {
        if (lefts[i]->kind == symbol.kind && *lefts[i] == symbol) return static_cast<int32_t>(i);
    }
    return -1;
}

// The table as constructed: states are numbered densely, every terminal of the
// grammar gets its column (one that no row names reads as Error, as no column
// does), and the rows are set state by state as the parse reaches them.
void ParseDriverTables::readCompact(const CompactTable& compact, const Grammar& grammar,
                                    const std::vector<const Symbol*>& lefts) {
    identityIds_ = true;
    stateCount_ = static_cast<uint32_t>(compact.stateCount());
    compact_ = &compact;
    terminalColumns_.resize(static_cast<size_t>(compact.terminalCount));
    for (int32_t terminal = 0; terminal < compact.terminalCount; ++terminal) {
        terminalColumns_[static_cast<size_t>(terminal)] = columnOf(compact.symbols[static_cast<size_t>(terminal)], grammar);
    }
    columnCount_ = columnSymbols_.size();
    gotoColumns_.assign(compact.symbols.size(), -1);
    for (size_t symbol = static_cast<size_t>(compact.terminalCount); symbol < compact.symbols.size(); ++symbol) {
        gotoColumns_[symbol] = leftColumn(lefts, compact.symbols[symbol]);
    }
    actions_ = std::make_unique_for_overwrite<Action[]>(static_cast<size_t>(stateCount_) * columnCount_);
    gotos_ = std::make_unique_for_overwrite<StateId[]>(static_cast<size_t>(stateCount_) * gotoColumnCount_);
    rowSet_.assign(stateCount_, 0);
}

void ParseDriverTables::setRow(StateId state) const {
    Action* actions = actions_.get() + static_cast<size_t>(state) * columnCount_;
    std::fill(actions, actions + columnCount_, kErrorEntry);
    for (const CompactTable::ActionEntry& entry : compact_->actionsOf(state)) {
        const TerminalColumn column = terminalColumns_[static_cast<size_t>(entry.terminal)];
        if (column != kNoColumn) actions[column] = Action{entry.action.kind, entry.action.target};
    }
    StateId* gotos = gotos_.get() + static_cast<size_t>(state) * gotoColumnCount_;
    std::fill(gotos, gotos + gotoColumnCount_, kNoGoto);
    for (const CompactTable::GotoEntry& entry : compact_->gotosOf(state)) {
        const int32_t column = gotoColumns_[static_cast<size_t>(entry.nonTerminal)];
        if (column >= 0) gotos[column] = entry.target;
    }
    rowSet_[static_cast<size_t>(state)] = 1;
}

// Rows that may have been edited: any state numbers, any keys.
void ParseDriverTables::readRows(const ParsingTable& table, const Grammar& grammar,
                                 const std::vector<const Symbol*>& lefts) {
    numberStates(table);

    std::vector<PendingAction> pending;
    for (const auto& [state, row] : table.action) {
        const StateId id = idOf(state);
        for (const auto& [key, action] : row) {
            const TerminalColumn column = columnOf(key, grammar);
            if (column != kNoColumn) pending.push_back(PendingAction{id, column, action});
        }
    }
    columnCount_ = columnSymbols_.size();
    const size_t actionTotal = static_cast<size_t>(stateCount_) * columnCount_;
    actions_ = std::make_unique_for_overwrite<Action[]>(actionTotal);
    std::fill(actions_.get(), actions_.get() + actionTotal, kErrorEntry);
    for (const PendingAction& entry : pending) {
        Action& cell = actions_[static_cast<size_t>(entry.state) * columnCount_ + static_cast<size_t>(entry.column)];
        cell.kind = entry.action.kind;
        cell.value = entry.action.kind == ActionKind::Shift ? idOf(entry.action.target) : entry.action.target;
    }

    const size_t gotoTotal = static_cast<size_t>(stateCount_) * gotoColumnCount_;
    gotos_ = std::make_unique_for_overwrite<StateId[]>(gotoTotal);
    std::fill(gotos_.get(), gotos_.get() + gotoTotal, kNoGoto);
    rowSet_.assign(stateCount_, 1);
    for (const auto& [state, row] : table.goTo) {
        const StateId id = idOf(state);
        for (const auto& [key, target] : row) {
            const int32_t column = leftColumn(lefts, key);
            if (column < 0) continue;
            gotos_[static_cast<size_t>(id) * gotoColumnCount_ + static_cast<size_t>(column)] = idOf(target);
        }
    }
}

void ParseDriverTables::numberStates(const ParsingTable& table) {
    // Every state number the tables mention: row keys, Shift targets, GOTO targets,
    // and the start state.
    auto visit = [&table](auto&& see) {
        see(0);
        for (const auto& [state, row] : table.action) {
            see(state);
            for (const auto& entry : row) {
                if (entry.second.kind == ActionKind::Shift) see(entry.second.target);
            }
        }
        for (const auto& [state, row] : table.goTo) {
            see(state);
            for (const auto& entry : row) see(entry.second);
        }
    };
    int64_t highest = 0;
    bool nonNegative = true;
    visit([&](int32_t number) {
        if (number < 0) nonNegative = false;
        highest = std::max<int64_t>(highest, number);
    });
    const int64_t rows = static_cast<int64_t>(table.action.size() + table.goTo.size());
    if (nonNegative && highest < kIdentityStatesPerRow * rows + kIdentitySlack) {
        identityIds_ = true;
        stateCount_ = static_cast<uint32_t>(highest + 1);
        return;
    }
    identityIds_ = false;
    visit([&](int32_t number) {
        if (ids_.find(number) != ids_.end()) return;
        ids_.emplace(number, static_cast<StateId>(numbers_.size()));
        numbers_.push_back(number);
    });
    stateCount_ = static_cast<uint32_t>(numbers_.size());
}

StateId ParseDriverTables::idOf(int32_t number) const {
    if (identityIds_) return number;
    auto found = ids_.find(number);
    return found->second;  // every number the tables mention was numbered
}

TerminalColumn ParseDriverTables::addColumn(TerminalColumn& slot, const Symbol& symbol) {
    if (slot == kNoColumn) {
        slot = static_cast<TerminalColumn>(columnSymbols_.size());
        columnSymbols_.push_back(symbol);
    }
    return slot;
}

// The column of an ACTION key: only keys equal to a symbol that Grammar::tokenToSymbol
// can produce get one.
TerminalColumn ParseDriverTables::columnOf(const Symbol& key, const Grammar& grammar) {
    const bool plain = key.index == -1 && key.name.isNull();
    switch (key.kind) {
    case SymbolKind::EndOfStream:
        return plain && key.characterValue == 0 ? addColumn(endColumn_, key) : kNoColumn;
    case SymbolKind::Identifier:
        return plain && key.characterValue == 0 ? addColumn(identifierColumn_, key) : kNoColumn;
    case SymbolKind::Literal:
        return plain && key.characterValue == 0 ? addColumn(literalColumn_, key) : kNoColumn;
    case SymbolKind::Character:
        return plain ? addColumn(characterColumns_[static_cast<unsigned char>(key.characterValue)], key) : kNoColumn;
    case SymbolKind::Keyword: {
        if (key.index < 0 || static_cast<size_t>(key.index) >= grammar.keywords.size() || key.characterValue != 0 ||
            key.name != grammar.keywords[static_cast<size_t>(key.index)]) {
            return kNoColumn;
        }
        if (keywordColumns_.size() <= static_cast<size_t>(key.index)) {
            keywordColumns_.resize(static_cast<size_t>(key.index) + 1, kNoColumn);
        }
        return addColumn(keywordColumns_[static_cast<size_t>(key.index)], key);
    }
    default:
        return kNoColumn;
    }
}
