// Randomised probes: arbitrary bytes into the lexer, random small grammars into
// intake and table construction (the parser must accept exactly the language of
// every conflict-free grammar, and only words of the language otherwise), random
// and malformed token streams and symbols into the driver. Fixed seeds keep every
// run the same.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "parser/tests/GrammarTestSupport.h"

namespace {

using Random = std::mt19937;

// Both bounds are inclusive and low must not exceed high. The standard fixes the sequence of
// mt19937 but not how the distribution maps it, so the drawn cases can differ between standard
// libraries. An added or removed call shifts all later draws of the same generator.
int pick(Random& random, int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

// ---------------------------------------------------------------------------
// Lexer

TEST(RobustnessTest, LexerCoversEveryNonBlankByteOfArbitraryInput) {
    Random random(1234);
    // The first lexer keeps its default configuration, the second knows two-character operators
    // and further predefined tokens, and the third gets the unusual setup below.
    std::vector<Lexer> lexers(3);
    for (const char* text : {"<=", ">=", "==", "!=", "&&", "||", ".x", ".y", ".z"}) {
        lexers[1].addPredefinedToken(text, TokenType::Predefined);
    }
    // An unusual configuration: predefined tokens that start with non-symbol bytes,
    // a rule whose continuation set holds symbol and predefined bytes.
    lexers[2].addPredefinedToken("@", static_cast<TokenType>(8));
    lexers[2].addPredefinedToken("#!", static_cast<TokenType>(9));
    lexers[2].addPredefinedToken("a+", static_cast<TokenType>(10));
    lexers[2].rules.pushBack(TokenRule{CharSet("$"), CharSet("$@+#"), static_cast<TokenType>(11)});
    for (int round = 0; round < 20000; ++round) {
        std::string text(static_cast<size_t>(pick(random, 0, 24)), '\0');
        // Even rounds draw bytes up to 255, odd rounds stay within 127. The remainder by 3 sets
        // the lower bound and also picks the lexer: lexers[0] draws from 32 up, the other two from
        // 0. Round 4, for example, gives lexers[1] bytes from 0 to 255.
        const int high = round % 2 == 0 ? 255 : 127;
        for (char& c : text) c = static_cast<char>(pick(random, round % 3 == 0 ? 32 : 0, high));
        const Lexer& lexer = lexers[static_cast<size_t>(round) % lexers.size()];
        TokenList tokens;
        Result result;
        lexer.tokenize(result, text, tokens, 1, 0);
        if (text.empty()) {
            ASSERT_EQ(result.code, 2);
            continue;
        }
        ASSERT_TRUE(result.code == 0 || result.code == 1) << result.code;
        // The end of the previous token. Each token has to start at or after it, which proves
        // order and absence of overlap. The token texts point into the input string, so pointer
        // differences serve as byte offsets. These checks also run on the tokens left by a lexer
        // failure with code 1.
        size_t end = 0;
        for (const Token& token : tokens) {
            ASSERT_GT(token.length, 0u);
            ASSERT_GE(token.text, text.data() + end);
            ASSERT_LE(token.text + token.length, text.data() + text.size());
            for (size_t i = 0; i < token.length; ++i) ASSERT_FALSE(lexer.whitespace.test(token.text[i]));
            end = static_cast<size_t>(token.text + token.length - text.data());
        }
        if (!result.failed()) {
            // Every byte is whitespace or inside exactly one token.
            std::vector<int> covered(text.size(), 0);
            // Counting instead of flagging makes a byte that lies in two tokens show up as 2, not
            // as covered.
            for (const Token& token : tokens) {
                for (size_t i = 0; i < token.length; ++i) ++covered[static_cast<size_t>(token.text - text.data()) + i];
            }
            for (size_t i = 0; i < text.size(); ++i) {
                ASSERT_EQ(covered[i], lexer.whitespace.test(text[i]) ? 0 : 1) << "byte " << i;
            }
        }
    }
}

TEST(RobustnessTest, LexerLocationsNeverOverflow) {
    // Extreme line and column arguments wrap instead of overflowing.
    TokenList tokens;
    // Going on from the first token would push the column past INT32_MAX, and the newline would do
    // the same to the line. The three tokens must still come out, and the first keeps exactly the
    // location passed in.
    Result result;
    Lexer().tokenize(result, "a b\nc", tokens, INT32_MAX, INT32_MAX);
    ASSERT_FALSE(result.failed());
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].location, (SourceLocation{INT32_MAX, INT32_MAX}));
}

// ---------------------------------------------------------------------------
// Random grammars against an independent recogniser

const char* const kWords[] = {"a", "b", "+", "x", "kw", "if", "1"};

// Builds a token without running the lexer. The later tests override the earlier ones: "1" becomes
// a Number, "+" a Symbol, "a" and "b" Symbols although they are letters, while "x", "kw", "<=" and
// the empty text stay Identifiers. Callers pass string literals, so the text outlives the token.
Token wordToken(const char* word) {
    const std::string_view text(word);
    TokenType type = TokenType::Identifier;
    if (text == "1") type = TokenType::Number;
    if (text.size() == 1 && !std::isalnum(static_cast<unsigned char>(text[0]))) type = TokenType::Symbol;
    if (text == "a" || text == "b") type = TokenType::Symbol;  // one-character symbols of the grammar
    return Token(word, text.size(), type, SourceLocation{1, 0});
}

// The draw is uneven: 'a' has two of the nine cases, and <EPSILON> comes up in a quarter of the
// last one, once in 36 draws. Drawing a keyword also enters it into the given table.
Symbol randomTerminal(Random& random, NameTable& keywords) {
    switch (pick(random, 0, 8)) {
    case 0: return Symbol::character('a');
    case 1: return Symbol::character('b');
    case 2: return Symbol::character('+');
    case 3: return Symbol::special(SymbolKind::Identifier);
    case 4: return Symbol::special(SymbolKind::Literal);
    case 5: return Symbol::keyword("kw", keywords);
    case 6: return Symbol::keyword("if", keywords);
    case 7: return Symbol::character('a');
    default: return pick(random, 0, 3) == 0 ? Symbol::special(SymbolKind::Epsilon) : Symbol::character('b');
    }
}

struct RandomGrammar {
    NameTable nonTerminals;
    NameTable keywords;
    GrammarRuleList rules;
    PrecedenceMap precedences;
    Symbol start;
};

RandomGrammar randomGrammar(Random& random, bool withPrecedences) {
    RandomGrammar g;
    // The caller's keyword order differs from the order of use half of the time.
    if (pick(random, 0, 1) == 0) Symbol::keyword("if", g.keywords);
    const int nonTerminalCount = pick(random, 1, 4);
    std::vector<Symbol> nonTerminals;
    for (int i = 0; i < nonTerminalCount; ++i) {
        static const char* const names[] = {"N0", "N1", "N2", "N3"};
        nonTerminals.push_back(Symbol::nonTerminal(names[i], g.nonTerminals));
    }
    const int ruleCount = pick(random, 1, 7);
    for (int i = 0; i < ruleCount; ++i) {
        GrammarRule& rule = g.rules.emplaceBack();
        rule.number = i + 1;
        // The first rule belongs to N0, so the usual start symbol has at least one rule. The other
        // non-terminals may end up with none.
        rule.left = nonTerminals[static_cast<size_t>(i == 0 ? 0 : pick(random, 0, nonTerminalCount - 1))];
        // A length of 0 leaves the right side empty, which makes the non-terminal nullable.
        const int length = pick(random, 0, 3);
        for (int k = 0; k < length; ++k) {
            rule.right.pushBack(pick(random, 0, 9) < 4
                                     ? nonTerminals[static_cast<size_t>(pick(random, 0, nonTerminalCount - 1))]
                                     : randomTerminal(random, g.keywords));
        }
        if (withPrecedences && pick(random, 0, 2) > 0) {
            rule.precedence = static_cast<int16_t>(pick(random, 1, 4));
            rule.associativity = static_cast<Associativity>(pick(random, 0, 2));
        }
    }
    if (withPrecedences) {
        for (int i = pick(random, 0, 5); i > 0; --i) {
            // The right side of an assignment is evaluated first, so level and associativity are
            // drawn before the terminal. A terminal drawn twice keeps the later precedence.
            g.precedences[randomTerminal(random, g.keywords)] =
                Precedence{static_cast<int16_t>(pick(random, 1, 4)), static_cast<Associativity>(pick(random, 0, 2))};
        }
    }
    // In the other half the start symbol stays as default-constructed. probeGrammars therefore
    // reads the start back from the built grammar and does not use this field for its checks.
    if (pick(random, 0, 1) == 0) g.start = nonTerminals[0];
    return g;
}

// Whether a grammar terminal stands for a token, decided from the rules alone.
bool terminalMatches(const Symbol& terminal, const Token& token, const std::set<std::string>& keywordTexts) {
    const std::string text(token.view());
    switch (terminal.kind) {
    case SymbolKind::Character: return token.type == TokenType::Symbol && text[0] == terminal.characterValue;
    case SymbolKind::Literal: return token.type == TokenType::Number;
    // A keyword's text takes precedence over Identifier: the token "if" matches Identifier only
    // while no rule uses the keyword "if".
    case SymbolKind::Keyword: return token.type == TokenType::Identifier && text == terminal.name.text();
    case SymbolKind::Identifier: return token.type == TokenType::Identifier && keywordTexts.count(text) == 0;
    default: return false;  // <EPSILON> inside a rule matches no token
    }
}

// Whether the start symbol derives the tokens: a fixpoint over "A derives tokens[i, j)".
bool derives(std::span<const GrammarRule> rules, const Symbol& start, const TokenList& tokens) {
    // Keywords are gathered from the right sides, not from the name table. A keyword that
    // randomGrammar registered but no rule uses still counts as an ordinary identifier.
    std::set<std::string> keywordTexts;
    for (const GrammarRule& rule : rules)
        for (const Symbol& s : rule.right)
            if (s.isKind(SymbolKind::Keyword)) keywordTexts.insert(s.name.text());
    const size_t n = tokens.size();
    // spans[A][i][j]; non-terminals by kind.
    std::vector<std::vector<std::vector<bool>>> spans(
        8, std::vector<std::vector<bool>>(n + 1, std::vector<bool>(n + 1, false)));
    // Entries only change from false to true, so the loop ends even for left-recursive and cyclic
    // rules; they just need more passes. The table has room for kinds 0 to 7, which a grammar with
    // more non-terminals would exceed.
    for (bool changed = true; changed;) {
        changed = false;
        for (const GrammarRule& rule : rules) {
            for (size_t i = 0; i <= n; ++i) {
                // reach[p] says that the symbols handled so far can derive tokens[i, p). For N0 ->
                // a N1 on the tokens a b with i = 0, it goes from {0} to {1} and, once N1 is known
                // to span [1, 2), to {2}. An empty right side leaves {i}, which records the empty
                // span.
                std::vector<bool> reach(n + 1, false);
                reach[i] = true;
                for (const Symbol& s : rule.right) {
                    std::vector<bool> next(n + 1, false);
                    for (size_t p = 0; p <= n; ++p) {
                        if (!reach[p]) continue;
                        if (s.kind >= 0) {
                            // Starting at q = p lets a non-terminal that derives nothing pass the
                            // position on unchanged.
                            for (size_t q = p; q <= n; ++q)
                                if (spans[static_cast<size_t>(s.kind)][p][q]) next[q] = true;
                        } else if (p < n && terminalMatches(s, tokens[p], keywordTexts)) {
                            next[p + 1] = true;
                        }
                    }
                    reach = std::move(next);
                }
                for (size_t j = i; j <= n; ++j) {
                    if (reach[j] && !spans[static_cast<size_t>(rule.left.kind)][i][j]) {
                        spans[static_cast<size_t>(rule.left.kind)][i][j] = true;
                        changed = true;
                    }
                }
            }
        }
    }
    return spans[static_cast<size_t>(start.kind)][0][n];
}

// Checks that the tree is a derivation by the parser's rules whose leaves are the tokens.
void verifyTree(const LALRParser& parser, const ParseTreeNode& node, const Symbol& symbol, const TokenList& tokens,
                size_t& position) {
    // Negative kinds are terminals. A leaf takes the next token, and position is shared by the
    // whole recursion, so the leaves are matched from left to right.
    if (symbol.kind < 0) {
        ASSERT_TRUE(node.children.empty());
        ASSERT_EQ(node.id, symbol.kind);
        ASSERT_LT(position, tokens.size());
        const Token& token = tokens[position++];
        ASSERT_EQ(node.begin, token.location);
        // A character leaf is checked for its value type only, while the other leaves must carry
        // the token's text.
        if (symbol.isKind(SymbolKind::Character)) {
            ASSERT_EQ(node.value.type, ValueType::Char);
        } else {
            ASSERT_EQ(node.value.stringView(), token.view());
        }
        return;
    }
    const GrammarRule* rule = parser.findRule(node.id);
    ASSERT_NE(rule, nullptr) << node.id;
    ASSERT_EQ(rule->left, symbol);
    ASSERT_EQ(node.children.size(), rule->right.size()) << rule->toString();
    for (size_t k = 0; k < rule->right.size(); ++k) {
        // A failed ASSERT leaves only the call it is in, so this loop goes on with the siblings.
        // After a first failure position may be off, and the messages that follow can be mere
        // consequences.
        verifyTree(parser, *node.children[k], rule->right[k], tokens, position);
    }
}

// A random word of the language, by expanding the start symbol with random rules
// (false when the expansion grows too deep or meets a terminal no token stands for).
bool randomWord(Random& random, std::span<const GrammarRule> rules, const Symbol& symbol, int depth,
                TokenList& tokens) {
    // The limit is tested on entry, before anything is added, so a word can still reach nine
    // tokens when its last terminal is added to eight.
    if (tokens.size() > 8) return false;
    if (symbol.kind >= 0) {
        std::vector<const GrammarRule*> choices;
        for (const GrammarRule& rule : rules)
            if (rule.left == symbol) choices.push_back(&rule);
        // The depth limit stops recursive rules from expanding for ever: a non-terminal is
        // expanded at depths 0 to 6 and given up at 7. On failure the tokens added so far stay in
        // the list, and the caller has to drop them.
        if (choices.empty() || depth > 6) return false;
        const GrammarRule& rule = *choices[static_cast<size_t>(pick(random, 0, int(choices.size()) - 1))];
        for (const Symbol& s : rule.right)
            if (!randomWord(random, rules, s, depth + 1, tokens)) return false;
        return true;
    }
    static const char* const plus = "+";
    switch (symbol.kind) {
    case SymbolKind::Character:
        // randomTerminal makes no characters other than 'a', 'b' and '+', so whatever is neither
        // of the first two becomes "+".
        tokens.pushBack(wordToken(symbol.characterValue == 'a' ? "a" : symbol.characterValue == 'b' ? "b" : plus));
        return true;
    case SymbolKind::Identifier: tokens.pushBack(wordToken("x")); return true;
    case SymbolKind::Literal: tokens.pushBack(wordToken("1")); return true;
    case SymbolKind::Keyword: tokens.pushBack(wordToken(symbol.name.text() == "kw" ? "kw" : "if")); return true;
    default: return false;
    }
}

void probeGrammars(bool withPrecedences, uint32_t seed) {
    Random random(seed);
    int built = 0;
    int accepted = 0;
    for (int round = 0; round < 1000; ++round) {
        RandomGrammar g = randomGrammar(random, withPrecedences);
        LALRParser parser;
        Result result = parser.setGrammar(g.rules, g.nonTerminals, g.start, &g.precedences);
        if (result.failed()) {
            // Random rules may be refused, but only with these two codes, and a refused grammar
            // must not leave a half-built one in the parser.
            ASSERT_TRUE(result.code == 7 || result.code == -1) << result.code << " " << result.message;
            ASSERT_EQ(parser.grammar(), nullptr);
            continue;
        }
        ++built;
        const Grammar& grammar = *parser.grammar();
        for (int input = 0; input < 40; ++input) {
            TokenList tokens;
            // Half of the inputs are derived from the grammar, half are random words.
            if (input % 2 == 0 && (!randomWord(random, grammar.rules, grammar.start, 0, tokens) || tokens.empty())) {
                // Removes what a failed expansion left behind, so that the input is replaced by
                // random words below instead of being tested as a fragment.
                tokens.clear();
            }
            if (tokens.empty()) {
                for (int k = pick(random, 1, 6); k > 0; --k) tokens.pushBack(wordToken(kWords[pick(random, 0, 6)]));
            }
            // wordToken gives every token the same location. Numbering the columns lets verifyTree
            // tell from a leaf's location that it came from the right token and not from an equal
            // one elsewhere.
            for (size_t k = 0; k < tokens.size(); ++k) tokens[k].location.column = static_cast<int32_t>(k);
            ValueResult<ParseTreeNode*> tree = parser.parse(tokens);
            // Takes over the tree at once, so it is freed on every way out, the early return of a
            // failed ASSERT included.
            std::unique_ptr<ParseTreeNode> root(tree.value);
            const bool inLanguage = derives(grammar.rules, grammar.start, tokens);
            std::string words;
            for (const Token& token : tokens) words += token.toString() + " ";
            if (tree.failed()) {
                // Resolved tables of a cyclic or ambiguous grammar may reduce for ever.
                const bool endless = withPrecedences && tree.result.code == 8 &&
                                     tree.result.message.rfind("Parser error: Endless reductions in state ", 0) == 0;
                ASSERT_TRUE(tree.result.code == 9 || endless) << tree.result.message;
                ASSERT_EQ(root, nullptr);
                // Conflict-free tables accept the whole language.
                if (!withPrecedences) {
                    // This holds only without precedences: resolving a conflict drops one of the
                    // possible actions, so resolved tables may reject a word that the rules
                    // derive. The opposite check further down, that an accepted word is in the
                    // language, applies in both modes.
                    ASSERT_FALSE(inLanguage) << words;
                }
                continue;
            }
            ++accepted;
            ASSERT_TRUE(inLanguage) << words;
            // The root is a node with id 0 above the start symbol's node, so the comparison with
            // the grammar begins at its single child.
            ASSERT_EQ(root->id, 0);
            ASSERT_EQ(root->children.size(), 1u);
            size_t position = 0;
            verifyTree(parser, *root->children[0], grammar.start, tokens, position);
            // Catches a tree that is a proper derivation but covers just the first part of the
            // input.
            ASSERT_EQ(position, tokens.size());
        }
    }
    // The probe is only worth something when many grammars build and parse.
    EXPECT_GT(built, 250);
    EXPECT_GT(accepted, 2000);
}

TEST(RobustnessTest, ConflictFreeRandomGrammarsAcceptExactlyTheirLanguage) { probeGrammars(false, 77); }

TEST(RobustnessTest, ResolvedRandomGrammarsAcceptOnlyWordsOfTheirLanguage) { probeGrammars(true, 4242); }

// ---------------------------------------------------------------------------
// Malformed symbols and tokens

Symbol randomSymbol(Random& random, NameTable& nonTerminals, NameTable& keywords) {
    // Two thirds of the symbols are well formed. For the rest the fields are drawn independently
    // and may contradict each other, such as a non-negative kind with index -2 and the name "zz".
    if (pick(random, 0, 2) > 0) {
        return pick(random, 0, 1) == 0 ? Symbol::nonTerminal(pick(random, 0, 1) ? "A" : "B", nonTerminals)
                                       : randomTerminal(random, keywords);
    }
    Symbol symbol;
    symbol.kind = pick(random, -12, 4);
    symbol.index = pick(random, -2, 4);
    switch (pick(random, 0, 3)) {
    case 0: break;
    case 1: symbol.name = SharedStringRef::make(std::string_view()); break;
    case 2: symbol.name = SharedStringRef::make("A"); break;
    default: symbol.name = SharedStringRef::make("zz"); break;
    }
    symbol.characterValue = static_cast<char>(pick(random, 0, 255));
    return symbol;
}

TEST(RobustnessTest, MalformedSymbolsAreRejectedOrBuiltWithoutCrashing) {
    Random random(99);
    int built = 0;
    for (int round = 0; round < 3000; ++round) {
        NameTable nonTerminals;
        NameTable keywords;
        // Both names are registered up front because Symbol::lookup is used for the left sides
        // below.
        Symbol::nonTerminal("A", nonTerminals);
        Symbol::nonTerminal("B", nonTerminals);
        GrammarRuleList rules;
        for (int i = pick(random, 0, 4); i > 0; --i) {
            GrammarRule& rule = rules.emplaceBack();
            // Drawn without regard to the other rules, so numbers can repeat, run out of order or
            // be negative.
            rule.number = pick(random, -1, 5);
            rule.left = pick(random, 0, 3) > 0 ? Symbol::lookup(pick(random, 0, 1) ? "A" : "B", nonTerminals)
                                               : randomSymbol(random, nonTerminals, keywords);
            for (int k = pick(random, 0, 3); k > 0; --k) rule.right.pushBack(randomSymbol(random, nonTerminals, keywords));
            rule.precedence = static_cast<int16_t>(pick(random, -2, 3));
        }
        PrecedenceMap precedences;
        for (int i = pick(random, 0, 3); i > 0; --i) {
            // The associativity goes up to 3 here, one more than the range randomGrammar uses, and
            // the levels include 0 and -1.
            precedences[randomSymbol(random, nonTerminals, keywords)] =
                Precedence{static_cast<int16_t>(pick(random, -1, 3)), static_cast<Associativity>(pick(random, 0, 3))};
        }
        LALRParser parser;
        Result result = parser.setGrammar(rules, nonTerminals, randomSymbol(random, nonTerminals, keywords),
                                          &precedences);
        if (result.failed()) {
            ASSERT_TRUE(result.code == 7 || result.code == -1) << result.code << " " << result.message;
            continue;
        }
        ++built;
        for (int input = 0; input < 10; ++input) {
            TokenList tokens;
            for (int k = pick(random, 1, 5); k > 0; --k) tokens.pushBack(wordToken(kWords[pick(random, 0, 6)]));
            ValueResult<ParseTreeNode*> tree = parser.parse(tokens);
            // Freed before the check, because a failing ASSERT returns from the test. Deleting a
            // null pointer does nothing.
            delete tree.value;
            ASSERT_TRUE(!tree.failed() || tree.result.code == 9 || tree.result.code == 8) << tree.result.message;
        }
    }
    EXPECT_GT(built, 100);
}

TEST(RobustnessTest, RandomTokenStreamsFailCleanly) {
    TestGrammar g;
    g.rule(1, "<stmt> -> id = <expr> ;");
    g.rule(2, "<expr> -> <expr> + <term>");
    g.rule(3, "<expr> -> <term>");
    g.rule(4, "<term> -> num");
    g.rule(5, "<term> -> ( <expr> )");
    g.rule(6, "<stmt> -> print <expr> ;");
    LALRParser parser;
    ASSERT_FALSE(g.install(parser, "stmt").failed());
    static const char* const texts[] = {"x", "=", "+", "(", ")", ";", "1", "print", "", "<="};
    const TokenType types[] = {TokenType::None,   TokenType::Identifier, TokenType::Symbol,
                               TokenType::Predefined, TokenType::Number, TokenType::EndOfStream,
                               TokenType::Epsilon, static_cast<TokenType>(42), static_cast<TokenType>(-3)};
    Random random(5);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        TokenList tokens;
        // Every other stream starts as a valid statement and is then mutated.
        static const int valid[] = {0, 1, 3, 6, 2, 3, 6, 4, 4, 2, 6, 5};  // x = ( 1 + ( 1 ) ) + 1 ;
        const bool mutated = round % 2 == 0;
        // Mutated streams have the twelve tokens of the valid statement, the others one to nine
        // tokens.
        const int length = mutated ? int(std::size(valid)) : pick(random, 1, 9);
        for (int k = 0; k < length; ++k) {
            // Each position of a mutated stream keeps its valid word in 12 of 13 draws. Otherwise
            // any of the ten texts is taken, which may happen to be the same one.
            const char* text = texts[mutated && pick(random, 0, 12) > 0 ? valid[k] : pick(random, 0, 9)];
            // Mostly well-typed tokens, so that parses get deep; sometimes any type,
            // a null text (whatever its length says) or a location that is not set.
            TokenType type = types[static_cast<size_t>(pick(random, 0, 8))];
            // The random type survives in 1 of 31 draws for mutated streams and in 1 of 4 for the
            // others; the rest get the type that fits the text.
            if (pick(random, 0, mutated ? 30 : 3) > 0) type = wordToken(text).type;
            // Turns a randomly drawn Symbol type for "x" into Identifier, so that "x" does not go
            // out as a one-character symbol.
            if (std::string_view(text) == "x" && type == TokenType::Symbol) type = TokenType::Identifier;
            Token token(pick(random, 0, mutated ? 200 : 20) == 0 ? nullptr : text, std::string_view(text).size(), type,
                        SourceLocation{pick(random, -1, 3), pick(random, -1, 3)});
            tokens.pushBack(token);
        }
        ValueResult<ParseTreeNode*> tree = parser.parse(tokens);
        std::unique_ptr<ParseTreeNode> root(tree.value);
        if (tree.failed()) {
            // Code 8, which the grammar probes tolerate for endless reductions, is not accepted
            // for this fixed grammar.
            ASSERT_TRUE(tree.result.code == 9 || tree.result.code == 10) << tree.result.message;
            ASSERT_EQ(root, nullptr);
        } else {
            ++accepted;
            ASSERT_EQ(root->children.size(), 1u);
        }
    }
    // A mutated stream keeps all twelve texts, types and non-null pointers with a chance of about
    // 0.38 * 0.67 * 0.94, or 0.24. That is some 2400 of the 10000 mutated rounds, so the bound
    // leaves room for other random sequences.
    EXPECT_GT(accepted, 1000);
}

}  // namespace
