// The grammar object: validated rules, their non-terminals, keywords, terminals,
// start symbol and precedences, and the parsing table built from them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/Logging.h"
#include "core/Result.h"
#include "core/SmallVector.h"
#include "parser/GrammarRule.h"
#include "parser/FlatHashMap.h"
#include "parser/NameTable.h"
#include "parser/ShortTextHash.h"
#include "parser/Symbol.h"
#include "parser/SymbolSlots.h"
#include "parser/TokenSymbol.h"

class LALRParser;

class ParsingTable;
struct TableBuildContext;

// One left side and the positions of all its rules in Grammar::rules, in rule order.
struct NonTerminalEntry {
    Symbol symbol;
    SmallVector<uint32_t, 8> ruleIndices;
};

using SymbolSet = FlatHashSet<Symbol, SymbolHash>;

class Grammar {
public:
    // Flag of setRules: precedences by rule order (earlier rules bind tighter).
    static constexpr uint32_t kPrecedenceByRuleOrder = 1;

    GrammarRuleList rules;                               // copies of the given rules, in order
    SmallVector<NonTerminalEntry, 32> nonTerminals;      // one per distinct left side, first appearance
    FlatHashMap<std::string_view, int32_t, ShortTextHash> nonTerminalIndex;  // name -> entry position
    Symbol start;                                        // invalid until given or chosen
    NameTable nonTerminalNames;                          // copy of the caller's table (same blocks)
    NameTable keywords;                                  // keywords of the right sides, first appearance
    SymbolSet terminals;                                 // <E-O-S> and every right-side terminal
    std::vector<Symbol> terminalOrder;                   // the same terminals in order of first insertion
    PrecedenceMap precedences;                           // lookahead precedences for conflicts
    std::shared_ptr<ParsingTable> table;                 // set once the tables are built

    Grammar();
    ~Grammar();

    // Validates and takes in the rules. Keywords on right sides are re-keyed by
    // the grammar's own keyword table (as are keyword keys of the precedence map),
    // and a right side that is a lone <EPSILON> is taken in as empty.
    Result setRules(std::span<const GrammarRule> rules, uint32_t flags);

    // Whether some rule has a left side of that name.
    bool hasNonTerminal(std::string_view name) const;

    // Builds the LALR(1) tables; on success `table` holds them.
    Result buildParsingTable(LALRParser& parser);
    static Result createParsingTable(TableBuildContext& context, const Grammar& grammar, LALRParser& parser);

    // The terminal symbol, value and location an input token stands for.
    ValueResult<TokenSymbol> tokenToSymbol(const Token& token) const;

    // One record "[i]: rule" per rule.
    void dumpRules(const LogClient& client, int32_t level) const;
    // A rule of '=', then the tables (ParsingTable::dump) when there are any.
    void dumpTables(const LogClient& client, int32_t level) const;

    // The symbol a word of a grammar text stands for (Identifier and Symbol
    // words; other token types fail with code 7). "<id>" and "<identifier>" give
    // the identifier terminal, "<literal>" and "<number-literal>" the literal
    // terminal, any other "<name>" the non-terminal name, a Symbol word its
    // character, any other word a keyword. New names are registered in
    // nonTerminalNames and keywords.
    ValueResult<Symbol> wordToSymbol(const Token& word);

private:
    void insertTerminal(const Symbol& symbol);

    SymbolSlots terminalSlots_;  // positions in terminalOrder by kind, checked against it
    void assignPrecedencesByRuleOrder();
    void rekeyPrecedences();
    Result chooseStartSymbol();
};
