// Item texts and the automaton dump of the table builder: the augmented grammar,
// FIRST sets, the LALR(1) states with their items and the transitions, as log
// records. Everything is written in dense symbol order and state number order,
// so the same grammar dumps the same text in every run.
#include <algorithm>
#include <limits>
#include <ostream>
#include <unordered_set>
#include <vector>

#include "core/Timestamp.h"
#include "parser/Lookaheads.h"
#include "parser/PrintJoined.h"
#include "parser/TerminalSet.h"

std::string LR0Item::label() const {
    std::string text(1, '<');
    text += std::to_string(productionIndex);
    if (production != nullptr && production->rule.number != productionIndex) {
        text += " (id " + std::to_string(production->rule.number) + ")";
    }
    return text + ">";
}

std::string LR0Item::toString() const {
    return label() + ": [" + (production != nullptr ? production->rule.toString(dot) : std::string()) + "]";
}

std::ostream& operator<<(std::ostream& stream, const LR0Item& item) { return stream << item.label(); }

std::string LR1Item::toString() const {
    return core.label() + ": [" + (core.production != nullptr ? core.production->rule.toString(core.dot) : std::string()) +
           ", " + lookahead.toString() + "]";
}

namespace {

// The members of a set in dense symbol order; symbols without a number (the
// <FREE-SYMBOL> of the empty string) come last.
std::vector<Symbol> inSymbolOrder(const SymbolSet& set, const DenseGrammar& g) {
    std::vector<Symbol> symbols(set.begin(), set.end());
    auto rank = [&g](const Symbol& symbol) {
        const SymbolId found = g.find(symbol);
        return found < 0 ? std::numeric_limits<SymbolId>::max() : found;
    };
    std::sort(symbols.begin(), symbols.end(), [&](const Symbol& a, const Symbol& b) {
        const SymbolId rankA = rank(a);
        const SymbolId rankB = rank(b);
        return rankA != rankB ? rankA < rankB : a.toString() < b.toString();
    });
    return symbols;
}

void writeSet(std::ostream& out, const SymbolSet& set, const DenseGrammar& g) {
    out << '{';
    printJoined(out, inSymbolOrder(set, g));
    out << '}';
}

}  // namespace

void LALRTableBuilder::dump(const LogClient& client, int32_t level) const {
    LogClient target = client;
    ProgressStream out(&target, level);
    const GrammarInfo& info = *grammar_;

    out << Repeat('=', 80) << std::flush;
    out << "> Augmented grammar:" << std::flush;
    for (const Production& production : info.productions) {
        out << '[' << production.index << "]: " << production.rule.toString() << std::flush;
    }
    out << "> Non-terminals: ";
    printJoined(out, info.orderedNonTerminals);
    out << std::flush;
    out << "> Terminals: ";
    printJoined(out, info.orderedTerminals);
    out << std::flush;
    if (!dense_ || !firstSets_ || !collection_) {
        return;  // not built yet: there are no sets and no states to show
    }
    const DenseGrammar& g = *dense_;

    out << Repeat('-', 80) << std::flush;
    out << "FIRST(..) sets:" << std::flush;
    for (const Symbol& nonTerminal : info.orderedNonTerminals) {
        out << "FIRST(" << nonTerminal.toString() << ") = ";
        writeSet(out, firstSets_->firstOf(nonTerminal), g);
        out << std::flush;
    }
    for (const Production& production : info.productions) {
        const RuleSymbols& right = production.rule.right;
        if (right.size() <= 1) {
            continue;
        }
        const SymbolSet first = firstSets_->ofSequence(right);
        if (first.empty()) {
            continue;
        }
        out << "FIRST(";
        printJoined(out, right, JoinSettings{.separator = " "});
        out << ") = ";
        writeSet(out, first, g);
        out << std::flush;
    }

    out << Repeat('-', 80) << std::flush;
    out << "> Canonical states:" << std::flush;
    std::vector<LR1StateItem> items;
    std::unordered_set<int64_t> written;
    for (StateIndex state = 0; state < stateCount(); ++state) {
        // Kernel items in item order, then the closure items in production order;
        // each item once per lookahead, in terminal order.
        items.assign(kernelItems(state).begin(), kernelItems(state).end());
        const size_t closureBegin = items.size();
        for (const ClosureEntry& entry : closureEntries(state)) {
            for (int32_t k = g.productionsStart[entry.nonTerminal]; k < g.productionsStart[entry.nonTerminal + 1];
                 ++k) {
                items.push_back(LR1StateItem{g.firstItem[g.productions[k]], entry.lookaheads});
            }
        }
        std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(closureBegin), items.end(),
                         [](const LR1StateItem& a, const LR1StateItem& b) { return a.item < b.item; });
        written.clear();
        out << '[' << state << "]: {\n";
        for (const LR1StateItem& item : items) {
            TerminalSet::forEach(lookaheads(item.lookaheads), words_, [&](int32_t terminal) {
                if (terminal >= g.terminalCount) {
                    return;  // the probe lookahead of the propagation
                }
                const int64_t key = static_cast<int64_t>(item.item) * g.lookaheadBits + terminal;
                if (written.insert(key).second) {
                    out << '\t' << LR1Item{collection_->item(item.item), g.symbols[terminal]}.toString() << '\n';
                }
            });
        }
        out << '}' << std::flush;
    }

    out << Repeat('-', 80) << std::flush;
    out << "> Canonical transitions:" << std::flush;
    for (StateIndex state = 0; state < stateCount(); ++state) {
        for (const Transition& transition : collection_->transitions(state)) {
            out << "GOTO(" << state << ", " << g.symbols[transition.symbol].toString() << ") -> " << transition.target
                << '\n';
        }
    }
    out << std::flush;
}
