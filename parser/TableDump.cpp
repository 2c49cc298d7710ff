// ACTION and GOTO as log records, in a fixed order: states by number, the
// symbols of one state by their place in the grammar's symbol lists.
#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Timestamp.h"
#include "parser/ParsingTable.h"

namespace {

// Position of each symbol in one of the grammar's ordered symbol lists.
class SymbolOrder {
public:
    explicit SymbolOrder(const std::vector<Symbol>& ordered) {
        rank_.reserve(ordered.size());
        for (size_t i = 0; i < ordered.size(); ++i) {
            rank_.emplace(ordered[i], static_cast<int32_t>(i));
        }
    }

    // The entries of a row, sorted; symbols missing from the list go last, by text.
    template <typename Row, typename Entry = std::remove_cvref_t<decltype(*std::declval<const Row&>().begin())>>
    std::vector<const Entry*> sorted(const Row& row) const {
        std::vector<const Entry*> entries;
        entries.reserve(row.size());
        for (const auto& entry : row) {
            entries.push_back(&entry);
        }
        std::sort(entries.begin(), entries.end(), [this](const auto* a, const auto* b) {
            const int32_t rankA = rankOf(a->first);
            const int32_t rankB = rankOf(b->first);
            if (rankA != rankB) {
                return rankA < rankB;
            }
            return a->first.toString() < b->first.toString();
        });
        return entries;
    }

private:
    int32_t rankOf(const Symbol& symbol) const {
        auto found = rank_.find(symbol);
        return found == rank_.end() ? std::numeric_limits<int32_t>::max() : found->second;
    }

    FlatHashMap<Symbol, int32_t, SymbolHash> rank_;
};

template <typename Rows>
std::vector<int32_t> sortedStates(const Rows& rows) {
    std::vector<int32_t> states;
    states.reserve(rows.size());
    for (const auto& entry : rows) {
        states.push_back(entry.first);
    }
    std::sort(states.begin(), states.end());
    return states;
}

}  // namespace

void ParsingTable::dump(const LogClient& client, int32_t level) const {
    LogClient target = client;
    ProgressStream out(&target, level);
    out << Repeat('-', 80) << std::flush;

    out << "LALR Action table:" << std::flush;
    const SymbolOrder terminalOrder(grammar.orderedTerminals);
    for (int32_t state : sortedStates(action)) {
        for (const auto* entry : terminalOrder.sorted(action.find(state)->second)) {
            out << "ACTION(" << state << ", " << entry->first.toString() << ") -> " << entry->second.toString()
                << '\n';
        }
    }
    out << Repeat('-', 80) << std::flush;

    out << "LALR GoTo table:" << std::flush;
    const SymbolOrder nonTerminalOrder(grammar.orderedNonTerminals);
    for (int32_t state : sortedStates(goTo)) {
        for (const auto* entry : nonTerminalOrder.sorted(goTo.find(state)->second)) {
            out << "GOTO(" << state << ", " << entry->first.toString() << ") -> " << entry->second << '\n';
        }
    }
    out << Repeat('-', 80) << std::flush;
}
