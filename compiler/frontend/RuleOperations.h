// The operators of the KELV grammar's unary and binary expression rules.
#pragma once

#include <cstdint>

#include "compiler/ast/NodeKind.h"

// Negate for rule 47, Not for 48; None for any other id.
CompilerAST::UnaryOperation unaryOperationFromRule(int32_t ruleId);
// The operation of rules 49 to 61; None for any other id.
CompilerAST::BinaryOperation binaryOperationFromRule(int32_t ruleId);
