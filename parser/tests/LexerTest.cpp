// Lexer: token boundaries, predefined tokens, rules, failures and locations.
#include <gtest/gtest.h>

#include "parser/Lexer.h"

namespace {

// Runs tokenize on short texts and compares the tokens, or the failure code and message, with what
// is expected. kelvLexer supplies a lexer with two-character predefined tokens, and describe turns
// a token list into one string, so a wrong cut and a wrong type both show in a single comparison.
// In those strings 1 marks names, 2 single symbols, 3 predefined tokens and 4 numbers. Token lists
// are cleared before a second run.
Lexer kelvLexer() {
    Lexer lexer;
    for (const char* text : {"<=", ">=", "==", "!=", "&&", "||", ".x", ".y", ".z"}) {
        lexer.addPredefinedToken(text, TokenType::Predefined);
    }
    return lexer;
}

// Tokens as "type:text" words separated by blanks.
std::string describe(const TokenList& tokens) {
    std::string text;
    for (const Token& token : tokens) {
        if (!text.empty()) text += ' ';
        text += std::to_string(static_cast<int>(token.type)) + ":" + token.toString();
    }
    return text;
}

TEST(LexerTest, CutsTokensAtBoundaries) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // The sign cases depend on what stands before the '-': in "3-2" it is taken into the number
    // that is already being read, while in "x-2" it ends the name and becomes a symbol of its own.
    // From ".xy" the predefined ".x" is cut off and leaves y as a name.
    const Case cases[] = {
        {"a<=b", "1:a 3:<= 1:b"},
        {"a<b", "1:a 2:< 1:b"},
        {"v.xy", "1:v 3:.x 1:y"},
        {"3-2", "4:3-2"},
        {"x-2", "1:x 2:- 4:2"},
        {"3 - 2", "4:3 2:- 4:2"},
        {"1.5e-3f 0x1F", "4:1.5e-3f 4:0x1F"},
        {"a&&b||!c", "1:a 3:&& 1:b 3:|| 2:! 1:c"},
        {"f(x_1, 2);", "1:f 2:( 1:x_1 2:, 4:2 2:) 2:;"},
        {"   \t  ", ""},
        {"a==b!=c", "1:a 3:== 1:b 3:!= 1:c"},
    };
    const Lexer lexer = kelvLexer();
    for (const Case& c : cases) {
        TokenList tokens;
        Result result;
        lexer.tokenize(result, c.input, tokens, 1, 0);
        EXPECT_FALSE(result.failed()) << c.input << ": " << result.message;
        EXPECT_EQ(describe(tokens), c.expected) << c.input;
    }
}

TEST(LexerTest, RejectsBytesNoRuleTakes) {
    const Lexer lexer = kelvLexer();
    const char* inputs[] = {"12ab", "a # b", "$", "`", "\"s\"", "'c'", "a\x80"};
    // Paired with inputs by position, so both arrays must grow together. For "12ab" the reported
    // byte is 'a', where the number stops without a boundary.
    const char expectedByte[] = {'a', '#', '$', '`', '"', '\'', '\x80'};
    for (size_t i = 0; i < std::size(inputs); ++i) {
        TokenList tokens;
        Result result;
        lexer.tokenize(result, inputs[i], tokens, 1, 0);
        EXPECT_EQ(result.code, 1) << inputs[i];
        EXPECT_EQ(result.message, std::string("Unrecognized symbol encountered: '") + expectedByte[i] + "'");
    }
}

TEST(LexerTest, EmptyTextFailsWithoutTokens) {
    TokenList tokens;
    Result result;
    Lexer().tokenize(result, "", tokens, 1, 0);
    // Empty text is an error, unlike text made only of blanks, which succeeds with no tokens.
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.message, "Empty input for lexer tokenization!");
    EXPECT_TRUE(tokens.empty());
}

TEST(LexerTest, PredefinedTokenStartingWithNonSymbolByteMustMatch) {
    // '@' starts a predefined token but is no symbol: after a rule token it needs a match.
    Lexer lexer;
    lexer.addPredefinedToken("@@", static_cast<TokenType>(9));
    TokenList tokens;
    Result result;
    lexer.tokenize(result, "x@@y", tokens, 1, 0);
    ASSERT_FALSE(result.failed()) << result.message;
    EXPECT_EQ(describe(tokens), "1:x 9:@@ 1:y");
    tokens.clear();
    lexer.tokenize(result, "x@y", tokens, 1, 0);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(describe(tokens), "1:x");  // tokens before the failure stay
}

TEST(LexerTest, EmptyPredefinedEntriesNeverMatch) {
    Lexer lexer;
    lexer.predefinedTokens.pushBack(PredefinedToken{"", 0, TokenType::Predefined});
    lexer.predefinedTokens.pushBack(PredefinedToken{nullptr, 3, TokenType::Predefined});
    // The entries and this set are written directly, because addPredefinedToken would ignore an
    // empty text. Listing both bytes makes the lexer try the entries at each position; they must
    // neither match nor stop x and '+' from being read by the ordinary rules.
    lexer.predefinedFirstCharacters = CharSet("x+");
    TokenList tokens;
    Result result;
    lexer.tokenize(result, "x+", tokens, 1, 0);
    ASSERT_FALSE(result.failed()) << result.message;
    EXPECT_EQ(describe(tokens), "1:x 2:+");
}

TEST(LexerTest, IgnoresEmptyOrUntypedPredefinedTokens) {
    Lexer lexer;
    lexer.addPredefinedToken("", TokenType::Predefined);
    lexer.addPredefinedToken("<<", TokenType::None);
    EXPECT_EQ(lexer.predefinedTokens.size(), 0u);
    // The set of first characters must stay empty too, or '<' would be looked up with no token
    // behind it.
    EXPECT_TRUE(lexer.predefinedFirstCharacters.empty());
}

TEST(LexerTest, LocationsCountLinesAndAddTheColumn) {
    TokenList tokens;
    Result result;
    Lexer().tokenize(result, "x", tokens, 7, 4);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].location, (SourceLocation{7, 4}));
    tokens.clear();
    Lexer().tokenize(result, "a\n  b", tokens, 7, 4);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].location, (SourceLocation{7, 4}));
    // The start column is added on later lines as well: b stands at offset 2 of the second line,
    // and 2 + 4 gives 6. The line goes from 7 to 8.
    EXPECT_EQ(tokens[1].location, (SourceLocation{8, 6}));
}

TEST(LexerTest, TextForms) {
    EXPECT_EQ((SourceLocation{0, 5}).toString(), "[]");
    EXPECT_EQ((SourceLocation{3, 9}).toString(), "[3:9]");
    const char* text = "42";
    Token number(text, 2, TokenType::Number, SourceLocation{1, 0});
    EXPECT_EQ(number.toString(true), "\"42\" (l: [1:0], t: Number)");
    EXPECT_EQ(number.toString(), "42");
    EXPECT_EQ(tokenTypeName(TokenType::EndOfStream), "E-O-S");
    EXPECT_EQ(tokenTypeName(TokenType::None), "NONE");
    EXPECT_EQ(tokenTypeName(TokenType::Predefined), "custom 3");
    EXPECT_EQ(tokenTypeName(static_cast<TokenType>(-4)), "custom -4");
    EXPECT_EQ(Token(TokenType::EndOfStream).toString(true), "\"\" (l: [], t: E-O-S)");
}

}  // namespace
