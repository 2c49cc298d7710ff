// Grammars written as text: words to symbols, rule numbering, start names, every
// grammar-text failure (the parser keeping its grammar), equality with the same
// grammar built in code, precedence by rule order, and parseText.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/tests/LogRecordText.h"
#include "parser/tests/GrammarTestSupport.h"

namespace {

using Rules = std::vector<std::string_view>;

// The rules get the numbers 1 to 4 in this order, and the expected reductions below depend on it.
// "top" is on no right side, which lets the start symbol be found without naming it. The sum rule
// is left-recursive, so a chain of additions groups to the left and needs no precedence.
const Rules kSumGrammar = {
    "<top> -> <sum>",
    "<sum> -> <sum> + <num>",
    "<sum> -> <num>",
    "<num> -> <literal>",
};

// Keeps every record it is given.
class RecordingLog : public ProgressLog {
public:
    // The arguments are turned into text at once because a va_list cannot be read after the call
    // that supplied it has returned. The level is ignored, so records of different levels end up
    // in one list in the order they arrive.
    void log(int32_t, const char* format, va_list arguments) override {
        records.push_back(logRecordText(format, arguments));
    }
    std::vector<std::string> records;
};

// Outcome of one parse. The tree is owned here, so it is freed on leaving the test or when another
// result is assigned over it.
struct Parsed {
    Result result;
    std::unique_ptr<ParseTreeNode> root;
};

// Takes ownership of the raw root pointer the parser hands back, which keeps a failed ASSERT from
// leaking the tree. A null lexer makes parseText use its default one.
Parsed parseWith(const LALRParser& parser, std::string_view text, const Lexer* lexer = nullptr) {
    ValueResult<ParseTreeNode*> tree = parser.parseText(text, lexer);
    return Parsed{tree.result, std::unique_ptr<ParseTreeNode>(tree.value)};
}

TEST(GrammarFromTextTest, SumGrammarWithAndWithoutStartName) {
    LALRParser parser;
    ASSERT_FALSE(parser.setGrammarFromText(kSumGrammar, {}).failed());
    const Grammar& grammar = *parser.grammar();
    ASSERT_EQ(grammar.rules.size(), 4u);
    // Numbers start at 1 while the list index starts at 0, so rules[1] below is rule 2. With no
    // flags passed, precedence and associativity stay unset.
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(grammar.rules[i].number, static_cast<int32_t>(i + 1));
        EXPECT_EQ(grammar.rules[i].precedence, kNoPrecedence);
        EXPECT_EQ(grammar.rules[i].associativity, Associativity::None);
    }
    EXPECT_EQ(grammar.start.toString(), "top");
    EXPECT_TRUE(grammar.start.isNonTerminal());
    EXPECT_EQ(grammar.rules[1].toString(), "sum -> sum + num");
    EXPECT_TRUE(grammar.rules[1].right[1] == Symbol::character('+'));
    EXPECT_TRUE(grammar.rules[3].right[0].isKind(SymbolKind::Literal));
    // Non-terminals are stored without their brackets, numbered by first appearance.
    ASSERT_EQ(grammar.nonTerminalNames.size(), 3u);
    EXPECT_EQ(grammar.nonTerminalNames[0].view(), "top");
    EXPECT_EQ(grammar.nonTerminalNames[2].view(), "num");

    Parsed parsed = parseWith(parser, "1 + 2 + 3");
    ASSERT_FALSE(parsed.result.failed()) << parsed.result.message;
    // Bottom-up order of rule numbers: "1" gives 4 then 3, "+ 2" gives 4 then 2, "+ 3" gives 4
    // then 2, and the end of input gives 1. A right-grouping parse would not reduce by rule 2
    // before reading the second plus.
    EXPECT_EQ(reductions(parsed.root.get()), "4 3 4 2 4 2 1 ");

    // Without the first rule no left side is free of right sides...
    const Rules withoutTop(kSumGrammar.begin() + 1, kSumGrammar.end());
    // "sum" stands on the right side of its own rule and "num" on that of "sum", so neither
    // qualifies as a start. The same parser is used again below, which shows that a failed attempt
    // does not block a later one.
    LALRParser second;
    Result result = second.setGrammarFromText(withoutTop, {});
    EXPECT_EQ(result.code, 7);
    EXPECT_EQ(result.message, "The provided grammar has no explicit start symbol and no suitable start symbol was found");
    // ...unless the start is named.
    ASSERT_FALSE(second.setGrammarFromText(withoutTop, "sum").failed());
    EXPECT_EQ(second.grammar()->start.toString(), "sum");
    // Numbering follows the list that was passed in: the rule that was number 2 in the full
    // grammar is number 1 here.
    EXPECT_EQ(second.grammar()->rules[0].number, 1);
    EXPECT_FALSE(parseWith(second, "4 + 5").result.failed());
}

TEST(GrammarFromTextTest, EmptyRuleTextsTakeNoNumber) {
    LALRParser parser;
    // Six texts, two of them rules: the blanks before, between and after are skipped, so "sum"
    // gets number 2 and not 5. Looking up number 3 then gives null.
    const Rules rules = {"", "<top> -> <sum>", "", "", "<sum> -> <literal>", ""};
    ASSERT_FALSE(parser.setGrammarFromText(rules, {}).failed());
    ASSERT_EQ(parser.grammar()->rules.size(), 2u);
    EXPECT_EQ(parser.findRule(1)->toString(), "top -> sum");
    EXPECT_EQ(parser.findRule(2)->toString(), "sum -> <LITERAL>");
    EXPECT_EQ(parser.findRule(3), nullptr);
}

TEST(GrammarFromTextTest, WordsBecomeSymbols) {
    Grammar grammar;
    struct Case {
        std::string_view word;
        TokenType type;
        int32_t kind;
        std::string_view text;  // Symbol::toString
        uint8_t flag;
    };
    // The rows share one Grammar and run in order, so later rows depend on earlier ones. For a
    // non-terminal, kind is its index in the name table: "expr" takes 0, "term" takes 1, and the
    // second "expr" finds 0 again. Adding or moving a non-terminal row shifts these numbers and
    // the counts checked after the loop.
    const Case cases[] = {
        {"<id>", TokenType::Identifier, SymbolKind::Identifier, "<IDENTIFIER>", 1},
        {"<identifier>", TokenType::Identifier, SymbolKind::Identifier, "<IDENTIFIER>", 1},
        {"<literal>", TokenType::Identifier, SymbolKind::Literal, "<LITERAL>", 0},
        {"<number-literal>", TokenType::Identifier, SymbolKind::Literal, "<LITERAL>", 0},
        {"<expr>", TokenType::Identifier, 0, "expr", 0},
        {"<term>", TokenType::Identifier, 1, "term", 0},
        {"<expr>", TokenType::Identifier, 0, "expr", 0},  // known: same index
        {"while", TokenType::Identifier, SymbolKind::Keyword, "while", 0},
        {"<x", TokenType::Identifier, SymbolKind::Keyword, "<x", 0},
        {"+", TokenType::Identifier, SymbolKind::Keyword, "+", 0},  // an identifier word stays a keyword
        {"+", TokenType::Symbol, SymbolKind::Character, "+", 0},
        {"<>", TokenType::Identifier, SymbolKind::Invalid, "<INVALID>", 0},
        {"\xc3\xa9t\xc3\xa9", TokenType::Identifier, SymbolKind::Keyword, "\xc3\xa9t\xc3\xa9", 0},
    };
    for (const Case& c : cases) {
        // The token only points at the word, which is fine here because the words are string
        // literals.
        const Token token(c.word.data(), c.word.size(), c.type, {});
        ValueResult<Symbol> symbol = grammar.wordToSymbol(token);
        ASSERT_FALSE(symbol.failed()) << c.word;
        EXPECT_EQ(symbol.value.kind, c.kind) << c.word;
        EXPECT_EQ(symbol.value.toString(), c.text) << c.word;
        EXPECT_EQ(symbol.value.flag, c.flag) << c.word;
    }
    // Three non-terminal rows but two names, since "expr" is stored once. The keywords are
    // "while", "<x", "+" and the accented word; the "+" given as a Symbol token became a character
    // and took no place among them.
    EXPECT_EQ(grammar.nonTerminalNames.size(), 2u);
    ASSERT_EQ(grammar.keywords.size(), 4u);  // in order of first appearance
    EXPECT_EQ(grammar.keywords[0].view(), "while");
    EXPECT_EQ(grammar.keywords[3].view(), "\xc3\xa9t\xc3\xa9");

    const struct {
        TokenType type;
        const char* message;
    } failures[] = {
        {TokenType::None, "Could not deduce token type: w"},
        {TokenType::Number, "Number literals are not expected for grammar tokens: w"},
        {TokenType::Predefined, "Unexpected parse token type: w"},
        {TokenType::EndOfStream, "Unexpected parse token type: w"},
        {static_cast<TokenType>(42), "Unexpected parse token type: w"},
    };
    for (const auto& f : failures) {
        // The word stays "w" throughout, so the token type alone decides the message. The value 42
        // stands for a client's custom type, which is refused like the named types that have no
        // place in a grammar text.
        ValueResult<Symbol> symbol = grammar.wordToSymbol(Token("w", 1, f.type, {}));
        EXPECT_EQ(symbol.result.code, 7);
        EXPECT_EQ(symbol.result.message, f.message);
        EXPECT_TRUE(symbol.value.isKind(SymbolKind::Invalid));
    }
}

// One parser holds a working grammar while the bad ones are tried on it in turn, so damage left by
// one case would also show in the cases after it.
TEST(GrammarFromTextTest, FailuresLeaveTheInstalledGrammar) {
    struct Case {
        Rules rules;
        std::string_view start;
        uint32_t flags;
        const char* message;
    };
    // The cases fail at successively later stages: splitting a rule, checking its tokens, choosing
    // the start symbol and, in the last one, building the tables. A text of blanks counts as a
    // rule with too few tokens, unlike an empty text, which is skipped. The start name "<top>" is
    // refused because names are stored without brackets; "top" would match. The last grammar names
    // "e" because "e" also occurs on right sides and could not be found as a start.
    const Case cases[] = {
        {{"<top> -> <sum>", "<a> ->"}, {}, 0,
         "Expected at least three tokens for each simple rule. Input rule had less: <a> ->"},
        {{"   "}, {}, 0, "Expected at least three tokens for each simple rule. Input rule had less:    "},
        {{"ab -> c"}, {}, 0, "The first token in a grammar is always expected to be a non-symbol string, got: ab"},
        {{"a -> c d"}, {}, 0, "The first token in a grammar is always expected to be a non-symbol string, got: a"},
        {{"<a> => b"}, {}, 0,
         "The second token in a grammar is always expected to be a production token ('->'), got: =>"},
        {{"abc -> <x>"}, {}, 0, "The provided grammar rule left part is invalid: abc -> x"},
        {{"<a> -> b <>"}, {}, 0, "The provided grammar rule right part is invalid: "},
        {kSumGrammar, "<top>", 0, "Provided explicit start symbol is not present in the grammar rules: <top>"},
        {kSumGrammar, "nothing", 0, "Provided explicit start symbol is not present in the grammar rules: nothing"},
        {{"<a> -> x", "<b> -> y"}, {}, 0,
         "The provided grammar has no explicit start symbol and more than one suitable start symbol was found"},
        {{"<e> -> <e> + <e>", "<e> -> <literal>"}, "e", 0,
         "Unresolved SHIFT/REDUCE conflict and no precedence provided for lookahead symbol: +"},
    };
    LALRParser parser;
    ASSERT_FALSE(parser.setGrammarFromText(kSumGrammar, {}).failed());
    const Grammar* installed = parser.grammar();
    // The tables are kept as text so that a change made in place is noticed; comparing the grammar
    // pointer alone would miss it.
    const std::string tables = tableText(*installed->table);
    for (const Case& c : cases) {
        Result result = parser.setGrammarFromText(c.rules, c.start, c.flags);
        EXPECT_EQ(result.code, 7) << c.message;
        EXPECT_EQ(result.message, c.message);
        // The pointer shows that the grammar object was not replaced, the two checks after it that
        // its contents were not altered.
        EXPECT_EQ(parser.grammar(), installed);
        EXPECT_EQ(tableText(*parser.grammar()->table), tables);
        EXPECT_EQ(parser.grammar()->rules.size(), 4u);
    }
    Parsed parsed = parseWith(parser, "1 + 2");
    EXPECT_FALSE(parsed.result.failed()) << parsed.result.message;

    // A parser without a grammar stays without one.
    LALRParser empty;
    // With nothing to keep, a failure must not leave a half-built grammar behind, so the pointer
    // stays null.
    EXPECT_TRUE(empty.setGrammarFromText(Rules{"ab -> c"}, {}).failed());
    EXPECT_EQ(empty.grammar(), nullptr);
}

// A grammar with keywords, identifiers, literals and characters, as text and as
// the same rules built in code.
const Rules kStatementGrammar = {
    "<prog> -> <stmts>",
    "<stmts> -> <stmts> <stmt>",
    "<stmts> -> <stmt>",
    "<stmt> -> let <id> = <sum> ;",
    "<stmt> -> print <sum> ;",
    "<sum> -> <sum> + <term>",
    "<sum> -> <term>",
    "<term> -> ( <sum> )",
    "<term> -> <number-literal>",
    "<term> -> <identifier>",
};

TEST(GrammarFromTextTest, BuildsTheSameTablesAsTheGrammarInCode) {
    // Both tables must outlive the lambdas below, which capture them by reference and add a name
    // on its first use.
    NameTable names;
    NameTable keywords;
    auto nt = [&](std::string_view name) { return Symbol::nonTerminal(name, names); };
    auto kw = [&](std::string_view name) { return Symbol::keyword(name, keywords); };
    const Symbol id = Symbol::special(SymbolKind::Identifier);
    const Symbol literal = Symbol::special(SymbolKind::Literal);
    auto ch = [](char c) { return Symbol::character(c); };
    // Registering the names up front fixes their indices. Without this loop, the call
    // add(nt("prog"), {nt("stmts")}) could number "stmts" before "prog", as C++ does not set the
    // order in which function arguments are evaluated, and the two automata would then differ in
    // their numbering.
    for (std::string_view name : {"prog", "stmts", "stmt", "sum", "term"}) {
        nt(name);  // in order of first appearance, as the text numbers them
    }
    kw("let");
    kw("print");
    GrammarRuleList rules;
    // The rule is appended before the size is read, so the first one gets number 1, matching the
    // numbering of rules read from text. The reference is used only until the lambda returns,
    // before the next append could move the rule.
    auto add = [&](Symbol left, std::vector<Symbol> right) {
        GrammarRule& rule = rules.emplaceBack();
        rule.number = static_cast<int32_t>(rules.size());
        rule.left = std::move(left);
        rule.right.assign(right.data(), right.data() + right.size());
    };
    add(nt("prog"), {nt("stmts")});
    add(nt("stmts"), {nt("stmts"), nt("stmt")});
    add(nt("stmts"), {nt("stmt")});
    add(nt("stmt"), {kw("let"), id, ch('='), nt("sum"), ch(';')});
    add(nt("stmt"), {kw("print"), nt("sum"), ch(';')});
    add(nt("sum"), {nt("sum"), ch('+'), nt("term")});
    add(nt("sum"), {nt("term")});
    add(nt("term"), {ch('('), nt("sum"), ch(')')});
    add(nt("term"), {literal});
    add(nt("term"), {id});

    LALRParser fromCode;
    RecordingLog codeLog;
    // The log has to be attached before the grammar is set, because the records compared below are
    // written during table construction.
    fromCode.setLog(0, &codeLog);
    ASSERT_FALSE(fromCode.setGrammar(rules, names, Symbol()).failed());
    LALRParser fromText;
    RecordingLog textLog;
    fromText.setLog(0, &textLog);
    ASSERT_FALSE(fromText.setGrammarFromText(kStatementGrammar, {}).failed());

    EXPECT_EQ(tableText(*fromText.grammar()->table), tableText(*fromCode.grammar()->table));
    // The dumps show every state, item and entry: equal dumps, equal automata.
    EXPECT_EQ(textLog.records, codeLog.records);
    // Guards the comparison above: two empty logs would also be equal.
    EXPECT_GT(textLog.records.size(), 40u);

    // The logs are declared after their parsers and so are destroyed first; detaching them leaves
    // no parser holding a pointer to a dead log. It also keeps the parses below out of the
    // records.
    fromCode.setLog(0, nullptr);
    fromText.setLog(0, nullptr);
    // This input uses all ten rules: both statement forms, a list of one and of two statements, an
    // addition, a parenthesized sum, a literal and an identifier.
    const char* input = "let x = 1 + (y + 2); print x;";
    Parsed a = parseWith(fromCode, input);
    Parsed b = parseWith(fromText, input);
    ASSERT_FALSE(a.result.failed()) << a.result.message;
    ASSERT_FALSE(b.result.failed()) << b.result.message;
    EXPECT_EQ(dumpText(b.root.get(), 0), dumpText(a.root.get(), 0));
    // Nodes with a single child show no brackets of their own. The parentheses of the input are
    // leaves, so the group prints as its node's brackets around "(", "(y + 2)" and ")".
    EXPECT_EQ(bracketed(b.root.get()), "((let x = (1 + (( (y + 2) ))) ;) (print x ;))");
}

TEST(GrammarFromTextTest, PrecedenceByRuleOrder) {
    // The expression rules are ambiguous on purpose: after "1 + 2" with "*" next, the parser could
    // reduce or shift. Swapping the "*" and "+" rules would change the trees expected below.
    const Rules rules = {
        "<top> -> <e>",
        "<e> -> <e> * <e>",  // earlier rules bind tighter
        "<e> -> <e> + <e>",
        "<e> -> ( <e> )",
        "<e> -> <literal>",
    };
    LALRParser parser;
    ASSERT_FALSE(parser.setGrammarFromText(rules, {}, Grammar::kPrecedenceByRuleOrder).failed());
    // In "1+2*3" the "*" rule comes earlier, so "*" is shifted and 2 * 3 is grouped first; in
    // "1*2+3" the product is reduced before "+" is read. With "+" on both sides the tie goes to
    // reducing, which groups to the left.
    const struct {
        const char* input;
        const char* tree;
    } cases[] = {
        {"1+2*3", "(1 + (2 * 3))"},
        {"1*2+3", "((1 * 2) + 3)"},
        {"1+2+3", "((1 + 2) + 3)"},  // operators are left-associative
        {"(1+2)*3", "((( (1 + 2) )) * 3)"},
    };
    for (const auto& c : cases) {
        Parsed parsed = parseWith(parser, c.input);
        ASSERT_FALSE(parsed.result.failed()) << c.input << ": " << parsed.result.message;
        EXPECT_EQ(bracketed(parsed.root.get()), c.tree) << c.input;
    }
    Parsed parsed = parseWith(parser, "1+2*3");
    // Inner nodes show their rule number, 3 for the addition and 2 for the product, and leaves the
    // negative kind of their terminal. The root has number 0 and sits above the node of rule 1.
    EXPECT_EQ(dumpText(parsed.root.get()), "+[0] <->\n"
                                           "| +[1]\n"
                                           "| | +[3]\n"
                                           "| | | +[5]\n"
                                           "| | | | +[-5] <LITERAL> = \"1\"\n"
                                           "| | | +[-6] <SYMBOL> = \"+\"\n"
                                           "| | | +[2]\n"
                                           "| | | | +[5]\n"
                                           "| | | | | +[-5] <LITERAL> = \"2\"\n"
                                           "| | | | +[-6] <SYMBOL> = \"*\"\n"
                                           "| | | | +[5]\n"
                                           "| | | | | +[-5] <LITERAL> = \"3\"\n");

    // Without the flag no terminal has a precedence.
    LALRParser plain;
    Result result = plain.setGrammarFromText(rules, {});
    EXPECT_EQ(result.code, 7);
    // rfind with position 0 tests for a prefix. The symbol at the end is left open because "+" and
    // "*" both conflict and the test does not fix which is reported first.
    EXPECT_EQ(result.message.rfind("Unresolved SHIFT/REDUCE conflict and no precedence provided for lookahead symbol: ", 0),
              0u);
}

TEST(GrammarFromTextTest, ParseText) {
    LALRParser parser;
    // No grammar yet.
    Parsed parsed = parseWith(parser, "1");
    // Without a grammar the call returns an error and no tree, even for text that a lexer could
    // split.
    EXPECT_EQ(parsed.result.code, 7);
    EXPECT_EQ(parsed.root, nullptr);

    const Rules rules = {"<top> -> <list>", "<list> -> <list> , <item>", "<list> -> <item>", "<item> -> <id>",
                         "<item> -> <literal>"};
    ASSERT_FALSE(parser.setGrammarFromText(rules, {}).failed());

    // The default lexer; tokens start on line 1 at column 0.
    parsed = parseWith(parser, "a, 2,\n  b");
    ASSERT_FALSE(parsed.result.failed()) << parsed.result.message;
    EXPECT_EQ(bracketed(parsed.root.get()), "((a , 2) , b)");
    const ParseTreeNode* top = parsed.root->children[0];
    // The node spans from "a" to "b". Its end is the place where the last token starts, not the
    // place behind it: two blanks precede "b" on the second line, and columns count from 0, hence
    // column 2.
    EXPECT_EQ(top->begin, (SourceLocation{1, 0}));
    EXPECT_EQ(top->end, (SourceLocation{2, 2}));

    // A given lexer is used as it is: here '+' is no symbol, and its failure comes back unchanged.
    Lexer lexer;
    // Only the comma remains a symbol character, so "a, b" still parses while "a+b" is stopped in
    // the lexer, before the grammar matters.
    lexer.symbolCharacters = CharSet(",");
    parsed = parseWith(parser, "a, b", &lexer);
    EXPECT_FALSE(parsed.result.failed()) << parsed.result.message;
    parsed = parseWith(parser, "a+b", &lexer);
    EXPECT_EQ(parsed.result.code, 1);
    EXPECT_EQ(parsed.result.message, "Unrecognized symbol encountered: '+'");
    EXPECT_EQ(parsed.root, nullptr);

    // Empty text is refused by the lexer, whereas blanks pass it but yield no tokens, so the
    // parser refuses them with another code. "a b" splits into two valid tokens, yet the grammar
    // needs a comma between items, which makes it a syntax error.
    const struct {
        const char* text;
        int32_t code;
        const char* message;
    } failures[] = {
        {"", 2, "Empty input for lexer tokenization!"},
        {"   ", 11, "Empty input tokens for parsing"},
        {"a #", 1, "Unrecognized symbol encountered: '#'"},
        {"a b", 9, "Syntax error: Cannot parse input. Last parsed token: "},
    };
    for (const auto& f : failures) {
        parsed = parseWith(parser, f.text);
        EXPECT_EQ(parsed.result.code, f.code) << f.text;
        // Compared as a prefix, since the syntax error message goes on with details of the last
        // token.
        EXPECT_EQ(parsed.result.message.rfind(f.message, 0), 0u) << parsed.result.message;
        EXPECT_EQ(parsed.root, nullptr);
    }
}

}  // namespace
