// Grammar intake: validation of the rules, collection of non-terminals, keywords
// and terminals, precedences by rule order and the choice of the start symbol.
#include "parser/Grammar.h"

#include "core/CharSet.h"
#include "parser/ParsingTable.h"

Grammar::Grammar() = default;
Grammar::~Grammar() = default;

void Grammar::insertTerminal(const Symbol& symbol) {
    int32_t* slot = terminalSlots_.slot(symbol);
    if (slot != nullptr && *slot >= 0 && terminalOrder[static_cast<size_t>(*slot)] == symbol) {
        return;
    }
    if (terminals.insert(symbol).second) {
        if (slot != nullptr && *slot < 0) {
            *slot = static_cast<int32_t>(terminalOrder.size());
        }
        terminalOrder.push_back(symbol);
    }
}

bool Grammar::hasNonTerminal(std::string_view name) const { return nonTerminalIndex.count(name) != 0; }

void Grammar::assignPrecedencesByRuleOrder() {
    precedences.clear();
    for (size_t i = 0; i < rules.size(); ++i) {
        GrammarRule& rule = rules[i];
        rule.precedence = static_cast<int16_t>(i);
        Symbol terminal = rule.precedenceTerminal();
        if (!terminal.isTerminal() || precedences.count(terminal) != 0) {
            continue;
        }
        Precedence precedence{static_cast<int16_t>(i), rule.associativity};
        if (terminal.isKind(SymbolKind::Character)) {
            const unsigned char c = static_cast<unsigned char>(terminal.characterValue);
            if (c == '=') {
                precedence.associativity = Associativity::Right;
            } else if (c < 128 && operatorSet.test(terminal.characterValue)) {
                precedence.associativity = Associativity::Left;
            }
        }
        precedences.emplace(std::move(terminal), precedence);
    }
}

// A keyword key of the precedence map carries the caller's index; lookaheads carry
// the index of the grammar's keyword table, so keys are re-keyed by name.
void Grammar::rekeyPrecedences() {
    bool needed = false;
    for (const auto& [symbol, precedence] : precedences) {
        if (symbol.isKind(SymbolKind::Keyword) && keywords.find(symbol.name.view()) != symbol.index) {
            needed = true;
            break;
        }
    }
    if (!needed) {
        return;
    }
    PrecedenceMap rekeyed;
    rekeyed.reserve(precedences.size());
    // First pass: keys that already carry the table's index win over re-keyed ones.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& [symbol, precedence] : precedences) {
            int32_t index = symbol.isKind(SymbolKind::Keyword) ? keywords.find(symbol.name.view()) : -1;
            const bool exact = index < 0 || index == symbol.index;
            if (exact != (pass == 0)) {
                continue;
            }
            Symbol key = symbol;
            if (index >= 0) {
                key.index = index;
                key.name = keywords[static_cast<size_t>(index)];
            }
            rekeyed.emplace(std::move(key), precedence);
        }
    }
    precedences.swap(rekeyed);
}

Result Grammar::chooseStartSymbol() {
    if (!start.isValid(nonTerminalNames)) {
        // Candidates: left sides that occur on no right side.
        FlatHashSet<std::string_view, ShortTextHash> usedOnRight;
        for (const GrammarRule& rule : rules) {
            for (const Symbol& symbol : rule.right) {
                if (symbol.kind >= 0) {
                    usedOnRight.insert(symbol.name.view());
                }
            }
        }
        const NonTerminalEntry* candidate = nullptr;
        int candidates = 0;
        for (const NonTerminalEntry& entry : nonTerminals) {
            if (usedOnRight.count(entry.symbol.name.view()) == 0) {
                candidate = &entry;
                ++candidates;
            }
        }
        if (candidates == 0) {
            return Result(7, "The provided grammar has no explicit start symbol and no suitable start symbol was found");
        }
        if (candidates > 1) {
            return Result(7, "The provided grammar has no explicit start symbol and more than one suitable start "
                             "symbol was found");
        }
        start = Symbol::lookup(candidate->symbol.name.view(), nonTerminalNames);
    }
    // A start symbol that is no non-terminal would give tables without an accept entry.
    if (!start.isNonTerminal()) {
        return Result(7, "The provided grammar start symbol is not a non-terminal: " + start.toString());
    }
    return Result();
}

Result Grammar::setRules(std::span<const GrammarRule> givenRules, uint32_t flags) {
    rules.clear();
    nonTerminals.clear();
    nonTerminalIndex.clear();
    terminals.clear();
    terminalOrder.clear();
    terminalSlots_.clear();
    // A grammar has about as many terminals as rules or fewer: room made once.
    terminals.reserve(givenRules.size());
    terminalOrder.reserve(givenRules.size());
    insertTerminal(Symbol::special(SymbolKind::EndOfStream));

    rules.reserve(static_cast<uint32_t>(givenRules.size()));
    for (const GrammarRule& rule : givenRules) {
        rules.pushBack(rule);
    }
    if (flags & kPrecedenceByRuleOrder) {
        assignPrecedencesByRuleOrder();
    }

    for (uint32_t position = 0; position < rules.size(); ++position) {
        GrammarRule& rule = rules[position];
        if (!rule.left.isValid(nonTerminalNames) || rule.left.kind < 0) {
            return Result(7, "The provided grammar rule left part is invalid: " + rule.toString());
        }
        if (rule.isEpsilonOnly()) {
            // Taken in as the empty rule, so the tables and the driver agree on its length.
            rule.right.clear();
        }
        for (Symbol& symbol : rule.right) {
            if (!symbol.isValid(nonTerminalNames)) {
                return Result(7, "The provided grammar rule right part is invalid: " + symbol.name.text());
            }
            if (symbol.isKind(SymbolKind::Keyword)) {
                // Re-key by the grammar's own table, which input tokens are matched against.
                const int32_t index = keywords.add(symbol.name);
                symbol.index = index;
                symbol.name = keywords[static_cast<size_t>(index)];
                insertTerminal(symbol);
            } else if (symbol.isTerminal()) {
                insertTerminal(symbol);
            }
        }
        auto found = nonTerminalIndex.find(rule.left.name.view());
        if (found == nonTerminalIndex.end()) {
            NonTerminalEntry& entry = nonTerminals.emplaceBack();
            entry.symbol = rule.left;
            found = nonTerminalIndex.emplace(entry.symbol.name.view(), static_cast<int32_t>(nonTerminals.size() - 1))
                        .first;
        }
        nonTerminals[static_cast<uint32_t>(found->second)].ruleIndices.pushBack(position);
    }
    rekeyPrecedences();
    return chooseStartSymbol();
}
