// The syntax trees the build makes: node fields, child order, literal typing by the
// nearest typed context, and where CONST spreads.
#include <gtest/gtest.h>

#include "compiler/frontend/KELVRules.h"
#include "compiler/tests/FrontendTestSupport.h"

using namespace CompilerAST;
using namespace frontend_test;

namespace {

// The syntax-tree dump of a source that must build.
std::string treeOf(std::string_view source) {
    // EXPECT is used because gtest's fatal ASSERT returns without a value, which a function
    // returning a string cannot do. A failed build is therefore reported and the dump is still
    // attempted.
    Built built = build(source);
    EXPECT_FALSE(built.result.failed()) << source << ": " << built.result.message;
    // The dump is copied into a string before built, which the root comes from, goes out of scope.
    return astText(built.root());
}

}  // namespace

// Checks one loop twice: the dump fixes the shape and order of the nodes, and the field checks
// after it cover what the dump does not print.
TEST(AstBuildTest, ForLoopWithLoopVariable) {
    Built built = build("int f(int n) { for (int i = 0; i < n; i = i + 1) { n = n - 1; } return n; }");
    ASSERT_FALSE(built.result.failed()) << built.result.message;
    // A for loop's children are the initializer, condition, step and body, in that order. CONST
    // marks the declaration of i because its only input is the literal 0; the loop itself reads n
    // and i, so neither it nor anything above it is marked.
    EXPECT_EQ(astText(built.root()),
              "+[1] SCOPE <GLOBAL>\n"
              "| +[7] FUNCTION-DEFINITION: f(|1|)\n"
              "| | +[3] VARIABLE-DECLARATION: int n\n"
              "| | +[1] SCOPE\n"
              "| | | +[2] STATEMENT\n"
              "| | | | +[9] LOOP-STATEMENT: for(..)\n"
              "| | | | | +[3] VARIABLE-DECLARATION <CONST>: int i\n"
              "| | | | | | +[4] ASSIGNMENT <CONST>\n"
              "| | | | | | | +[6] CONSTANT-LITERAL <CONST>: 0 (Int64)\n"
              "| | | | | +[10] TYPE-CAST\n"
              "| | | | | | +[12] BINARY-EXPRESSION: <\n"
              "| | | | | | | +[5] DEREFERENCE-VARIABLE: i\n"
              "| | | | | | | +[5] DEREFERENCE-VARIABLE: n\n"
              "| | | | | +[4] ASSIGNMENT\n"
              "| | | | | | +[5] DEREFERENCE-VARIABLE: i\n"
              "| | | | | | +[12] BINARY-EXPRESSION: +\n"
              "| | | | | | | +[5] DEREFERENCE-VARIABLE: i\n"
              "| | | | | | | +[6] CONSTANT-LITERAL <CONST>: 1 (Int64)\n"
              "| | | | | +[1] SCOPE\n"
              "| | | | | | +[2] STATEMENT\n"
              "| | | | | | | +[4] ASSIGNMENT\n"
              "| | | | | | | | +[5] DEREFERENCE-VARIABLE: n\n"
              "| | | | | | | | +[12] BINARY-EXPRESSION: -\n"
              "| | | | | | | | | +[5] DEREFERENCE-VARIABLE: n\n"
              "| | | | | | | | | +[6] CONSTANT-LITERAL <CONST>: 1 (Int64)\n"
              "| | | +[2] STATEMENT\n"
              "| | | | +[13] RETURN-EXPRESSION\n"
              "| | | | | +[5] DEREFERENCE-VARIABLE: n\n");

    // The dump shows neither the initializer flags nor the name an assignment stores, so these are
    // read from the nodes.
    const auto* loop = asLoopStatement(findFirst(built.root(), NodeKind::LoopStatement));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->loopKind, LoopKind::For);
    EXPECT_EQ(loop->hasInitializer, 1);
    EXPECT_EQ(loop->hasLoopVariable, 1);
    // Position 0 holds the declaration only because this loop has an initializer. Without one the
    // condition would come first.
    const auto* variable = asVariableDeclaration(loop->children[0]);
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->isLoopVariable, 1);
    EXPECT_EQ(variable->isParameter, 0);
    // An initializing assignment has the value as its single child and keeps the variable just in
    // its name. A plain assignment also has the target as child 0, with the value after it, as the
    // step below does.
    const auto* initializer = asAssignment(variable->children[0]);
    ASSERT_NE(initializer, nullptr);
    EXPECT_EQ(initializer->isInitializer, 1);
    EXPECT_EQ(initializer->name.view(), "i");
    // With an initializer present, the step follows the condition at position 1 and so sits at
    // position 2.
    const auto* increment = asAssignment(loop->children[2]);
    ASSERT_NE(increment, nullptr);
    EXPECT_EQ(increment->isInitializer, 0);
    EXPECT_EQ(increment->name.view(), "i");
    // The comparison i < n is wrapped in a cast, and the cast's target is I64, the type an int has
    // in these trees.
    EXPECT_EQ(static_cast<const TypeCastNode*>(loop->children[1])->targetType, OperandType::I64);
}

// Child positions depend on the loop's form, so code that reads a loop must look at loopKind and
// hasInitializer before it indexes children.
TEST(AstBuildTest, LoopInitializersAndChildOrders) {
    // An empty initializer leaves no placeholder: "for (; a < 3; ...)" has three children with the
    // condition first, while "for (a; ...)" has four with the condition second. A do-while puts
    // its body before the condition. A body without braces, such as "return 1;", hangs directly
    // under the loop with no SCOPE or STATEMENT around it.
    const struct {
        const char* loop;
        LoopKind kind;
        uint8_t hasInitializer;
        const char* children;
    } cases[] = {
        {"for (; a < 3; a = a + 1) { a = 2; }", LoopKind::For, 0, "TYPE-CAST ASSIGNMENT SCOPE"},
        {"for (a; a < 3; a = a + 1) { a = 2; }", LoopKind::For, 1, "DEREFERENCE-VARIABLE TYPE-CAST ASSIGNMENT SCOPE"},
        {"while (a) { a = 2; }", LoopKind::While, 0, "TYPE-CAST SCOPE"},
        {"do { a = 2; } while (a);", LoopKind::DoWhile, 0, "SCOPE TYPE-CAST"},
        {"while (a) return 1;", LoopKind::While, 0, "TYPE-CAST RETURN-EXPRESSION"},
    };
    for (const auto& c : cases) {
        // The parameter a gives each loop a variable to use, and the function holds just one loop,
        // so findFirst cannot pick another. The std::string comes first because two C strings
        // cannot be added.
        Built built = build(std::string("int f(int a) { ") + c.loop + " return a; }");
        ASSERT_FALSE(built.result.failed()) << c.loop << ": " << built.result.message;
        const auto* loop = asLoopStatement(findFirst(built.root(), NodeKind::LoopStatement));
        ASSERT_NE(loop, nullptr) << c.loop;
        EXPECT_EQ(loop->loopKind, c.kind) << c.loop;
        EXPECT_EQ(loop->hasInitializer, c.hasInitializer) << c.loop;
        // This stays 0 even for "for (a; ...)", where hasInitializer is 1: an expression
        // initializes the loop but declares no variable.
        EXPECT_EQ(loop->hasLoopVariable, 0) << c.loop;
        std::string children;
        // Joins the kinds in child order with single spaces, so one string comparison checks both
        // the number of children and their order.
        for (const BaseNode* child : loop->children) {
            if (!children.empty()) children += ' ';
            children += nodeKindName(child->kind);
        }
        EXPECT_EQ(children, c.children) << c.loop;
    }
}

// The branches of a conditional follow its condition, and an else branch is present only when
// hasElse says so.
TEST(AstBuildTest, ConditionalsAndBodies) {
    // The unbraced "return 1;" is a direct child of the conditional, while the braced else branch
    // gets a SCOPE with a STATEMENT inside. The return is CONST on its own, but the conditional is
    // not, since its condition reads c.
    EXPECT_EQ(treeOf("int f(int c) { if (c) return 1; else { c = 2; } return c; }"),
              "+[1] SCOPE <GLOBAL>\n"
              "| +[7] FUNCTION-DEFINITION: f(|1|)\n"
              "| | +[3] VARIABLE-DECLARATION: int c\n"
              "| | +[1] SCOPE\n"
              "| | | +[2] STATEMENT\n"
              "| | | | +[8] CONDITIONAL-STATEMENT\n"
              "| | | | | +[10] TYPE-CAST\n"
              "| | | | | | +[5] DEREFERENCE-VARIABLE: c\n"
              "| | | | | +[13] RETURN-EXPRESSION <CONST>\n"
              "| | | | | | +[6] CONSTANT-LITERAL <CONST>: 1 (Int64)\n"
              "| | | | | +[1] SCOPE\n"
              "| | | | | | +[2] STATEMENT\n"
              "| | | | | | | +[4] ASSIGNMENT\n"
              "| | | | | | | | +[5] DEREFERENCE-VARIABLE: c\n"
              "| | | | | | | | +[6] CONSTANT-LITERAL <CONST>: 2 (Int64)\n"
              "| | | +[2] STATEMENT\n"
              "| | | | +[13] RETURN-EXPRESSION\n"
              "| | | | | +[5] DEREFERENCE-VARIABLE: c\n");
    Built built = build("int f(int c) { if (c) { c = 1; } if (c) { c = 2; } else { if (c) { c = 3; } } return c; }");
    ASSERT_FALSE(built.result.failed()) << built.result.message;
    // The first if in the source has no else, so its two children are the condition and the body;
    // nothing stands in for the absent branch. The later ifs make sure an else further on does not
    // affect it.
    const auto* first = static_cast<const ConditionalStatementNode*>(findFirst(built.root(), NodeKind::ConditionalStatement));
    EXPECT_EQ(first->hasElse, 0);
    EXPECT_EQ(first->children.size(), 2u);
}

// Declarations and definitions share one node kind, and a parameter is the same kind of node as
// any other variable, so flags tell them apart.
TEST(AstBuildTest, FunctionsDeclarationsAndGlobals) {
    // A declaration has only its parameters as children, while a definition adds its scope last. A
    // void parameter list counts as 0 and adds no child. Variable w has no initializer and is not
    // CONST. Function g is CONST because its whole body is built from literals, but the root is
    // not, as its other children are not.
    EXPECT_EQ(treeOf("float f(float a, vec2 b);\nvec2 w;\nvec3 g(void) { return vec3(1, 2, 3); }"),
              "+[1] SCOPE <GLOBAL>\n"
              "| +[7] FUNCTION-DECLARATION: f(|2|)\n"
              "| | +[3] VARIABLE-DECLARATION: float a\n"
              "| | +[3] VARIABLE-DECLARATION: vec2 b\n"
              "| +[2] STATEMENT <GLOBAL>\n"
              "| | +[3] VARIABLE-DECLARATION <GLOBAL>: vec2 w\n"
              "| +[7] FUNCTION-DEFINITION <CONST>: g(|0|)\n"
              "| | +[1] SCOPE <CONST>\n"
              "| | | +[2] STATEMENT <CONST>\n"
              "| | | | +[13] RETURN-EXPRESSION <CONST>\n"
              "| | | | | +[14] TYPE-CONSTRUCTION <CONST>: vec3\n"
              "| | | | | | +[6] CONSTANT-LITERAL <CONST>: 1.000000 (Float)\n"
              "| | | | | | +[6] CONSTANT-LITERAL <CONST>: 2.000000 (Float)\n"
              "| | | | | | +[6] CONSTANT-LITERAL <CONST>: 3.000000 (Float)\n");
    Built built = build("float f(float a, vec2 b);");
    ASSERT_FALSE(built.result.failed());
    // A function is a direct child of the global scope, whereas a global variable has a STATEMENT
    // in between.
    const auto* declaration = asFunctionDefinition(built.root()->children[0]);
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(declaration->isDeclaration, 1);
    EXPECT_EQ(declaration->returnType, OperandType::F32);
    EXPECT_EQ(declaration->name.view(), "f");
    // Parameters are children from position 0 in source order, so b is at position 1.
    EXPECT_EQ(asVariableDeclaration(declaration->children[1])->type, OperandType::F32x2);
    EXPECT_EQ(asVariableDeclaration(declaration->children[1])->isParameter, 1);
}

// Names are stored in fields of the nodes rather than as children, which is why the child counts
// below include only operands and arguments.
TEST(AstBuildTest, ReferencesCallsAndNames) {
    Built built = build("int f(vec3 v) { v = vec3(v.z, v.y, max(v.x, 1)); return 0; }");
    ASSERT_FALSE(built.result.failed()) << built.result.message;
    const auto* assignment = asAssignment(findFirst(built.root(), NodeKind::Assignment));
    ASSERT_NE(assignment, nullptr);
    EXPECT_EQ(assignment->name.view(), "v");
    // The function returns int, yet the literal 1 inside max becomes a float: the search outward
    // from it passes the call, which sets no type, and meets vec3 before it reaches the function.
    EXPECT_EQ(shapeOf(assignment), "(= v (vec3 v.z v.y (max v.x 1.000000)))");  // the construction types the call's arguments
    // Child 0 of the assignment is the target v and child 1 the construction, whose own child 0 is
    // v.z.
    const auto* reference = asDereferenceVariable(assignment->children[1]->children[0]);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->hasComponent, 1);
    // Components are numbered from 0, so z is 2.
    EXPECT_EQ(reference->component, 2);
    const auto* call = asFunctionCall(findFirst(built.root(), NodeKind::FunctionCallExpression));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->name.view(), "max");
    // The two arguments are v.x and 1.
    EXPECT_EQ(call->children.size(), 2u);
}

// A literal is converted while the tree is built, to the type of the closest enclosing construct
// that has one. Its spelling decides the base.
TEST(AstBuildTest, LiteralsTakeTheNearestTypedContext) {
    // For an int, 010 is read as octal 8 and 0x1F as 31, and conversion keeps only the leading
    // integer: 1.5 gives 1 and 2e3 gives 2, the exponent not being applied. For a float, 09 is
    // plain decimal 9, though the same text does not convert as an int. In the last row max has no
    // type of its own, so the float comes from the function around it.
    const struct {
        const char* source;
        const char* literal;  // describe text of the first literal
    } cases[] = {
        {"int x = 010;", "CONSTANT-LITERAL <CONST>: 8 (Int64)"},
        {"int x = 0x1F;", "CONSTANT-LITERAL <CONST>: 31 (Int64)"},
        {"int x = 0X1f;", "CONSTANT-LITERAL <CONST>: 31 (Int64)"},
        {"int x = 0;", "CONSTANT-LITERAL <CONST>: 0 (Int64)"},
        {"int x = 1.5;", "CONSTANT-LITERAL <CONST>: 1 (Int64)"},
        {"int x = 2e3;", "CONSTANT-LITERAL <CONST>: 2 (Int64)"},
        {"float x = 2;", "CONSTANT-LITERAL <CONST>: 2.000000 (Float)"},
        {"float x = 1.5e-1f;", "CONSTANT-LITERAL <CONST>: 0.150000 (Float)"},
        {"float x = 25E1F;", "CONSTANT-LITERAL <CONST>: 250.000000 (Float)"},
        {"float x = 09;", "CONSTANT-LITERAL <CONST>: 9.000000 (Float)"},
        {"vec2 v = vec2(1, 2);", "CONSTANT-LITERAL <CONST>: 1.000000 (Float)"},
        // The nearest typed context of a statement is its function.
        {"int f(float y) { y = 1.5; return 0; }", "CONSTANT-LITERAL <CONST>: 1 (Int64)"},
        {"float f(int x) { x = 2; return x; }", "CONSTANT-LITERAL <CONST>: 2.000000 (Float)"},
        // A construction inside an int function types its own arguments.
        {"int f(vec3 v) { v = vec3(1, 2, 3); return 0; }", "CONSTANT-LITERAL <CONST>: 1.000000 (Float)"},
        {"float f(float x) { return max(x, 3); }", "CONSTANT-LITERAL <CONST>: 3.000000 (Float)"},
    };
    for (const auto& c : cases) {
        Built built = build(c.source);
        ASSERT_FALSE(built.result.failed()) << c.source << ": " << built.result.message;
        // Several sources hold more than one literal. The first is the one under test, such as 1.5
        // in the row that ends with "return 0;".
        const BaseNode* literal = findFirst(built.root(), NodeKind::ConstantLiteral);
        ASSERT_NE(literal, nullptr) << c.source;
        EXPECT_EQ(literal->describe(), c.literal) << c.source;
    }

    // Without any typed context (the expression grammar) a literal keeps its text.
    LanguageCompiler expressions;
    // This mode needs a compiler of its own, as the expression grammar offers no declaration or
    // function that could give a type.
    ASSERT_FALSE(expressions.initialize(LanguageCompilerFlags::ExpressionOnly).failed());
    Built untyped = buildWith(expressions, "x = 0x10 + 2.5");
    ASSERT_FALSE(untyped.result.failed()) << untyped.result.message;
    // The left operand comes first, and its text stays 0x10 instead of becoming 16. It is CONST
    // all the same, since the mark does not depend on a type.
    EXPECT_EQ(findFirst(untyped.root(), NodeKind::ConstantLiteral)->describe(), "CONSTANT-LITERAL <CONST>: 0x10 (String)");
}

// A node gets CONST when its children are all constant, so one operand that is not constant clears
// the mark on the whole path up to the root.
TEST(AstBuildTest, ConstSpreadsOverConstantSubtreesButNeverOverCalls) {
    // The minus binds tighter than the multiplication, so it is the left operand of * and covers
    // just 1 + 2. Parentheses leave no node behind; the nesting alone keeps the grouping. With
    // nothing but literals below, the mark reaches the global scope.
    EXPECT_EQ(treeOf("int g = -(1 + 2) * 3;"),
              "+[1] SCOPE <GLOBAL> <CONST>\n"
              "| +[2] STATEMENT <GLOBAL> <CONST>\n"
              "| | +[3] VARIABLE-DECLARATION <GLOBAL> <CONST>: int g\n"
              "| | | +[4] ASSIGNMENT <CONST>\n"
              "| | | | +[12] BINARY-EXPRESSION <CONST>: *\n"
              "| | | | | +[11] UNARY-EXPRESSION <CONST>: -\n"
              "| | | | | | +[12] BINARY-EXPRESSION <CONST>: +\n"
              "| | | | | | | +[6] CONSTANT-LITERAL <CONST>: 1 (Int64)\n"
              "| | | | | | | +[6] CONSTANT-LITERAL <CONST>: 2 (Int64)\n"
              "| | | | | +[6] CONSTANT-LITERAL <CONST>: 3 (Int64)\n");
    // A call is not constant even with constant arguments, and so nothing above it is.
    EXPECT_EQ(treeOf("int f(void) { return abs(1) + 2; }"),
              "+[1] SCOPE <GLOBAL>\n"
              "| +[7] FUNCTION-DEFINITION: f(|0|)\n"
              "| | +[1] SCOPE\n"
              "| | | +[2] STATEMENT\n"
              "| | | | +[13] RETURN-EXPRESSION\n"
              "| | | | | +[12] BINARY-EXPRESSION: +\n"
              "| | | | | | +[15] FUNCTION-CALL-EXPRESSION: abs(..)\n"
              "| | | | | | | +[6] CONSTANT-LITERAL <CONST>: 1 (Int64)\n"
              "| | | | | | +[6] CONSTANT-LITERAL <CONST>: 2 (Int64)\n");
    // Only the path from abs upward loses the mark: the literals 1 and 3 beside the call keep
    // theirs, and so does the argument 2 inside it.
    EXPECT_EQ(treeOf("vec3 v = vec3(1, abs(2), 3);"),
              "+[1] SCOPE <GLOBAL>\n"
              "| +[2] STATEMENT <GLOBAL>\n"
              "| | +[3] VARIABLE-DECLARATION <GLOBAL>: vec3 v\n"
              "| | | +[4] ASSIGNMENT\n"
              "| | | | +[14] TYPE-CONSTRUCTION: vec3\n"
              "| | | | | +[6] CONSTANT-LITERAL <CONST>: 1.000000 (Float)\n"
              "| | | | | +[15] FUNCTION-CALL-EXPRESSION: abs(..)\n"
              "| | | | | | +[6] CONSTANT-LITERAL <CONST>: 2.000000 (Float)\n"
              "| | | | | +[6] CONSTANT-LITERAL <CONST>: 3.000000 (Float)\n");
}

TEST(AstBuildTest, ReleasingBuildGivesTheSameTreesAndFailures) {
    // The build that releases the parse tree as it goes makes the same syntax tree,
    // or fails with the same result, as the build over a tree that stays.
    const char* const sources[] = {
        "int g = 1 + 2 * 3;\nvec3 v = vec3(1, 2.5, 0x10);\n",
        ("int f(int a, int b) { int s = 0; for (int i = 0; i < a; i = i + 1) { if (i % 2 == 0) { s = s + i; } "
         "else { s = s - 1; } } while (s > 10) { s = s / 2; } return s + max(a, b); }\nint r = f(3, 4);\n"),
        "float h(float x) { do { x = x * 2.0; } while (x < 1.5); return -x; }",
        "int f(int a) { while (a > 0) { break; } return a; }",  // rejected by the build
        "int x = 09;",                                          // a literal that does not convert
        "int f(int a) { return g(); }",                         // a call without arguments
    };
    const KELVFrontend& frontend = *sharedCompiler().frontend;
    for (const char* source : sources) {
        // Each source is parsed twice because the releasing build uses up its tree, so the
        // ordinary build needs one of its own to give the expected outcome.
        Parsed kept = parseOnly(source);
        Parsed given = parseOnly(source);
        ASSERT_FALSE(kept.result.failed()) << kept.result.message;
        // Stops here if the tree has no root pool, so the comparison is made on a pooled tree.
        ASSERT_NE(given.root->rootPool(), nullptr);
        ValueResult<std::unique_ptr<ScopeNode>> expected = frontend.build(*kept.root);
        // Ownership of the tree passes to the build, and given.root is not read after this.
        ValueResult<std::unique_ptr<ScopeNode>> released = frontend.buildReleasing(std::move(given.root));
        // Whole results are compared instead of asserting success, because some sources are there
        // to be rejected and must then fail with the same message in both builds.
        EXPECT_EQ(released.result, expected.result) << source;
        EXPECT_EQ(astText(released.value.get()), astText(expected.value.get())) << source;
    }
    // A missing tree is reported as an ordinary failure, with 0 for both the node type and the
    // child count.
    EXPECT_EQ(frontend.buildReleasing(nullptr).result.message,
              "Unexpected tree root node type: 0 or number of children: 0");
}

// Checks that a new context carries no leftover state, whether it is made directly or through
// makeBuildContext.
TEST(AstBuildTest, BuildContextsStartEmpty) {
    // A default context is all zero: type 0 too, though it counts only with typeSet.
    const KELVFrontend::BuildContext empty;
    EXPECT_EQ(empty.flags, 0u);
    // I64 is the enumerator with value 0, so an unset type looks the same as a real int. Read
    // typeSet before relying on type.
    EXPECT_EQ(empty.type, OperandType::I64);
    EXPECT_EQ(empty.typeSet, 0);
    EXPECT_TRUE(empty.identifier.view().empty());
    EXPECT_TRUE(empty.constant.isNone());
    EXPECT_EQ(empty.node, nullptr);
    EXPECT_EQ(empty.parent, nullptr);
    EXPECT_TRUE(empty.creators.empty());

    ScopeNode scope;
    const ParseTreeNode creator(KELVRule::StatementSingle);
    const KELVFrontend::BuildContextPtr made = KELVFrontend::makeBuildContext(&scope, nullptr, &creator);
    EXPECT_EQ(made->flags, 0u);
    EXPECT_EQ(made->typeSet, 0);
    EXPECT_TRUE(made->constant.isNone());
    // The context holds the address of scope. Both scope and creator are declared before made, so
    // they outlive it.
    EXPECT_EQ(made->node, &scope);
    // ASSERT stops the test before the next line indexes an empty list.
    ASSERT_EQ(made->creators.size(), 1u);
    // The creator is recorded by its address, the same identity that PointerParseNode::key gives
    // for a node.
    EXPECT_EQ(made->creators[0], &creator);
}
