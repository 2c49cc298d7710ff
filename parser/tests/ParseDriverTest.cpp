// The parse driver: trees, token conversion, every failure and the step trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "parser/tests/GrammarTestSupport.h"

namespace {

// Records every log record as formatted text.
class RecordingLog : public ProgressLog {
public:
    std::vector<std::string> records;
    // Ignores the level and keeps each record, in call order. Text beyond 2047 characters is cut
    // off by vsnprintf.
    void log(int32_t, const char* format, va_list arguments) override {
        char buffer[2048];
        std::vsnprintf(buffer, sizeof buffer, format, arguments);
        records.emplace_back(buffer);
    }
};

// The rules are numbered from 1 in list order, and the tests read these numbers back as node ids.
// "print" is the only keyword, and rule 8 is the only empty rule. The callers name "stmt" as the
// start when they install it.
TestGrammar statementGrammar() {
    TestGrammar g;
    g.rule(1, "<stmt> -> id = <expr> ;");
    g.rule(2, "<expr> -> <expr> + <term>");
    g.rule(3, "<expr> -> <term>");
    g.rule(4, "<term> -> num");
    g.rule(5, "<term> -> id");
    g.rule(6, "<term> -> ( <expr> )");
    g.rule(7, "<stmt> -> print <opt> ;");
    g.rule(8, "<opt> ->");
    g.rule(9, "<opt> -> <expr>");
    return g;
}

TEST(ParseDriverTest, RefusesWithoutGrammarOrTokens) {
    LALRParser parser;
    TokenList tokens;
    // One token is supplied so that the first failure comes from the absent grammar and not from
    // an empty input. The same list is used again below.
    tokens.pushBack(Token(TokenType::Identifier));
    ValueResult<ParseTreeNode*> result = parser.parse(tokens);
    EXPECT_EQ(result.result.code, 7);
    EXPECT_EQ(result.result.message, "The parser grammar was not initialized or produced an error");
    EXPECT_EQ(result.value, nullptr);

    TestGrammar g = statementGrammar();
    ASSERT_FALSE(g.install(parser, "stmt").failed());
    TokenList empty;
    result = parser.parse(empty);
    EXPECT_EQ(result.result.code, 11);
    EXPECT_EQ(result.result.message, "Empty input tokens for parsing");
    // The list has one token, so a cursor that begins at position 1 is already at the end. A
    // stream and a list share the code 11 but have different messages.
    result = parser.parseStream(TokenCursor{1, &tokens});
    EXPECT_EQ(result.result.code, 11);
    EXPECT_EQ(result.result.message, "Empty input stream for parsing");
}

// The rule is numbered 4 although it is the first in the list, which shows that inner nodes carry
// the rule number. The tree always has a root with id 0 and no value above the start symbol, and
// leaves carry their symbol kind as id.
TEST(ParseDriverTest, OneTokenInputGivesRootOverTheStartSymbol) {
    TestGrammar g;
    g.rule(4, "<S> -> id");
    LALRParser parser;
    ASSERT_FALSE(g.install(parser).failed());
    ParsedTree tree = parseText(parser, "x");
    ASSERT_FALSE(tree.result.failed()) << tree.result.message;
    const ParseTreeNode& root = *tree.root;
    EXPECT_EQ(root.id, 0);
    EXPECT_TRUE(root.value.isNone());
    ASSERT_EQ(root.children.size(), 1u);
    const ParseTreeNode& start = *root.children[0];
    EXPECT_EQ(start.id, 4);
    ASSERT_EQ(start.children.size(), 1u);
    const ParseTreeNode& leaf = *start.children[0];
    EXPECT_EQ(leaf.id, SymbolKind::Identifier);
    EXPECT_EQ(leaf.value.type, ValueType::String);
    EXPECT_EQ(leaf.value.stringView(), "x");
    EXPECT_EQ(leaf.begin, (SourceLocation{1, 0}));
}

// The last token is the one most recently shifted. When the very first token is refused there is
// none, and the message names that first token twice, as in the "= x" case. At the end of the
// input the next token is the end of stream, with an empty text and location. Token types are
// those of the lexer, so the keyword "print" appears as Identifier.
TEST(ParseDriverTest, SyntaxErrorsNameTheLastAndNextTokens) {
    TestGrammar g = statementGrammar();
    LALRParser parser;
    ASSERT_FALSE(g.install(parser, "stmt").failed());
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"= x", "Syntax error: Cannot parse input. Last parsed token: \"=\" (l: [1:0], t: Symbol). "
                "Next token: \"=\" (l: [1:0], t: Symbol)"},
        {"x = 1 +", "Syntax error: Cannot parse input. Last parsed token: \"+\" (l: [1:6], t: Symbol). "
                    "Next token: \"\" (l: [], t: E-O-S)"},
        {"x = 1 ; ;", "Syntax error: Cannot parse input. Last parsed token: \";\" (l: [1:6], t: Symbol). "
                      "Next token: \";\" (l: [1:8], t: Symbol)"},
        {"print = ;", "Syntax error: Cannot parse input. Last parsed token: \"print\" (l: [1:0], t: Identifier). "
                      "Next token: \"=\" (l: [1:6], t: Symbol)"},
    };
    for (const auto& c : cases) {
        ParsedTree tree = parseText(parser, c.input);
        EXPECT_EQ(tree.result.code, 9) << c.input;
        EXPECT_EQ(tree.result.message, c.expected);
        // A failed parse hands back no partial tree.
        EXPECT_EQ(tree.root, nullptr);
    }
}

TEST(ParseDriverTest, KeywordsIdentifiersAndEmptyRules) {
    TestGrammar g = statementGrammar();
    LALRParser parser;
    ASSERT_FALSE(g.install(parser, "stmt").failed());
    ParsedTree tree = parseText(parser, "print ;");
    ASSERT_FALSE(tree.result.failed()) << tree.result.message;
    const ParseTreeNode& stmt = *tree.root->children[0];
    // The empty <opt> still takes up a child slot, between "print" and ';', so child positions
    // follow the rule's right side.
    ASSERT_EQ(stmt.children.size(), 3u);
    EXPECT_EQ(stmt.children[0]->id, SymbolKind::Keyword);
    EXPECT_EQ(stmt.children[0]->value.stringView(), "print");
    const ParseTreeNode& empty = *stmt.children[1];
    EXPECT_EQ(empty.id, 8);
    EXPECT_TRUE(empty.children.empty());
    EXPECT_EQ(empty.begin, (SourceLocation{1, 6}));  // located at the lookahead ';'
    EXPECT_EQ(stmt.begin, (SourceLocation{1, 0}));
    // The end is the location of the last token, here ';' at column 6, and not a position behind
    // it.
    EXPECT_EQ(stmt.end, (SourceLocation{1, 6}));

    // "printer" begins with the keyword "print", but keywords match whole tokens only. Assigning
    // to tree destroys the previous tree, so stmt and empty must not be used from here on.
    tree = parseText(parser, "printer = 2;");
    ASSERT_FALSE(tree.result.failed()) << tree.result.message;
    EXPECT_EQ(tree.root->children[0]->children[0]->id, SymbolKind::Identifier);
}

// The tokens are built by hand because these types and texts are needed in exact form. Conversion
// to a grammar symbol comes before any table lookup, and its failures have code 10, apart from the
// syntax errors with code 9.
TEST(ParseDriverTest, TokenConversionFailures) {
    TestGrammar g = statementGrammar();
    LALRParser parser;
    ASSERT_FALSE(g.install(parser, "stmt").failed());
    const char* text = "x<=";
    const struct {
        Token token;
        const char* expected;
    } cases[] = {
        {Token(text, 1, TokenType::None, {1, 0}), "Expected valid token type"},
        {Token(text, 1, TokenType::Epsilon, {1, 0}), "Could not match token"},
        {Token(text, 1, static_cast<TokenType>(42), {1, 0}), "Could not match token"},
        {Token(text + 1, 2, TokenType::Predefined, {1, 1}),
         "Predefined tokens are expected to be registered as keywords: <="},
    };
    for (const auto& c : cases) {
        TokenList tokens;
        tokens.pushBack(c.token);
        ValueResult<ParseTreeNode*> result = parser.parse(tokens);
        EXPECT_EQ(result.result.code, 10);
        EXPECT_EQ(result.result.message, c.expected);
    }
    // A predefined token registered as a keyword converts to that keyword.
    TokenList tokens;
    // The counterpart of the "<=" case: "print" is a keyword of the grammar, so the same token
    // type is accepted here.
    tokens.pushBack(Token("print", 5, TokenType::Predefined, {1, 0}));
    tokens.pushBack(Token(";", 1, TokenType::Symbol, {1, 5}));
    ValueResult<ParseTreeNode*> result = parser.parse(tokens);
    ASSERT_FALSE(result.failed()) << result.result.message;
    // parse returns an owning raw pointer. parseText wraps it in a unique_ptr, but this test calls
    // parse directly and has to free the tree itself.
    delete result.value;
}

// Each step damages one part of the installed table, parses "a", and then undoes the damage so
// that the next step meets only its own. A healthy parse shifts "a", reduces S -> a and accepts.
TEST(ParseDriverTest, CorruptTablesFailWithCodeEightBeforePoppingTheBottom) {
    TestGrammar g;
    g.rule(1, "<S> -> a");
    LALRParser parser;
    ASSERT_FALSE(g.install(parser).failed());
    // A reference to the parser's own table and not a copy, so that the next parse sees the edits.
    ParsingTable& table = *parser.grammar()->table;
    // The symbol is taken from the installed grammar because intake numbers keywords itself, and
    // the table is keyed by those symbols.
    const Symbol a = parser.grammar()->rules[0].right[0];
    const ParserAction shift = table.getAction(0, a);
    ASSERT_EQ(shift.kind, ActionKind::Shift);

    // Production 1 is S -> a, since index 0 is the augmented start. Reducing it must pop one
    // state, but the stack holds only state 0, which has to stay, so one pop is outstanding.
    table.action[0][a] = ParserAction{ActionKind::Reduce, 1};  // reduce with only the bottom entry
    ParsedTree tree = parseText(parser, "a");
    EXPECT_EQ(tree.result.code, 8);
    EXPECT_EQ(tree.result.message, "Parser error: State stack bottom reached, while 1 more states need to be pop-ed.");

    table.action[0][a] = shift;
    const GrammarRule savedRule = table.grammar.productions[1].rule;
    // Now the shift of "a" works and the stack has one state above the bottom. The lengthened rule
    // wants two pops, the first succeeds, and again one is outstanding, which gives the same
    // message.
    table.grammar.productions[1].rule.right.pushBack(a);  // a two-symbol reduction after one shift
    tree = parseText(parser, "a");
    EXPECT_EQ(tree.result.code, 8);
    EXPECT_EQ(tree.result.message, "Parser error: State stack bottom reached, while 1 more states need to be pop-ed.");
    table.grammar.productions[1].rule = savedRule;

    auto gotos = table.goTo;
    // Shift and pop both succeed this time. The failure comes afterwards, when state 0 is
    // uncovered and its entry for S is needed to push the next state.
    table.goTo.clear();
    tree = parseText(parser, "a");
    EXPECT_EQ(tree.result.code, 8);
    EXPECT_EQ(tree.result.message, "Parser error: GOTO table entry missing for state 0 and non-terminal S");
    table.goTo = gotos;

    // 7 is not a valid action kind, so the cast produces an action that the driver cannot carry
    // out.
    table.action[0][a] = ParserAction{static_cast<ActionKind>(7), 0};
    tree = parseText(parser, "a");
    EXPECT_EQ(tree.result.code, 8);
    EXPECT_EQ(tree.result.message, "INVALID STATE");
    table.action[0][a] = shift;
    // With everything restored the same parser succeeds, so the failures left nothing behind in
    // it.
    EXPECT_FALSE(parseText(parser, "a").result.failed());
}

TEST(ParseDriverTest, EndlessReductionsFailInsteadOfHanging) {
    {
        // A cycle A -> B -> A, resolved towards B -> A: the reductions go round for ever.
        TestGrammar g;
        // After "x a" and two reductions the parser holds A on lookahead end of stream and can
        // finish S -> x A or reduce B -> A. The smaller number wins, 1 against 5, so it picks B ->
        // A, then A -> B, and so on without reading anything.
        g.rule(1, "<S> -> x <A>", 5);
        g.rule(2, "<A> -> <B>", 1);
        g.rule(3, "<B> -> <A>", 1);
        g.rule(4, "<B> -> a");
        LALRParser parser;
        ASSERT_FALSE(g.install(parser, "S").failed());
        ParsedTree tree = parseText(parser, "x a");
        EXPECT_EQ(tree.result.code, 8);
        // rfind with position 0 tests for a prefix. The state number that follows is left open,
        // since it depends on how the states are numbered.
        EXPECT_EQ(tree.result.message.rfind("Parser error: Endless reductions in state ", 0), 0u) << tree.result.message;
        EXPECT_NE(tree.result.message.find(" on lookahead <E-O-S>"), std::string::npos) << tree.result.message;
        EXPECT_EQ(tree.root, nullptr);
    }
    {
        // Reducing the empty B before y is preferred: the stack would grow for ever.
        TestGrammar g;
        g.rule(1, "<S> -> <B> <S> x");
        g.rule(2, "<S> -> y");
        // On "y" the start state can shift it or reduce the empty B. Level 1 for the rule beats
        // level 5 for the terminal, so B is reduced and the same choice comes up again in the next
        // state. Unlike the cycle above, each round leaves one more state on the stack.
        g.rule(3, "<B> ->", 1);
        g.precedence("y", 5, Associativity::None);
        LALRParser parser;
        ASSERT_FALSE(g.install(parser, "S").failed());
        ParsedTree tree = parseText(parser, "y");
        EXPECT_EQ(tree.result.code, 8);
        EXPECT_NE(tree.result.message.find(" on lookahead y"), std::string::npos) << tree.result.message;
    }
    {
        // Long runs of reductions that do end are untouched: a right-recursive list
        // reduces every element after the last one is read.
        TestGrammar g;
        g.rule(1, "<L> -> a <L>");
        g.rule(2, "<L> -> a");
        g.rule(3, "<L> -> <E> b");
        g.rule(4, "<E> ->");
        LALRParser parser;
        ASSERT_FALSE(g.install(parser, "L").failed());
        std::string input;
        // With the final "b", rule 3 is followed by 3000 reductions of L -> a L, all on the same
        // end-of-stream lookahead. Without it, one L -> a is followed by 2999 of them. The
        // detection of endless runs must not mistake such a long run for one, so a small fixed
        // limit on the number of reductions would break this.
        for (int i = 0; i < 3000; ++i) input += "a ";
        EXPECT_FALSE(parseText(parser, input + "b").result.failed());
        EXPECT_FALSE(parseText(parser, input).result.failed());
    }
}

// Records 0 and 1 are the opening line and the first step, after which there is one record per
// step. The checks compare prefixes or fragments, because the state numbers in the full text
// depend on the table.
TEST(ParseDriverTest, TracesEveryStepWhenTheLogAcceptsLevelZero) {
    TestGrammar g = statementGrammar();
    LALRParser parser;
    ASSERT_FALSE(g.install(parser, "stmt").failed());
    RecordingLog log;
    parser.setLog(0, &log);
    ParsedTree tree = parseText(parser, "x = 1 + 2 + 3 + 4 + 5 + 6;");
    ASSERT_FALSE(tree.result.failed()) << tree.result.message;
    ASSERT_GE(log.records.size(), 3u);
    EXPECT_EQ(log.records[0], "Starting LALR(1) parse");
    const std::string& first = log.records[1];
    // Before the first step the stack is only state 0 and x is the lookahead. The preview of the
    // input starts after the lookahead, and its eight tokens, "=" to "4", are followed by dots for
    // the rest.
    EXPECT_EQ(first.rfind("State: (<E-O-S>, = 1 + 2 + 3 + 4...) [0], Lookahead <IDENTIFIER>, Action: Shift ", 0), 0u)
        << first;
    // Records 1 to 3 shift x, "=" and 1. The fourth step then sees '+' and turns the literal into
    // a term.
    EXPECT_NE(log.records[4].find("Action: Reduce by term -> <LITERAL>"), std::string::npos) << log.records[4];
    EXPECT_NE(log.records.back().find("Lookahead <E-O-S>, Action: Accept"), std::string::npos) << log.records.back();

    ConsoleLog quiet(1);  // rejects level 0: no trace at all
    // setLog replaces the recording log. Clearing the old records first makes the final check
    // apply to this second parse alone.
    parser.setLog(0, &quiet);
    log.records.clear();
    EXPECT_FALSE(parseText(parser, "x = 1;").result.failed());
    EXPECT_TRUE(log.records.empty());
}

TEST(ParseDriverTest, DeepNestingAndLongInputs) {
    TestGrammar g = statementGrammar();
    LALRParser parser;
    ASSERT_FALSE(g.install(parser, "stmt").failed());
    // All 2000 opening brackets are on the stack before the first closing one is read, so the
    // stack has to grow that far. Each bracket pair also adds a term and an expr node to the depth
    // of the tree.
    std::string nested = "x = " + std::string(2000, '(') + "1" + std::string(2000, ')') + ";";
    ParsedTree tree = parseText(parser, nested);
    ASSERT_FALSE(tree.result.failed()) << tree.result.message;

    std::string sum = "x = 1";
    // The left-recursive rule 2 reduces after each "+ 1", so here the stack stays short while the
    // tree gets deeper with each term.
    for (int i = 0; i < 100000; ++i) sum += " + 1";
    sum += ";";
    tree = parseText(parser, sum);  // a left-deep tree 100000 levels deep, destroyed without recursion
    ASSERT_FALSE(tree.result.failed()) << tree.result.message;
}

// The driver reads the table as constructed until something reads or edits its
// hashed rows; from then on it gathers the rows by state number once per parse,
// and rows under state numbers that are not small and non-negative make it use
// the maps instead. All three ways give the same trees and the same failures.
TEST(ParseDriverTest, CompactTableRowsAndOddStateNumbersGiveTheSameParses) {
    TestGrammar g = statementGrammar();
    LALRParser parser;
    ASSERT_FALSE(g.install(parser, "stmt").failed());
    // Joins the code, message and dumped tree of five inputs into one string, so a single
    // comparison covers them all. The first three inputs parse; "x = + ;" and "x = 1" fail with
    // syntax errors.
    auto parseAll = [&] {
        std::string text;
        for (const char* input : {"x = (a + 1) + b ;", "print ;", "print 2 + y ;", "x = + ;", "x = 1"}) {
            ParsedTree tree = parseText(parser, input);
            std::ostringstream dump;
            if (tree.root) dumpParseTree(dump, tree.root.get(), 2);
            text += std::to_string(tree.result.code) + " " + tree.result.message + "\n" + dump.str();
        }
        return text;
    };
    ParsingTable& table = *parser.grammar()->table;
    // Both maps must still be pending here, or the first run would not use the compact form. Even
    // a harmless-looking read such as size() would end that, so nothing may touch action or goTo
    // before viaCompact is filled.
    ASSERT_TRUE(table.action.pending() && table.goTo.pending());
    const std::string viaCompact = parseAll();
    // Guards against an empty comparison: the failing inputs must really have failed, so that
    // their messages are part of what is compared.
    EXPECT_NE(viaCompact.find("Syntax error"), std::string::npos);

    EXPECT_EQ(table.action.size(), static_cast<size_t>(table.compact.stateCount()));  // makes the rows
    EXPECT_FALSE(table.action.pending());
    const std::string viaRows = parseAll();
    EXPECT_EQ(viaRows, viaCompact);

    const Symbol a = parser.grammar()->rules[0].right[0];
    // No shift or goto of the real table leads to state 16777216 or -5, so the added rows cannot
    // change any parse. Their state numbers alone force the driver over to the maps, one by being
    // too large and the other by being negative.
    table.action[1 << 24][a] = ParserAction{ActionKind::Shift, 1};
    table.goTo[-5][parser.grammar()->rules[0].left] = 1;
    EXPECT_EQ(parseAll(), viaRows);
}

}  // namespace
