// Conflict resolution between two actions of one entry, on a table whose
// productions carry chosen precedences.
#include <gtest/gtest.h>

#include "parser/tests/GrammarTestSupport.h"

namespace {

// Tests one pairwise decision: given the action already in an entry and the one being added, which
// stays for a lookahead. SetUp builds a five-rule grammar and a table from it, and resolve()
// passes two hand-made actions to resolveConflict without touching the table's entries. In these
// levels a smaller number binds tighter, for productions and lookahead characters alike.
// Shift/reduce pairs weigh the production against the lookahead, reduce/reduce pairs weigh the two
// productions. Some tests build a second grammar of their own, because they need rules with other
// levels or none.
class ConflictResolutionTest : public ::testing::Test {
protected:
    // Productions 1..5: E -> E * E (4), E -> E + E (3), E -> E - E (5), E -> id (none), E -> E ^ E (13).
    void SetUp() override {
        // The rule numbers run from 1 in order of entry, so rule n is also production n in the
        // table and reduce(n) can name either.
        g.rule(1, "<E> -> <E> * <E>", 4);
        g.rule(2, "<E> -> <E> + <E>", 3);
        g.rule(3, "<E> -> <E> - <E>", 5);
        g.rule(4, "<E> -> id");
        g.rule(5, "<E> -> <E> ^ <E>", 13);
        // '-' gets no level here, and ShiftReduceFailures relies on that. The level of '+' equals
        // that of rule 3, which sets up a tie under None.
        g.precedence("*", 3, Associativity::Left);
        g.precedence("^", 13, Associativity::Right);
        g.precedence("+", 5, Associativity::None);
        // A non-terminal symbol holds an index into this list, so the grammar must take the names
        // from the same TestGrammar that made the rules.
        grammar.nonTerminalNames = g.nonTerminals;
        grammar.precedences = g.precedences;
        grammar.start = Symbol::lookup("E", g.nonTerminals);
        ASSERT_FALSE(grammar.setRules(g.rules, 0).failed());
        // The second argument adds the augmented production at index 0, which moves the given
        // rules to indices 1 to 5.
        table = std::make_unique<ParsingTable>(grammar, true);
    }

    // State numbers in the actions are only labels here, since no state is looked up to decide
    // between them.
    ConflictResolution resolve(ParserAction existing, ParserAction added, char lookahead) {
        return table->resolveConflict(existing, added, Symbol::character(lookahead));
    }

    static ParserAction shift(int32_t state) { return {ActionKind::Shift, state}; }
    static ParserAction reduce(int32_t production) { return {ActionKind::Reduce, production}; }

    TestGrammar g;
    Grammar grammar;
    std::unique_ptr<ParsingTable> table;
};

TEST_F(ConflictResolutionTest, ShiftReduceByLookaheadLevelAndAssociativity) {
    const struct {
        ParserAction existing, added;
        char lookahead;
        ParserAction expected;
    } cases[] = {
        {shift(9), reduce(1), '*', shift(9)},   // rule 4 looser than '*' at 3: shift
        {reduce(1), shift(9), '*', shift(9)},   // either order
        {shift(9), reduce(2), '*', reduce(2)},  // rule 3 equal to '*' at 3, Left: reduce
        {reduce(5), shift(7), '^', shift(7)},   // equal level 13, Right: shift
        {shift(7), reduce(4), '*', shift(7)},   // a rule without precedence always shifts
    };
    for (const auto& c : cases) {
        ConflictResolution r = resolve(c.existing, c.added, c.lookahead);
        EXPECT_FALSE(r.result.failed()) << r.result.message;
        EXPECT_EQ(r.action, c.expected) << c.existing.toString() << " vs " << c.added.toString();
    }
}

TEST_F(ConflictResolutionTest, ShiftReduceFailures) {
    // Rule 3 and '+' are both at level 5, and '+' is None, so neither side wins the tie.
    ConflictResolution r = resolve(shift(2), reduce(3), '+');
    EXPECT_EQ(r.result.code, 7);
    EXPECT_EQ(r.result.message,
              "Unresolved SHIFT/REDUCE conflict - both actions have the same precedence level and there is no "
              "associativity resolution. Production: E -> E - E, lookahead: +");
    // A failed resolution hands back the default action, whose kind is Error, and not one of the
    // two inputs.
    EXPECT_EQ(r.action, ParserAction{});
    // Rule 1 has level 4 but '-' has none, so there is nothing to compare it with.
    r = resolve(reduce(1), shift(2), '-');
    EXPECT_EQ(r.result.code, 7);
    EXPECT_EQ(r.result.message, "Unresolved SHIFT/REDUCE conflict and no precedence provided for lookahead symbol: -");
}

TEST_F(ConflictResolutionTest, ReduceReduceKeepsTheLowerLevel) {
    // Rule 2 is at 3 and rule 3 at 5, so rule 2 stays. The next line swaps the arguments to show
    // that position doesn't matter when the levels differ.
    EXPECT_EQ(resolve(reduce(2), reduce(3), '*').action, reduce(2));
    EXPECT_EQ(resolve(reduce(3), reduce(2), '*').action, reduce(2));
    EXPECT_EQ(resolve(reduce(4), reduce(1), '*').action, reduce(1));  // no precedence loses
    // Two rules without precedence: both named, the existing one first.
    TestGrammar none;
    none.rule(1, "<S> -> <A>");
    none.rule(2, "<A> -> x");
    none.rule(3, "<A> -> y");
    Grammar other;
    other.nonTerminalNames = none.nonTerminals;
    ASSERT_FALSE(other.setRules(none.rules, 0).failed());
    ParsingTable plain(other, true);
    ConflictResolution r = plain.resolveConflict(reduce(3), reduce(2), Symbol::character('x'));
    EXPECT_EQ(r.result.code, 7);
    EXPECT_EQ(r.result.message, "Unresolved REDUCE/REDUCE conflict on conflicting rules: \"A -> y\" and \"A -> x\"");
}

TEST_F(ConflictResolutionTest, PairwiseOrderDecidesAmongThree) {
    // Precedences 5, 5 and 3: the 3 first survives both meetings; the two 5s first fail.
    TestGrammar three;
    three.rule(1, "<S> -> <A>");
    three.rule(2, "<A> -> x", 5);
    three.rule(3, "<A> -> y", 5);
    three.rule(4, "<A> -> z", 3);
    Grammar other;
    other.nonTerminalNames = three.nonTerminals;
    ASSERT_FALSE(other.setRules(three.rules, 0).failed());
    ParsingTable t(other, true);
    const Symbol a = Symbol::character('a');
    // Production 4 at level 3 beats production 2 at level 5, then beats production 3 as well.
    // Starting with 2 against 3 is a tie at 5 and fails, so the outcome depends on which pair
    // meets first.
    ConflictResolution first = t.resolveConflict(reduce(2), reduce(4), a);
    ASSERT_FALSE(first.result.failed());
    ConflictResolution second = t.resolveConflict(first.action, reduce(3), a);
    EXPECT_FALSE(second.result.failed());
    EXPECT_EQ(second.action, reduce(4));
    EXPECT_EQ(t.resolveConflict(reduce(2), reduce(3), a).result.code, 7);
}

TEST_F(ConflictResolutionTest, OtherPairsAndLookups) {
    // Precedence is consulted only for shift/reduce and reduce/reduce pairs. Accept against
    // reduce, or two shifts to different states, is an error whatever the levels are.
    ConflictResolution r = resolve(ParserAction{ActionKind::Accept, 0}, reduce(2), '*');
    EXPECT_EQ(r.result.message, "Unexpected action conflict: ACCEPT and REDUCE -> P: 2");
    r = resolve(shift(1), shift(2), '*');
    EXPECT_EQ(r.result.message, "Unexpected action conflict: SHIFT -> A: 1 and SHIFT -> A: 2");
    EXPECT_EQ((ParserAction{ActionKind::Reduce, 17}).toString(), "REDUCE -> P: 17");
    EXPECT_EQ((ParserAction{static_cast<ActionKind>(7), 0}).toString(), "<unknown>");
    EXPECT_EQ(ParserAction{}.toString(), "ERROR");

    const Symbol star = Symbol::character('*');
    // Constructing the table fills no entries: a missing action reads as Error, and a missing goto
    // reports found as false.
    EXPECT_EQ(table->getAction(3, star), ParserAction{});
    EXPECT_FALSE(table->getGoto(3, Symbol::lookup("E", g.nonTerminals)).found);
    table->action[3][star] = shift(4);
    EXPECT_EQ(table->getAction(3, star), shift(4));
    EXPECT_EQ(table->getAction(3, Symbol::character('+')), ParserAction{});
    // A conflict needs an existing entry that differs from the new action. Adding the same action
    // twice is harmless.
    EXPECT_FALSE(table->hasConflict(3, star, shift(4)));  // the same action again
    EXPECT_TRUE(table->hasConflict(3, star, reduce(1)));
    EXPECT_FALSE(table->hasConflict(3, Symbol::character('+'), reduce(1)));  // an Error entry
    EXPECT_EQ(table->ruleNumber(2), 2);
    EXPECT_EQ(table->production(0).rule.toString(), "<AUG-START> -> E");
}

}  // namespace
