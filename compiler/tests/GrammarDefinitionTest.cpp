// The KELV grammar as data: rule order and ids, the numbering of non-terminals and
// keywords, precedences, pseudo symbols, predefined tokens, and the operator maps.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "compiler/frontend/GrammarDefinition.h"
#include "compiler/frontend/KELVFrontend.h"
#include "compiler/frontend/RuleOperations.h"

using namespace CompilerAST;

namespace {

// Builds the grammar for a chosen mask of parts and compares the resulting tables with lists
// written out by hand. The helpers flatten rules, names and tokens into plain vectors, so one
// comparison covers both content and order. Rules, symbols, precedences and tokens refer to each
// other through numbers given by the name tables, which is why the tests fix those numbers as well
// as the texts. The final test checks the separate mapping from rule ids to operators, which
// relies on the same ids.
GrammarDefinition defined(uint32_t mask) {
    GrammarDefinition definition;
    KELVFrontend::defineGrammar(definition, mask);
    return definition;
}

// Keeps list order and repeated ids, so callers can check the sequence as well as uniqueness.
std::vector<int32_t> ruleIds(const GrammarDefinition& definition) {
    std::vector<int32_t> ids;
    for (const GrammarRule& rule : definition.rules) ids.push_back(rule.number);
    return ids;
}

// A name's position in the result is its number in the table. The texts are copied, so the vector
// does not depend on the table staying alive.
std::vector<std::string> namesOf(const NameTable& table) {
    std::vector<std::string> names;
    for (const SharedStringRef& name : table.names()) names.emplace_back(name.view());
    return names;
}

// Each text is built from pointer and length, so it does not rely on a terminating zero.
std::vector<std::string> tokenTexts(const GrammarDefinition& definition) {
    std::vector<std::string> texts;
    for (const PredefinedToken& token : definition.tokens) {
        EXPECT_EQ(token.type, TokenType::Predefined);
        texts.emplace_back(token.text, token.length);
    }
    return texts;
}

// Holds the 32 ids from 40 to 71 in the order the rules are added, which is not numeric: 56 comes
// before 55, and the unary rules 47 and 48 follow the binary ones. An id therefore cannot be used
// as a position in the rule list.
const std::vector<int32_t> kExpressionRuleOrder = {40, 49, 50, 51, 52, 53, 54, 56, 55, 57, 58, 59, 60, 61, 47, 48,
                                                   41, 42, 43, 44, 45, 46, 62, 63, 64, 65, 68, 69, 70, 71, 66, 67};
// These are the operators and component suffixes of more than one character, in keyword order.
// Single characters such as * are character symbols and need no entry here.
const std::vector<std::string> kTokens = {"<=", ">=", "==", "!=", "&&", "||", ".x", ".y", ".z"};

}  // namespace

// The global and statement rules come first as 1 to 39 in numeric order, then the 32 expression
// rules, 71 in all. The set would shrink below 71 if two rules shared an id.
TEST(GrammarDefinitionTest, FullGrammarRulesInListOrderWithEveryIdOnce) {
    const GrammarDefinition definition = defined(GrammarPart::Full);
    std::vector<int32_t> expected;
    for (int32_t id = 1; id <= 39; ++id) expected.push_back(id);
    expected.insert(expected.end(), kExpressionRuleOrder.begin(), kExpressionRuleOrder.end());
    EXPECT_EQ(ruleIds(definition), expected);
    const std::vector<int32_t> ids = ruleIds(definition);
    EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), 71u);

    EXPECT_EQ(definition.start.kind, 0);
    EXPECT_EQ(definition.start.name.view(), "global-scope");
}

// A smaller level binds tighter: * is 3, - is 4 and assignment is 13. Unary minus, rule 47, has
// level 1 although the - character itself has 4, because it takes the level of the pseudo symbol.
// The if without else has 15 against 14 for the form with else, which tells the two apart when an
// else follows.
TEST(GrammarDefinitionTest, RuleTextsPrecedencesAndAssociativities) {
    const GrammarDefinition definition = defined(GrammarPart::Full);
    struct Case {
        int32_t id;
        const char* text;
        int16_t precedence;
        Associativity associativity;
    } cases[] = {
        {7, "variable-declaration -> typespec def-expression ;", kNoPrecedence, Associativity::None},
        {17, "function-definition -> typespec <IDENTIFIER> ( function-param-list ) { statement-scope }", kNoPrecedence,
         Associativity::None},
        {28, "statement -> if ( conditional-expression ) statement", 15, Associativity::None},
        {29, "statement -> if ( conditional-expression ) statement else statement", 14, Associativity::None},
        {32, "statement -> for ( loop-init-statement conditional-expression ; expression ) statement", kNoPrecedence,
         Associativity::None},
        {40, "expression -> <LITERAL>", kNoPrecedence, Associativity::None},
        {49, "expression -> expression * expression", 3, Associativity::Left},
        {53, "expression -> expression - expression", 4, Associativity::Left},
        {55, "expression -> expression <= expression", 6, Associativity::Left},
        {60, "expression -> expression && expression", 11, Associativity::Left},
        {61, "expression -> expression || expression", 12, Associativity::Left},
        {47, "expression -> - expression", 1, Associativity::Right},
        {48, "expression -> ! expression", 2, Associativity::Right},
        {43, "variable-ref -> <IDENTIFIER> component-deref", kNoPrecedence, Associativity::None},
        {46, "component-deref -> .z", kNoPrecedence, Associativity::None},
        {64, "expression -> typespec ( function-args-list )", kNoPrecedence, Associativity::None},
        {68, "function-call -> <IDENTIFIER> ( )", kNoPrecedence, Associativity::None},
        {66, "expression -> assign-expression", 13, Associativity::Right},
        {67, "assign-expression -> variable-ref = expression", 13, Associativity::Right},
    };
    for (const Case& c : cases) {
        const GrammarRule* found = nullptr;
        for (const GrammarRule& rule : definition.rules) {
            if (rule.number == c.id) found = &rule;
        }
        // This has to be fatal, since the checks after it dereference the pointer.
        ASSERT_NE(found, nullptr) << c.id;
        EXPECT_EQ(found->toString(), c.text) << c.id;
        EXPECT_EQ(found->precedence, c.precedence) << c.id;
        EXPECT_EQ(found->associativity, c.associativity) << c.id;
    }
}

// Numbers follow the order in which names are first registered, so they depend on the mask. For
// example, expression is number 9 in the full grammar and 0 in the expression grammar, and <= is
// keyword 13 in one and 0 in the other. Code that needs a number has to look it up in the table of
// the same definition.
TEST(GrammarDefinitionTest, NonTerminalAndKeywordNumbering) {
    const GrammarDefinition full = defined(GrammarPart::Full);
    EXPECT_EQ(namesOf(full.nonTerminalNames),
              (std::vector<std::string>{"global-scope", "global-declaration-list", "global-declaration",
                                        "variable-declaration", "function-declaration", "function-definition",
                                        "typespec", "def-expression", "initializer", "expression", "simple-typename",
                                        "function-param-list", "statement-scope", "function-param", "statement",
                                        "statement-list", "statement-single", "conditional-expression",
                                        "loop-init-statement", "variable-ref", "component-deref",
                                        "function-args-list", "function-call", "assign-expression"}));
    EXPECT_EQ(namesOf(full.keywords),
              (std::vector<std::string>{"int", "float", "vec2", "vec3", "void", "if", "else", "while", "do", "for",
                                        "continue", "break", "return", "<=", ">=", "==", "!=", "&&", "||", ".x",
                                        ".y", ".z"}));
    // The symbols in the rules carry the same numbers: kind = index for non-terminals.
    for (const GrammarRule& rule : full.rules) {
        EXPECT_EQ(rule.left.kind, full.nonTerminalNames.find(rule.left.name.view()));
        for (const Symbol& symbol : rule.right) {
            // Keywords all share one kind and carry their number in index, unlike non-terminals,
            // whose kind is the number itself.
            if (symbol.isKind(SymbolKind::Keyword)) {
                EXPECT_EQ(symbol.index, full.keywords.find(symbol.name.view()));
            }
        }
    }

    const GrammarDefinition expressions = defined(GrammarPart::Expressions);
    EXPECT_EQ(namesOf(expressions.nonTerminalNames),
              (std::vector<std::string>{"expression", "variable-ref", "component-deref", "conditional-expression",
                                        "typespec", "function-args-list", "function-call", "assign-expression"}));
    // Only the operators and suffixes are registered here; type names such as int come with the
    // other parts, even though typespec is already named by an expression rule.
    EXPECT_EQ(namesOf(expressions.keywords), kTokens);
    EXPECT_EQ(ruleIds(expressions), kExpressionRuleOrder);
    EXPECT_EQ(expressions.start.name.view(), "expression");
    EXPECT_EQ(expressions.start.kind, 0);
}

TEST(GrammarDefinitionTest, PrecedenceMapPseudoSymbolAndTokens) {
    GrammarDefinition full = defined(GrammarPart::Full);
    // The 16 entries are 13 binary operators, the pseudo symbol, the ! character and else. The
    // expression grammar has no else and so ends up with 15.
    EXPECT_EQ(full.precedences.size(), 16u);
    struct Entry {
        Symbol symbol;
        int16_t level;
        Associativity associativity;
    };
    // Setting the kind alone is enough to find the entry, as the pseudo symbol has no text or
    // number of its own to match.
    Symbol pseudo;
    pseudo.kind = SymbolKind::Pseudo;
    const Entry entries[] = {
        {Symbol::keyword("else", full.keywords), 14, Associativity::None},
        {Symbol::character('*'), 3, Associativity::Left},
        {Symbol::character('%'), 3, Associativity::Left},
        {Symbol::character('-'), 4, Associativity::Left},
        {Symbol::character('>'), 6, Associativity::Left},
        {Symbol::keyword(">=", full.keywords), 6, Associativity::Left},
        {Symbol::keyword("!=", full.keywords), 7, Associativity::Left},
        {Symbol::keyword("&&", full.keywords), 11, Associativity::Left},
        {Symbol::keyword("||", full.keywords), 12, Associativity::Left},
        {pseudo, 1, Associativity::Right},
        {Symbol::character('!'), 2, Associativity::Right},
    };
    for (const Entry& entry : entries) {
        auto found = full.precedences.find(entry.symbol);
        ASSERT_NE(found, full.precedences.end()) << entry.symbol.toString();
        EXPECT_EQ(found->second.level, entry.level) << entry.symbol.toString();
        EXPECT_EQ(found->second.associativity, entry.associativity) << entry.symbol.toString();
    }
    // Assignment gets its level 13 on rules 66 and 67 themselves, so the = character has no entry
    // in the map.
    EXPECT_EQ(full.precedences.count(Symbol::character('=')), 0u);
    // Non-terminals use kinds from 0 upward, so a negative kind cannot collide with one of them.
    EXPECT_EQ(full.pseudoSymbol.kind, -11);
    EXPECT_EQ(full.keywords.size(), 22u);  // the lookups above registered nothing new
    EXPECT_EQ(tokenTexts(full), kTokens);
    // The token texts are the keyword names themselves, kept alive by the table.
    EXPECT_EQ(full.tokens[0].text, full.keywords[13].view().data());

    const GrammarDefinition expressions = defined(GrammarPart::Expressions);
    EXPECT_EQ(expressions.precedences.size(), 15u);
    EXPECT_EQ(tokenTexts(expressions), kTokens);
}

// The pseudo symbol is set even for an empty mask, while rules and start symbol depend on the
// parts. Statements contribute 18 rules and expressions 32. Expressions alone do choose a start
// symbol, but together with statements they leave it unset.
TEST(GrammarDefinitionTest, PartsBuildOnlyWhenTheirBitIsSet) {
    GrammarDefinition none = defined(0);
    EXPECT_TRUE(none.rules.empty());
    EXPECT_FALSE(none.start.isValid());
    EXPECT_EQ(none.pseudoSymbol.kind, SymbolKind::Pseudo);

    // Statements with expressions but no global part: no start symbol is chosen here.
    GrammarDefinition partial = defined(GrammarPart::Statements | GrammarPart::Expressions);
    EXPECT_EQ(partial.rules.size(), 18u + 32u);
    EXPECT_FALSE(partial.start.isValid());
}

// The array follows rule ids from 49 to 61, not list order, so LessEqual at 55 precedes Greater at
// 56. For instance, i = 4 asks for rule 53 and expects Sub. The ids just outside the range, 48 and
// 62, and the negative id must give None instead of a neighbouring operator.
TEST(GrammarDefinitionTest, OperationsFromRules) {
    EXPECT_EQ(unaryOperationFromRule(47), UnaryOperation::Negate);
    EXPECT_EQ(unaryOperationFromRule(48), UnaryOperation::Not);
    EXPECT_EQ(unaryOperationFromRule(49), UnaryOperation::None);
    const BinaryOperation binary[] = {BinaryOperation::Mul,          BinaryOperation::Div,   BinaryOperation::Mod,
                                      BinaryOperation::Add,          BinaryOperation::Sub,   BinaryOperation::Less,
                                      BinaryOperation::LessEqual,    BinaryOperation::Greater,
                                      BinaryOperation::GreaterEqual, BinaryOperation::Equal, BinaryOperation::NotEqual,
                                      BinaryOperation::And,          BinaryOperation::Or};
    for (int32_t i = 0; i < 13; ++i) EXPECT_EQ(binaryOperationFromRule(49 + i), binary[i]) << 49 + i;
    EXPECT_EQ(binaryOperationFromRule(48), BinaryOperation::None);
    EXPECT_EQ(binaryOperationFromRule(62), BinaryOperation::None);
    EXPECT_EQ(binaryOperationFromRule(-1), BinaryOperation::None);
}
