// Table construction: LALR(1) states and their checked transitions from the
// builder, then ACTION and GOTO filled state by state into a dense row, every
// (state, terminal) entry resolved as its actions are met, and each finished row
// appended to the ParsingTable's compact form.
#include "parser/TableConstruction.h"

#include "parser/Grammar.h"
#include "parser/LALRParser.h"
#include "parser/TerminalSet.h"

namespace {

// Fills ACTION and GOTO state by state into a dense row of the terminals. Each
// state meets its actions in a fixed order: the shifts in ascending terminal
// number, then the reductions (and the accept) in item order; a second action
// for an entry is resolved against the one there as it is met.
class TableFiller {
public:
    TableFiller(const LALRTableBuilder& builder, ParsingTable& table)
        : builder_(builder), g_(builder.dense()), table_(table), row_(g_.terminalCount) {
        touched_.reserve(static_cast<size_t>(g_.terminalCount));
    }

    Result fill() {
        table_.compact.actions.reserve(actionBound());
        for (StateIndex state = 0; state < builder_.stateCount(); ++state) {
            if (!fillState(state)) {
                return std::move(failure_);
            }
        }
        return Result();
    }

private:
    // Stores a new action for (state, terminal), resolving it against the one there.
    // False on an unresolvable conflict, whose failure is then in failure_.
    bool place(SymbolId terminal, const ParserAction& action) {
        ParserAction& existing = row_[terminal];
        if (existing.kind == ActionKind::Error) {
            existing = action;
            touched_.push_back(terminal);
            return true;
        }
        return existing == action || resolve(existing, terminal, action);
    }

    // A second action for an entry: the accept entry takes none, any other pair is
    // resolved by precedence.
    bool resolve(ParserAction& existing, SymbolId terminal, const ParserAction& action) {
        if (action.kind == ActionKind::Accept) {
            failure_ = Result(7, "Unexpected action conflict: " + existing.toString() + " and " + action.toString());
            return false;
        }
        ConflictResolution resolution =
            table_.resolveConflict(existing, action, g_.symbols[terminal], terminalPrecedence(terminal));
        if (resolution.result.failed()) {
            failure_ = std::move(resolution.result);
            return false;
        }
        if (resolution.action == action) {
            existing = action;
        }
        return true;
    }

    // False on an unresolvable conflict (see failure_). The gotos are appended as
    // the transitions are walked, the actions once the row is complete.
    bool fillState(StateIndex state) {
        touched_.clear();
        bool placed = true;
        CompactTable& compact = table_.compact;
        for (const Transition& transition : builder_.transitions(state)) {
            if (transition.symbol >= g_.terminalCount) {
                if (g_.gotoKey[transition.symbol]) {
                    compact.gotos.push_back(CompactTable::GotoEntry{transition.symbol, transition.target});
                }
            } else if (placed && g_.shiftable[transition.symbol]) {
                placed = place(transition.symbol, ParserAction{ActionKind::Shift, transition.target});
            }
        }
        compact.gotoStart.push_back(static_cast<int32_t>(compact.gotos.size()));
        const std::span<const LR1StateItem> complete = builder_.completeItems(state);
        if (touched_.empty() && complete.size() == 1) {
            // One reduction (or the accept) and no shift: nothing can conflict, and its
            // lookaheads in ascending order are the row.
            const ParserAction action = actionOf(complete[0]);
            TerminalSet::forEach(builder_.lookaheads(complete[0].lookaheads), g_.words, [&](int32_t terminal) {
                if (terminal < g_.terminalCount) {
                    compact.actions.push_back(CompactTable::ActionEntry{terminal, action});
                }
            });
            compact.actionStart.push_back(static_cast<int32_t>(compact.actions.size()));
            return true;
        }
        for (const LR1StateItem& item : complete) {
            if (!placed) {
                break;
            }
            const ParserAction action = actionOf(item);
            TerminalSet::forEach(builder_.lookaheads(item.lookaheads), g_.words, [&](int32_t terminal) {
                if (placed && terminal < g_.terminalCount) {
                    placed = place(terminal, action);
                }
            });
        }
        for (SymbolId terminal : touched_) {
            if (placed) {
                compact.actions.push_back(CompactTable::ActionEntry{terminal, row_[terminal]});
            }
            row_[terminal] = ParserAction{};
        }
        compact.actionStart.push_back(static_cast<int32_t>(compact.actions.size()));
        return placed;
    }

    // The reduction of a complete item, or the accept.
    ParserAction actionOf(const LR1StateItem& item) const {
        const bool accept = g_.isAccept(item.item);
        return ParserAction{accept ? ActionKind::Accept : ActionKind::Reduce, accept ? 0 : g_.itemProduction[item.item]};
    }

    // At most one entry per shift and per lookahead of a reduction: the compact
    // list is made once at its final place instead of by doubling copies.
    size_t actionBound() const {
        size_t bound = 0;
        for (StateIndex state = 0; state < builder_.stateCount(); ++state) {
            bound += builder_.transitions(state).size();
            for (const LR1StateItem& item : builder_.completeItems(state)) {
                bound += static_cast<size_t>(TerminalSet::size(builder_.lookaheads(item.lookaheads), g_.words));
            }
        }
        return bound;
    }

    // The precedence entry of a terminal or nullptr, looked up for every terminal
    // at the first conflict (conflicts far outnumber the terminals).
    const Precedence* terminalPrecedence(SymbolId terminal) {
        if (terminalPrecedences_.empty()) {
            const PrecedenceMap& precedences = table_.grammar.precedences;
            terminalPrecedences_.reserve(static_cast<size_t>(g_.terminalCount));
            for (SymbolId t = 0; t < g_.terminalCount; ++t) {
                const auto found = precedences.find(g_.symbols[t]);
                terminalPrecedences_.push_back(found == precedences.end() ? nullptr : &found->second);
            }
        }
        return terminalPrecedences_[terminal];
    }

    const LALRTableBuilder& builder_;
    const DenseGrammar& g_;
    ParsingTable& table_;
    std::vector<ParserAction> row_;  // current state's actions by terminal
    std::vector<SymbolId> touched_;  // terminals with an action, in order of first action
    Result failure_;                 // the conflict that stopped the filling
    std::vector<const Precedence*> terminalPrecedences_;  // by terminal, made at the first conflict
};

}  // namespace

Result Grammar::createParsingTable(TableBuildContext& context, const Grammar& grammar, LALRParser& parser) {
    auto table = std::make_shared<ParsingTable>(grammar, true);
    context.builder = std::make_unique<LALRTableBuilder>(table->grammar);
    Result result = context.builder->build();
    if (result.failed()) {
        return result;
    }
    if (parser.logClient().isEnabled(0)) {
        context.builder->dump(parser.logClient(), 0);
    }
    if (context.builder->coreMismatch()) {
        return Result(-1, "Unexpected state - cores should be defined from transition table");
    }
    const DenseGrammar& dense = context.builder->dense();
    CompactTable& compact = table->compact;
    compact.symbols = dense.symbols;
    compact.terminalCount = dense.terminalCount;
    compact.actionStart.reserve(static_cast<size_t>(context.builder->stateCount()) + 1);
    compact.gotoStart.reserve(static_cast<size_t>(context.builder->stateCount()) + 1);
    compact.gotos.reserve(context.builder->collection().transitionCount());
    result = TableFiller(*context.builder, *table).fill();
    if (result.failed()) {
        return result;
    }
    table->action.makeFrom(&table->compact);
    table->goTo.makeFrom(&table->compact);
    context.table = std::move(table);
    return Result();
}

Result Grammar::buildParsingTable(LALRParser& parser) {
    TableBuildContext context;
    Result result = createParsingTable(context, *this, parser);
    if (result.failed()) {
        return result;
    }
    table = context.table;
    return Result();
}
