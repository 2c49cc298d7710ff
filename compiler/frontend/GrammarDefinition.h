// The KELV grammar as data: rules, non-terminal and keyword tables, start symbol,
// precedences and the multi-character tokens the lexer must know. Built in code on
// every front-end initialisation and handed to the parser generator.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/SmallVector.h"
#include "parser/GrammarRule.h"
#include "parser/Lexer.h"
#include "parser/NameTable.h"
#include "parser/Symbol.h"

// Bits of the part mask of KELVFrontend::defineGrammar.
namespace GrammarPart {
inline constexpr uint32_t Expressions = 1;
inline constexpr uint32_t Statements = 2;
inline constexpr uint32_t Declarations = 4;
inline constexpr uint32_t Global = 8;
inline constexpr uint32_t Full = Global | Declarations | Statements | Expressions;
}  // namespace GrammarPart

// Filled once per initialisation and then only read. The token texts point into the
// keyword names held by `keywords`, and lexers copy those pointers: a definition must
// outlive every lexer that was taught its tokens.
struct GrammarDefinition {
    static constexpr uint32_t kReservedRules = 71;
    static constexpr uint32_t kReservedKeywords = 16;  // the full grammar has 13
    // The kind of the first pseudo symbol; each one used moves the kind down by one.
    static constexpr int32_t kFirstPseudoKind = SymbolKind::Pseudo;

    NameTable nonTerminalNames;  // non-terminal kind = index = position here (first mention)
    NameTable keywords;          // keyword index = position here (first use on a right side)
    SmallVector<GrammarRule, 72> rules;  // production order handed to the parser generator
    Symbol start;                // invalid until a grammar part sets it
    PrecedenceMap precedences;   // lookahead precedences; lower levels bind tighter
    Symbol pseudoSymbol;         // key of a precedence no terminal can carry (unary minus)
    SmallVector<PredefinedToken, 16> tokens;  // multi-character terminals, in definition order

    // Every member has its initialiser: a user-provided constructor keeps
    // make_unique<GrammarDefinition>() from zero-filling the inline rule storage first.
    GrammarDefinition() {}

    // The non-terminal of a name, registered on first use.
    Symbol symbol(std::string_view name) { return Symbol::nonTerminal(name, nonTerminalNames); }
};
