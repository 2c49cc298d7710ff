// Grammar rules with precedence and associativity, and the numbered productions
// that the table construction works on.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/SmallVector.h"
#include "parser/FlatHashMap.h"
#include "parser/Symbol.h"

enum class Associativity : int16_t {
    None = 0,
    Left = 1,
    Right = 2,
};

// A level of 0x7fff means "no precedence": it loses every comparison.
inline constexpr int16_t kNoPrecedence = 0x7fff;

// Precedence of a lookahead terminal; lower levels bind tighter.
struct Precedence {
    int16_t level = kNoPrecedence;
    Associativity associativity = Associativity::None;
};

using PrecedenceMap = FlatHashMap<Symbol, Precedence, SymbolHash>;

// The right side of a rule. Most rules have at most three symbols, which are then
// held in place: the grammar's rules are copied from definition to grammar to
// production list on every start, without an allocation each.
using RuleSymbols = SmallVector<Symbol, 3>;

struct GrammarRule {
    int32_t number = -1;                 // the author's id; recorded in the parse tree
    int16_t precedence = kNoPrecedence;  // lower binds tighter
    Associativity associativity = Associativity::None;
    Symbol left;                         // the non-terminal being defined
    RuleSymbols right;                   // may be empty

    // "left -> a b c"; the at-sign shows the dot when 0 <= dot <= size. An empty
    // right side, or a lone <EPSILON>, is written "<EPSILON>" without dot.
    std::string toString(int32_t dot = -1) const;

    // The last terminal of the right side, or the invalid symbol.
    Symbol precedenceTerminal() const;

    // A right side that is exactly one <EPSILON> symbol.
    bool isEpsilonOnly() const { return right.size() == 1 && right[0].isKind(SymbolKind::Epsilon); }
};

using GrammarRuleList = SmallVector<GrammarRule, 32>;

// Position of the first rule with an equal left side and an equal right side
// (number, precedence and associativity are not compared), or -1.
int32_t findEqualRule(std::span<const GrammarRule> rules, const GrammarRule& rule);

// One element of the production list; index 0 is the augmented production.
struct Production {
    int32_t index = -1;
    GrammarRule rule;
};
