// Lookups of the ACTION and GOTO tables.
#include "parser/ParsingTable.h"

namespace {
// Serves parser lookups in two steps, the state's row first and then the symbol inside it, over
// rows that the fillRows overloads build from a CompactTable. The lookups without a hash argument
// compute Symbol::hash and hand over to those that take one. A missing row or entry is a normal
// outcome: getAction then returns a reference to this one shared object, which outlives any table,
// and getGoto returns a result whose found is false.
const ParserAction kErrorAction{};
}

std::string ParserAction::toString() const {
    switch (kind) {
    case ActionKind::Error: return "ERROR";
    case ActionKind::Shift: return "SHIFT -> A: " + std::to_string(target);
    case ActionKind::Reduce: return "REDUCE -> P: " + std::to_string(target);
    case ActionKind::Accept: return "ACCEPT";
    default: return "<unknown>";
    }
}

// Sets up the grammar only; createParsingTable then has the compact form filled and calls makeFrom
// on action and goTo.
ParsingTable::ParsingTable(const Grammar& source, bool augment) : grammar(source, augment) {}

namespace {

// Hashes each symbol once, at the position entries use as their symbol number, so a terminal that
// occurs in many states is not hashed again for each.
std::vector<uint64_t> symbolHashes(const CompactTable& table) {
    std::vector<uint64_t> hashes;
    hashes.reserve(table.symbols.size());
    for (const Symbol& symbol : table.symbols) {
        hashes.push_back(symbol.hash());
    }
    return hashes;
}

}  // namespace

// The rows as the construction used to store them: the row table reserved for
// every state, an ACTION row reserved for its entries, a GOTO row grown entry by entry.
void fillRows(FlatHashMap<int32_t, ActionRow, StateHash>& rows, const CompactTable& table) {
    const std::vector<uint64_t> hashes = symbolHashes(table);
    rows.reserve(static_cast<size_t>(table.stateCount()));
    for (int32_t state = 0; state < table.stateCount(); ++state) {
        const std::span<const CompactTable::ActionEntry> entries = table.actionsOf(state);
        // A state without entries gets no row, which the lookups treat like a row lacking the
        // symbol.
        if (entries.empty()) {
            continue;
        }
        ActionRow& row = rows[state];
        row.reserve(entries.size());
        for (const CompactTable::ActionEntry& entry : entries) {
            row.emplaceAbsentHashed(table.symbols[entry.terminal], hashes[entry.terminal], entry.action);
        }
    }
}

void fillRows(FlatHashMap<int32_t, GotoRow, StateHash>& rows, const CompactTable& table) {
    const std::vector<uint64_t> hashes = symbolHashes(table);
    rows.reserve(static_cast<size_t>(table.stateCount()));
    for (int32_t state = 0; state < table.stateCount(); ++state) {
        const std::span<const CompactTable::GotoEntry> entries = table.gotosOf(state);
        if (entries.empty()) {
            continue;
        }
        GotoRow& row = rows[state];
        for (const CompactTable::GotoEntry& entry : entries) {
            row.emplaceAbsentHashed(table.symbols[entry.nonTerminal], hashes[entry.nonTerminal],
                                    entry.target);
        }
    }
}

const ParserAction& ParsingTable::getAction(int32_t state, const Symbol& symbol) const {
    return getAction(state, symbol, symbol.hash());
}

GotoResult ParsingTable::getGoto(int32_t state, const Symbol& symbol) const {
    return getGoto(state, symbol, symbol.hash());
}

const ParserAction& ParsingTable::getAction(int32_t state, const Symbol& symbol, uint64_t symbolHash) const {
    auto row = action.find(state);
    if (row == action.end()) {
        return kErrorAction;
    }
    auto entry = row->second.findHashed(symbol, symbolHash);
    return entry == row->second.end() ? kErrorAction : entry->second;
}

GotoResult ParsingTable::getGoto(int32_t state, const Symbol& symbol, uint64_t symbolHash) const {
    auto row = goTo.find(state);
    if (row == goTo.end()) {
        return {};
    }
    auto entry = row->second.findHashed(symbol, symbolHash);
    if (entry == row->second.end()) {
        return {};
    }
    // The flag is what tells a hit from a miss, since state 0 is also the default of an empty
    // result.
    return GotoResult{entry->second, true};
}

// Repeating the stored action is no conflict: against a stored Shift 5, another Shift 5 gives
// false, while Reduce 5 gives true because the kinds differ.
bool ParsingTable::hasConflict(int32_t state, const Symbol& symbol, const ParserAction& newAction) const {
    const ParserAction& existing = getAction(state, symbol);
    return existing.kind != ActionKind::Error && existing != newAction;
}
