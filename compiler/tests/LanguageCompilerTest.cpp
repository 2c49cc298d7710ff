// LanguageCompiler: set-up, the parse road (lexer, parser, build) with its failures,
// the parse data, the descriptor and built-in slots, and compile before code
// generation exists.
#include <gtest/gtest.h>

#include "compiler/frontend/NumberLiteral.h"
#include "compiler/tests/FrontendTestSupport.h"
#include "vm/isa/InstructionSet.h"

using namespace frontend_test;

// Pins each outcome of the language compiler by code and message together, because several
// failures share a code: 7 covers both a compiler that was not initialised and an input without
// lines, and 12 covers a missing grammar as well as an empty token list. Many tests go through
// build or buildWith, which turn a source string into a Built that holds the result and the tree's
// root. The others call initialize, parse and compile themselves, in that order, since parse needs
// the lexer and front end that initialize creates and compile needs the data that parse returns.
TEST(LanguageCompilerTest, ParseNeedsAnInitialisedCompilerAndLines) {
    LanguageCompiler compiler;
    EXPECT_EQ(compiler.flags, 0u);
    EXPECT_EQ(compiler.lexer, nullptr);
    EXPECT_EQ(compiler.frontend, nullptr);
    EXPECT_EQ(compiler.externalFunctions, nullptr);
    Built built = buildWith(compiler, "int g;");
    EXPECT_EQ(built.result.code, 7);
    EXPECT_EQ(built.result.message, "Compiler is not initialized");

    // Once initialised, the same compiler gets past the first check, and an input with no lines at
    // all fails with the same code 7. Lines that exist but hold no tokens fail later, with code
    // 12.
    ASSERT_FALSE(compiler.initialize(0).failed());
    ValueResult<ParseDataPtr> parsed = compiler.parse(SourceLines{});
    EXPECT_EQ(parsed.result.code, 7);
    EXPECT_EQ(parsed.result.message, "Empty input");
    EXPECT_EQ(parsed.value, nullptr);
}

// The input has lines, so the empty-input check passes; it is the parser that finds no tokens left
// once blanks and comments are dropped.
TEST(LanguageCompilerTest, BlankAndCommentLinesNeverReachTheLexer) {
    Built built = build("   \n// only a comment\n\t\n");
    EXPECT_EQ(built.result.code, 12);
    EXPECT_EQ(built.result.message, "Empty input tokens for parsing");

    // A comment line, a trailing comment and an empty line add nothing to the tree, so the global
    // scope has just the declarations of g and h.
    Built commented = build("// header\nint g = 1; // trailing\n\n   float h;");
    EXPECT_FALSE(commented.result.failed()) << commented.result.message;
    EXPECT_EQ(commented.root()->children.size(), 2u);
}

TEST(LanguageCompilerTest, LexerFailuresStopTokenizingUnchanged) {
    // Line 2 fails; line 3, which would fail differently, is never looked at.
    Built built = build("int a;\nint $b;\nint #c;");
    EXPECT_EQ(built.result.code, 1);
    EXPECT_EQ(built.result.message, "Unrecognized symbol encountered: '$'");
    // The digits 12 are accepted as far as they go, so the symbol reported is the first character
    // after them, not the whole word.
    EXPECT_EQ(build("int x = 12ab;").result.message, "Unrecognized symbol encountered: 'a'");
}

TEST(LanguageCompilerTest, TokensCarryLinesAndColumnsOfTheSource) {
    // The lexer lets 1- through as one number, and the failure comes when the literal is
    // converted. In [3:14] the line counts from 1 and includes the empty second line; the column
    // counts from 0, as four spaces and "float h = " put the literal after 14 characters.
    Built built = build("int g;\n\n    float h = 1-;");
    EXPECT_EQ(built.result.code, 8);
    EXPECT_EQ(built.result.message, "Failed converting input literal to expected constant type. Input[3:14]: 1-");
}

TEST(LanguageCompilerTest, ParseDataHoldsTheTree) {
    LanguageCompiler compiler;
    ASSERT_FALSE(compiler.initialize(0).failed());
    SourceLines lines = linesOf("int g = 1;");
    ValueResult<ParseDataPtr> parsed = compiler.parse(lines);
    ASSERT_FALSE(parsed.failed()) << parsed.result.message;
    ASSERT_NE(parsed.value, nullptr);
    EXPECT_EQ(parsed.value->type, 2u);
    // A static_cast checks nothing at run time, so it relies on parse having produced
    // CompilerASTData, which the type value 2 stands for.
    auto* data = static_cast<CompilerASTData*>(parsed.value.get());
    ASSERT_NE(data->root, nullptr);
    EXPECT_EQ(data->root->describe(), "SCOPE <GLOBAL> <CONST>");
    lines = SourceLines();  // the tree keeps its own copies of names and literals
    EXPECT_NE(astText(data->root.get()).find("VARIABLE-DECLARATION <GLOBAL> <CONST>: int g\n"), std::string::npos);
}

TEST(LanguageCompilerTest, InitialisationReplacesLexerAndFrontEnd) {
    LanguageCompiler compiler;
    // The argument is 64 bits wide; 1 << 32 has its only set bit just above the part that is kept,
    // so flags ends up as 0.
    ASSERT_FALSE(compiler.initialize(uint64_t{1} << 32).failed());
    EXPECT_EQ(compiler.flags, 0u);  // only the low 32 bits are kept
    ASSERT_FALSE(compiler.initialize(LanguageCompilerFlags::NoIntrinsics).failed());
    EXPECT_EQ(compiler.flags, LanguageCompilerFlags::NoIntrinsics);
    EXPECT_NE(compiler.lexer.get(), nullptr);
    EXPECT_NE(compiler.frontend.get(), nullptr);
    // Counted after the second initialize: a lexer that was kept and filled again would hold more
    // than nine predefined tokens.
    EXPECT_EQ(compiler.lexer->predefinedTokens.size(), 9u);
    EXPECT_FALSE(buildWith(compiler, "int g = 1;").result.failed());
}

TEST(LanguageCompilerTest, DescriptorsBuiltinsCatalogAndCompile) {
    LanguageCompiler compiler;
    // Descriptors and built-ins are available before initialize. Index 98 still matches the table,
    // while 99 gives an empty descriptor with no operands, so an empty mnemonic tells a caller
    // that the index names no instruction.
    EXPECT_EQ(compiler.getInstructionDescriptor(98).mnemonic, InstructionSet[98].mnemonic);
    EXPECT_EQ(compiler.getInstructionDescriptor(0).mnemonic, InstructionSet[0].mnemonic);
    EXPECT_TRUE(compiler.getInstructionDescriptor(99).mnemonic.empty());
    EXPECT_EQ(compiler.getInstructionDescriptor(99).operandCount, 0u);

    CompileInfo info;
    compiler.registerBuiltins(info);
    // A second CompileInfo filled with the register variables alone gives the expected count, so
    // the test needs no fixed number and also shows that the built-ins add no other variables.
    CompileInfo expected;
    expected.registerRegisterVariables();
    EXPECT_EQ(info.variables.size(), expected.variables.size());
    EXPECT_TRUE(info.findVariable("rax").has_value());
    EXPECT_TRUE(info.findVariable("fx47").has_value());

    class Catalog : public ExternalFunctionCatalog {
    public:
        Result describeFunctions(ExternalFunctionList&, CompileInfo&) override { return Result(); }
    } catalog;
    // The compiler keeps the address it is given, not a copy, so a catalog has to outlive its use
    // by the compiler.
    compiler.setExternalFunctionCatalog(&catalog);
    EXPECT_EQ(compiler.externalFunctions, &catalog);

    ASSERT_FALSE(compiler.initialize(0).failed());
    SourceLines lines = linesOf("int g = 1;");
    ValueResult<ParseDataPtr> parsed = compiler.parse(lines);
    ASSERT_FALSE(parsed.failed());
    ExecutableData program;
    // info already holds the register variables from registerBuiltins; compile adds the program's
    // own global g to it and records the compiler kind.
    const Result compiled = compiler.compile(*parsed.value, program, &info);
    ASSERT_FALSE(compiled.failed()) << compiled.message;
    EXPECT_EQ(program.instructionCount, 1);  // mov g, 1
    EXPECT_EQ(info.compilerKind, CompilerKind::Language);
    EXPECT_TRUE(info.findVariable("g").has_value());

    // Parse data of another compiler is refused before anything is touched.
    CompilerBaseParseData foreign(ParseDataType::Assembly);
    // The value 5 differs from the 1 left by the successful compile, so the check after the
    // refused call shows that the old count was neither reset nor recomputed.
    program.instructionCount = 5;
    EXPECT_EQ(compiler.compile(foreign, program, &info), Result(8, "Invalid input parse data type"));
    EXPECT_EQ(program.instructionCount, 5);
}

TEST(LanguageCompilerTest, FrontEndParseFailuresBecomeCode12) {
    KELVFrontend uninitialised;
    TokenList tokens;
    // The token list is empty here too, yet the grammar message comes back, so the grammar is
    // checked before the tokens.
    ValueResult<std::unique_ptr<ParseTreeNode>> parsed = uninitialised.parse(tokens);
    EXPECT_EQ(parsed.result.code, 12);
    EXPECT_EQ(parsed.result.message, "The parser grammar was not initialized or produced an error");

    // The shared compiler's front end has its grammar, so the same empty list now reaches the
    // token check.
    parsed = sharedCompiler().frontend->parse(tokens);
    EXPECT_EQ(parsed.result.code, 12);
    EXPECT_EQ(parsed.result.message, "Empty input tokens for parsing");
    EXPECT_EQ(parsed.value, nullptr);
}

TEST(LanguageCompilerTest, NumberLiteralForms) {
    // A leading zero makes a literal octal only if the digits after it allow it: 010 is octal, but
    // 09 is decimal, and so is 0 alone. A point and an exponent each need a digit after them, one
    // f may end a decimal, and a sign is accepted only inside an exponent, so 1E-3 is valid while
    // -1 and 3-2 are malformed.
    const struct {
        const char* text;
        NumberLiteralForm form;
    } cases[] = {
        {"0", NumberLiteralForm::Decimal},         {"42", NumberLiteralForm::Decimal},
        {"09", NumberLiteralForm::Decimal},        {"1.5", NumberLiteralForm::Decimal},
        {"1.5e3", NumberLiteralForm::Decimal},     {"1E-3", NumberLiteralForm::Decimal},
        {"2e+3", NumberLiteralForm::Decimal},      {"1.25f", NumberLiteralForm::Decimal},
        {"7F", NumberLiteralForm::Decimal},        {"0.5", NumberLiteralForm::Decimal},
        {"0x1F", NumberLiteralForm::Hexadecimal},  {"0XabC9", NumberLiteralForm::Hexadecimal},
        {"010", NumberLiteralForm::Octal},         {"007", NumberLiteralForm::Octal},
        {"", NumberLiteralForm::Malformed},        {"0x", NumberLiteralForm::Malformed},
        {"0xg", NumberLiteralForm::Malformed},     {"3-2", NumberLiteralForm::Malformed},
        {"10-x", NumberLiteralForm::Malformed},    {"1.", NumberLiteralForm::Malformed},
        {"1.e2", NumberLiteralForm::Malformed},    {"1e", NumberLiteralForm::Malformed},
        {"1e-", NumberLiteralForm::Malformed},     {"1ff", NumberLiteralForm::Malformed},
        {"1f5", NumberLiteralForm::Malformed},     {"1.2.3", NumberLiteralForm::Malformed},
        {"-1", NumberLiteralForm::Malformed},      {"x1", NumberLiteralForm::Malformed},
        {"1x", NumberLiteralForm::Malformed},      {"0x1.0", NumberLiteralForm::Malformed},
    };
    for (const auto& c : cases) EXPECT_EQ(classifyNumberLiteral(c.text), c.form) << c.text;
}

// Tokens are read a line at a time as the parse goes, unless the parser's trace
// wants the whole list; either way a line that fails to tokenize is reported before
// any parse failure, as when every line is tokenized first.
TEST(LanguageCompilerTest, LexerFailuresComeFirstWhereverTheParseStops) {
    frontend_test::RecordingLog log;
    LanguageCompiler traced;
    traced.setLog(&log, DumpTreesFlags::ParserLog);
    ASSERT_FALSE(traced.initialize(0).failed());
    // A null message leaves the parser's wording open; the two compilers must still agree on it.
    struct Case {
        const char* source;
        int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"int a = ;\nint b;\nint $c;", 1, "Unrecognized symbol encountered: '$'"},
        {"int a;\nint $b;", 1, "Unrecognized symbol encountered: '$'"},
        {"int a;\n\nint b = 1 +", 12, nullptr},
        {"int a = ;\nint b;", 12, nullptr},
    };
    for (const Case& c : cases) {
        // build uses a compiler without a trace and so reads line by line; traced asks for the
        // parser log and so gets the whole token list first.
        const Built streamed = build(c.source);
        const Built whole = buildWith(traced, c.source);
        EXPECT_EQ(streamed.result.code, c.code) << c.source;
        if (c.message != nullptr) EXPECT_EQ(streamed.result.message, c.message) << c.source;
        EXPECT_EQ(streamed.result.code, whole.result.code) << c.source;
        EXPECT_EQ(streamed.result.message, whole.result.message) << c.source;
    }
}
