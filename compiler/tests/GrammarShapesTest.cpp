// What the KELV grammar means, seen in tree shapes: precedence and associativity of
// the operators, the dangling else, and the inputs it refuses.
#include <gtest/gtest.h>

#include "compiler/tests/FrontendTestSupport.h"

using namespace frontend_test;

// Each row is wrapped as a return statement, and the shape puts the operator first, so the
// innermost brackets show what binds tightest. For "a / b % c * d" the result is (* (% (/ a b) c)
// d): three operators of one level, grouped from the left. "1 - - 2" shows that one sign serves as
// both binary and unary operator.
TEST(GrammarShapesTest, OperatorPrecedenceAndAssociativity) {
    const struct {
        const char* expression;
        const char* shape;
    } cases[] = {
        {"1 - - 2", "(- 1 (- 2))"},
        {"-a * b", "(* (- a) b)"},
        {"!a && b", "(&& (! a) b)"},
        {"a < b == c < d", "(== (< a b) (< c d))"},
        {"a + b * c", "(+ a (* b c))"},
        {"a * b + c", "(+ (* a b) c)"},
        {"a - b - c", "(- (- a b) c)"},
        {"a / b % c * d", "(* (% (/ a b) c) d)"},
        {"a + b < c - d", "(< (+ a b) (- c d))"},
        {"a <= b != c >= d", "(!= (<= a b) (>= c d))"},
        {"a == b && c != d", "(&& (== a b) (!= c d))"},
        {"a && b || c && d", "(|| (&& a b) (&& c d))"},
        {"a || b || c", "(|| (|| a b) c)"},
        {"(a + b) * c", "(* (+ a b) c)"},
        {"-(a + b)", "(- (+ a b))"},
        {"!!a", "(! (! a))"},
        {"-a.x + a.y", "(+ (- a.x) a.y)"},
        {"max(a, b + 1) * 2", "(* (max a (+ b 1)) 2)"},
        {"vec3(a, b, c)", "(vec3 a b c)"},
    };
    // All rows share one check, so the expression is streamed to name the failing row. EXPECT
    // rather than ASSERT lets the remaining rows run after a mismatch.
    for (const auto& c : cases) {
        EXPECT_EQ(statementShape(std::string("return ") + c.expression + ";"), c.shape) << c.expression;
    }
    // Assignment binds loosest and sums are assigned whole.
    EXPECT_EQ(statementShape("a = b + c;"), "(= a (+ b c))");
    // Three levels meet here: c && d groups first, then the || around it, and the assignment takes
    // the result.
    EXPECT_EQ(statementShape("a = b || c && d;"), "(= a (|| b (&& c d)))");
}

TEST(GrammarShapesTest, AssignmentIsRightAssociativeInTheParseTree) {
    // a = b = c groups as a = (b = c): the inner assignment hangs below the outer
    // rule 67 (which is why the build then refuses it).
    Parsed parsed = parseOnly("int f(int a) { a = b = c; }");
    ASSERT_FALSE(parsed.result.failed()) << parsed.result.message;
    const ParseTreeNode* outer = findRule(parsed.root.get(), {67});
    ASSERT_NE(outer, nullptr);
    // Rule 67 reads variable-ref = expression, so child 0 is the target, child 1 the sign and
    // child 2 the right side. The count is asserted because the indexing below would run past the
    // end of a shorter list.
    ASSERT_EQ(outer->children.size(), 3u);
    EXPECT_EQ(outer->children[0]->id, 42);
    EXPECT_EQ(outer->children[2]->id, 66);
}

TEST(GrammarShapesTest, DanglingElseBelongsToTheNearestIf) {
    Parsed parsed = parseOnly("int f(int a) { if (a) if (b) x = 1; else x = 2; }");
    ASSERT_FALSE(parsed.result.failed()) << parsed.result.message;
    // The search takes both forms of the if rule. Were the else tied to the first if, the outer
    // node would come back as 29 and fail the id check, instead of not being found at all.
    const ParseTreeNode* outer = findRule(parsed.root.get(), {28, 29});
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->id, 28);
    ASSERT_EQ(outer->children.size(), 5u);
    // Child 4 is the body after "if", "(", the condition and ")". That it has id 29 shows the
    // inner if took the else.
    EXPECT_EQ(outer->children[4]->id, 29);
}

// Rows with a message pin the whole text; rows with nullptr pin only how it starts. Positions are
// line from 1 and column from 0: in "int f()" the closing bracket is at [1:6]. When the very first
// token is refused, as with "void", the last parsed and the next token are the same one.
TEST(GrammarShapesTest, SyntaxErrorsFailWithCode12AndTheParserMessage) {
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {"void f(int a) { return a; }", "Syntax error: Cannot parse input. Last parsed token: \"void\" (l: [1:0], t: "
                                        "Identifier). Next token: \"void\" (l: [1:0], t: Identifier)"},
        {"int f() { return 1; }", "Syntax error: Cannot parse input. Last parsed token: \"(\" (l: [1:5], t: Symbol). "
                                  "Next token: \")\" (l: [1:6], t: Symbol)"},
        {"int f();", nullptr},
        {"int f(void) { }", nullptr},
        {"int f(void) { return; }", nullptr},
        {"int f(void) { for (;; i = i + 1) { return 1; } }", nullptr},
        {"int f(void) { for (; i < 3;) { return 1; } }", nullptr},
        {"int f(void) { return (a).x; }", nullptr},
        {"int f(void) { return g(a).x; }", nullptr},
        {"int f(void) { return a.x.y; }", nullptr},
        {"int g = 1", "Syntax error: Cannot parse input. Last parsed token: \"1\" (l: [1:8], t: Number). Next token: "
                      "\"\" (l: [], t: E-O-S)"},
        {"int a, b;", nullptr},
        {"x = 1;", nullptr},
    };
    for (const auto& c : cases) {
        Built built = build(c.source);
        EXPECT_EQ(built.result.code, 12) << c.source << ": " << built.result.message;
        if (c.message != nullptr) {
            EXPECT_EQ(built.result.message, c.message) << c.source;
        } else {
            // rfind with position 0 can match only at the start, so this is a prefix test; any
            // other text gives npos.
            EXPECT_EQ(built.result.message.rfind("Syntax error: Cannot parse input.", 0), 0u) << c.source;
        }
        EXPECT_EQ(built.data, nullptr);
    }
}

// The counterpart of the refused inputs. A for loop may leave out its first part, but not its
// condition or step, and .x may follow a plain name, but not a bracket or a call. The sources go
// through the whole build, so they must pass its checks as well as the grammar.
TEST(GrammarShapesTest, AcceptedForms) {
    const char* sources[] = {
        "int f(void) { return 1; }",
        "float f(float a); float g = 2.5;",
        "vec3 v; vec2 w; int main(void) { v = vec3(1, 2, 3); return 0; }",
        "int f(int a) { if (a) { a = 1; } else { a = 2; } return a; }",
        "int f(int a) { while (a < 3) { a = a + 1; } do { a = a - 1; } while (a > 0); return a; }",
        "int f(int a) { for (; a < 3; a = a + 1) { a = a * 2; } return a; }",
        "int f(int a) { { { return a; } } }",
        "int f(int a) { a = max(a, 1); return a.x; }",
    };
    for (const char* source : sources) {
        Built built = build(source);
        EXPECT_FALSE(built.result.failed()) << source << ": " << built.result.message;
    }
}

TEST(GrammarShapesTest, ExpressionOnlyGrammar) {
    // The flag given to initialize picks the grammar, so this test sets up a compiler of its own.
    LanguageCompiler compiler;
    ASSERT_FALSE(compiler.initialize(LanguageCompilerFlags::ExpressionOnly).failed());
    EXPECT_EQ(compiler.flags, LanguageCompilerFlags::ExpressionOnly);
    Built expression = buildWith(compiler, "a = 1 + 2");
    EXPECT_FALSE(expression.result.failed()) << expression.result.message;
    // A declaration is no expression, so this grammar refuses it with the same code 12 as a syntax
    // error.
    Built declaration = buildWith(compiler, "int a;");
    EXPECT_EQ(declaration.result.code, 12);
}
