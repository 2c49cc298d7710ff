// Grammar symbols: small values naming one terminal or non-terminal. They key every
// set and map of the table construction through their equality and hash.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "core/Result.h"
#include "core/SharedString.h"
#include "parser/NameTable.h"
#include "parser/Token.h"

// The kind of a symbol. 0 and above: a non-terminal (kind = index in the
// non-terminal NameTable).
namespace SymbolKind {
enum : int32_t {
    Invalid = -1,         // no symbol: result of every failed lookup or maker
    FreeSymbol = -2,      // the empty string in FIRST sets; the probe lookahead
    Identifier = -3,      // terminal: an identifier token that is not a keyword
    Keyword = -4,         // terminal: one fixed word (index and name from the keyword table)
    Literal = -5,         // terminal: a number token
    Character = -6,       // terminal: one character
    EndOfStream = -7,     // end of the input
    AugmentedStart = -8,  // left side of the augmented start production
    Epsilon = -9,         // the empty word as written in a rule; counts as a terminal
    Pseudo = -10,         // only keys a precedence entry; never valid in a rule
};
}  // namespace SymbolKind

class Symbol {
public:
    int32_t kind = SymbolKind::Invalid;
    int32_t index = -1;      // position in its NameTable (non-terminals, keywords), else -1
    SharedStringRef name;    // non-terminals and keywords; null otherwise
    char characterValue = 0;  // of a Character terminal
    uint8_t flag = 0;        // 1 on identifiers written "<id>" in text grammars; not compared

    Symbol() = default;

    // Makers; a bad argument gives the invalid symbol.
    static Symbol nonTerminal(std::string_view text, NameTable& table);
    static Symbol keyword(std::string_view text, NameTable& table);
    static Symbol character(char c);
    static Symbol special(int32_t kind);
    static Symbol lookup(std::string_view text, const NameTable& table);
    static Symbol fromIndex(uint64_t index, const NameTable& table);
    static ValueResult<Symbol> registerNonTerminal(const SharedStringRef& name, NameTable& table);

    bool isKind(int32_t k) const { return kind == k; }
    bool isValid(const NameTable* nonTerminals = nullptr) const;
    bool isValid(const NameTable& nonTerminals) const { return isValid(&nonTerminals); }
    bool isNonTerminal() const { return kind >= 0 && !name.view().empty(); }
    bool isTerminal() const {
        return (kind >= SymbolKind::Character && kind <= SymbolKind::Identifier) || kind == SymbolKind::Epsilon;
    }
    bool sameNonTerminal(const Symbol& other, const NameTable& table) const;
    bool matchesToken(const Token& token, const NameTable* keywords = nullptr) const;

    // The name when non-empty; else the character; else the kind name.
    std::string toString() const;
    static std::string kindName(int32_t kind);

    // (kind - character * 256) ^ index ^ FNV-1a(name), the character signed.
    uint64_t hash() const;

    // In the header: every set and map of the table construction compares through it.
    friend bool operator==(const Symbol& a, const Symbol& b) {
        return a.kind == b.kind && a.index == b.index && a.characterValue == b.characterValue && a.name == b.name;
    }
    friend bool operator!=(const Symbol& a, const Symbol& b) { return !(a == b); }
};

std::ostream& operator<<(std::ostream& stream, const Symbol& symbol);

struct SymbolHash {
    size_t operator()(const Symbol& symbol) const { return static_cast<size_t>(symbol.hash()); }
};
