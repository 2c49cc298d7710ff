// Larger grammars built more than once: the tables, state numbers included, come
// out the same every time, and match figures pinned from an earlier build, so a
// change to the construction that alters any entry or numbering shows up.
#include <gtest/gtest.h>

#include <string>

#include "core/SharedString.h"
#include "parser/LALRParser.h"
#include "parser/ParsingTable.h"
#include "parser/tests/GrammarTestSupport.h"

namespace {

// A statement-and-expression grammar with operators on several levels, a
// dangling else, statement lists and declarations; `copies` copies of it (each
// with its own keywords and non-terminals) under one start symbol, so that two
// copies have more than 64 terminals.
TestGrammar statementGrammar(int copies) {
    TestGrammar g;
    int32_t number = 1;
    for (int copy = 0; copy < copies; ++copy) {
        const std::string s = std::to_string(copy);
        auto rule = [&](std::string text, int16_t precedence = kNoPrecedence) {
            for (size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, s);
            g.rule(number++, text, precedence);
        };
        rule("<top> -> unit$ <stmts$>");
        rule("<stmts$> -> <stmts$> <stmt$>");
        rule("<stmts$> -> <stmt$>");
        rule("<stmt$> -> { <stmts$> }");
        rule("<stmt$> -> { }");
        rule("<stmt$> -> <type$> id ;");
        rule("<stmt$> -> <type$> id = <expr$> ;");
        rule("<stmt$> -> <expr$> ;");
        rule("<stmt$> -> ;");
        rule("<stmt$> -> if$ ( <expr$> ) <stmt$>", 16);
        rule("<stmt$> -> if$ ( <expr$> ) <stmt$> else$ <stmt$>", 15);
        rule("<stmt$> -> while$ ( <expr$> ) <stmt$>");
        rule("<stmt$> -> for$ ( <opt$> ; <opt$> ; <opt$> ) <stmt$>");
        rule("<stmt$> -> return$ <opt$> ;");
        rule("<opt$> -> <expr$>");
        rule("<opt$> ->");
        rule("<type$> -> int$");
        rule("<type$> -> float$");
        rule("<expr$> -> id = <expr$>", 14);
        rule("<expr$> -> <expr$> ? <expr$> : <expr$>", 13);
        rule("<expr$> -> <expr$> | <expr$>", 10);
        rule("<expr$> -> <expr$> & <expr$>", 8);
        rule("<expr$> -> <expr$> < <expr$>", 6);
        rule("<expr$> -> <expr$> > <expr$>", 6);
        rule("<expr$> -> <expr$> + <expr$>", 4);
        rule("<expr$> -> <expr$> - <expr$>", 4);
        rule("<expr$> -> <expr$> * <expr$>", 3);
        rule("<expr$> -> <expr$> / <expr$>", 3);
        rule("<expr$> -> - <expr$>", 2);
        rule("<expr$> -> ! <expr$>", 2);
        rule("<expr$> -> ( <type$> ) <expr$>", 2);
        rule("<expr$> -> <expr$> . id");
        rule("<expr$> -> id [ <expr$> ]");
        rule("<expr$> -> ( <expr$> )");
        rule("<expr$> -> id ( <args$> )");
        rule("<expr$> -> id ( )");
        rule("<expr$> -> id");
        rule("<expr$> -> num");
        rule("<args$> -> <args$> , <expr$>");
        rule("<args$> -> <expr$>");
        // Keywords of their own per copy, so that copies add terminals.
        for (const char* word : {"break$", "continue$", "print$", "yield$", "goto$", "skip$", "halt$", "wait$",
                                 "read$", "write$", "open$", "close$", "push$", "pop$", "peek$", "drop$",
                                 "swap$", "dup$", "over$", "rot$", "nip$", "tuck$", "emit$"}) {
            rule(std::string("<stmt$> -> ") + word + " ;");
        }
        g.precedence("else" + s, 15, Associativity::None);
    }
    const struct {
        const char* terminal;
        int16_t level;
        Associativity associativity;
    } levels[] = {
        {".", 1, Associativity::Left},  {"[", 1, Associativity::Left},  {"*", 3, Associativity::Left},
        {"/", 3, Associativity::Left},  {"+", 4, Associativity::Left},  {"-", 4, Associativity::Left},
        {"<", 6, Associativity::Left},  {">", 6, Associativity::Left},  {"&", 8, Associativity::Left},
        {"|", 10, Associativity::Left}, {"?", 13, Associativity::Right}, {"=", 14, Associativity::Right},
    };
    for (const auto& level : levels) g.precedence(level.terminal, level.level, level.associativity);
    return g;
}

// ACTION and GOTO in the tables' own iteration order: equal texts mean equal
// entries, equal state numbers and equal hash-map layouts.
std::string rawTableText(const ParsingTable& table) {
    std::string text;
    for (const auto& [state, row] : table.action)
        for (const auto& [symbol, action] : row)
            text += std::to_string(state) + " " + symbol.toString() + " " + action.toString() + "\n";
    for (const auto& [state, row] : table.goTo)
        for (const auto& [symbol, target] : row)
            text += std::to_string(state) + " " + symbol.toString() + " GOTO " + std::to_string(target) + "\n";
    return text;
}

struct Figures {
    size_t states;
    size_t actions;
    size_t gotos;
    uint64_t digest;  // FNV-1a of tableText
};

Figures figuresOf(const ParsingTable& table) {
    Figures figures{table.action.size(), 0, 0, fnv1a64(tableText(table))};
    for (const auto& [state, row] : table.action) figures.actions += row.size();
    for (const auto& [state, row] : table.goTo) figures.gotos += row.size();
    return figures;
}

TEST(TableRebuildTest, LargerGrammarsGiveTheSameTablesEveryTime) {
    // Pinned from the construction as first written.
    const Figures pinned[] = {
        {138, 2284, 58, 9102325185310259063ULL},
        {274, 4567, 115, 11979790400716343470ULL},
    };
    for (int copies = 1; copies <= 2; ++copies) {
        SCOPED_TRACE("copies: " + std::to_string(copies));
        TestGrammar g = statementGrammar(copies);
        LALRParser first;
        LALRParser second;
        ASSERT_FALSE(g.install(first, "top").failed());
        ASSERT_FALSE(g.install(second, "top").failed());
        const ParsingTable& a = *first.grammar()->table;
        const ParsingTable& b = *second.grammar()->table;
        EXPECT_EQ(rawTableText(a), rawTableText(b));
        // A third build into the parser that already holds tables.
        ASSERT_FALSE(g.install(first, "top").failed());
        EXPECT_EQ(rawTableText(*first.grammar()->table), rawTableText(b));

        const Figures figures = figuresOf(b);
        const Figures& expected = pinned[copies - 1];
        EXPECT_EQ(figures.states, expected.states);
        EXPECT_EQ(figures.actions, expected.actions);
        EXPECT_EQ(figures.gotos, expected.gotos);
        EXPECT_EQ(figures.digest, expected.digest);

        // The tables parse: the else binds to the nearest if, '*' before '+'.
        const std::string program = "unit0 int0 a = 1 ; if0 ( a < 2 ) if0 ( b ) c = d + 3 * 4 ; "
                                    "else0 { print0 ; } while0 ( ! a ) { a = ( int0 ) b . c + d [ 5 ] ; }";
        EXPECT_FALSE(parseText(first, program).result.failed()) << parseText(first, program).result.message;
        EXPECT_EQ(parseText(first, "unit0 if0 ( id ) else0 ;").result.code, 9);
    }
}

}  // namespace
