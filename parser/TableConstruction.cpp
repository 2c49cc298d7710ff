// Table construction: LALR(1) states from the builder, the transitions whose LR(1)
// goto keeps the core of the LR(0) target, then ACTION and GOTO filled state by
// state into dense rows, every (state, terminal) entry resolved as its actions are
// met, and the finished rows copied into the ParsingTable's maps.
#include "parser/TableConstruction.h"

#include "parser/Grammar.h"
#include "parser/LALRParser.h"
#include "parser/TerminalSet.h"

namespace {

// Transitions of every state that survive the LR(1) core check; -1 in
// `target` when the LR(1) state has no item to move over the symbol.
struct CheckedTransitions {
    std::vector<int32_t> start;
    std::vector<Transition> transitions;
};

// The LR(1) goto of state l on X is the closure of l's items with X after the dot,
// moved over it. Its core equals the core of the LR(0) target t exactly when it
// holds as many kernel items as t has kernel items with lookaheads (it can hold
// no others), so a count decides.
Result checkTransitions(const LALRTableBuilder& builder, CheckedTransitions& checked) {
    const DenseGrammar& g = builder.dense();
    const LR0Collection& lr0 = builder.collection();
    std::vector<int32_t> moving(g.symbolCount, 0);
    checked.start.assign(1, 0);
    for (StateIndex state = 0; state < lr0.stateCount(); ++state) {
        for (const LR1StateItem& item : builder.stateItems(state)) {
            const SymbolId next = g.itemNext[item.item];
            if (next >= 0) {
                ++moving[next];
            }
        }
        for (const Transition& transition : lr0.transitions(state)) {
            const int32_t count = moving[transition.symbol];
            moving[transition.symbol] = 0;
            if (count == 0) {
                continue;
            }
            if (count != builder.liveKernelCount(transition.target)) {
                return Result(-1, "Unexpected state - cores should be defined from transition table");
            }
            checked.transitions.push_back(transition);
        }
        checked.start.push_back(static_cast<int32_t>(checked.transitions.size()));
    }
    return Result();
}

class TableFiller {
public:
    TableFiller(const LALRTableBuilder& builder, const CheckedTransitions& checked, ParsingTable& table)
        : builder_(builder), g_(builder.dense()), checked_(checked), table_(table),
          row_(g_.terminalCount), shiftTarget_(g_.symbolCount, -1) {}

    Result fill() {
        for (StateIndex state = 0; state < builder_.stateCount(); ++state) {
            Result result = fillState(state);
            if (result.failed()) {
                return result;
            }
        }
        return Result();
    }

private:
    // Stores a new action for (state, terminal), resolving it against the one there.
    Result place(SymbolId terminal, const ParserAction& action) {
        ParserAction& existing = row_[terminal];
        if (existing.kind == ActionKind::Error) {
            existing = action;
            touched_.push_back(terminal);
            return Result();
        }
        if (existing == action) {
            return Result();
        }
        if (action.kind == ActionKind::Accept) {
            // The accept entry takes no second action, whichever comes first.
            return Result(7, "Unexpected action conflict: " + existing.toString() + " and " + action.toString());
        }
        ConflictResolution resolution = table_.resolveConflict(existing, action, g_.symbols[terminal]);
        if (resolution.result.failed()) {
            return resolution.result;
        }
        if (resolution.action == action) {
            existing = action;
        }
        return Result();
    }

    Result fillState(StateIndex state) {
        const int32_t words = g_.words;
        std::span<const Transition> transitions(checked_.transitions.data() + checked_.start[state],
                                                checked_.transitions.data() + checked_.start[state + 1]);
        for (const Transition& transition : transitions) {
            shiftTarget_[transition.symbol] = transition.target;
        }
        touched_.clear();
        Result result;
        for (const LR1StateItem& item : builder_.stateItems(state)) {
            const SymbolId next = g_.itemNext[item.item];
            if (next < 0) {
                const bool accept = g_.isAccept(item.item);
                const ParserAction action{accept ? ActionKind::Accept : ActionKind::Reduce,
                                          accept ? 0 : g_.itemProduction[item.item]};
                TerminalSet::forEach(builder_.lookaheads(item), words, [&](int32_t terminal) {
                    if (!result.failed() && terminal < g_.terminalCount) {
                        result = place(terminal, action);
                    }
                });
            } else if (g_.shiftable[next] && shiftTarget_[next] >= 0) {
                result = place(next, ParserAction{ActionKind::Shift, shiftTarget_[next]});
            }
            if (result.failed()) {
                break;
            }
        }
        if (!result.failed()) {
            store(state, transitions);
        }
        for (SymbolId terminal : touched_) {
            row_[terminal] = ParserAction{};
        }
        for (const Transition& transition : transitions) {
            shiftTarget_[transition.symbol] = -1;
        }
        return result;
    }

    void store(StateIndex state, std::span<const Transition> transitions) {
        if (!touched_.empty()) {
            ParsingTable::ActionRow& actions = table_.action[state];
            actions.reserve(touched_.size());
            for (SymbolId terminal : touched_) {
                actions.emplace(g_.symbols[terminal], row_[terminal]);
            }
        }
        ParsingTable::GotoRow* gotos = nullptr;
        for (const Transition& transition : transitions) {
            if (transition.symbol < g_.terminalCount || !g_.gotoKey[transition.symbol]) {
                continue;
            }
            if (gotos == nullptr) {
                gotos = &table_.goTo[state];
            }
            gotos->emplace(g_.symbols[transition.symbol], transition.target);
        }
    }

    const LALRTableBuilder& builder_;
    const DenseGrammar& g_;
    const CheckedTransitions& checked_;
    ParsingTable& table_;
    std::vector<ParserAction> row_;        // current state's actions by terminal
    std::vector<SymbolId> touched_;        // terminals with an action, in order of first action
    std::vector<StateIndex> shiftTarget_;  // current state's checked transitions by symbol
};

}  // namespace

Result Grammar::createParsingTable(TableBuildContext& context, const Grammar& grammar, LALRParser& parser) {
    (void)parser;
    auto table = std::make_shared<ParsingTable>(grammar, true);
    context.builder = std::make_unique<LALRTableBuilder>(table->grammar);
    Result result = context.builder->build();
    if (result.failed()) {
        return result;
    }
    CheckedTransitions checked;
    result = checkTransitions(*context.builder, checked);
    if (result.failed()) {
        return result;
    }
    table->action.reserve(static_cast<size_t>(context.builder->stateCount()));
    table->goTo.reserve(static_cast<size_t>(context.builder->stateCount()));
    result = TableFiller(*context.builder, checked, *table).fill();
    if (result.failed()) {
        return result;
    }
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
