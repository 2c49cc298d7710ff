// FIRST sets and the LR(0) collection.
#include <gtest/gtest.h>

#include <algorithm>

#include "parser/Lookaheads.h"
#include "parser/tests/GrammarTestSupport.h"

namespace {

// Builds small grammars and checks the FIRST sets and the LR(0) states that the table builder
// derives from them. prepare() runs the chain from grammar to GrammarInfo to LALRTableBuilder and
// completes the build before a test reads firstSets() or collection(). setText() sorts the symbol
// names, so the expected strings don't depend on set order, and it leaves a space after each name.
std::string setText(const SymbolSet& set) {
    std::vector<std::string> names;
    for (const Symbol& symbol : set) names.push_back(symbol.toString());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

// Members are destroyed in reverse order, so the builder goes before the info it was made from,
// and the info before the grammar.
struct Prepared {
    Grammar grammar;
    std::unique_ptr<GrammarInfo> info;
    std::unique_ptr<LALRTableBuilder> builder;
};

// The checks are EXPECT and not ASSERT because a fatal assertion can't be used in a function that
// returns a value.
std::unique_ptr<Prepared> prepare(TestGrammar& g, std::string_view start) {
    auto prepared = std::make_unique<Prepared>();
    prepared->grammar.nonTerminalNames = g.nonTerminals;
    prepared->grammar.start = Symbol::lookup(start, g.nonTerminals);
    EXPECT_FALSE(prepared->grammar.setRules(g.rules, 0).failed());
    prepared->info = std::make_unique<GrammarInfo>(prepared->grammar, true);
    prepared->builder = std::make_unique<LALRTableBuilder>(*prepared->info);
    EXPECT_FALSE(prepared->builder->build().failed());
    return prepared;
}

TEST(FirstSetsTest, SetsOfSymbolsAndSequences) {
    TestGrammar g;
    g.rule(1, "<S> -> <A> b");
    g.rule(2, "<A> ->");
    g.rule(3, "<A> -> a");
    g.rule(4, "<T> -> <Lost> c");  // Lost has no productions
    // The start has to be named: neither S nor T appears on a right side, so a search for the
    // start would find two candidates.
    std::unique_ptr<Prepared> p = prepare(g, "S");
    const FirstSets& first = p->builder->firstSets();
    const Symbol A = Symbol::lookup("A", g.nonTerminals);
    const Symbol S = Symbol::lookup("S", g.nonTerminals);
    const Symbol lost = Symbol::lookup("Lost", g.nonTerminals);
    const Symbol freeSymbol = Symbol::special(SymbolKind::FreeSymbol);
    // The free symbol marks that A can derive nothing, through its empty rule.
    EXPECT_EQ(setText(first.firstOf(A)), "<FREE-SYMBOL> a ");
    // A can vanish, so b is added to the a that A supplies. The free symbol isn't passed on,
    // because b always remains.
    EXPECT_EQ(setText(first.firstOf(S)), "a b ");
    EXPECT_EQ(setText(first.firstOf(lost)), "");
    // Lost has an empty set without the free symbol, so it can't be skipped and c is never
    // reached.
    EXPECT_EQ(setText(first.firstOf(Symbol::lookup("T", g.nonTerminals))), "");
    EXPECT_EQ(setText(first.firstOf(Symbol::special(SymbolKind::AugmentedStart))), "a b ");

    EXPECT_EQ(setText(first.ofSequence({})), "<FREE-SYMBOL> ");
    const Symbol eos = Symbol::special(SymbolKind::EndOfStream);
    EXPECT_EQ(setText(first.ofSequence(std::vector<Symbol>{eos})), "<E-O-S> ");
    // The free symbol at the end of a sequence comes through only if what precedes it can vanish:
    // A can, S can't.
    EXPECT_EQ(setText(first.ofSequence(std::vector<Symbol>{A, freeSymbol})), "<FREE-SYMBOL> a ");
    EXPECT_EQ(setText(first.ofSequence(std::vector<Symbol>{S, freeSymbol})), "a b ");
    EXPECT_EQ(setText(first.ofSequence(std::vector<Symbol>{A, eos})), "<E-O-S> a ");
}

TEST(FirstSetsTest, EpsilonInsideARuleIsAnOrdinaryTerminal) {
    TestGrammar g;
    g.rule(1, "<S> -> <A> b");
    g.rule(2, "<A> -> <eps> a");
    std::unique_ptr<Prepared> p = prepare(g, "S");
    // A written epsilon isn't skipped, so a stays out of the set. Compare the rule "<A> ->" above,
    // which gives the free symbol.
    EXPECT_EQ(setText(p->builder->firstSets().firstOf(Symbol::lookup("A", g.nonTerminals))), "<EPSILON> ");
}

TEST(LR0CollectionTest, LeftRecursiveGrammarGivesAFiniteCollection) {
    TestGrammar g;
    g.rule(1, "<E> -> <E> + <T>");
    g.rule(2, "<E> -> <T>");
    g.rule(3, "<T> -> id");
    std::unique_ptr<Prepared> p = prepare(g, "E");
    const LR0Collection& lr0 = p->builder->collection();
    // The states are the start and those after E, T, id, E +, and E + T. The id and T -> @ id
    // items after '+' lead back to the existing id state.
    EXPECT_EQ(lr0.stateCount(), 6);
    std::vector<std::string> items;
    for (ItemId id : lr0.closure(0)) {
        const LR0Item item = lr0.item(id);
        items.push_back(item.production->rule.toString(item.dot));
    }
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{"<AUG-START> -> @ E", "E -> @ E + T", "E -> @ T", "T -> @ <IDENTIFIER>"}));

    // An item id is the production's first id plus the dot position, so adding 1 puts the dot
    // behind the single symbol of production 3.
    const LR0Item complete = lr0.item(p->builder->dense().firstItem[3] + 1);  // T -> id @
    EXPECT_TRUE(complete.isComplete());
    EXPECT_EQ(complete.nextSymbol().kind, SymbolKind::Invalid);
    EXPECT_FALSE(complete.isAccept());
    // Production 0 has one symbol on the right and so owns ids 0 and 1. Id 1 is the one with the
    // dot at the end.
    const LR0Item accept = lr0.item(1);  // <AUG-START> -> E @
    EXPECT_TRUE(accept.isAccept());
    // Equality and hash must go by content, since item() hands out a separate object for each
    // call.
    const LR0Item again = lr0.item(1);
    EXPECT_EQ(accept, again);
    EXPECT_EQ(accept.hash(), again.hash());
    EXPECT_NE(accept.hash(), complete.hash());
}

}  // namespace
