// What the syntax-tree build refuses, each with its code and message: forms the
// grammar accepts but the compiler does not support, literals that are not numbers
// or do not convert, and the build's internal consistency checks.
#include <gtest/gtest.h>

#include <initializer_list>

#include "compiler/frontend/KELVRules.h"
#include "compiler/tests/FrontendTestSupport.h"

using namespace CompilerAST;
using namespace frontend_test;

namespace {

struct Rejection {
    const char* source;
    int32_t code;
    const char* message;
};

// Compares the message in full, so a change to a rule text or a location breaks these cases too. A
// refused build must also leave no data behind. The source is printed on failure because the cases
// share these lines.
void expectRejections(std::initializer_list<Rejection> cases) {
    for (const Rejection& c : cases) {
        Built built = build(c.source);
        EXPECT_EQ(built.result.code, c.code) << c.source << ": " << built.result.message;
        EXPECT_EQ(built.result.message, c.message) << c.source;
        EXPECT_EQ(built.data, nullptr) << c.source;
    }
}

const char* const kLiteralFailure = "Failed converting input literal to expected constant type. Input";

// The location follows the word Input without a space: "[1:8]" and "09" give a text ending in
// "type. Input[1:8]: 09".
std::string literalFailure(const char* location, const char* text) {
    return std::string(kLiteralFailure) + location + ": " + text;
}

}  // namespace

// Lines count from 1 and columns from 0, and the end is where the last token begins: 15 spaces put
// continue at 2:15 and its semicolon at 2:23. The call without arguments has a code of its own, 3
// instead of 9.
TEST(AstBuildRejectionsTest, UnsupportedStatements) {
    expectRejections({
        {"int f(int a) {\n               continue;\n}", 9,
         "Unhandled parse tree type: [33] [2:15]-[2:23] statement -> continue ;"},
        {"int f(int a) { while (a) { break; } return a; }", 9,
         "Unhandled parse tree type: [34] [1:27]-[1:32] statement -> break ;"},
        {"int f(void) { return g(); }", 3,
         "TODO: Not implemented functionality of \"KELVFrontend::intermediateBuild(..)\", [68] [1:21]-[1:23] "
         "function-call -> <IDENTIFIER> ( )"},
    });
}

// The location tells which assignment is refused. In a = b = c it is the inner b = c, from 1:19,
// and in the loop it is the initializer i = 0, from 1:20, not the increment i = i + 1.
TEST(AstBuildRejectionsTest, AssignmentsOutsideStatementsAndIncrements) {
    expectRejections({
        {"int f(int a) { a = b = c; }", 9, "Unexpected build state: [66] [1:19]-[1:23] expression -> assign-expression"},
        {"int f(int a) { x = (y = 1); }", 9,
         "Unexpected build state: [66] [1:20]-[1:24] expression -> assign-expression"},
        {"int f(int a) { for (i = 0; i < 3; i = i + 1) { a = 1; } return a; }", 9,
         "Unexpected build state: [66] [1:20]-[1:24] expression -> assign-expression"},
        {"int f(int a) { return a = 1; }", 9,
         "Unexpected build state: [66] [1:22]-[1:26] expression -> assign-expression"},
    });
}

// The error names the rule of the body, not that of the if or loop around it. An else if counts as
// an unbraced body: the inner if at 1:38 is refused although its own body is a block. In the for
// case the increment c = c is not what fails; the location 1:32 is the body's c = 1.
TEST(AstBuildRejectionsTest, BodiesThatAreNeitherBlocksNorReturns) {
    expectRejections({
        {"int f(int c) { if (c) x = 1; return c; }", 9,
         "Unexpected build state: [38] [1:22]-[1:27] statement -> expression ;"},
        {"int f(int c) { if (c) { c = 1; } else if (c) { c = 2; } return c; }", 9,
         "Unexpected build state: [28] [1:38]-[1:54] statement -> if ( conditional-expression ) statement"},
        {"int f(int c) { while (c) x = 1; return c; }", 9,
         "Unexpected build state: [38] [1:25]-[1:30] statement -> expression ;"},
        {"int f(int c) { if (c) int y = 1; return c; }", 9,
         "Unexpected build state: [26] [1:22]-[1:31] statement -> variable-declaration"},
        {"int f(int c) { do c = 1; while (c); return c; }", 9,
         "Unexpected build state: [38] [1:18]-[1:23] statement -> expression ;"},
        {"int f(int c) { for (; c; c = c) c = 1; return c; }", 9,
         "Unexpected build state: [38] [1:32]-[1:37] statement -> expression ;"},
    });
    // The inner if of an else is accepted inside braces.
    EXPECT_FALSE(build("int f(int c) { if (c) { c = 1; } else { if (c) { c = 2; } } return c; }").result.failed());
}

// Rule 67 is refused both as a statement and as a loop increment. In the second case 1:32 is the
// increment's target, not the v.x of the condition at 1:23.
TEST(AstBuildRejectionsTest, AssignmentToAComponent) {
    // Only the whole variable can be a destination: a component would have the
    // whole vector written.
    expectRejections({
        {"int f(vec3 v) { v.x = 1; return 0; }", 9,
         "Unexpected build state: [67] [1:16]-[1:22] assign-expression -> variable-ref = expression"},
        {"int f(vec3 v) { for (; v.x < 3; v.x = v.x + 1) { v = v; } return 0; }", 9,
         "Unexpected build state: [67] [1:32]-[1:44] assign-expression -> variable-ref = expression"},
    });
    // Reading a component stays possible: v.x is an argument here and the destination is the whole
    // v.
    EXPECT_FALSE(build("int f(vec3 v) { v = vec3(v.x, 1, 2); return 0; }").result.failed());
}

// Two causes share code 8. Some texts have no number form, such as 1fe2, where e2 is left over
// after the suffix. Others have a form but no value of the wanted type: 99999999999999999999
// exceeds every 64-bit integer, and 1e99 is above the largest 32-bit float, about 3.4e38. The type
// comes from the nearest typed context, so 0x2 inside vec3(...) and 0x10 in a float function fail
// as float literals.
TEST(AstBuildRejectionsTest, LiteralsThatAreNotNumbersOrDoNotConvert) {
    const struct {
        const char* source;
        const char* location;
        const char* text;
    } cases[] = {
        {"int x = 09;", "[1:8]", "09"},
        {"int x = 3-2;", "[1:8]", "3-2"},  // the lexer's number rule swallows the minus
        {"int f(int x) { return 10-x; }", "[1:22]", "10-x"},
        {"int a;\n\nint b = 1-1;", "[3:8]", "1-1"},
        {"int x = 1.;", "[1:8]", "1."},
        {"int x = 1.e5;", "[1:8]", "1.e5"},
        {"int x = 1e;", "[1:8]", "1e"},
        {"float x = 1.5e-;", "[1:10]", "1.5e-"},
        {"int x = 1ff;", "[1:8]", "1ff"},
        {"int x = 1fe2;", "[1:8]", "1fe2"},
        {"int x = 0x;", "[1:8]", "0x"},
        {"int x = 0x1.5;", "[1:8]", "0x1.5"},
        {"int x = 00x1;", "[1:8]", "00x1"},
        {"float x = 0x1F;", "[1:10]", "0x1F"},  // hexadecimal has no float reading
        {"vec3 v = vec3(1, 0x2, 3);", "[1:17]", "0x2"},
        {"float f(float a) { return 0x10; }", "[1:26]", "0x10"},
        {"int x = 99999999999999999999;", "[1:8]", "99999999999999999999"},
        {"float x = 1e99;", "[1:10]", "1e99"},
        // A leading 0 selects octal for int, so this float text has no int reading.
        {"int x = 0.5;", "[1:8]", "0.5"},
    };
    for (const auto& c : cases) {
        Built built = build(c.source);
        EXPECT_EQ(built.result.code, 8) << c.source << ": " << built.result.message;
        EXPECT_EQ(built.result.message, literalFailure(c.location, c.text)) << c.source;
    }
}

// ---- Internal consistency checks, reached with hand-made parse trees --------------

namespace {

// Owns a hand-made parse tree.
struct Tree {
    std::unique_ptr<ParseTreeNode> root;

    // Returns a raw pointer so that calls can nest as child lists; the outermost node then goes
    // into a unique_ptr.
    static ParseTreeNode* node(int32_t id, std::initializer_list<ParseTreeNode*> children = {}) {
        auto* made = new ParseTreeNode(id);
        for (ParseTreeNode* child : children) made->children.pushBack(child);
        return made;
    }
    // The value is the token's text, for literals too, since converting it is the build's task.
    // The fixed location 1:0 appears in the expected texts of leaves.
    static ParseTreeNode* leaf(int32_t id, const char* text) {
        Value value;
        value.setString(text);
        return new ParseTreeNode(id, -1, SourceLocation{1, 0}, value);
    }
};

// The expected messages contain rule texts, which ruleName gives only when a parser is installed,
// so a newly constructed KELVFrontend would not do here.
const KELVFrontend& frontend() { return *sharedCompiler().frontend; }

// Joins code and message, so a successful step reads "0 " with nothing after the space. The node
// must be null on success as well: the steps that succeed here are leaves, which fill the context
// and create no node.
std::string stepMessage(BaseNode& node, const KELVFrontend::BuildContextPtr& context, const ParseTreeNode& parent,
                        const ParseTreeNode& child) {
    KELVFrontend::BuildStep step = frontend().intermediateBuild(&node, context, &parent, &child);
    EXPECT_EQ(step.node, nullptr);
    return std::to_string(step.result.code) + " " + step.result.message;
}

}  // namespace

// A root needs id 0 and exactly one child. The first tree breaks both conditions, the second only
// the child count.
TEST(AstBuildRejectionsTest, RootChecksAndUnfinishedStacks) {
    ParseTreeNode wrongId(5);
    ValueResult<std::unique_ptr<ScopeNode>> built = frontend().build(wrongId);
    EXPECT_EQ(built.result.code, 9);
    EXPECT_EQ(built.result.message, "Unexpected tree root node type: 5 or number of children: 0");

    Tree two{std::unique_ptr<ParseTreeNode>(Tree::node(0, {Tree::node(1), Tree::node(1)}))};
    built = frontend().build(*two.root);
    EXPECT_EQ(built.result.message, "Unexpected tree root node type: 0 or number of children: 2");

    // A node begun by a parse node without children is never closed.
    Tree open{std::unique_ptr<ParseTreeNode>(Tree::node(0, {Tree::node(38, {Tree::node(KELVRule::Literal)})}))};
    // A context is closed when the children of its creator have been handled. The Literal node has
    // no children, so that moment never comes; the build ends with a context still on its stack
    // and returns an error instead of a partial tree.
    built = frontend().build(*open.root);
    EXPECT_EQ(built.result.code, 9);
    EXPECT_EQ(built.result.message, "Build stack was not finalized");
    EXPECT_EQ(built.value, nullptr);
}

TEST(AstBuildRejectionsTest, IntermediateBuildChecks) {
    ScopeNode scope;
    // This context has no creator, parent or type, and later steps share it. The order matters: it
    // receives the name x below, after the cases that need no name.
    auto context = KELVFrontend::makeBuildContext(&scope, nullptr, nullptr);
    ParseTreeNode parent(KELVRule::StatementSingle);
    ParseTreeNode plain(KELVRule::Literal);

    EXPECT_EQ(frontend().intermediateBuild(nullptr, context, &parent, &plain).result.message,
              "Expected valid pointers for build node and parse nodes");
    EXPECT_EQ(frontend().intermediateBuild(&scope, context, &parent, nullptr).result.code, 9);

    // Child counts include operator and punctuation tokens: Negate needs 2 (the minus and its
    // operand) and Add needs 3. The For rule has eight symbols on its right side, so 7 is one
    // short. Id 72 lies just past kRuleCount, while id 1 is a real rule with a text but is still
    // refused as a step.
    const struct {
        int32_t id;
        int childCount;
        const char* message;
    } counts[] = {
        {0, 0, "9 Unhandled parse tree type: [0] unknown-rule:0"},
        {1, 0, "9 Unhandled parse tree type: [1] global-scope -> global-declaration-list"},
        {72, 0, "9 Unhandled parse tree type: [72] unknown-rule:72"},
        {KELVRule::ComponentRef, 1, "9 Expected exactly 2 child nodes for component dereference node - got 1"},
        {KELVRule::Negate, 3, "9 Expected exactly 2 child nodes for unary expression parsed node - got 3"},
        {KELVRule::Add, 2, "9 Expected exactly 3 child nodes for binary expression parsed node - got 2"},
        {KELVRule::For, 7, "9 Invalid number of children for parsed for-loop node: 7"},
    };
    for (const auto& c : counts) {
        ParseTreeNode child(c.id);
        // The children are bare Literal nodes whatever the rule, because these cases are about the
        // number of children and not their kind.
        for (int i = 0; i < c.childCount; ++i) child.children.pushBack(new ParseTreeNode(KELVRule::Literal));
        EXPECT_EQ(stepMessage(scope, context, parent, child), c.message) << c.id;
    }

    // The count of 2 is right here, so the check of the second child is reached; it wants a
    // component rule and gets a Literal.
    Tree component{std::unique_ptr<ParseTreeNode>(
        Tree::node(KELVRule::ComponentRef, {Tree::leaf(SymbolKind::Identifier, "v"), Tree::node(KELVRule::Literal)}))};
    EXPECT_EQ(stepMessage(scope, context, parent, *component.root),
              "9 Unexpected build state for second child node: [40] expression -> <LITERAL>");

    // The parse parent is a For rule, but the node under construction is a ScopeNode, which gives
    // the specific loop message. With a parent that is no loop, the same child gives the general
    // one.
    ParseTreeNode forLoop(KELVRule::For);
    ParseTreeNode init(KELVRule::EmptyLoopInit);
    EXPECT_EQ(stepMessage(scope, context, forLoop, init),
              "9 Unexpected build state - loop initializer expected to be child of a loop statement node: [35] "
              "loop-init-statement -> ;");
    EXPECT_EQ(stepMessage(scope, context, parent, init), "9 Unexpected build state: [35] loop-init-statement -> ;");

    std::unique_ptr<ParseTreeNode> name(Tree::leaf(SymbolKind::Identifier, "x"));
    EXPECT_EQ(stepMessage(scope, context, parent, *name), "0 ");
    EXPECT_EQ(context->identifier.view(), "x");
    // A context takes one name only; a second is refused even when the text is the same.
    EXPECT_EQ(stepMessage(scope, context, parent, *name),
              "9 Encountered invalid or empty identifier, or an identifier was already assigned to the context");
    ParseTreeNode noText(SymbolKind::Identifier);
    // A fresh context is needed: the first one already has a name and would give the same message
    // for that reason, hiding the check for a missing text.
    auto fresh = KELVFrontend::makeBuildContext(&scope, nullptr, nullptr);
    EXPECT_EQ(stepMessage(scope, fresh, parent, noText),
              "9 Encountered invalid or empty identifier, or an identifier was already assigned to the context");

    // The refused identifier left this context without a constant, so it can take the literal. The
    // second attempt then fails because the constant is set.
    std::unique_ptr<ParseTreeNode> number(Tree::leaf(SymbolKind::Literal, "7"));
    EXPECT_EQ(stepMessage(scope, fresh, parent, *number), "0 ");
    EXPECT_EQ(fresh->constant.stringView(), "7");  // no typed context: the text itself
    EXPECT_EQ(stepMessage(scope, fresh, parent, *number),
              "9 Encountered invalid or empty constant, or a constant was already assigned to the current context");
    // Uses the first context, which has a name but no constant, so the refusal can only come from
    // the leaf's missing value.
    ParseTreeNode noValue(SymbolKind::Literal);
    EXPECT_EQ(stepMessage(scope, context, parent, noValue),
              "9 Encountered invalid or empty constant, or a constant was already assigned to the current context");
}

TEST(AstBuildRejectionsTest, FinalizeChecks) {
    ParseTreeNode creator(KELVRule::StatementSingle);
    ParseTreeNode other(KELVRule::StatementSingle);
    // Passes creator as the parse node whose children are done. The word finished or open shows
    // whether the context would leave the build stacks, apart from whether there was an error.
    auto finalize = [&](BaseNode& node, KELVFrontend::BuildContext& context) {
        KELVFrontend::FinalizeResult result = frontend().finalizeBuildContext(&node, &context, &creator);
        return std::to_string(result.result.code) + (result.finished ? " finished " : " open ") + result.result.message;
    };

    ScopeNode scope;
    EXPECT_EQ(frontend().finalizeBuildContext(nullptr, nullptr, &creator).result.message,
              "Expected valid pointers for build node and parse node");
    // The root scope's context has no creators, so finalizing leaves it open without an error. The
    // orphan below also has none but lacks the flag, and that is an error.
    KELVFrontend::BuildContext global;
    global.flags = KELVFrontend::BuildContext::kGlobal;
    global.node = &scope;
    EXPECT_EQ(finalize(scope, global), "0 open ");
    StatementNode statement;
    KELVFrontend::BuildContext orphan;
    EXPECT_EQ(finalize(statement, orphan), "9 open Only the global scope context expected to not have creator stack");
    // other has the same rule id as creator, yet the context stays open: the creator is matched by
    // node, not by rule. Staying open is no error, since the right parse node may still come.
    auto notMine = KELVFrontend::makeBuildContext(&statement, nullptr, &other);
    EXPECT_EQ(finalize(statement, *notMine), "0 open ");

    VariableDeclarationNode declaration;
    FunctionDefinitionNode function;
    DereferenceVariableNode reference;
    ConstantLiteralNode literal;
    TypeConstructionNode construction;
    FunctionCallExpressionNode call;
    AssignmentNode assignment;
    AssignmentNode initializer;
    // Selects which check applies: an initializer needs a name in its context, while a plain
    // assignment needs a variable dereference as its first child.
    initializer.isInitializer = 1;
    // Each node meets a context that collected nothing, so the message tells what that kind
    // requires. The plain statement requires nothing and finishes.
    const struct {
        BaseNode* node;
        const char* message;
    } cases[] = {
        {&declaration,
         "9 open Invalid state - expected build context with identifier and operation type for declaration"},
        {&function,
         "9 open Invalid state - expected build context with identifier and operation type for function definition"},
        {&reference, "9 open Invalid state - expected build context with identifier for dereference"},
        {&literal, "9 open Invalid state - expected build context with constant for literal constant"},
        {&construction, "9 open Invalid state - expected build context with operation type for construction."},
        {&call, "9 open Invalid state - expected build context with identifier for function call."},
        {&assignment, "9 open Invalid state - expected variable dereference as the first child of an assignment"},
        {&initializer, "9 open Invalid state - empty context identifier for declaration"},
        {&statement, "0 finished "},
    };
    for (const auto& c : cases) {
        // Made anew for each case with the matching creator, so finalizing gets past the creator
        // check to the check of the node's kind.
        auto empty = KELVFrontend::makeBuildContext(c.node, nullptr, &creator);
        EXPECT_EQ(finalize(*c.node, *empty), c.message) << nodeKindName(c.node->kind);
    }
}

// Covers the parts of the text that can drop out: the id for token leaves, the location when the
// begin line is unset, and the end when it adds nothing.
TEST(AstBuildRejectionsTest, ParseTreeTexts) {
    const KELVFrontend& f = frontend();
    EXPECT_EQ(f.parseTreeText(nullptr), "<null-node>");
    ParseTreeNode unlocated(KELVRule::Literal);
    EXPECT_EQ(f.parseTreeText(&unlocated), "[40] expression -> <LITERAL>");
    ParseTreeNode located(KELVRule::ExpressionStatement, -1, SourceLocation{3, 5}, Value());
    EXPECT_EQ(f.parseTreeText(&located), "[38] [3:5] statement -> expression ;");
    located.end = SourceLocation{3, 10};
    EXPECT_EQ(f.parseTreeText(&located), "[38] [3:5]-[3:10] statement -> expression ;");
    located.end = SourceLocation{0, 10};
    EXPECT_EQ(f.parseTreeText(&located), "[38] [3:5] statement -> expression ;");
    // An identifier leaf has a negative id, so the text starts with the location and ends with the
    // kind's name, not with the token's own text x.
    std::unique_ptr<ParseTreeNode> leaf(Tree::leaf(SymbolKind::Identifier, "x"));
    EXPECT_EQ(f.parseTreeText(leaf.get()), "[1:0] <IDENTIFIER>");
}
