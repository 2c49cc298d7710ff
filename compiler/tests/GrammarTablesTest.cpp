// The KELV grammar's LALR(1) tables: they build, their size is pinned, and every
// conflict of the automaton is a shift/reduce conflict on an operator or on "else".
// Also what the front end's set-up teaches the lexer.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "compiler/frontend/KELVFrontend.h"
#include "parser/TableConstruction.h"
#include "parser/TerminalSet.h"

namespace {

// Returned through a unique_ptr, so the grammar and the context keep their addresses after
// construction. Look at result first: when intake of the rules fails, construction never ran on
// the context.
struct Tables {
    Result result;
    std::unique_ptr<Grammar> grammar;
    TableBuildContext context;
};

// Intake and construction without installing, so the automaton can be inspected.
std::unique_ptr<Tables> buildTables(uint32_t mask) {
    auto tables = std::make_unique<Tables>();
    GrammarDefinition definition;
    KELVFrontend::defineGrammar(definition, mask);
    tables->grammar = std::make_unique<Grammar>();
    tables->grammar->nonTerminalNames = definition.nonTerminalNames;
    tables->grammar->start = definition.start;
    tables->grammar->precedences = definition.precedences;
    tables->result = tables->grammar->setRules(definition.rules, 0);
    // Construction needs rules that were taken in, so a failure here is handed back at once, with
    // the reason in result.
    if (tables->result.failed()) return tables;
    // This parser is only the target that construction asks for and ends with the function. The
    // tests read the automaton through the context instead.
    LALRParser parser;
    tables->result = Grammar::createParsingTable(tables->context, *tables->grammar, parser);
    return tables;
}

// The counters count clashes, not states: one terminal adds to them again in each state where it
// clashes. The set keeps each terminal once, as text, so that it can be compared with the
// operators as written.
struct Conflicts {
    int reduceReduce = 0;
    int shiftReduce = 0;
    std::set<std::string> shiftReduceTerminals;
};

// Every state's shifts against its reductions' lookaheads, and the reductions
// against each other.
Conflicts census(const LALRTableBuilder& builder) {
    const DenseGrammar& dense = builder.dense();
    Conflicts conflicts;
    for (StateIndex state = 0; state < builder.stateCount(); ++state) {
        std::set<SymbolId> shifts;
        for (const Transition& transition : builder.transitions(state)) {
            // Symbols below terminalCount are terminals, so the first test drops the moves on
            // non-terminals, and shiftable is asked about terminals only.
            if (transition.symbol < dense.terminalCount && dense.shiftable[transition.symbol]) {
                shifts.insert(transition.symbol);
            }
        }
        std::set<SymbolId> reduced;
        for (const LR1StateItem& item : builder.completeItems(state)) {
            for (SymbolId terminal = 0; terminal < dense.terminalCount; ++terminal) {
                if (!TerminalSet::test(builder.lookaheads(item.lookaheads), terminal)) continue;
                // insert reports false when an earlier complete item of this state already reduces
                // on the terminal. With one item on {+, *} and another on {+}, the second + counts
                // as one conflict; a third item on + would make it two.
                if (!reduced.insert(terminal).second) ++conflicts.reduceReduce;
                // Tested for each item, so a terminal that can be shifted and is also the
                // lookahead of two reductions counts twice here.
                if (shifts.count(terminal) != 0) {
                    ++conflicts.shiftReduce;
                    conflicts.shiftReduceTerminals.insert(dense.symbols[terminal].toString());
                }
            }
        }
    }
    return conflicts;
}

}  // namespace

TEST(GrammarTablesTest, FullGrammarBuildsWithOperatorAndElseConflictsOnly) {
    std::unique_ptr<Tables> tables = buildTables(GrammarPart::Full);
    ASSERT_FALSE(tables->result.failed()) << tables->result.message;
    // Pinned: a change of the grammar or of the construction shows here first.
    EXPECT_EQ(tables->context.builder->stateCount(), 139);

    const Conflicts conflicts = census(*tables->context.builder);
    EXPECT_EQ(conflicts.reduceReduce, 0);
    // Without this, a census that found nothing would let the loop below pass with no terminal
    // checked.
    EXPECT_GT(conflicts.shiftReduce, 0);
    // The set is an upper bound: a terminal outside it fails, while an operator that causes no
    // conflict goes unnoticed. Only "else" is required, by the last check.
    const std::set<std::string> resolvable = {"*", "/", "%", "+", "-", "<", ">", "<=", ">=",
                                              "==", "!=", "&&", "||", "else"};
    for (const std::string& terminal : conflicts.shiftReduceTerminals) {
        EXPECT_EQ(resolvable.count(terminal), 1u) << terminal;
    }
    EXPECT_EQ(conflicts.shiftReduceTerminals.count("else"), 1u);
}

// Neither the number of states nor the shift/reduce conflicts are pinned for this part, only that
// no two reductions compete.
TEST(GrammarTablesTest, ExpressionGrammarBuilds) {
    std::unique_ptr<Tables> tables = buildTables(GrammarPart::Expressions);
    ASSERT_FALSE(tables->result.failed()) << tables->result.message;
    EXPECT_EQ(census(*tables->context.builder).reduceReduce, 0);
}

TEST(GrammarTablesTest, InitializeInstallsTablesAndTeachesTheLexer) {
    Lexer lexer;
    KELVFrontend frontend;
    EXPECT_EQ(frontend.parser(), nullptr);
    // Asking for a name before set-up gives a fixed text, so messages can be built without a
    // parser.
    EXPECT_EQ(frontend.ruleName(40), "NO-PARSER");
    ASSERT_FALSE(frontend.initialize(lexer, 0).failed());
    ASSERT_NE(frontend.parser(), nullptr);
    ASSERT_NE(frontend.definition(), nullptr);

    std::string tokens;
    for (const PredefinedToken& token : lexer.predefinedTokens) {
        // The text is read by its length, not up to a terminator. The joined string pins the order
        // of the tokens as well as their spelling.
        tokens += std::string(token.text, token.length) + " ";
        EXPECT_EQ(token.type, TokenType::Predefined);
    }
    EXPECT_EQ(tokens, "<= >= == != && || .x .y .z ");
    // One entry for each different first character of the nine tokens: "<=" gives <, "==" gives =,
    // and .x, .y and .z share the dot.
    EXPECT_EQ(lexer.predefinedFirstCharacters, CharSet("!&.<=>|"));

    // A second set-up replaces the grammar; the lexer keeps nine tokens, none of them
    // pointing into the released definition.
    const GrammarDefinition* first = frontend.definition();
    ASSERT_FALSE(frontend.initialize(lexer, 0).failed());
    EXPECT_NE(frontend.definition(), first);
    ASSERT_EQ(lexer.predefinedTokens.size(), 9u);
    // Both sides are character pointers, so this compares addresses, not spelling: the lexer has
    // to point into the new definition.
    EXPECT_EQ(lexer.predefinedTokens[0].text, frontend.definition()->tokens[0].text);
}

// One call names both kinds of tree id: positive ids are rules, negative ids are kinds of token.
// Zero and 72 lie just outside the rules and give a text with the number in it.
TEST(GrammarTablesTest, RuleNames) {
    Lexer lexer;
    KELVFrontend frontend;
    ASSERT_FALSE(frontend.initialize(lexer, 0).failed());
    EXPECT_EQ(frontend.ruleName(38), "statement -> expression ;");
    EXPECT_EQ(frontend.ruleName(21), "function-param -> void");
    EXPECT_EQ(frontend.ruleName(0), "unknown-rule:0");
    EXPECT_EQ(frontend.ruleName(72), "unknown-rule:72");
    EXPECT_EQ(frontend.ruleName(-3), "<IDENTIFIER>");
    EXPECT_EQ(frontend.ruleName(-6), "<SYMBOL>");

    KELVFrontend expressions;
    ASSERT_FALSE(expressions.initialize(lexer, 1).failed());
    // Rules keep their numbers when a part of the grammar is left out: 38 is missing here, yet 67
    // is still the assignment. Code that tests rule ids can therefore serve both grammars.
    EXPECT_EQ(expressions.ruleName(38), "unknown-rule:38");
    EXPECT_EQ(expressions.ruleName(67), "assign-expression -> variable-ref = expression");
}
