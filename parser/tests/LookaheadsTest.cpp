// The dense LALR(1) states checked against the item-set forms: every closed state
// is the LR(1) closure of its kernel, and every transition's LR(1) goto has the
// target's core and lookaheads the target holds.
#include <gtest/gtest.h>

#include "parser/Lookaheads.h"
#include "parser/tests/GrammarTestSupport.h"

namespace {

// Checks one grammar in two independent ways: first each state against closure and goto, then all
// states against a canonical LR(1) construction done here. It returns void because the ASSERT
// macros leave the function with a plain return, which ends this check but not the calling test.
void checkStates(TestGrammar& g, std::string_view start) {
    Grammar grammar;
    grammar.nonTerminalNames = g.nonTerminals;
    grammar.start = Symbol::lookup(start, g.nonTerminals);
    ASSERT_FALSE(grammar.setRules(g.rules, 0).failed());
    GrammarInfo info(grammar, true);
    LALRTableBuilder builder(info);
    ASSERT_FALSE(builder.build().failed());
    const std::vector<LR0ItemSet> cores = builder.stateCores();
    ASSERT_EQ(cores.size(), static_cast<size_t>(builder.stateCount()));
    for (StateIndex state = 0; state < builder.stateCount(); ++state) {
        const LR1ItemSet items = builder.state(state);
        LR1ItemSet kernel;
        for (const LR1Item& item : items) {
            // Kernel items have the dot past the first symbol. The one exception is the augmented
            // start production, index 0, whose item begins state 0 with its dot at 0. Every other
            // item with dot 0 must come back through closure, including those of empty rules.
            if (item.core.dot > 0 || item.core.productionIndex == 0) kernel.insert(item);
        }
        const LR1ItemSet closed = builder.closure(kernel);
        // Equal sizes together with every closed item being present mean equal sets. The inclusion
        // alone would not notice a surplus item in the state.
        EXPECT_EQ(closed.size(), items.size()) << "state " << state;
        for (const LR1Item& item : closed) EXPECT_EQ(items.count(item), 1u) << "state " << state;

        // A transition for exactly the symbols whose LR(1) goto is not empty.
        size_t gotos = 0;
        // Counting over all symbols catches a goto without a transition. The loop below catches
        // the reverse, a transition whose goto is empty.
        for (const Symbol& symbol : builder.dense().symbols) gotos += builder.goTo(items, symbol).empty() ? 0 : 1;
        EXPECT_EQ(builder.transitions(state).size(), gotos) << "state " << state;
        for (const Transition& transition : builder.transitions(state)) {
            const Symbol& symbol = builder.dense().symbols[transition.symbol];
            const LR1ItemSet moved = builder.goTo(items, symbol);
            EXPECT_FALSE(moved.empty()) << state << " on " << symbol.toString();
            EXPECT_TRUE(sameItems(LALRTableBuilder::coresOf(moved), cores[transition.target]))
                << state << " on " << symbol.toString();
            const LR1ItemSet target = builder.state(transition.target);
            // Only inclusion holds here, because a target can be reached from several states and
            // collects the lookaheads of all of them. With S -> C C, the item C -> d . is reached
            // with c and d from state 0 but with end of stream after the first C.
            for (const LR1Item& item : moved) EXPECT_EQ(target.count(item), 1u);
        }
    }

    // LALR(1) by definition: the canonical LR(1) states merged by core give
    // exactly the states built by propagation.
    const LR0Collection& lr0 = builder.collection();
    LR1ItemSet startItems;
    startItems.insert(LR1Item{lr0.item(0), Symbol::special(SymbolKind::EndOfStream)});
    std::vector<LR1ItemSet> canonical{builder.closure(startItems)};
    // The list grows while it is walked, so the loop goes by index and reads size() afresh each
    // round. It ends because a grammar has finitely many distinct item sets and known ones are not
    // added again.
    for (size_t i = 0; i < canonical.size(); ++i) {
        for (const Symbol& symbol : builder.dense().symbols) {
            LR1ItemSet next = builder.goTo(canonical[i], symbol);
            if (next.empty()) continue;
            bool known = false;
            for (const LR1ItemSet& existing : canonical) {
                // Same size and every item of the one found in the other: the two sets are equal,
                // lookaheads included. Comparing cores here would already merge the states and
                // defeat the purpose of the check.
                if (existing.size() == next.size()) {
                    bool same = true;
                    for (const LR1Item& item : next) same = same && existing.count(item) != 0;
                    if (same) { known = true; break; }
                }
            }
            if (!known) canonical.push_back(std::move(next));
        }
    }
    std::vector<LR1ItemSet> merged(cores.size());
    for (const LR1ItemSet& items : canonical) {
        const LR0ItemSet core = LALRTableBuilder::coresOf(items);
        size_t match = cores.size();
        for (size_t s = 0; s < cores.size(); ++s) {
            if (sameItems(core, cores[s])) match = s;
        }
        // Each canonical state must have a built state with the same core. The check also has to
        // come before the next line, which uses match as an index.
        ASSERT_LT(match, cores.size());
        merged[match].insert(items.begin(), items.end());
    }
    // merged is indexed by built state number, so the comparison is direct, and it goes both ways
    // through size and inclusion. A built state that no canonical state maps to must itself be
    // empty.
    for (StateIndex state = 0; state < builder.stateCount(); ++state) {
        const LR1ItemSet items = builder.state(state);
        EXPECT_EQ(merged[state].size(), items.size()) << "state " << state;
        for (const LR1Item& item : merged[state]) EXPECT_EQ(items.count(item), 1u) << "state " << state;
    }
}

TEST(LookaheadsTest, DenseStatesMatchTheItemSetForms) {
    {
        // Several pairs of canonical states differ only in their lookaheads here. C -> d . occurs
        // once with c and d and once with end of stream, and merging gives it all three.
        TestGrammar g;
        g.rule(1, "<S> -> <C> <C>");
        g.rule(2, "<C> -> c <C>");
        g.rule(3, "<C> -> d");
        checkStates(g, "S");
    }
    {
        // After an initial L the parser must choose between shifting '=' and reducing R -> L. In
        // that state the reduction has end of stream as its lookahead and not '=', although '='
        // can follow R elsewhere. Lookaheads taken from plain FOLLOW sets would be too wide.
        TestGrammar g;
        g.rule(1, "<S> -> <L> = <R>");
        g.rule(2, "<S> -> <R>");
        g.rule(3, "<L> -> * <R>");
        g.rule(4, "<L> -> id");
        g.rule(5, "<R> -> <L>");
        checkStates(g, "S");
    }
    {
        TestGrammar g;  // nullable chains pass lookaheads through closures
        g.rule(1, "<P> -> <Ds> <Ss>");
        g.rule(2, "<Ds> -> <Ds> <D>");
        g.rule(3, "<Ds> ->");
        g.rule(4, "<D> -> var id <Opt> ;");
        g.rule(5, "<Opt> ->");
        g.rule(6, "<Opt> -> = <E>");
        g.rule(7, "<Ss> -> <Ss> <St>");
        g.rule(8, "<Ss> -> <St>");
        g.rule(9, "<St> -> <E> ;");
        g.rule(10, "<St> -> { <Ss> }");
        g.rule(11, "<E> -> <E> + <T>");
        g.rule(12, "<E> -> <T>");
        // T2 can be empty, so an A here is followed by '*' or by whatever follows the T around it,
        // for example '+' or ';'. That second part has to be passed down from the enclosing item.
        g.rule(13, "<T> -> <A> <T2>");
        g.rule(14, "<T2> ->");
        g.rule(15, "<T2> -> * <A> <T2>");
        g.rule(16, "<A> -> id");
        g.rule(17, "<A> -> ( <E> )");
        checkStates(g, "P");
    }
    {
        TestGrammar g;  // ambiguous: conflicts do not concern the states
        g.rule(1, "<S> -> <E>");
        g.rule(2, "<E> -> <E> + <E>");
        g.rule(3, "<E> -> <E> * <E>");
        g.rule(4, "<E> -> ( <E> )");
        g.rule(5, "<E> -> - <E>");
        g.rule(6, "<E> -> id");
        g.rule(7, "<S> -> if <E> then <S>");
        g.rule(8, "<S> -> if <E> then <S> else <S>");
        checkStates(g, "S");
    }
    {
        TestGrammar g;  // more than 64 terminals: lookahead sets span several words
        g.rule(1, "<S> -> <S> <A>");
        g.rule(2, "<S> -> <A>");
        // Seventy keywords, "z" and end of stream make 72 terminals. The empty B can be followed
        // by each of the keywords and by end of stream, so its lookahead set alone has 71 members.
        for (int i = 0; i < 70; ++i) g.rule(3 + i, "<A> -> k" + std::to_string(i) + " <B>");
        g.rule(80, "<B> ->");
        g.rule(81, "<B> -> z <B>");
        checkStates(g, "S");
        LALRParser parser;
        ASSERT_FALSE(g.install(parser, "S").failed());
        // "k69" and "k64" lie late in the keyword order, and B is empty once, after "k0" with
        // "k64" as lookahead. The second input fails at once because no sentence begins with "z".
        EXPECT_FALSE(parseText(parser, "k69 z z k0 k64 z").result.failed());
        EXPECT_EQ(parseText(parser, "z k1").result.code, 9);
    }
    {
        TestGrammar g;  // X derives no terminal string: A's items get no lookahead, so
        g.rule(1, "<S> -> <A> <X>");  // state 0 loses its gotos on A and a, and the
        g.rule(2, "<S> -> <B>");      // states behind them hold no LR(1) item
        g.rule(3, "<A> -> a");
        g.rule(4, "<B> -> b");
        checkStates(g, "S");
    }
}

}  // namespace
