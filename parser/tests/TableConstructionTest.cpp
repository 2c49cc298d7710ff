// LALR(1) table construction: states, accepted languages, precedence and
// associativity, conflicts and their messages, and deterministic numbering.
#include <gtest/gtest.h>

#include "parser/TableConstruction.h"
#include "parser/tests/GrammarTestSupport.h"

namespace {

// What one build leaves behind. When setRules fails, the context is never filled, so a test has to
// assert on the result before it reads the builder or the table.
struct Built {
    Result result;
    std::unique_ptr<Grammar> grammar;
    TableBuildContext context;
};

// Intake and construction without installing, so the builder can be inspected.
std::unique_ptr<Built> build(TestGrammar& g, std::string_view start = {}) {
    auto built = std::make_unique<Built>();
    built->grammar = std::make_unique<Grammar>();
    built->grammar->nonTerminalNames = g.nonTerminals;
    // The start is looked up in the same table that was just given to the grammar, so its index
    // agrees there. With no start text the grammar's own choice stands.
    if (!start.empty()) built->grammar->start = Symbol::lookup(start, g.nonTerminals);
    built->grammar->precedences = g.precedences;
    built->result = built->grammar->setRules(g.rules, 0);
    if (built->result.failed()) return built;
    // Only needed as an argument. The table is read from the context, so this parser may go out of
    // scope on return.
    LALRParser parser;
    built->result = Grammar::createParsingTable(built->context, *built->grammar, parser);
    return built;
}

// The language is two groups, each any number of c followed by one d. A sentence therefore has
// exactly two d's and ends in one.
TestGrammar ccGrammar() {
    TestGrammar g;
    g.rule(1, "<S> -> <C> <C>");
    g.rule(2, "<C> -> c <C>");
    g.rule(3, "<C> -> d");
    return g;
}

TEST(TableConstructionTest, CCGrammarHasSevenStatesAndAcceptsItsLanguage) {
    TestGrammar g = ccGrammar();
    std::unique_ptr<Built> built = build(g);
    ASSERT_FALSE(built->result.failed()) << built->result.message;
    // The canonical LR(1) collection of this grammar has ten states. LALR merges three pairs that
    // differ only in their lookaheads, which leaves seven.
    EXPECT_EQ(built->context.builder->stateCount(), 7);
    const ParsingTable& table = *built->context.table;
    // No start was named, so this also checks the default: S is the start, and the state reached
    // over it from state 0 accepts at the end of the stream.
    const GotoResult accepting = table.getGoto(0, Symbol::lookup("S", g.nonTerminals));
    ASSERT_TRUE(accepting.found);
    EXPECT_EQ(table.getAction(accepting.state, Symbol::special(SymbolKind::EndOfStream)).kind, ActionKind::Accept);

    LALRParser parser;
    ASSERT_FALSE(g.install(parser).failed());
    const struct {
        const char* input;
        bool accepted;
    } cases[] = {
        {"d d", true},         {"c d d", true},  {"c c d c d", true}, {"d c c c d", true},
        {"d", false},          {"d d d", false}, {"c", false},        {"c d c", false},
        {"d d c", false},      {"c c", false},   {"e d", false},      {"d x d", false},
    };
    // The refused inputs cover a missing second group, a third group, a group cut short, and words
    // the grammar does not know at the beginning and in the middle.
    for (const auto& c : cases) {
        ParsedTree tree = parseText(parser, c.input);
        EXPECT_EQ(!tree.result.failed(), c.accepted) << c.input << ": " << tree.result.message;
    }
}

TEST(TableConstructionTest, TablesAndStateNumbersAreTheSameInEveryRun) {
    // Pinned, so a numbering that depends on addresses or hash order shows up
    // across builds and processes, not only within one run.
    TestGrammar g = ccGrammar();
    std::unique_ptr<Built> first = build(g);
    std::unique_ptr<Built> second = build(g);
    ASSERT_FALSE(first->result.failed());
    EXPECT_EQ(tableText(*first->context.table), tableText(*second->context.table));
    // State 0 numbers its targets c, d, S, C as 1 to 4, while the text lists symbols in sorted
    // order. State 2 follows a d and reduces rule 3 on c, d and the end, since it serves both the
    // first and the second C. State 6 has seen both, so it reduces rule 1 on the end alone.
    EXPECT_EQ(tableText(*first->context.table),
              "00 C GOTO 4\n"
              "00 S GOTO 3\n"
              "00 c SHIFT -> A: 1\n"
              "00 d SHIFT -> A: 2\n"
              "01 C GOTO 5\n"
              "01 c SHIFT -> A: 1\n"
              "01 d SHIFT -> A: 2\n"
              "02 <E-O-S> REDUCE -> P: 3\n"
              "02 c REDUCE -> P: 3\n"
              "02 d REDUCE -> P: 3\n"
              "03 <E-O-S> ACCEPT\n"
              "04 C GOTO 6\n"
              "04 c SHIFT -> A: 1\n"
              "04 d SHIFT -> A: 2\n"
              "05 <E-O-S> REDUCE -> P: 2\n"
              "05 c REDUCE -> P: 2\n"
              "05 d REDUCE -> P: 2\n"
              "06 <E-O-S> REDUCE -> P: 1\n");
}

// An ambiguous expression grammar made deterministic by precedences: '^' binds
// tightest and to the right, then unary minus, then '*' '/', then '+' '-' (left).
TestGrammar expressionGrammar() {
    TestGrammar g;
    g.rule(1, "<E> -> <E> + <E>", 3);
    g.rule(2, "<E> -> <E> - <E>", 3);
    g.rule(3, "<E> -> <E> * <E>", 2);
    g.rule(4, "<E> -> <E> / <E>", 2);
    g.rule(5, "<E> -> <E> ^ <E>", 0);
    // A smaller level binds tighter. This rule has level 1 although the terminal '-' has 3, so
    // after "- E" a '+' ahead (3) reduces first, while a '^' ahead (0) is shifted.
    g.rule(6, "<E> -> - <E>", 1);
    // This rule and the next need no level: each ends in a terminal, so once it is complete no
    // operator could be shifted inside it.
    g.rule(7, "<E> -> ( <E> )");
    g.rule(8, "<E> -> num");
    g.precedence("+", 3, Associativity::Left);
    g.precedence("-", 3, Associativity::Left);
    g.precedence("*", 2, Associativity::Left);
    g.precedence("/", 2, Associativity::Left);
    g.precedence("^", 0, Associativity::Right);
    return g;
}

TEST(TableConstructionTest, PrecedenceAndAssociativityResolveAnAmbiguousGrammar) {
    TestGrammar g = expressionGrammar();
    LALRParser parser;
    Result result = g.install(parser, "E");
    ASSERT_FALSE(result.failed()) << result.message;
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"1 + 2 * 3", "(1 + (2 * 3))"},
        {"1 * 2 + 3", "((1 * 2) + 3)"},
        {"1 - 2 - 3", "((1 - 2) - 3)"},
        {"1 / 2 * 3", "((1 / 2) * 3)"},
        {"2 ^ 3 ^ 4", "(2 ^ (3 ^ 4))"},
        {"2 * 3 ^ 4", "(2 * (3 ^ 4))"},
        {"- 1 + 2", "((- 1) + 2)"},
        {"- 2 ^ 2", "(- (2 ^ 2))"},
        {"( 1 + 2 ) * 3", "((( (1 + 2) )) * 3)"},
        {"- - 1 * 2", "((- (- 1)) * 2)"},
    };
    // "1 - 2 - 3" meets equal levels and Left reduces, giving ((1 - 2) - 3); "2 ^ 3 ^ 4" meets
    // equal levels and Right shifts. Parenthesised input shows extra brackets because rule 7 is a
    // node of its own around the inner expression.
    for (const auto& c : cases) {
        ParsedTree tree = parseText(parser, c.input);
        ASSERT_FALSE(tree.result.failed()) << c.input << ": " << tree.result.message;
        EXPECT_EQ(bracketed(tree.root.get()), c.expected) << c.input;
    }
}

TEST(TableConstructionTest, DanglingElseBindsToTheNearestIf) {
    TestGrammar g;
    // After "if id then S" with else ahead, this rule (15) competes with shifting else (14). The
    // terminal is tighter, so it is shifted and joins the inner if. The levels differ, so the
    // missing associativity is never consulted.
    g.rule(1, "<S> -> if id then <S>", 15);
    g.rule(2, "<S> -> if id then <S> else <S>", 14);
    g.rule(3, "<S> -> other");
    g.precedence("else", 14, Associativity::None);
    LALRParser parser;
    Result result = g.install(parser, "S");
    ASSERT_FALSE(result.failed()) << result.message;
    ParsedTree tree = parseText(parser, "if a then if b then other else other");
    ASSERT_FALSE(tree.result.failed()) << tree.result.message;
    EXPECT_EQ(bracketed(tree.root.get()), "(if a then (if b then other else other))");
    // Rule numbers in the order of reduction: both "other" statements, then the inner if with its
    // else, and the outer if last. A wrong binding would end in "1 2".
    EXPECT_EQ(reductions(tree.root.get()), "3 3 2 1 ");
}

TEST(TableConstructionTest, ReportsUnresolvableConflicts) {
    // In turn: x can become A or B before the end; "E + E" with '+' ahead has no levels to
    // compare; and after S the end of the stream both accepts and calls for the empty A.
    const struct {
        std::vector<const char*> rules;
        const char* expected;
    } cases[] = {
        {{"<S> -> <A>", "<S> -> <B>", "<A> -> x", "<B> -> x"},
         "Unresolved REDUCE/REDUCE conflict on conflicting rules: \"A -> x\" and \"B -> x\""},
        {{"<S> -> <E>", "<E> -> <E> + <E>", "<E> -> id"},
         "Unresolved SHIFT/REDUCE conflict and no precedence provided for lookahead symbol: +"},
        {{"<S> -> <S> <A>", "<S> -> x", "<A> ->"}, "Unexpected action conflict: ACCEPT and REDUCE -> P: 3"},
    };
    for (const auto& c : cases) {
        TestGrammar g;
        // Rules are numbered from 1, so "P: 3" in the third message is the third rule of its case.
        for (size_t i = 0; i < c.rules.size(); ++i) g.rule(int32_t(i + 1), c.rules[i]);
        LALRParser parser;
        Result result = g.install(parser, "S");
        EXPECT_EQ(result.code, 7) << c.expected;
        EXPECT_EQ(result.message, c.expected);
        // A failed install leaves a fresh parser without a grammar, not with a half-built one.
        EXPECT_EQ(parser.grammar(), nullptr);
    }
}

TEST(TableConstructionTest, LookaheadsAreLALRPrecise) {
    // Not SLR(1): FOLLOW(R) holds '=', yet no state may reduce R -> L on '='
    // where L = R is still possible. Propagated lookaheads keep them apart.
    TestGrammar g;
    g.rule(1, "<S> -> <L> = <R>");
    g.rule(2, "<S> -> <R>");
    g.rule(3, "<L> -> * <R>");
    g.rule(4, "<L> -> id");
    g.rule(5, "<R> -> <L>");
    LALRParser parser;
    Result result = g.install(parser);
    ASSERT_FALSE(result.failed()) << result.message;
    for (const char* input : {"* id = id", "id", "* * id", "id = * id"}) {
        EXPECT_FALSE(parseText(parser, input).result.failed()) << input;
    }
    // After "L = R" only the end of the stream may follow, so the second '=' is a parse error,
    // code 9, and not a fault of the table.
    EXPECT_EQ(parseText(parser, "id = id = id").result.code, 9);

    // LR(1) but not LALR(1): merging the two states after "e" mixes the lookaheads.
    TestGrammar merged;
    // After "a e", E goes with c and F with d; after "b e" it is the other way round. The two
    // states share one core, so once merged both reductions stand on c and on d.
    merged.rule(1, "<S> -> a <E> c");
    merged.rule(2, "<S> -> a <F> d");
    merged.rule(3, "<S> -> b <F> c");
    merged.rule(4, "<S> -> b <E> d");
    merged.rule(5, "<E> -> e");
    merged.rule(6, "<F> -> e");
    result = merged.install(parser);
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(result.message, "Unresolved REDUCE/REDUCE conflict on conflicting rules: \"E -> e\" and \"F -> e\"");
}

TEST(TableConstructionTest, EqualLevelWithoutAssociativityFails) {
    TestGrammar g;
    g.rule(1, "<E> -> <E> + <E>", 4);
    g.rule(2, "<E> -> id");
    // In "id + id + id" the second '+' meets a rule of the same level 4. Left would reduce and
    // Right would shift; None decides nothing, so the build fails.
    g.precedence("+", 4, Associativity::None);
    LALRParser parser;
    Result result = g.install(parser, "E");
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(result.message,
              "Unresolved SHIFT/REDUCE conflict - both actions have the same precedence level and there is no "
              "associativity resolution. Production: E -> E + E, lookahead: +");
}

TEST(TableConstructionTest, ReduceReduceKeepsTheTighterRule) {
    // The levels are swapped between the rounds, so the outcome cannot come from rule order: level
    // 3 wins over 5 first as rule 3, then as rule 4.
    for (bool tighterFirst : {true, false}) {
        TestGrammar g;
        g.rule(1, "<S> -> <A>");
        g.rule(2, "<S> -> <B>");
        g.rule(3, "<A> -> x", tighterFirst ? 3 : 5);
        g.rule(4, "<B> -> x", tighterFirst ? 5 : 3);
        LALRParser parser;
        ASSERT_FALSE(g.install(parser, "S").failed());
        ParsedTree tree = parseText(parser, "x");
        ASSERT_FALSE(tree.result.failed());
        EXPECT_EQ(reductions(tree.root.get()), tighterFirst ? "3 1 " : "4 2 ");
    }
}

TEST(TableConstructionTest, KernelItemsWithoutLookaheadCanBreakTheCoreCheck) {
    // X derives no terminal string, so "A -> a ." gets no lookahead from state 0
    // while the state after "c" gives it one: the LR(1) goto loses a core.
    TestGrammar g;
    // X has no rule, so nothing can follow A here. After "a" from state 0 only "B -> a ." has a
    // lookahead, whereas after "c a" the item "A -> a ." has y as well.
    g.rule(1, "<S> -> <A> <X>");
    g.rule(2, "<S> -> <B>");
    g.rule(3, "<S> -> c <A> y");
    g.rule(4, "<S> -> c <B>");
    g.rule(5, "<A> -> a");
    g.rule(6, "<B> -> a");
    LALRParser parser;
    Result result = g.install(parser, "S");
    // This is reported as -1 and not as the 7 of a conflict: the construction gives up before
    // there is any choice between actions to report.
    EXPECT_EQ(result.code, -1);
    EXPECT_EQ(result.message, "Unexpected state - cores should be defined from transition table");
}

TEST(TableConstructionTest, EmptyStartRuleReducesOnEndOfStream) {
    TestGrammar g;
    g.rule(1, "<S> ->");
    g.rule(2, "<S> -> a <S>");
    std::unique_ptr<Built> built = build(g, "S");
    ASSERT_FALSE(built->result.failed()) << built->result.message;
    // Empty input has to reduce rule 1 first; accepting comes only from the state reached over S.
    // The target of a reduction is the rule number.
    const ParserAction& action = built->context.table->getAction(0, Symbol::special(SymbolKind::EndOfStream));
    EXPECT_EQ(action.kind, ActionKind::Reduce);
    EXPECT_EQ(action.target, 1);
}

TEST(TableConstructionTest, KeywordsMatchWhateverOrderTheCallerNumberedThem) {
    TestGrammar g;
    // The caller registers its keywords in reverse; a precedence entry uses its numbering.
    Symbol::keyword("else", g.keywords);
    Symbol::keyword("then", g.keywords);
    Symbol::keyword("if", g.keywords);
    g.rule(1, "<S> -> if id then <S>", 15);
    g.rule(2, "<S> -> if id then <S> else <S>", 14);
    g.rule(3, "<S> -> other");
    g.precedence("else", 14, Associativity::None);
    LALRParser parser;
    Result result = g.install(parser, "S");
    ASSERT_FALSE(result.failed()) << result.message;
    ParsedTree tree = parseText(parser, "if a then if b then other else other");
    ASSERT_FALSE(tree.result.failed()) << tree.result.message;
    EXPECT_EQ(reductions(tree.root.get()), "3 3 2 1 ");
}

}  // namespace
