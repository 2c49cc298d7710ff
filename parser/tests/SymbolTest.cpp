// Symbols and name tables: makers, validity, equality, hash and texts.
#include <gtest/gtest.h>

#include "parser/Fnv1a.h"
#include "parser/LR0Collection.h"
#include "parser/Symbol.h"

namespace {

// add() returns the index of a name, whether new or already known, so five calls leave two
// entries. The second "expr" gets 0 again, and the index serves as the identity of a name for as
// long as the table is not cleared.
TEST(NameTableTest, InternsNamesOnce) {
    NameTable table;
    // A null reference and a reference to an empty text are both refused with -1 and take no slot,
    // which is why "expr" still gets index 0 afterwards.
    EXPECT_EQ(table.add(SharedStringRef()), -1);
    EXPECT_EQ(table.add(SharedStringRef::make(std::string_view())), -1);
    EXPECT_EQ(table.add(SharedStringRef::make("expr")), 0);
    EXPECT_EQ(table.add(SharedStringRef::make("term")), 1);
    EXPECT_EQ(table.add(SharedStringRef::make("expr")), 0);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.find("term"), 1);
    EXPECT_EQ(table.find("factor"), -1);

    NameTable copy;
    copy = table;
    EXPECT_EQ(copy.find("term"), 1);
    EXPECT_EQ(copy[0].get(), table[0].get());  // blocks are shared, not copied
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(copy.find("expr"), 0);  // the copy keeps its keys alive
}

TEST(SymbolTest, MakersInternAndRejectBadArguments) {
    NameTable table;
    Symbol a = Symbol::nonTerminal("expr", table);
    // The second call finds the existing entry instead of adding one: both symbols carry index 0
    // and the table keeps a single name.
    Symbol b = Symbol::nonTerminal("expr", table);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.kind, 0);
    EXPECT_EQ(a.index, 0);
    EXPECT_EQ(table.size(), 1u);
    // An empty name gives an Invalid symbol and must not reach the table. The size check below
    // would catch a stray entry.
    EXPECT_EQ(Symbol::nonTerminal("", table).kind, SymbolKind::Invalid);
    EXPECT_EQ(Symbol::keyword("", table).kind, SymbolKind::Invalid);
    EXPECT_EQ(table.size(), 1u);

    NameTable keywords;
    Symbol kw = Symbol::keyword("if", keywords);
    EXPECT_EQ(kw.kind, SymbolKind::Keyword);
    EXPECT_EQ(kw.index, 0);
    EXPECT_EQ(kw.toString(), "if");

    // Kinds that special() must refuse. Among them, 0 is the kind nonTerminal() gives and -6 the
    // one a character symbol hashes with; both need a name or a character, which special() has no
    // argument for.
    for (int32_t kind : {-6, -4, -1, -11, 0}) {
        EXPECT_EQ(Symbol::special(kind).kind, SymbolKind::Invalid) << kind;
    }
    // Being accepted by special() does not make a symbol valid: Pseudo is made with its own kind,
    // yet isValid() is false and it has no text of its own.
    Symbol pseudo = Symbol::special(SymbolKind::Pseudo);
    EXPECT_EQ(pseudo.toString(), "<unknown>");
    EXPECT_FALSE(pseudo.isValid());

    EXPECT_EQ(Symbol::lookup("expr", table), a);
    // A failed lookup must not add the name. If it did, "none" would take index 1 and the
    // fromIndex(1) check below would no longer give Invalid.
    EXPECT_EQ(Symbol::lookup("none", table).kind, SymbolKind::Invalid);
    EXPECT_EQ(Symbol::fromIndex(0, table), a);
    EXPECT_EQ(Symbol::fromIndex(1, table).kind, SymbolKind::Invalid);
}

TEST(SymbolTest, RegisterNonTerminal) {
    NameTable table;
    ValueResult<Symbol> registered = Symbol::registerNonTerminal(SharedStringRef::make("stmt"), table);
    ASSERT_FALSE(registered.failed());
    EXPECT_EQ(registered.value.index, 0);
    // Unlike nonTerminal(), which returns the existing symbol, registering the same name twice is
    // an error. The value beside the error is Invalid, so a caller that overlooks the result does
    // not receive index 0 by accident.
    ValueResult<Symbol> again = Symbol::registerNonTerminal(SharedStringRef::make("stmt"), table);
    EXPECT_EQ(again.result.code, 2);
    EXPECT_EQ(again.result.message, "The provided terminal is already registered: stmt");
    EXPECT_EQ(again.value.kind, SymbolKind::Invalid);
    ValueResult<Symbol> empty = Symbol::registerNonTerminal(SharedStringRef(), table);
    EXPECT_EQ(empty.result.code, 2);
    EXPECT_EQ(empty.result.message, "Empty non-terminal name");
}

TEST(SymbolTest, Validity) {
    NameTable table;
    Symbol expr = Symbol::nonTerminal("expr", table);
    // Tab is a valid character although it is a control character, while 0x01 is not. The byte
    // 0x80 is negative where char is signed and 128 where it is unsigned, and must be refused in
    // both cases.
    EXPECT_TRUE(Symbol::character('\t').isValid());
    EXPECT_FALSE(Symbol::character('\x01').isValid());
    EXPECT_FALSE(Symbol::character('\x80').isValid());
    // With a table, validity means that the entry at the symbol's index has the symbol's text.
    // Without one, only the symbol itself is examined, so expr stays valid on its own even when a
    // given table does not fit it.
    EXPECT_TRUE(expr.isValid(table));
    NameTable other;
    Symbol::nonTerminal("term", other);
    EXPECT_FALSE(expr.isValid(other));  // another text at its index
    EXPECT_FALSE(expr.isValid(NameTable()));  // fewer entries
    EXPECT_TRUE(expr.isValid());
    EXPECT_FALSE(Symbol::special(SymbolKind::FreeSymbol).isValid());
    EXPECT_TRUE(Symbol::special(SymbolKind::EndOfStream).isValid());
    // Valid and terminal are separate questions: EndOfStream is valid without being a terminal,
    // and FreeSymbol is neither.
    EXPECT_FALSE(Symbol::special(SymbolKind::EndOfStream).isTerminal());
    EXPECT_FALSE(Symbol::special(SymbolKind::FreeSymbol).isTerminal());
    EXPECT_TRUE(Symbol::special(SymbolKind::Epsilon).isTerminal());
    EXPECT_TRUE(Symbol::special(SymbolKind::Identifier).isTerminal());
}

TEST(SymbolTest, EqualityIgnoresFlagAndComparesNameTexts) {
    Symbol a = Symbol::special(SymbolKind::Identifier);
    Symbol b = a;
    // The flag has to stay out of both equality and hash. Were it only in the hash, equal symbols
    // could land in different buckets and a table lookup would miss.
    b.flag = 1;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());

    NameTable first;
    NameTable second;
    Symbol x = Symbol::keyword("while", first);
    Symbol y = Symbol::keyword("while", second);  // other block, same text and index
    EXPECT_EQ(x, y);
    EXPECT_EQ(x.hash(), y.hash());
    Symbol emptyName = Symbol::special(SymbolKind::Identifier);
    emptyName.name = SharedStringRef::make(std::string_view());
    EXPECT_NE(emptyName, Symbol::special(SymbolKind::Identifier));
    EXPECT_NE(Symbol::character('+'), Symbol::character('-'));
}

TEST(SymbolTest, HashFollowsTheDefinition) {
    // (kind - character * 256) ^ index ^ FNV-1a(name), character signed.
    const Symbol plus = Symbol::character('+');
    // Worked through: '+' is 43, so the first term is -6 - 11008 = -11014. The index is -1 because
    // a character has no table entry, and the last constant is FNV-1a of no bytes, as it has no
    // name. The arithmetic is done in int64_t so the sign fills the upper half before the cast.
    const uint64_t expected = static_cast<uint64_t>(int64_t(-6) - int64_t('+') * 256) ^ uint64_t(-1) ^
                              0xcbf29ce484222325ULL;
    EXPECT_EQ(plus.hash(), expected);
}

TEST(SymbolTest, StateAndItemHashesAreFnv1aOfTheirBytes) {
    // 64-bit FNV-1a of the four bytes of a state, least significant first.
    EXPECT_EQ(StateHash()(0), size_t(0x4d25767f9dce13f5ULL));
    // The bytes go in as 78 56 34 12, so the value is the same whatever the byte order of the
    // machine.
    EXPECT_EQ(StateHash()(0x12345678), size_t(0xcccfd053e47c3365ULL));
    // A negative state is hashed as four ff bytes, not widened to eight.
    EXPECT_EQ(StateHash()(-1), size_t(0x994f76653e2a3951ULL));
    // An item: the eight bytes of productionIndex * 65536 + dot.
    EXPECT_EQ((LR0Item{nullptr, 1, 2}).hash(), 0x0a272211500707ceULL);
    EXPECT_EQ(TextHash()("expr"), size_t(fnv1a64("expr")));
}

TEST(SymbolTest, Texts) {
    EXPECT_EQ(Symbol::kindName(0), "<->");
    EXPECT_EQ(Symbol::kindName(7), "<NT:7>");
    EXPECT_EQ(Symbol::kindName(-12), "<unknown>");
    EXPECT_EQ(Symbol::character('+').toString(), "+");
    EXPECT_EQ(Symbol::special(SymbolKind::EndOfStream).toString(), "<E-O-S>");
    EXPECT_EQ(Symbol().toString(), "<INVALID>");
}

TEST(SymbolTest, MatchesTokens) {
    NameTable keywords;
    Symbol kwIf = Symbol::keyword("if", keywords);
    const char* text = "if x + 1";
    // Tokens point into the text with an offset and a length; the starts 0, 3, 5 and 7 must follow
    // any change to it.
    Token tIf(text, 2, TokenType::Identifier, {});
    Token tX(text + 3, 1, TokenType::Identifier, {});
    Token tPlus(text + 5, 1, TokenType::Symbol, {});
    Token tOne(text + 7, 1, TokenType::Number, {});
    Symbol identifier = Symbol::special(SymbolKind::Identifier);
    EXPECT_TRUE(kwIf.matchesToken(tIf));
    EXPECT_FALSE(kwIf.matchesToken(tX));
    EXPECT_TRUE(identifier.matchesToken(tX, &keywords));
    // Given the keyword table, Identifier refuses a token whose text is a keyword. Without the
    // table it accepts "if" as well, and then both kwIf and identifier match the same token.
    EXPECT_FALSE(identifier.matchesToken(tIf, &keywords));
    EXPECT_TRUE(identifier.matchesToken(tIf));
    EXPECT_TRUE(Symbol::character('+').matchesToken(tPlus));
    EXPECT_TRUE(Symbol::special(SymbolKind::Literal).matchesToken(tOne));
    EXPECT_FALSE(Symbol::special(SymbolKind::EndOfStream).matchesToken(tOne));
    // A token without text matches no character, whatever its length says.
    EXPECT_FALSE(Symbol::character('+').matchesToken(Token(nullptr, 1, TokenType::Symbol, {})));
}

}  // namespace
