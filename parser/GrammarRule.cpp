// Rule texts, precedence terminals and rule comparison.
#include "parser/GrammarRule.h"

// Renders rules as text, finds the terminal that stands for a rule in precedence questions, and
// searches for equal rules.
std::string GrammarRule::toString(int32_t dot) const {
    std::string text = left.toString();
    text += " -> ";
    if (right.empty() || isEpsilonOnly()) {
        text += "<EPSILON>";
        return text;
    }
    for (size_t i = 0; i < right.size(); ++i) {
        if (i > 0) {
            text += ' ';
        }
        // For a right side a b c, dot 1 gives "a @ b c"; dot 3 matches no symbol and is appended
        // after the loop.
        if (dot >= 0 && static_cast<size_t>(dot) == i) {
            text += "@ ";
        }
        text += right[i].toString();
    }
    if (dot >= 0 && static_cast<size_t>(dot) == right.size()) {
        text += " @";
    }
    return text;
}

Symbol GrammarRule::precedenceTerminal() const {
    // The test runs before the decrement, so the body sees size - 1 down to 0 and an empty right
    // side skips it.
    for (size_t i = right.size(); i-- > 0;) {
        const int32_t kind = right[i].kind;
        if ((kind >= SymbolKind::Character && kind <= SymbolKind::Identifier) || kind == SymbolKind::Epsilon) {
            return right[i];
        }
    }
    return Symbol();
}

int32_t findEqualRule(std::span<const GrammarRule> rules, const GrammarRule& rule) {
    for (size_t i = 0; i < rules.size(); ++i) {
        const GrammarRule& candidate = rules[i];
        if (candidate.left == rule.left && candidate.right == rule.right) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}
