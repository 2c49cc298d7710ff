// Symbol makers, predicates, text forms, equality and hash.
#include "parser/Symbol.h"

#include <ostream>

#include "core/CharSet.h"

namespace {

// Builds symbols from names, characters and kinds, and defines how they are checked, matched
// against tokens, printed and hashed. A name's position in its NameTable becomes the index, and
// for non-terminals the kind as well, while keywords keep the fixed Keyword kind. Most makers
// answer bad input with the default invalid symbol; registerNonTerminal reports a failed result
// instead. Symbols are tied to the table that numbered them, so the checks that take a table need
// that same one.
Symbol getOrRegister(std::string_view text, NameTable& table, bool isKeyword) {
    if (text.empty()) {
        return Symbol();
    }
    int32_t index = table.find(text);
    if (index < 0) {
        index = table.add(SharedStringRef::make(text));
    }
    Symbol symbol;
    symbol.kind = isKeyword ? SymbolKind::Keyword : index;
    symbol.index = index;
    // Read back from the table for old and new entries alike, so symbols of one index carry the
    // stored name.
    symbol.name = table[static_cast<size_t>(index)];
    return symbol;
}

bool hasText(const SharedStringRef& name) { return !name.view().empty(); }

}  // namespace

Symbol Symbol::nonTerminal(std::string_view text, NameTable& table) { return getOrRegister(text, table, false); }

Symbol Symbol::keyword(std::string_view text, NameTable& table) { return getOrRegister(text, table, true); }

Symbol Symbol::character(char c) {
    Symbol symbol;
    symbol.kind = SymbolKind::Character;
    symbol.characterValue = c;
    return symbol;
}

// Accepts just the kinds that are complete without further data. Character, Keyword and
// non-terminal kinds need a character or a table entry, so they give the invalid symbol here.
Symbol Symbol::special(int32_t kind) {
    switch (kind) {
    case SymbolKind::Pseudo:
    case SymbolKind::Epsilon:
    case SymbolKind::AugmentedStart:
    case SymbolKind::EndOfStream:
    case SymbolKind::Literal:
    case SymbolKind::Identifier:
    case SymbolKind::FreeSymbol: {
        Symbol symbol;
        symbol.kind = kind;
        return symbol;
    }
    default:
        return Symbol();
    }
}

// Never adds to the table, and gives the result the non-terminal form, with kind equal to index.
Symbol Symbol::lookup(std::string_view text, const NameTable& table) {
    const int32_t index = table.find(text);
    if (index < 0 || !hasText(table[static_cast<size_t>(index)])) {
        return Symbol();
    }
    Symbol symbol;
    symbol.kind = index;
    symbol.index = index;
    symbol.name = table[static_cast<size_t>(index)];
    return symbol;
}

Symbol Symbol::fromIndex(uint64_t index, const NameTable& table) {
    // Compared while still 64 bits wide, before the casts to int32_t could cut a large index down
    // to a valid one.
    if (index >= table.size()) {
        return Symbol();
    }
    Symbol symbol;
    symbol.kind = static_cast<int32_t>(index);
    symbol.index = static_cast<int32_t>(index);
    symbol.name = table[static_cast<size_t>(index)];
    return symbol;
}

// Unlike nonTerminal, which returns the existing entry for a known name, this fails on a duplicate
// and leaves the table as it was.
ValueResult<Symbol> Symbol::registerNonTerminal(const SharedStringRef& name, NameTable& table) {
    if (!hasText(name)) {
        return ValueResult<Symbol>(Result(2, "Empty non-terminal name"));
    }
    if (table.find(name.view()) >= 0) {
        return ValueResult<Symbol>(Result(2, "The provided terminal is already registered: " + name.text()));
    }
    const int32_t index = table.add(name);
    Symbol symbol;
    symbol.kind = index;
    symbol.index = index;
    symbol.name = table[static_cast<size_t>(index)];
    return ValueResult<Symbol>(std::move(symbol));
}

bool Symbol::isValid(const NameTable* nonTerminals) const {
    switch (kind) {
    case SymbolKind::Epsilon:
    case SymbolKind::AugmentedStart:
    case SymbolKind::EndOfStream:
    case SymbolKind::Literal:
    case SymbolKind::Identifier:
        return true;
    case SymbolKind::Character: {
        const unsigned char c = static_cast<unsigned char>(characterValue);
        // The range test comes first, so bytes from 128 up never reach the set.
        return c < 128 && printableSet.test(characterValue);
    }
    case SymbolKind::Keyword:
        return hasText(name);
    default:
        break;
    }
    // FreeSymbol, Pseudo and Invalid end here, as does any other negative kind not listed above.
    if (kind < 0) {
        return false;
    }
    if (nonTerminals == nullptr) {
        return hasText(name);
    }
    if (index < 0 || static_cast<size_t>(index) >= nonTerminals->size()) {
        return false;
    }
    const SharedStringRef& stored = (*nonTerminals)[static_cast<size_t>(index)];
    // An index within range is not enough: the stored name must match too, which rejects a symbol
    // numbered by a different table.
    return stored == name && hasText(name);
}

// Compares kinds, not names, so both symbols must come from the same table. With kind and index 3
// on this side and kind 3 on the other, a table of 5 names gives true and one of 3 names gives
// false.
bool Symbol::sameNonTerminal(const Symbol& other, const NameTable& table) const {
    return kind >= 0 && index >= 0 && static_cast<size_t>(index) < table.size() && other.kind == kind;
}

bool Symbol::matchesToken(const Token& token, const NameTable* keywords) const {
    switch (kind) {
    case SymbolKind::Character:
        return token.type == TokenType::Symbol && !token.view().empty() && token.view()[0] == characterValue;
    case SymbolKind::Literal:
        return token.type == TokenType::Number;
    case SymbolKind::Keyword:
        return token.type == TokenType::Identifier && token.view() == name.view();
    case SymbolKind::Identifier:
        // Words in the keyword table are left to Keyword symbols; without a table, every
        // identifier token matches.
        return token.type == TokenType::Identifier && (keywords == nullptr || keywords->find(token.view()) < 0);
    default:
        return false;
    }
}

std::string Symbol::toString() const {
    if (hasText(name)) {
        return name.text();
    }
    // A zero character counts as unset, so a Character symbol holding it prints as its kind name.
    if (characterValue != 0) {
        return std::string(1, characterValue);
    }
    return kindName(kind);
}

std::string Symbol::kindName(int32_t kind) {
    switch (kind) {
    case SymbolKind::Invalid: return "<INVALID>";
    case SymbolKind::FreeSymbol: return "<FREE-SYMBOL>";
    case SymbolKind::Identifier: return "<IDENTIFIER>";
    case SymbolKind::Keyword: return "<KEYWORD>";
    case SymbolKind::Literal: return "<LITERAL>";
    case SymbolKind::Character: return "<SYMBOL>";
    case SymbolKind::EndOfStream: return "<E-O-S>";
    case SymbolKind::AugmentedStart: return "<AUG-START>";
    case SymbolKind::Epsilon: return "<EPSILON>";
    case SymbolKind::Pseudo: return "<unknown>";
    case 0: return "<->";
    default:
        if (kind > 0) {
            return "<NT:" + std::to_string(kind) + ">";
        }
        return "<unknown>";
    }
}

// Leaves out flag, as equality does, so equal symbols hash alike. The int8_t cast gives the same
// result whether plain char is signed or not: byte 233 counts as -23, and a Character symbol mixes
// to -6 + 5888 = 5882. For a non-terminal, kind and index cancel out under XOR, which leaves the
// hash of the name.
uint64_t Symbol::hash() const {
    const int64_t signedCharacter = static_cast<int8_t>(characterValue);
    const uint64_t mixed = static_cast<uint64_t>(static_cast<int64_t>(kind) - signedCharacter * 256);
    return mixed ^ static_cast<uint64_t>(static_cast<int64_t>(index)) ^ fnv1a64(name.view());
}

std::ostream& operator<<(std::ostream& stream, const Symbol& symbol) { return stream << symbol.toString(); }
