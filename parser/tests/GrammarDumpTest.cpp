// The rule, automaton and table dumps: pinned text for a small grammar, record
// boundaries, and no records without a log that wants level 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/LogRecordText.h"
#include "parser/GrammarInfo.h"
#include "parser/Lookaheads.h"
#include "parser/PrintJoined.h"
#include "parser/tests/GrammarTestSupport.h"

namespace {

// Keeps every record it is given, whatever its length, at or above a threshold.
class RecordingLog : public ProgressLog {
public:
    // With the default threshold level 0 passes, and RecordingLog(1) turns it away.
    explicit RecordingLog(int32_t threshold = 0) : threshold_(threshold) {}
    bool isEnabled(int32_t level) const override { return level >= threshold_; }
    // The level isn't checked here, so a record reaches the list even if isEnabled would say no.
    // An empty list therefore shows that the caller asked first.
    void log(int32_t, const char* format, va_list arguments) override {
        records.push_back(logRecordText(format, arguments));
    }

    std::vector<std::string> records;

private:
    int32_t threshold_;
};

// top is the only left side that appears on no right side, so it is found as the start when none
// is named.
const std::vector<std::string_view> kSumGrammar = {
    "<top> -> <sum>",
    "<sum> -> <sum> + <num>",
    "<sum> -> <num>",
    "<num> -> <literal>",
};

// A record that ends in a line break shows up as a blank line before the '#', as after the
// transitions in the expected text.
std::string joined(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& record : records) {
        text += record;
        text += "\n#\n";  // record boundary
    }
    return text;
}

// The records of building the four-rule sum grammar, each followed by "#".
constexpr const char* kSumGrammarDump = R"([0]: top -> sum
#
[1]: sum -> sum + num
#
[2]: sum -> num
#
[3]: num -> <LITERAL>
#
================================================================================
#
> Augmented grammar:
#
[0]: <AUG-START> -> top
#
[1]: top -> sum
#
[2]: sum -> sum + num
#
[3]: sum -> num
#
[4]: num -> <LITERAL>
#
> Non-terminals: <AUG-START>, top, sum, num
#
> Terminals: <E-O-S>, +, <LITERAL>
#
--------------------------------------------------------------------------------
#
FIRST(..) sets:
#
FIRST(<AUG-START>) = {<LITERAL>}
#
FIRST(top) = {<LITERAL>}
#
FIRST(sum) = {<LITERAL>}
#
FIRST(num) = {<LITERAL>}
#
FIRST(sum + num) = {<LITERAL>}
#
--------------------------------------------------------------------------------
#
> Canonical states:
#
[0]: {
	<0 (id -1)>: [<AUG-START> -> @ top, <E-O-S>]
	<1>: [top -> @ sum, <E-O-S>]
	<2>: [sum -> @ sum + num, <E-O-S>]
	<2>: [sum -> @ sum + num, +]
	<3>: [sum -> @ num, <E-O-S>]
	<3>: [sum -> @ num, +]
	<4>: [num -> @ <LITERAL>, <E-O-S>]
	<4>: [num -> @ <LITERAL>, +]
}
#
[1]: {
	<4>: [num -> <LITERAL> @, <E-O-S>]
	<4>: [num -> <LITERAL> @, +]
}
#
[2]: {
	<0 (id -1)>: [<AUG-START> -> top @, <E-O-S>]
}
#
[3]: {
	<1>: [top -> sum @, <E-O-S>]
	<2>: [sum -> sum @ + num, <E-O-S>]
	<2>: [sum -> sum @ + num, +]
}
#
[4]: {
	<3>: [sum -> num @, <E-O-S>]
	<3>: [sum -> num @, +]
}
#
[5]: {
	<2>: [sum -> sum + @ num, <E-O-S>]
	<2>: [sum -> sum + @ num, +]
	<4>: [num -> @ <LITERAL>, <E-O-S>]
	<4>: [num -> @ <LITERAL>, +]
}
#
[6]: {
	<2>: [sum -> sum + num @, <E-O-S>]
	<2>: [sum -> sum + num @, +]
}
#
--------------------------------------------------------------------------------
#
> Canonical transitions:
#
GOTO(0, <LITERAL>) -> 1
GOTO(0, top) -> 2
GOTO(0, sum) -> 3
GOTO(0, num) -> 4
GOTO(3, +) -> 5
GOTO(5, <LITERAL>) -> 1
GOTO(5, num) -> 6

#
================================================================================
#
--------------------------------------------------------------------------------
#
LALR Action table:
#
ACTION(0, <LITERAL>) -> SHIFT -> A: 1
ACTION(1, <E-O-S>) -> REDUCE -> P: 4
ACTION(1, +) -> REDUCE -> P: 4
ACTION(2, <E-O-S>) -> ACCEPT
ACTION(3, <E-O-S>) -> REDUCE -> P: 1
ACTION(3, +) -> SHIFT -> A: 5
ACTION(4, <E-O-S>) -> REDUCE -> P: 3
ACTION(4, +) -> REDUCE -> P: 3
ACTION(5, <LITERAL>) -> SHIFT -> A: 1
ACTION(6, <E-O-S>) -> REDUCE -> P: 2
ACTION(6, +) -> REDUCE -> P: 2
--------------------------------------------------------------------------------
#
LALR GoTo table:
#
GOTO(0, top) -> 2
GOTO(0, sum) -> 3
GOTO(0, num) -> 4
GOTO(5, num) -> 6
--------------------------------------------------------------------------------
#
)";

// Comparing the whole text pins the order of the dumps as well as their content: rules, then
// automaton, then tables. The first list counts the given rules from 0, while the augmented list
// puts the start production at 0 and moves them up by one. So "sum -> sum + num" is [1] at first
// and [2] later, and "REDUCE -> P: 2" refers to the later index.
TEST(GrammarDumpTest, SumGrammarDumpsRulesAutomatonAndTables) {
    LALRParser parser;
    RecordingLog log;
    // The log must be set before the grammar, as the dumps are written during the build and not
    // kept for later.
    parser.setLog(0, &log);
    ASSERT_FALSE(parser.setGrammarFromText(kSumGrammar, {}).failed());
    EXPECT_EQ(joined(log.records), kSumGrammarDump);

    // The same grammar again gives the same text, state numbers included.
    RecordingLog again;
    // A fresh parser and log show that the numbering depends on the grammar alone and not on what
    // a parser did before.
    LALRParser second;
    second.setLog(0, &again);
    ASSERT_FALSE(second.setGrammarFromText(kSumGrammar, {}).failed());
    EXPECT_EQ(again.records, log.records);
}

TEST(GrammarDumpTest, CodeGrammarShowsEpsilonFreeSymbolAndRuleNumbers) {
    // S -> A b; A -> (empty); A -> a, with rule numbers unlike the production indices.
    TestGrammar g;
    // With numbers 10, 20 and 30 at indices 1, 2 and 3, a mix-up of index and number shows in the
    // text.
    g.rule(10, "<S> -> <A> b");
    g.rule(20, "<A> ->");
    g.rule(30, "<A> -> a");
    LALRParser parser;
    RecordingLog log;
    parser.setLog(0, &log);
    ASSERT_FALSE(g.install(parser).failed());
    const std::vector<std::string>& r = log.records;
    // Stops the test before the three indexed reads below if the dump is too short.
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[0], "[0]: S -> A b");
    EXPECT_EQ(r[1], "[1]: A -> <EPSILON>");  // the position, not the rule number
    EXPECT_EQ(r[2], "[2]: A -> a");
    // Matches a complete record, not a part of one, but accepts it at any position in the log.
    auto has = [&](const std::string& record) { return std::find(r.begin(), r.end(), record) != r.end(); };
    // The same rule was [1] in the first list. The augmented production at 0 moves it to 2.
    EXPECT_TRUE(has("[2]: A -> <EPSILON>"));
    EXPECT_TRUE(has("> Terminals: <E-O-S>, b, a"));
    EXPECT_TRUE(has("FIRST(S) = {b, a}"));
    // The free symbol is listed last, although the empty rule comes before "A -> a".
    EXPECT_TRUE(has("FIRST(A) = {a, <FREE-SYMBOL>}"));
    // Here b follows A, so b takes the place of the free symbol, as in FIRST(S).
    EXPECT_TRUE(has("FIRST(A b) = {b, a}"));
    // The label adds the rule number where it differs from the index, and the augmented production
    // carries -1. An empty production is shown without a dot, as there is no symbol to move past.
    // Its lookahead is b because b follows A in rule 10.
    EXPECT_TRUE(has("[0]: {\n"
                    "\t<0 (id -1)>: [<AUG-START> -> @ S, <E-O-S>]\n"
                    "\t<1 (id 10)>: [S -> @ A b, <E-O-S>]\n"
                    "\t<2 (id 20)>: [A -> <EPSILON>, b]\n"
                    "\t<3 (id 30)>: [A -> @ a, b]\n"
                    "}"));
    EXPECT_TRUE(has("[1]: {\n\t<3 (id 30)>: [A -> a @, b]\n}"));
    // Reductions name the production index, so the empty rule appears as 2 and not 20. State 0
    // leads on a to 1, on S to 2 and on A to 3, and state 3 leads on b to 4. The entries and the
    // closing line of dashes form one record, so the line belongs to the expected string.
    EXPECT_TRUE(has("ACTION(0, b) -> REDUCE -> P: 2\n"
                    "ACTION(0, a) -> SHIFT -> A: 1\n"
                    "ACTION(1, b) -> REDUCE -> P: 3\n"
                    "ACTION(2, <E-O-S>) -> ACCEPT\n"
                    "ACTION(3, b) -> SHIFT -> A: 4\n"
                    "ACTION(4, <E-O-S>) -> REDUCE -> P: 1\n" +
                    std::string(80, '-')));
}

// A non-terminal without rules doesn't fail the build. It shows as an empty FIRST set and as
// states whose items have no lookahead to be printed with.
TEST(GrammarDumpTest, StateWithoutItemsDumpsEmptyBraces) {
    // y has no rule and derives nothing, so x -> k gets no lookahead and its state
    // keeps no item.
    LALRParser parser;
    RecordingLog log;
    parser.setLog(0, &log);
    const std::vector<std::string_view> rules = {"<s> -> <x> <y>", "<x> -> k"};
    ASSERT_FALSE(parser.setGrammarFromText(rules, {}).failed());
    // State 1 is the one reached from state 0 on k. Its item "x -> k @" would need a lookahead
    // from FIRST(y), which is empty.
    EXPECT_NE(std::find(log.records.begin(), log.records.end(), "[1]: {\n}"), log.records.end());
    EXPECT_NE(std::find(log.records.begin(), log.records.end(), "FIRST(y) = {}"), log.records.end());
}

// Calls the dump methods on a Grammar directly, without a parser or a table build.
TEST(GrammarDumpTest, OneRuleGivesOneRuleRecord) {
    TestGrammar g;
    g.rule(1, "<S> -> a");
    Grammar grammar;
    grammar.nonTerminalNames = g.nonTerminals;
    ASSERT_FALSE(grammar.setRules(g.rules, 0).failed());
    RecordingLog log;
    LogClient client{0, &log};
    grammar.dumpRules(client, 0);
    // Comparing the whole list also shows that no separator or heading is logged around the rules.
    EXPECT_EQ(log.records, std::vector<std::string>{"[0]: S -> a"});

    // Without tables the table dump is the rule of '=' alone.
    log.records.clear();
    grammar.dumpTables(client, 0);
    EXPECT_EQ(log.records, std::vector<std::string>{std::string(80, '=')});
}

// Runs the text and the code way of setting a grammar with no log and with a log that refuses
// level 0, then attaches a log only after the build. The grammar must be accepted in each case, so
// success doesn't depend on logging.
TEST(GrammarDumpTest, NoRecordWithoutALogThatWantsLevelZero) {
    const std::vector<std::string_view> rules(kSumGrammar.begin(), kSumGrammar.end());
    TestGrammar g;
    g.rule(1, "<top> -> <sum>");
    g.rule(2, "<sum> -> <sum> + <num>");
    g.rule(3, "<sum> -> <num>");
    g.rule(4, "<num> -> num");

    {  // no log at all
        LALRParser parser;
        EXPECT_FALSE(parser.setGrammarFromText(rules, {}).failed());
        EXPECT_FALSE(g.install(parser).failed());
    }
    {  // a log that rejects level 0
        LALRParser parser;
        // Threshold 1 makes isEnabled(0) false, while log() itself would still store whatever it
        // is given.
        RecordingLog quiet(1);
        parser.setLog(0, &quiet);
        EXPECT_FALSE(parser.setGrammarFromText(rules, {}).failed());
        EXPECT_FALSE(g.install(parser).failed());
        EXPECT_TRUE(quiet.records.empty());
    }
    {  // a log handed over after the tables are built sees only parse steps
        LALRParser parser;
        // The build ends before the log is attached, so its dumps go unrecorded.
        ASSERT_FALSE(g.install(parser).failed());
        RecordingLog later;
        parser.setLog(0, &later);
        ParsedTree parsed = parseText(parser, "1 + 2");
        ASSERT_FALSE(parsed.result.failed()) << parsed.result.message;
        ASSERT_FALSE(later.records.empty());
        EXPECT_EQ(later.records.front(), "Starting LALR(1) parse");
        // rfind with position 0 can match only at the front, which makes it a prefix test. A dump
        // record among the parse steps would fail it.
        for (const std::string& record : later.records) {
            EXPECT_TRUE(record.rfind("State: ", 0) == 0 || record == "Starting LALR(1) parse") << record;
        }
    }
}

TEST(GrammarDumpTest, ConflictStopsAfterTheAutomatonDump) {
    // The automaton is dumped before the tables are filled; a conflict then ends
    // the build with no table dump.
    LALRParser parser;
    RecordingLog log;
    parser.setLog(0, &log);
    // e appears on its own right side, so no start could be found and it is named below. After "e
    // + e" with '+' ahead, both shift and reduce are possible and '+' has no precedence, which is
    // the conflict.
    const std::vector<std::string_view> rules = {"<e> -> <e> + <e>", "<e> -> <id>"};
    Result result = parser.setGrammarFromText(rules, "e");
    ASSERT_TRUE(result.failed());
    EXPECT_EQ(result.code, 7);
    ASSERT_FALSE(log.records.empty());
    // The transitions are the last part of the automaton dump. In a build that succeeds, a line of
    // '=' and the tables come after them.
    EXPECT_EQ(log.records.back().rfind("GOTO(0, <IDENTIFIER>) -> ", 0), 0u) << log.records.back();
    // A full dump has two such lines, one before the augmented grammar and one before the tables.
    // Only the first is reached here.
    EXPECT_EQ(std::count(log.records.begin(), log.records.end(), std::string(80, '=')), 1);
    EXPECT_EQ(parser.grammar(), nullptr);
}

TEST(GrammarDumpTest, ItemTexts) {
    TestGrammar g;
    g.rule(7, "<E> -> <E> + <T>");
    Grammar grammar;
    grammar.nonTerminalNames = g.nonTerminals;
    grammar.start = Symbol::lookup("E", g.nonTerminals);
    ASSERT_FALSE(grammar.setRules(g.rules, 0).failed());
    // The augmented production takes index 0, so the single rule, number 7, is at productions[1].
    GrammarInfo info(grammar, true);
    const Production& production = info.productions[1];
    // The values after the pointer are the production index and the dot position. Dot 1 stands
    // behind the first E.
    LR0Item item{&production, 1, 1};
    EXPECT_EQ(item.label(), "<1 (id 7)>");
    EXPECT_EQ(item.toString(), "<1 (id 7)>: [E -> E @ + T]");
    std::ostringstream stream;
    // Streaming an item writes the short label only, and toString() adds the rule with its dot.
    stream << item;
    EXPECT_EQ(stream.str(), "<1 (id 7)>");
    EXPECT_EQ((LR1Item{LR0Item{&production, 1, 3}, Symbol::character('+')}.toString()),
              "<1 (id 7)>: [E -> E + T @, +]");
    // A copy whose rule number equals its index 1: the label then drops the "(id ...)" part.
    Production same = production;
    same.rule.number = 1;
    EXPECT_EQ((LR0Item{&same, 1, 0}.toString()), "<1>: [E -> @ E + T]");
}

TEST(GrammarDumpTest, PrintJoinedSettings) {
    const std::vector<Symbol> symbols = {Symbol::character('a'), Symbol::special(SymbolKind::EndOfStream)};
    // Uses a fresh stream for each call, so the results don't run together. Settings not named at
    // a call keep their defaults.
    auto printed = [&](const JoinSettings& settings) {
        std::ostringstream out;
        printJoined(out, symbols, settings);
        return out.str();
    };
    EXPECT_EQ(printed({}), "a, <E-O-S>");
    // With betweenOnly off, the separator also follows the last element.
    EXPECT_EQ(printed({.separator = ";", .betweenOnly = false}), "a;<E-O-S>;");
    // The number comes first, then the prefix, then the element. Counting starts at the given 3
    // and goes up by one.
    EXPECT_EQ(printed({.separator = " ", .prefix = ":", .startNumber = 3}), "[3]:a [4]:<E-O-S>");
}

}  // namespace
