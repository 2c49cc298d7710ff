/*
 * Turns the rule id of a parsed unary or binary expression into its syntax-tree operation. Ids of
 * other rules fall to None, so a caller can pass an arbitrary id and read None as "not an operator
 * of that arity".
 */
#include "compiler/frontend/RuleOperations.h"

#include "compiler/frontend/KELVRules.h"

using CompilerAST::BinaryOperation;
using CompilerAST::UnaryOperation;

UnaryOperation unaryOperationFromRule(int32_t ruleId) {
    switch (ruleId) {
    case KELVRule::Negate: return UnaryOperation::Negate;
    case KELVRule::Not: return UnaryOperation::Not;
    default: return UnaryOperation::None;
    }
}

// Rule 53 gives Sub, while the prefix minus, rule 47, gives None here: the rule id decides, not
// the token.
BinaryOperation binaryOperationFromRule(int32_t ruleId) {
    switch (ruleId) {
    case KELVRule::Mul: return BinaryOperation::Mul;
    case KELVRule::Div: return BinaryOperation::Div;
    case KELVRule::Mod: return BinaryOperation::Mod;
    case KELVRule::Add: return BinaryOperation::Add;
    case KELVRule::Sub: return BinaryOperation::Sub;
    case KELVRule::Less: return BinaryOperation::Less;
    case KELVRule::LessEqual: return BinaryOperation::LessEqual;
    case KELVRule::Greater: return BinaryOperation::Greater;
    case KELVRule::GreaterEqual: return BinaryOperation::GreaterEqual;
    case KELVRule::Equal: return BinaryOperation::Equal;
    case KELVRule::NotEqual: return BinaryOperation::NotEqual;
    case KELVRule::And: return BinaryOperation::And;
    case KELVRule::Or: return BinaryOperation::Or;
    default: return BinaryOperation::None;
    }
}
