// The pre-pass a statement runs over its subtree before its code is generated: an
// estimate of the registers its expressions and calls need at once.
#pragma once

#include <cstdint>
#include <functional>

#include "core/Result.h"
#include "core/SmallVector.h"
#include "vm/Instruction.h"

namespace CompilerAST {

class BaseNode;
class CompilationContext;

struct DepthNeeds {
    int32_t integerRegisters = 0;
    int32_t floatLanes = 0;
};

struct RegisterNeeds {
    int32_t callResultRegisters = 0;  // integer result registers of calls, 0 or 1
    int32_t callResultLanes = 0;      // float result lanes of calls, 0 to 3
    SmallVector<DepthNeeds, 16> perDepth;  // entry d - 1: the nodes d levels below the statement
    OperandType returnType = OperandType::Invalid;  // set once a return is met

    int32_t integerRegisters() const;  // call results plus every depth's integer count
    int32_t floatLanes() const;        // call results plus every depth's lane count
};

using NodeStack = SmallVector<const BaseNode*, 64>;
// Called for every node below the root with its index among its siblings and the
// stack of nodes from the root's child down to it.
using NodeVisitor = std::function<Result(const BaseNode& node, uint32_t siblingIndex, const NodeStack& stack)>;

// Pre-order walk, children left to right, without recursion; the first failing
// visit ends it.
Result traverseDepthFirst(const BaseNode* root, const NodeVisitor& visitor);

// The visitor of the pre-pass, for one node at the given depth (1 for the
// statement's children).
Result computeRegisterNeeds(const BaseNode& node, uint32_t depth, RegisterNeeds& needs,
                            const CompilationContext& statementContext);

}  // namespace CompilerAST
