// The dumps of the dump-trees switches: the parse tree and the syntax tree, each a
// heading record and one body record at level 1, and the parser's step trace.
#include <gtest/gtest.h>

#include "compiler/tests/FrontendTestSupport.h"

using namespace frontend_test;

namespace {

// Compiles short sources with a recording log attached and compares the records with complete
// expected texts. dumpsOf sets the log and the switches, initialises the compiler, builds the
// source and returns the result with a copy of the records; textsAtLevel1 then reduces tree dumps
// to their texts. The switches act separately, and the records come in the order of the work:
// parser steps, parse tree, syntax tree. The last test sets the log on a compiler that is already
// initialised and changes the switches between two builds.
const char* const kGlobalSource = "int g = 1;";

// Lines count from 1 and columns from 0. A range ends at the start of its last token, so the
// declaration runs to 1:9, where the semicolon stands, and a node of a single token shows one
// position. The number in front belongs to the rule or token class, not to the node, and is
// negative for tokens; renumbering the grammar rules changes this text.
const char* const kGlobalParseTree =
    "+[0] <->\n"
    "| +[1] [1:0]-[1:9] global-scope -> global-declaration-list\n"
    "| | +[3] [1:0]-[1:9] global-declaration-list -> global-declaration\n"
    "| | | +[4] [1:0]-[1:9] global-declaration -> variable-declaration\n"
    "| | | | +[7] [1:0]-[1:9] variable-declaration -> typespec def-expression ;\n"
    "| | | | | +[11] [1:0] typespec -> simple-typename\n"
    "| | | | | | +[12] [1:0] simple-typename -> int\n"
    "| | | | | | | +[-4] [1:0] <KEYWORD> = \"int\"\n"
    "| | | | | +[8] [1:4]-[1:8] def-expression -> <IDENTIFIER> initializer\n"
    "| | | | | | +[-3] [1:4] <IDENTIFIER> = \"g\"\n"
    "| | | | | | +[10] [1:6]-[1:8] initializer -> = expression\n"
    "| | | | | | | +[-6] [1:6] <SYMBOL> = \"=\"\n"
    "| | | | | | | +[40] [1:8] expression -> <LITERAL>\n"
    "| | | | | | | | +[-5] [1:8] <LITERAL> = \"1\"\n"
    "| | | | | +[-6] [1:9] <SYMBOL> = \";\"\n";

// The chain of single-child rules is gone, and the initialiser has become an assignment below the
// declaration. Here the number stands for the node kind, so it does not match the parse tree's.
// The literal is constant and so is everything above it, up to the root scope.
const char* const kGlobalSyntaxTree =
    "+[1] SCOPE <GLOBAL> <CONST>\n"
    "| +[2] STATEMENT <GLOBAL> <CONST>\n"
    "| | +[3] VARIABLE-DECLARATION <GLOBAL> <CONST>: int g\n"
    "| | | +[4] ASSIGNMENT <CONST>\n"
    "| | | | +[6] CONSTANT-LITERAL <CONST>: 1 (Int64)\n";

const char* const kFunctionSource =
    "int add(int a, int b) {\n"
    "    return a + b;\n"
    "}\n";

// The parameter list is left-recursive: the outer list holds the inner list with a, then the
// comma, then b. The second source line is indented by four spaces, so return is at 2:4; line
// breaks move the positions but give no node.
const char* const kFunctionParseTree =
    "+[0] <->\n"
    "| +[1] [1:0]-[3:0] global-scope -> global-declaration-list\n"
    "| | +[3] [1:0]-[3:0] global-declaration-list -> global-declaration\n"
    "| | | +[6] [1:0]-[3:0] global-declaration -> function-definition\n"
    "| | | | +[17] [1:0]-[3:0] function-definition -> typespec <IDENTIFIER> ( function-param-list ) { statement-scope "
    "}\n"
    "| | | | | +[11] [1:0] typespec -> simple-typename\n"
    "| | | | | | +[12] [1:0] simple-typename -> int\n"
    "| | | | | | | +[-4] [1:0] <KEYWORD> = \"int\"\n"
    "| | | | | +[-3] [1:4] <IDENTIFIER> = \"add\"\n"
    "| | | | | +[-6] [1:7] <SYMBOL> = \"(\"\n"
    "| | | | | +[18] [1:8]-[1:19] function-param-list -> function-param-list , function-param\n"
    "| | | | | | +[19] [1:8]-[1:12] function-param-list -> function-param\n"
    "| | | | | | | +[20] [1:8]-[1:12] function-param -> typespec <IDENTIFIER>\n"
    "| | | | | | | | +[11] [1:8] typespec -> simple-typename\n"
    "| | | | | | | | | +[12] [1:8] simple-typename -> int\n"
    "| | | | | | | | | | +[-4] [1:8] <KEYWORD> = \"int\"\n"
    "| | | | | | | | +[-3] [1:12] <IDENTIFIER> = \"a\"\n"
    "| | | | | | +[-6] [1:13] <SYMBOL> = \",\"\n"
    "| | | | | | +[20] [1:15]-[1:19] function-param -> typespec <IDENTIFIER>\n"
    "| | | | | | | +[11] [1:15] typespec -> simple-typename\n"
    "| | | | | | | | +[12] [1:15] simple-typename -> int\n"
    "| | | | | | | | | +[-4] [1:15] <KEYWORD> = \"int\"\n"
    "| | | | | | | +[-3] [1:19] <IDENTIFIER> = \"b\"\n"
    "| | | | | +[-6] [1:20] <SYMBOL> = \")\"\n"
    "| | | | | +[-6] [1:22] <SYMBOL> = \"{\"\n"
    "| | | | | +[22] [2:4]-[2:16] statement-scope -> statement-list\n"
    "| | | | | | +[24] [2:4]-[2:16] statement-list -> statement-single\n"
    "| | | | | | | +[25] [2:4]-[2:16] statement-single -> statement\n"
    "| | | | | | | | +[39] [2:4]-[2:16] statement -> return expression ;\n"
    "| | | | | | | | | +[-4] [2:4] <KEYWORD> = \"return\"\n"
    "| | | | | | | | | +[52] [2:11]-[2:15] expression -> expression + expression\n"
    "| | | | | | | | | | +[41] [2:11] expression -> variable-ref\n"
    "| | | | | | | | | | | +[42] [2:11] variable-ref -> <IDENTIFIER>\n"
    "| | | | | | | | | | | | +[-3] [2:11] <IDENTIFIER> = \"a\"\n"
    "| | | | | | | | | | +[-6] [2:13] <SYMBOL> = \"+\"\n"
    "| | | | | | | | | | +[41] [2:15] expression -> variable-ref\n"
    "| | | | | | | | | | | +[42] [2:15] variable-ref -> <IDENTIFIER>\n"
    "| | | | | | | | | | | | +[-3] [2:15] <IDENTIFIER> = \"b\"\n"
    "| | | | | | | | | +[-6] [2:16] <SYMBOL> = \";\"\n"
    "| | | | | +[-6] [3:0] <SYMBOL> = \"}\"\n";

// The nested parameter list is flattened: both declarations are direct children of the function,
// in source order and ahead of the body's scope, and |2| is their count. Nothing is marked
// constant, since the sum reads parameters.
const char* const kFunctionSyntaxTree =
    "+[1] SCOPE <GLOBAL>\n"
    "| +[7] FUNCTION-DEFINITION: add(|2|)\n"
    "| | +[3] VARIABLE-DECLARATION: int a\n"
    "| | +[3] VARIABLE-DECLARATION: int b\n"
    "| | +[1] SCOPE\n"
    "| | | +[2] STATEMENT\n"
    "| | | | +[13] RETURN-EXPRESSION\n"
    "| | | | | +[12] BINARY-EXPRESSION: +\n"
    "| | | | | | +[5] DEREFERENCE-VARIABLE: a\n"
    "| | | | | | +[5] DEREFERENCE-VARIABLE: b\n";

struct Dumped {
    Result result;
    std::vector<RecordingLog::Record> records;
};

// Compiles with a log set before the initialisation, as the run driver does.
Dumped dumpsOf(std::string_view source, int32_t dumpBits) {
    // Declared before the compiler, which is given its address, so that it is destroyed after the
    // compiler.
    RecordingLog log;
    LanguageCompiler compiler;
    compiler.setLog(&log, dumpBits);
    Dumped dumped;
    dumped.result = compiler.initialize(0);
    // Initialisation runs with the log already set, so this shows that the tree and parser
    // switches alone write nothing before a source is built.
    EXPECT_TRUE(log.records.empty()) << "no grammar or table dump";
    if (dumped.result.failed()) return dumped;
    dumped.result = buildWith(compiler, source).result;
    // The log ends with this function, so the records are copied out for the caller.
    dumped.records = log.records;
    return dumped;
}

// Fits tree dumps only: a parser trace is logged at level 0 and would fail the check for each
// record.
std::vector<std::string> textsAtLevel1(const Dumped& dumped) {
    std::vector<std::string> texts;
    for (const auto& record : dumped.records) {
        EXPECT_EQ(record.level, 1);
        texts.push_back(record.text);
    }
    return texts;
}

}  // namespace

TEST(FrontendDumpsTest, BothTreesOfAGlobalDeclaration) {
    const Dumped dumped = dumpsOf(kGlobalSource, DumpTreesFlags::ParseTree | DumpTreesFlags::SyntaxTree);
    ASSERT_FALSE(dumped.result.failed()) << dumped.result.message;
    EXPECT_EQ(textsAtLevel1(dumped), (std::vector<std::string>{" > Parse Tree:", kGlobalParseTree,
                                                                " > Abstract Syntax Tree:", kGlobalSyntaxTree}));
}

TEST(FrontendDumpsTest, BothTreesOfASmallFunction) {
    const Dumped dumped = dumpsOf(kFunctionSource, DumpTreesFlags::ParseTree | DumpTreesFlags::SyntaxTree);
    ASSERT_FALSE(dumped.result.failed()) << dumped.result.message;
    EXPECT_EQ(textsAtLevel1(dumped), (std::vector<std::string>{" > Parse Tree:", kFunctionParseTree,
                                                                " > Abstract Syntax Tree:", kFunctionSyntaxTree}));
}

TEST(FrontendDumpsTest, EachSwitchAlone) {
    const Dumped parseTree = dumpsOf(kGlobalSource, DumpTreesFlags::ParseTree);
    EXPECT_EQ(textsAtLevel1(parseTree), (std::vector<std::string>{" > Parse Tree:", kGlobalParseTree}));
    const Dumped syntaxTree = dumpsOf(kGlobalSource, DumpTreesFlags::SyntaxTree);
    EXPECT_EQ(textsAtLevel1(syntaxTree), (std::vector<std::string>{" > Abstract Syntax Tree:", kGlobalSyntaxTree}));
    // A log without any switch stays empty, so setting one is not enough to get output.
    const Dumped none = dumpsOf(kGlobalSource, 0);
    EXPECT_TRUE(none.records.empty());
}

// The parse tree is logged before the build starts, so a break outside a loop, which parses but
// fails to build with code 9, still leaves its heading and body. Exactly two records also means
// that no syntax tree heading is written for the failed build.
TEST(FrontendDumpsTest, ParseTreeAppearsAlsoWhenTheBuildFails) {
    const Dumped dumped = dumpsOf("int f(void) { break; }", DumpTreesFlags::ParseTree | DumpTreesFlags::SyntaxTree);
    EXPECT_EQ(dumped.result.code, 9);
    ASSERT_EQ(dumped.records.size(), 2u);
    EXPECT_EQ(dumped.records[0].text, " > Parse Tree:");
    EXPECT_NE(dumped.records[1].text.find("+[34] [1:14]-[1:19] statement -> break ;\n"), std::string::npos);
}

TEST(FrontendDumpsTest, ParserLogTracesParseStepsAtLevel0) {
    const Dumped dumped = dumpsOf(kGlobalSource, DumpTreesFlags::ParserLog);
    ASSERT_FALSE(dumped.result.failed()) << dumped.result.message;
    // Guards the fixed indexes below and makes sure that the last record is not one of the first
    // two.
    ASSERT_GE(dumped.records.size(), 3u);
    for (const auto& record : dumped.records) EXPECT_EQ(record.level, 0) << record.text;
    EXPECT_EQ(dumped.records[0].text, "Starting LALR(1) parse");
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // text stops after "Shift " to leave the number of the target state open, which depends on the
    // generated tables.
    EXPECT_EQ(dumped.records[1].text.rfind("State: (<E-O-S>, g = 1 ;) [0], Lookahead int, Action: Shift ", 0), 0u)
        << dumped.records[1].text;
    EXPECT_NE(dumped.records.back().text.find("Action: Accept"), std::string::npos);
}

TEST(FrontendDumpsTest, LogSetAfterInitialisationReachesTheFrontEnd) {
    RecordingLog log;
    LanguageCompiler compiler;
    ASSERT_FALSE(compiler.initialize(0).failed());
    compiler.setLog(&log, DumpTreesFlags::SyntaxTree | DumpTreesFlags::ParserLog);
    EXPECT_EQ(compiler.logLevel, DumpTreesFlags::SyntaxTree | DumpTreesFlags::ParserLog);
    // The compiler keeps the switches itself and passes them to the front end that initialize has
    // already made; both copies have to agree.
    EXPECT_EQ(compiler.frontend->dumpFlags(), DumpTreesFlags::SyntaxTree | DumpTreesFlags::ParserLog);
    ASSERT_FALSE(buildWith(compiler, kGlobalSource).result.failed());
    ASSERT_GE(log.records.size(), 2u);
    EXPECT_EQ(log.records[0].text, "Starting LALR(1) parse");
    // The number of parser steps is not fixed, so the heading and the tree are found from the end.
    // The size check above keeps size() - 2 from wrapping around.
    EXPECT_EQ(log.records[log.records.size() - 2].text, " > Abstract Syntax Tree:");
    EXPECT_EQ(log.records.back().text, kGlobalSyntaxTree);

    // Without the parser bit the parser is given no log.
    log.records.clear();
    // The second call replaces the switches and does not add to them: exactly two records remain,
    // the parse tree's heading and body, with neither parser steps nor a syntax tree.
    compiler.setLog(&log, DumpTreesFlags::ParseTree);
    ASSERT_FALSE(buildWith(compiler, kGlobalSource).result.failed());
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[0].text, " > Parse Tree:");
}
