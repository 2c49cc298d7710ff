// The KELV grammar in four parts, built in the order global, declarations,
// statements, expressions. The order of the rules and of the first mention of each
// name is part of the grammar's contract: it fixes the production order and the
// numbering of non-terminals and keywords.
#include "compiler/frontend/GrammarRuleWriter.h"
#include "compiler/frontend/KELVFrontend.h"
#include "compiler/frontend/KELVRules.h"

using namespace KELVGrammar;

// The parts are visited in this order whatever partMask holds, and a part whose bit is clear adds
// nothing. Parts use each other's non-terminals: the statements name conditional-expression, whose
// rule is among the expressions, and a construction names typespec, whose rule is among the
// declarations.
void KELVFrontend::defineGrammar(GrammarDefinition& definition, uint32_t partMask) {
    definition.rules.reserve(GrammarDefinition::kReservedRules);
    // Every non-terminal has a rule, so there are no more of them than rules.
    definition.nonTerminalNames.reserve(GrammarDefinition::kReservedRules);
    definition.keywords.reserve(GrammarDefinition::kReservedKeywords);
    definition.pseudoSymbol = Symbol();
    definition.pseudoSymbol.kind = GrammarDefinition::kFirstPseudoKind;
    defineGlobalRules(definition, partMask);
    defineDeclarationRules(definition, partMask);
    defineStatementRules(definition, partMask);
    defineExpressionRules(definition, partMask);
}

void KELVFrontend::defineGlobalRules(GrammarDefinition& definition, uint32_t partMask) {
    if ((partMask & GrammarPart::Global) == 0) return;
    definition.start = definition.symbol("global-scope");
    addRule(definition, KELVRule::GlobalScope, "global-scope", {nt("global-declaration-list")});
    // Lists in this grammar are left recursive on a one-element base: for declarations a b c, the
    // First rule takes a, then Append adds b and c in turn. There is no empty alternative, so an
    // input without declarations does not match.
    addRule(definition, KELVRule::GlobalDeclarationListAppend, "global-declaration-list",
            {nt("global-declaration-list"), nt("global-declaration")});
    addRule(definition, KELVRule::GlobalDeclarationListFirst, "global-declaration-list", {nt("global-declaration")});
    // All three alternatives begin with a typespec and an identifier. What follows tells them
    // apart: ';' or '=' means a variable, '(' a function, and after the closing ')' a ';' means a
    // declaration and '{' a definition.
    addRule(definition, KELVRule::GlobalVariable, "global-declaration", {nt("variable-declaration")});
    addRule(definition, KELVRule::GlobalFunctionDeclaration, "global-declaration", {nt("function-declaration")});
    addRule(definition, KELVRule::GlobalFunctionDefinition, "global-declaration", {nt("function-definition")});
}

void KELVFrontend::defineDeclarationRules(GrammarDefinition& definition, uint32_t partMask) {
    if ((partMask & GrammarPart::Declarations) == 0) return;
    addRule(definition, KELVRule::VariableDeclaration, "variable-declaration",
            {nt("typespec"), nt("def-expression"), ch(';')});
    addRule(definition, KELVRule::DefinitionWithInitializer, "def-expression", {identifier(), nt("initializer")});
    addRule(definition, KELVRule::DefinitionWithoutInitializer, "def-expression", {identifier()});
    addRule(definition, KELVRule::Initializer, "initializer", {ch('='), nt("expression")});
    addRule(definition, KELVRule::Typespec, "typespec", {nt("simple-typename")});
    addRule(definition, KELVRule::TypeInt, "simple-typename", {kw("int")});
    addRule(definition, KELVRule::TypeFloat, "simple-typename", {kw("float")});
    addRule(definition, KELVRule::TypeVec2, "simple-typename", {kw("vec2")});
    addRule(definition, KELVRule::TypeVec3, "simple-typename", {kw("vec3")});
    // The parameter list cannot be empty and typespec has no void, so a function without
    // parameters is written int f(void) and its return type is one of the four types above.
    addRule(definition, KELVRule::FunctionDeclaration, "function-declaration",
            {nt("typespec"), identifier(), ch('('), nt("function-param-list"), ch(')'), ch(';')});
    addRule(definition, KELVRule::FunctionDefinition, "function-definition",
            {nt("typespec"), identifier(), ch('('), nt("function-param-list"), ch(')'), ch('{'),
             nt("statement-scope"), ch('}')});
    addRule(definition, KELVRule::ParameterListAppend, "function-param-list",
            {nt("function-param-list"), ch(','), nt("function-param")});
    addRule(definition, KELVRule::ParameterListFirst, "function-param-list", {nt("function-param")});
    addRule(definition, KELVRule::Parameter, "function-param", {nt("typespec"), identifier()});
    addRule(definition, KELVRule::VoidParameter, "function-param", {kw("void")});
}

void KELVFrontend::defineStatementRules(GrammarDefinition& definition, uint32_t partMask) {
    if ((partMask & GrammarPart::Statements) == 0) return;
    // `statement` is named before `statement-list` and `statement-single` so that the
    // three keep the numbers the dumps and rule texts are known by.
    definition.symbol("statement");

    constexpr int16_t kIfPrecedence = 15;
    constexpr int16_t kIfElsePrecedence = 14;  // also "else": a dangling else is shifted
    // A scope needs at least one statement, so a bare pair of braces matches neither a block nor a
    // function body.
    addRule(definition, KELVRule::StatementScope, "statement-scope", {nt("statement-list")});
    addRule(definition, KELVRule::StatementListAppend, "statement-list",
            {nt("statement-list"), nt("statement-single")});
    addRule(definition, KELVRule::StatementListFirst, "statement-list", {nt("statement-single")});
    addRule(definition, KELVRule::StatementSingle, "statement-single", {nt("statement")});
    addRule(definition, KELVRule::DeclarationStatement, "statement", {nt("variable-declaration")});
    addRule(definition, KELVRule::BlockStatement, "statement", {ch('{'), nt("statement-scope"), ch('}')});
    addRule(definition, KELVRule::If, "statement",
            {kw("if"), ch('('), nt("conditional-expression"), ch(')'), nt("statement")}, kIfPrecedence);
    addRule(definition, KELVRule::IfElse, "statement",
            {kw("if"), ch('('), nt("conditional-expression"), ch(')'), nt("statement"), kw("else"), nt("statement")},
            kIfElsePrecedence);
    // The rule's level covers the reduce side of the conflict; the shift side needs an entry for
    // the keyword itself. In if (a) if (b) x; else y; the parser has a complete inner if (15) when
    // it meets else (14). The lower number binds tighter, so else is shifted and joins the inner
    // if.
    definition.precedences[Symbol::keyword("else", definition.keywords)] =
        Precedence{kIfElsePrecedence, Associativity::None};
    addRule(definition, KELVRule::While, "statement",
            {kw("while"), ch('('), nt("conditional-expression"), ch(')'), nt("statement")});
    addRule(definition, KELVRule::DoWhile, "statement",
            {kw("do"), nt("statement"), kw("while"), ch('('), nt("conditional-expression"), ch(')'), ch(';')});
    // Just one ';' appears here because each loop-init-statement alternative brings its own, a
    // variable-declaration included. The init may be a lone ';', but the condition and the step
    // are required: for (; i < 3; i = i + 1) s matches, for (;;) s does not.
    addRule(definition, KELVRule::For, "statement",
            {kw("for"), ch('('), nt("loop-init-statement"), nt("conditional-expression"), ch(';'), nt("expression"),
             ch(')'), nt("statement")});
    addRule(definition, KELVRule::Continue, "statement", {kw("continue"), ch(';')});
    addRule(definition, KELVRule::Break, "statement", {kw("break"), ch(';')});
    addRule(definition, KELVRule::EmptyLoopInit, "loop-init-statement", {ch(';')});
    addRule(definition, KELVRule::DeclarationLoopInit, "loop-init-statement", {nt("variable-declaration")});
    addRule(definition, KELVRule::ExpressionLoopInit, "loop-init-statement", {nt("expression"), ch(';')});
    addRule(definition, KELVRule::ExpressionStatement, "statement", {nt("expression"), ch(';')});
    addRule(definition, KELVRule::Return, "statement", {kw("return"), nt("expression"), ch(';')});
}

void KELVFrontend::defineExpressionRules(GrammarDefinition& definition, uint32_t partMask) {
    if ((partMask & GrammarPart::Expressions) == 0) return;
    const Symbol expression = definition.symbol("expression");
    // Expressions become the start symbol when they are the sole part selected, which gives a
    // grammar for a single expression. With other parts present, the start is left as it was.
    if ((partMask & 0xF) == GrammarPart::Expressions) definition.start = expression;

    addRule(definition, KELVRule::Literal, "expression", {literal()});

    struct Operator {
        Term terminal;
        int32_t id;
        int16_t level;
    };
    // The rule expression op expression is ambiguous by itself, and the levels settle it, lower
    // binding tighter. In a + b * c, '*' (3) beats the finished a + b (4) and is shifted, so b * c
    // is grouped first. In a - b - c the levels tie at 4, and Left reduces a - b first.
    const Operator binaryOperators[] = {
        {ch('*'), KELVRule::Mul, 3},          {ch('/'), KELVRule::Div, 3},       {ch('%'), KELVRule::Mod, 3},
        {ch('+'), KELVRule::Add, 4},          {ch('-'), KELVRule::Sub, 4},       {ch('<'), KELVRule::Less, 6},
        {ch('>'), KELVRule::Greater, 6},      {kw("<="), KELVRule::LessEqual, 6}, {kw(">="), KELVRule::GreaterEqual, 6},
        {kw("=="), KELVRule::Equal, 7},       {kw("!="), KELVRule::NotEqual, 7}, {kw("&&"), KELVRule::And, 11},
        {kw("||"), KELVRule::Or, 12},
    };
    for (const Operator& op : binaryOperators) {
        const Symbol terminal = makeSymbol(definition, op.terminal);
        definition.precedences[terminal] = Precedence{op.level, Associativity::Left};
        addRule(definition, op.id, "expression", {nt("expression"), op.terminal, nt("expression")}, op.level,
                Associativity::Left);
        if (terminal.isKind(SymbolKind::Keyword)) addPredefinedToken(definition, terminal);
    }

    // Levels 1 and 2 lie below every binary level, so -a * b groups as (-a) * b and !a == b as
    // (!a) == b.
    const Operator unaryOperators[] = {{ch('-'), KELVRule::Negate, 1}, {ch('!'), KELVRule::Not, 2}};
    for (const Operator& op : unaryOperators) {
        const Symbol terminal = makeSymbol(definition, op.terminal);
        // This lookup relies on the binary loop having run. It finds '-', which must keep level 4
        // for subtraction, but not '!', since "!=" is a separate keyword symbol.
        if (definition.precedences.find(terminal) != definition.precedences.end()) {
            // The terminal already keys its binary precedence: the unary one gets a
            // pseudo symbol. The rule's own precedence decides its conflicts.
            definition.precedences[definition.pseudoSymbol] = Precedence{op.level, Associativity::Right};
            // Stepping the kind down gives the next operator that lands here a key of its own
            // instead of overwriting this entry.
            --definition.pseudoSymbol.kind;
        } else {
            definition.precedences[terminal] = Precedence{op.level, Associativity::Right};
        }
        addRule(definition, op.id, "expression", {op.terminal, nt("expression")}, op.level, Associativity::Right);
    }

    addRule(definition, KELVRule::VariableExpression, "expression", {nt("variable-ref")});
    addRule(definition, KELVRule::VariableRef, "variable-ref", {identifier()});
    addRule(definition, KELVRule::ComponentRef, "variable-ref", {identifier(), nt("component-deref")});
    // The dot and the letter form one keyword, so v.x is an identifier followed by a single
    // terminal, and a component other than these three has no rule.
    const struct {
        int32_t id;
        const char* text;
    } components[] = {{KELVRule::ComponentX, ".x"}, {KELVRule::ComponentY, ".y"}, {KELVRule::ComponentZ, ".z"}};
    for (const auto& component : components) {
        // The returned reference is used up before the next addRule, which may add to the
        // container it points into.
        const GrammarRule& rule = addRule(definition, component.id, "component-deref", {kw(component.text)});
        addPredefinedToken(definition, rule.right[0]);
    }

    // Being above every operator level, 13 lets the right side grow first: a = b || c assigns the
    // whole of b || c. Since a variable-ref is required left of '=', a = b = c can only be read as
    // a = (b = c).
    constexpr int16_t kAssignmentPrecedence = 13;
    addRule(definition, KELVRule::ConditionalExpression, "conditional-expression", {nt("expression")});
    addRule(definition, KELVRule::Parenthesized, "expression", {ch('('), nt("expression"), ch(')')});
    // The grammar asks for at least one argument but does not match their number to the type:
    // vec3(1, 2) parses, and TypeConstructionNode::compile rejects it because 2 is neither 1 nor
    // 3.
    addRule(definition, KELVRule::Construction, "expression",
            {nt("typespec"), ch('('), nt("function-args-list"), ch(')')});
    addRule(definition, KELVRule::CallExpression, "expression", {nt("function-call")});
    // A call without arguments needs a rule of its own because function-args-list has no empty
    // form.
    addRule(definition, KELVRule::CallWithoutArguments, "function-call", {identifier(), ch('('), ch(')')});
    addRule(definition, KELVRule::CallWithArguments, "function-call",
            {identifier(), ch('('), nt("function-args-list"), ch(')')});
    addRule(definition, KELVRule::ArgumentListAppend, "function-args-list",
            {nt("function-args-list"), ch(','), nt("expression")});
    addRule(definition, KELVRule::ArgumentListFirst, "function-args-list", {nt("expression")});
    addRule(definition, KELVRule::AssignExpression, "expression", {nt("assign-expression")}, kAssignmentPrecedence,
            Associativity::Right);
    addRule(definition, KELVRule::Assignment, "assign-expression", {nt("variable-ref"), ch('='), nt("expression")},
            kAssignmentPrecedence, Associativity::Right);
}
