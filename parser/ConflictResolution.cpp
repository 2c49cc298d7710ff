// Resolution of two actions for one (state, lookahead) entry. Lower precedence
// numbers bind tighter; there is no default shift and no earlier-rule-wins, and
// the associativity of the reducing rule plays no part: only the lookahead's.
#include "parser/ParsingTable.h"

namespace {

// The action here is only a default-constructed filler, so the result has to be checked before the
// action is used.
ConflictResolution failure(std::string message) { return ConflictResolution{ParserAction{}, Result(7, std::move(message))}; }

ConflictResolution choose(const ParserAction& action) { return ConflictResolution{action, Result()}; }

}  // namespace

ConflictResolution ParsingTable::resolveConflict(const ParserAction& existing, const ParserAction& newAction,
                                                 const Symbol& lookahead) const {
    // A lookahead without a declared precedence is passed on as null. That matters only for a
    // shift against a reduce, since two reduces are decided by their rules alone.
    const auto found = grammar.precedences.find(lookahead);
    return resolveConflict(existing, newAction, lookahead,
                           found == grammar.precedences.end() ? nullptr : &found->second);
}

ConflictResolution ParsingTable::resolveConflict(const ParserAction& existing, const ParserAction& newAction,
                                                 const Symbol& lookahead, const Precedence* lookaheadPrecedence) const {
    const bool existingReduces = existing.kind == ActionKind::Reduce;
    const bool newReduces = newAction.kind == ActionKind::Reduce;
    // For a reduce, the target is a production index. The rule with the lower number wins
    // whichever action came first: precedences 2 and 5 keep the rule with 2, and equal ones fail.
    if (existingReduces && newReduces) {
        const GrammarRule& existingRule = production(existing.target).rule;
        const GrammarRule& newRule = production(newAction.target).rule;
        if (existingRule.precedence < newRule.precedence) {
            return choose(existing);
        }
        if (existingRule.precedence > newRule.precedence) {
            return choose(newAction);
        }
        return failure("Unresolved REDUCE/REDUCE conflict on conflicting rules: \"" + existingRule.toString() +
                       "\" and \"" + newRule.toString() + "\"");
    }
    // The two actions may arrive in either order; they are sorted into shift and reduce below, so
    // the outcome doesn't depend on which was entered first.
    const bool shiftReduce = (existing.kind == ActionKind::Shift && newReduces) ||
                             (existingReduces && newAction.kind == ActionKind::Shift);
    if (shiftReduce) {
        const ParserAction& shift = existingReduces ? newAction : existing;
        const ParserAction& reduce = existingReduces ? existing : newAction;
        if (lookaheadPrecedence == nullptr) {
            return failure("Unresolved SHIFT/REDUCE conflict and no precedence provided for lookahead symbol: " +
                           lookahead.toString());
        }
        const GrammarRule& rule = production(reduce.target).rule;
        const int16_t level = lookaheadPrecedence->level;
        // With * at level 3 and + at level 4, and rules carrying the same numbers, a finished
        // product before + reduces (3 < 4), while a finished sum before * shifts (4 > 3).
        if (rule.precedence < level) {
            return choose(reduce);
        }
        if (rule.precedence > level) {
            return choose(shift);
        }
        // On equal levels, reducing groups a - b - c as (a - b) - c, and shifting groups it as a -
        // (b - c).
        if (lookaheadPrecedence->associativity == Associativity::Left) {
            return choose(reduce);
        }
        if (lookaheadPrecedence->associativity == Associativity::Right) {
            return choose(shift);
        }
        return failure("Unresolved SHIFT/REDUCE conflict - both actions have the same precedence level and there is "
                       "no associativity resolution. Production: " +
                       rule.toString() + ", lookahead: " + lookahead.toString());
    }
    // Reached by two shifts, or by a pair in which either action is neither a shift nor a reduce.
    return failure("Unexpected action conflict: " + existing.toString() + " and " + newAction.toString());
}
