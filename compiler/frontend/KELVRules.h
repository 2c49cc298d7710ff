// The rule ids of the KELV grammar. Every inner node of a KELV parse tree carries
// the id of the rule it was reduced by, and the syntax-tree build dispatches on
// these ids, so they are fixed: never renumber them.
#pragma once

#include <cstdint>

namespace KELVRule {
enum : int32_t {
    GlobalScope = 1,                 // global-scope -> global-declaration-list
    GlobalDeclarationListAppend = 2, // global-declaration-list -> global-declaration-list global-declaration
    GlobalDeclarationListFirst = 3,  // global-declaration-list -> global-declaration
    GlobalVariable = 4,              // global-declaration -> variable-declaration
    GlobalFunctionDeclaration = 5,   // global-declaration -> function-declaration
    GlobalFunctionDefinition = 6,    // global-declaration -> function-definition
    VariableDeclaration = 7,         // variable-declaration -> typespec def-expression ;
    DefinitionWithInitializer = 8,   // def-expression -> IDENTIFIER initializer
    DefinitionWithoutInitializer = 9,  // def-expression -> IDENTIFIER
    Initializer = 10,                // initializer -> = expression
    Typespec = 11,                   // typespec -> simple-typename
    TypeInt = 12,                    // simple-typename -> int
    TypeFloat = 13,                  // simple-typename -> float
    TypeVec2 = 14,                   // simple-typename -> vec2
    TypeVec3 = 15,                   // simple-typename -> vec3
    FunctionDeclaration = 16,        // typespec IDENTIFIER ( function-param-list ) ;
    FunctionDefinition = 17,         // typespec IDENTIFIER ( function-param-list ) { statement-scope }
    ParameterListAppend = 18,        // function-param-list -> function-param-list , function-param
    ParameterListFirst = 19,         // function-param-list -> function-param
    Parameter = 20,                  // function-param -> typespec IDENTIFIER
    VoidParameter = 21,              // function-param -> void
    StatementScope = 22,             // statement-scope -> statement-list
    StatementListAppend = 23,        // statement-list -> statement-list statement-single
    StatementListFirst = 24,         // statement-list -> statement-single
    StatementSingle = 25,            // statement-single -> statement
    DeclarationStatement = 26,       // statement -> variable-declaration
    BlockStatement = 27,             // statement -> { statement-scope }
    If = 28,                         // statement -> if ( conditional-expression ) statement
    IfElse = 29,                     // ... statement else statement
    While = 30,                      // statement -> while ( conditional-expression ) statement
    DoWhile = 31,                    // statement -> do statement while ( conditional-expression ) ;
    For = 32,                        // for ( loop-init-statement conditional-expression ; expression ) statement
    Continue = 33,                   // statement -> continue ;
    Break = 34,                      // statement -> break ;
    EmptyLoopInit = 35,              // loop-init-statement -> ;
    DeclarationLoopInit = 36,        // loop-init-statement -> variable-declaration
    ExpressionLoopInit = 37,         // loop-init-statement -> expression ;
    ExpressionStatement = 38,        // statement -> expression ;
    Return = 39,                     // statement -> return expression ;
    Literal = 40,                    // expression -> LITERAL
    VariableExpression = 41,         // expression -> variable-ref
    VariableRef = 42,                // variable-ref -> IDENTIFIER
    ComponentRef = 43,               // variable-ref -> IDENTIFIER component-deref
    ComponentX = 44,                 // component-deref -> .x
    ComponentY = 45,                 // component-deref -> .y
    ComponentZ = 46,                 // component-deref -> .z
    Negate = 47,                     // expression -> - expression
    Not = 48,                        // expression -> ! expression
    Mul = 49,                        // expression -> expression * expression, and so on to 61
    Div = 50,
    Mod = 51,
    Add = 52,
    Sub = 53,
    Less = 54,
    LessEqual = 55,
    Greater = 56,
    GreaterEqual = 57,
    Equal = 58,
    NotEqual = 59,
    And = 60,
    Or = 61,
    ConditionalExpression = 62,      // conditional-expression -> expression
    Parenthesized = 63,              // expression -> ( expression )
    Construction = 64,               // expression -> typespec ( function-args-list )
    CallExpression = 65,             // expression -> function-call
    AssignExpression = 66,           // expression -> assign-expression
    Assignment = 67,                 // assign-expression -> variable-ref = expression
    CallWithoutArguments = 68,       // function-call -> IDENTIFIER ( )
    CallWithArguments = 69,          // function-call -> IDENTIFIER ( function-args-list )
    ArgumentListAppend = 70,         // function-args-list -> function-args-list , expression
    ArgumentListFirst = 71,          // function-args-list -> expression
};

inline constexpr int32_t kRuleCount = 71;  // ids 1 .. kRuleCount, each used once
}  // namespace KELVRule
