// Grammar intake: validation failures, start-symbol choice, precedences by rule
// order, keyword re-keying and the empty rule written as a lone <EPSILON>.
#include <gtest/gtest.h>

#include "parser/tests/GrammarTestSupport.h"

namespace {

// Each case starts from a rule that is otherwise valid and swaps only its left symbol, so the
// failure can have no other cause. The message repeats the whole rule, with the bad symbol written
// in the place of the left side.
TEST(GrammarIntakeTest, RejectsInvalidLeftSides) {
    struct Case {
        Symbol left;
        const char* expected;
    };
    NameTable keywords;
    const Case cases[] = {
        {Symbol::keyword("if", keywords), "The provided grammar rule left part is invalid: if -> a"},
        {Symbol::character('+'), "The provided grammar rule left part is invalid: + -> a"},
        {Symbol::special(SymbolKind::Identifier), "The provided grammar rule left part is invalid: <IDENTIFIER> -> a"},
        {Symbol(), "The provided grammar rule left part is invalid: <INVALID> -> a"},
    };
    for (const Case& c : cases) {
        TestGrammar g;
        // The reference points into g.rules, the list that install hands to the parser, so setting
        // rule.left below changes the rule that is checked. The text form could not express the
        // default Symbol() case, because TestGrammar::word never returns it.
        GrammarRule& rule = g.rule(1, "<S> -> a");
        rule.left = c.left;
        LALRParser parser;
        Result result = g.install(parser);
        EXPECT_EQ(result.code, 7);
        EXPECT_EQ(result.message, c.expected);
    }
}

// Here the left side stays valid and the bad symbol is appended after "a". Unlike the left-side
// failures, the message names only the offending symbol, which leaves nothing after the colon when
// that symbol has no printable text.
TEST(GrammarIntakeTest, RejectsInvalidRightSides) {
    NameTable keywords;
    // A keyword without a name cannot be had from a rule text, so a special symbol, which carries
    // no text, has its kind switched to Keyword.
    Symbol emptyKeyword = Symbol::special(SymbolKind::Identifier);
    emptyKeyword.kind = SymbolKind::Keyword;
    Symbol foreign;
    NameTable other;
    // "zzz" is entered only to take index 0, which pushes "yyy" to index 1. The grammar under test
    // knows just "S", at index 0, so the lookup by index finds no entry.
    Symbol::nonTerminal("zzz", other);
    foreign = Symbol::nonTerminal("yyy", other);  // index 1, absent from the grammar's table
    NameTable shifted;
    // This is the other way a foreign symbol can fail to fit: "qqq" has index 0, which does exist
    // in the grammar's table but belongs to "S". The rejection shows that an index in range is not
    // enough and that the name must agree too.
    Symbol::nonTerminal("qqq", shifted);
    const struct {
        Symbol symbol;
        const char* expected;
    } cases[] = {
        {Symbol::special(SymbolKind::FreeSymbol), "The provided grammar rule right part is invalid: "},
        {Symbol::special(SymbolKind::Pseudo), "The provided grammar rule right part is invalid: "},
        {emptyKeyword, "The provided grammar rule right part is invalid: "},
        {Symbol::character('\x02'), "The provided grammar rule right part is invalid: "},
        {foreign, "The provided grammar rule right part is invalid: yyy"},
        {Symbol::nonTerminal("qqq", shifted), "The provided grammar rule right part is invalid: qqq"},
    };
    for (const auto& c : cases) {
        TestGrammar g;
        g.rule(1, "<S> -> a");
        g.rules[0].right.pushBack(c.symbol);
        LALRParser parser;
        Result result = g.install(parser);
        EXPECT_EQ(result.code, 7);
        EXPECT_EQ(result.message, c.expected);
    }
}

// Without an explicit start, install passes a default Symbol and intake has to find one itself.
// The three grammars cover no candidate, two candidates and exactly one, where a candidate is a
// non-terminal that no right side uses.
TEST(GrammarIntakeTest, ChoosesTheStartSymbol) {
    {
        TestGrammar g;  // the top non-terminal is left-recursive: no candidate
        g.rule(1, "<E> -> <E> + num");
        g.rule(2, "<E> -> num");
        LALRParser parser;
        Result result = g.install(parser);
        EXPECT_EQ(result.code, 7);
        EXPECT_EQ(result.message,
                  "The provided grammar has no explicit start symbol and no suitable start symbol was found");
        EXPECT_FALSE(g.install(parser, "E").failed());  // an explicit start symbol helps
    }
    {
        // Neither A nor B occurs on a right side, so both qualify, and intake fails instead of
        // taking the first.
        TestGrammar g;
        g.rule(1, "<A> -> a");
        g.rule(2, "<B> -> b");
        LALRParser parser;
        Result result = g.install(parser);
        EXPECT_EQ(result.code, 7);
        EXPECT_EQ(result.message,
                  "The provided grammar has no explicit start symbol and more than one suitable start symbol was found");
    }
    {
        // A is used by S and drops out, which leaves S as the only candidate. "Missing" has a name
        // but no rule of its own, so hasNonTerminal does not count it.
        TestGrammar g;
        g.rule(1, "<S> -> <A> <Missing>");  // a non-terminal without rules is accepted
        g.rule(2, "<A> -> a");
        LALRParser parser;
        ASSERT_FALSE(g.install(parser).failed());
        EXPECT_EQ(parser.grammar()->start.toString(), "S");
        EXPECT_TRUE(parser.grammar()->hasNonTerminal("A"));
        EXPECT_FALSE(parser.grammar()->hasNonTerminal("Missing"));
    }
}

// Calls setGrammar directly, because install looks its start up by name among the non-terminals
// and so cannot pass a special symbol. The parser is new for each kind, hence a null grammar()
// means that the failed intake installed nothing.
TEST(GrammarIntakeTest, StartSymbolThatIsNoNonTerminalFails) {
    for (int32_t kind : {SymbolKind::Identifier, SymbolKind::EndOfStream, SymbolKind::AugmentedStart,
                         SymbolKind::Epsilon, SymbolKind::Literal}) {
        TestGrammar g;
        g.rule(1, "<S> -> a");
        LALRParser parser;
        Result result = parser.setGrammar(g.rules, g.nonTerminals, Symbol::special(kind), nullptr);
        EXPECT_EQ(result.code, 7);
        EXPECT_EQ(result.message, "The provided grammar start symbol is not a non-terminal: " + Symbol::kindName(kind));
        EXPECT_EQ(parser.grammar(), nullptr);
    }
}

// With the flag, a rule's precedence is its zero-based position, and a terminal takes the position
// of the first rule that contains it. The grammar is filled by hand because install offers no way
// to pass the flag to setRules.
TEST(GrammarIntakeTest, PrecedencesByRuleOrder) {
    TestGrammar g;
    g.rule(1, "<E> -> <E> * <E>");
    // Right is given here on purpose: '+' must still come out as Left, since for operator
    // characters the associativity does not come from the rule. The "pow" rule gives Right as
    // well, and there, for a keyword, it counts.
    g.rule(2, "<E> -> <E> + <E>", kNoPrecedence, Associativity::Right);
    g.rule(3, "<E> -> <E> = <E>");
    g.rule(4, "<E> -> <E> pow <E>", kNoPrecedence, Associativity::Right);
    g.rule(5, "<E> -> <E> <E>");
    // Both terminals of this rule are looked at separately. '+' was already seen at position 1 and
    // stays there, while the literal is new and gets position 5.
    g.rule(6, "<E> -> <E> + num");  // '+' keeps the first rule's level
    Grammar grammar;
    grammar.nonTerminalNames = g.nonTerminals;
    grammar.start = Symbol::lookup("E", g.nonTerminals);
    ASSERT_FALSE(grammar.setRules(g.rules, Grammar::kPrecedenceByRuleOrder).failed());
    for (size_t i = 0; i < grammar.rules.size(); ++i) EXPECT_EQ(grammar.rules[i].precedence, int16_t(i));
    auto level = [&](const Symbol& s) { return grammar.precedences.find(s)->second; };
    EXPECT_EQ(level(Symbol::character('*')).level, 0);
    EXPECT_EQ(level(Symbol::character('*')).associativity, Associativity::Left);
    EXPECT_EQ(level(Symbol::character('+')).level, 1);
    EXPECT_EQ(level(Symbol::character('+')).associativity, Associativity::Left);  // operators are Left
    EXPECT_EQ(level(Symbol::character('=')).associativity, Associativity::Right);
    EXPECT_EQ(level(grammar.rules[3].right[1]).associativity, Associativity::Right);  // keyword: the rule's own
    EXPECT_EQ(level(Symbol::special(SymbolKind::Literal)).level, 5);
    // The five are '*', '+', '=', "pow" and the literal. Position 4 belongs to the rule without
    // terminals, so the levels run 0, 1, 2, 3, 5 with a gap.
    EXPECT_EQ(grammar.precedences.size(), 5u);  // the rule without terminals adds nothing
}

// The rule containing '+' has 9 and the terminal '+' has 3, so either value overwriting the other
// would show. Numbering by position would have given the rules 0 and 1.
TEST(GrammarIntakeTest, GivenPrecedencesAreKeptWithoutTheFlag) {
    TestGrammar g;
    g.rule(1, "<E> -> <E> + <E>", 9, Associativity::Left);
    g.rule(2, "<E> -> num", 4);
    g.precedence("+", 3, Associativity::Right);
    Grammar grammar;
    grammar.nonTerminalNames = g.nonTerminals;
    grammar.precedences = g.precedences;
    grammar.start = Symbol::lookup("E", g.nonTerminals);
    ASSERT_FALSE(grammar.setRules(g.rules, 0).failed());
    EXPECT_EQ(grammar.rules[0].precedence, 9);
    EXPECT_EQ(grammar.rules[1].precedence, 4);
    EXPECT_EQ(grammar.precedences.find(Symbol::character('+'))->second.level, 3);
}

// The grammar numbers keywords by first appearance in the rules, whatever numbers they had in the
// caller's table. Code that compares keyword symbols must therefore take them from the installed
// grammar.
TEST(GrammarIntakeTest, CollectsKeywordsAndTerminalsInOrder) {
    TestGrammar g;
    // The caller's keyword table numbers "else" before "if", unlike the rules.
    Symbol::keyword("else", g.keywords);
    g.rule(1, "<S> -> if id then <S> else <S>");
    g.rule(2, "<S> -> num ;");
    Grammar grammar;
    grammar.nonTerminalNames = g.nonTerminals;
    grammar.start = Symbol::lookup("S", g.nonTerminals);
    ASSERT_FALSE(grammar.setRules(g.rules, 0).failed());
    ASSERT_EQ(grammar.keywords.size(), 3u);
    EXPECT_EQ(grammar.keywords[0].text(), "if");
    EXPECT_EQ(grammar.keywords[1].text(), "then");
    EXPECT_EQ(grammar.keywords[2].text(), "else");
    // right[4] is "else". The caller's table gave it index 0; in the grammar it follows "if" (0)
    // and "then" (1), so its index becomes 2.
    EXPECT_EQ(grammar.rules[0].right[4].index, 2);  // re-keyed by the grammar's own table
    std::string order;
    for (const Symbol& s : grammar.terminalOrder) order += s.toString() + " ";
    // End of stream comes before the terminals of the rules, which follow in reading order with
    // repeats left out. <S> is skipped as a non-terminal, and the second rule adds only the
    // literal and ';'.
    EXPECT_EQ(order, "<E-O-S> if <IDENTIFIER> then else <LITERAL> ; ");
    EXPECT_EQ(grammar.terminals.size(), 7u);
    ASSERT_EQ(grammar.nonTerminals.size(), 1u);
    ASSERT_EQ(grammar.nonTerminals[0].ruleIndices.size(), 2u);
    // These are positions in grammar.rules, not the rule numbers 1 and 2 given above.
    EXPECT_EQ(grammar.nonTerminals[0].ruleIndices[0], 0u);
    EXPECT_EQ(grammar.nonTerminals[0].ruleIndices[1], 1u);
}

// Intake drops a lone epsilon from the right side, so the rest of the parser sees a rule of length
// zero and no terminal named epsilon.
TEST(GrammarIntakeTest, LoneEpsilonIsTheEmptyRule) {
    TestGrammar g;
    g.rule(1, "<S> -> <A> b");
    g.rule(2, "<A> -> <eps>");
    g.rule(3, "<A> -> a");
    LALRParser parser;
    ASSERT_FALSE(g.install(parser).failed());
    EXPECT_TRUE(parser.grammar()->rules[1].right.empty());
    EXPECT_EQ(parser.grammar()->rules[1].toString(), "A -> <EPSILON>");
    EXPECT_EQ(parser.grammar()->terminals.count(Symbol::special(SymbolKind::Epsilon)), 0u);
    ParsedTree tree = parseText(parser, "b");
    ASSERT_FALSE(tree.result.failed()) << tree.result.message;
    // On lookahead "b" the parser first reduces the empty A by rule 2, then shifts "b" and reduces
    // S by rule 1. The root has id 0 and is left out by reductions().
    EXPECT_EQ(reductions(tree.root.get()), "2 1 ");
}

TEST(GrammarIntakeTest, RuleTextsAndEqualRules) {
    TestGrammar g;
    GrammarRule& rule = g.rule(1, "<expr> -> <expr> + <term>");
    EXPECT_EQ(rule.toString(), "expr -> expr + term");
    // The argument is a dot position, shown as "@" before the symbol with that index. Position 3
    // equals the length of the right side and puts the mark at the end.
    EXPECT_EQ(rule.toString(0), "expr -> @ expr + term");
    EXPECT_EQ(rule.toString(1), "expr -> expr @ + term");
    EXPECT_EQ(rule.toString(3), "expr -> expr + term @");
    // An empty right side has no place for a dot, so the mark is left out even when a position is
    // given.
    EXPECT_EQ(g.rule(2, "<term> ->").toString(1), "term -> <EPSILON>");
    EXPECT_EQ(g.rule(3, "<term> -> <eps>").toString(0), "term -> <EPSILON>");
    EXPECT_EQ(g.rules[0].precedenceTerminal(), Symbol::character('+'));
    // Rule 2 has no terminal on its right side, and the answer is then an Invalid symbol.
    EXPECT_EQ(g.rules[1].precedenceTerminal().kind, SymbolKind::Invalid);

    GrammarRule copy = g.rules[0];
    copy.number = 42;
    copy.precedence = 3;
    // Equality looks at the symbols of the two sides only, so a different number and precedence do
    // not matter. The result is the index in the list, or -1 once the right side is one symbol
    // shorter.
    EXPECT_EQ(findEqualRule(g.rules, copy), 0);
    copy.right.popBack();
    EXPECT_EQ(findEqualRule(g.rules, copy), -1);
}

TEST(GrammarIntakeTest, FailedIntakeKeepsThePreviousGrammar) {
    TestGrammar good;
    good.rule(10, "<S> -> a");
    good.rule(11, "<S> -> b");
    good.rule(10, "<S> -> c");
    LALRParser parser;
    EXPECT_EQ(parser.findRule(10), nullptr);
    ASSERT_FALSE(good.install(parser).failed());
    const Grammar* installed = parser.grammar();
    ASSERT_NE(parser.findRule(10), nullptr);
    EXPECT_EQ(parser.findRule(10)->toString(), "S -> a");  // the earlier of two rules numbered 10
    EXPECT_EQ(parser.findRule(12), nullptr);

    // E -> E + E without precedences is ambiguous: after E + E, the next '+' could be shifted or
    // the rule reduced. The start is given explicitly, since otherwise this left-recursive grammar
    // would fail for want of a start symbol.
    TestGrammar bad;
    bad.rule(1, "<E> -> <E> + <E>");
    bad.rule(2, "<E> -> num");
    Result result = bad.install(parser, "E");
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(parser.grammar(), installed);
    // "b" is a sentence of the first grammar only, so this parse shows that the old grammar is
    // still usable as well as still in place.
    EXPECT_FALSE(parseText(parser, "b").result.failed());
}

}  // namespace
