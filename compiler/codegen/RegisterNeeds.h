// The pre-pass a statement runs over its subtree before its code is generated: an
// estimate of the registers its expressions and calls need at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/Result.h"
#include "core/SmallVector.h"
#include "parser/FlatHashMap.h"
#include "vm/isa/Instruction.h"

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
    // The depth of the folded subtree whose nodes the pre-order visits are passing
    // over; 0 outside one.
    uint32_t foldedRootDepth = 0;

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

// Whether code generation turns the subtree into one constant: a constant operator
// or construction where folding is on. The pre-pass counts such a subtree as one
// operand, like a literal: it needs no register and adds no depth.
bool foldsToConstant(const BaseNode& node, const CompilationContext& statementContext);

// The visitor of the pre-pass, for one node at the given depth (1 for the
// statement's children), called in pre-order: nodes inside a folded subtree count
// nothing.
Result computeRegisterNeeds(const BaseNode& node, uint32_t depth, RegisterNeeds& needs,
                            const CompilationContext& statementContext);

// What the pre-pass tells a statement: the totals of a RegisterNeeds record.
struct StatementRegisterNeeds {
    int32_t integerRegisters = 0;  // RegisterNeeds::integerRegisters
    int32_t floatLanes = 0;        // RegisterNeeds::floatLanes
    int32_t callResultRegisters = 0;
    int32_t callResultLanes = 0;
    OperandType returnType = OperandType::Invalid;
};

// The estimates that the pass over an outer statement made for the statements
// nested in it, kept for the rest of one compile walk. Each is exactly what the
// nested statement's own pass would give: the subtree is the same, and nothing a
// pass reads (the program's functions, the enclosing function) changes while one
// function body compiles.
class RegisterNeedsCache {
public:
    RegisterNeedsCache();
    ~RegisterNeedsCache();
    RegisterNeedsCache(const RegisterNeedsCache&) = delete;
    RegisterNeedsCache& operator=(const RegisterNeedsCache&) = delete;

    void store(const BaseNode* statement, const StatementRegisterNeeds& needs) { entries_[statement] = needs; }
    // The stored estimate of the statement, when there is one.
    const StatementRegisterNeeds* find(const BaseNode* statement) const {
        auto found = entries_.find(statement);
        return found == entries_.end() ? nullptr : &found->second;
    }

    // Scratch storage of the walks, kept from one statement to the next so that a
    // walk allocates only when it meets a deeper tree than any before.
    struct Workspace;
    Workspace& workspace() { return *workspace_; }

private:
    struct PointerHash {
        size_t operator()(const BaseNode* node) const { return reinterpret_cast<size_t>(node); }
    };
    FlatHashMap<const BaseNode*, StatementRegisterNeeds, PointerHash> entries_;
    std::unique_ptr<Workspace> workspace_;
};

// The pre-pass of a statement, as traverseDepthFirst with computeRegisterNeeds gives
// it (the same totals and the same first failure), computed bottom up in one walk
// that also estimates every statement nested in it, into the cache when one is
// given. Linear in the size of the subtree however deep statements nest.
Result estimateStatementRegisterNeeds(const BaseNode& statement, const CompilationContext& statementContext,
                                      RegisterNeedsCache* nested, StatementRegisterNeeds& needs);

}  // namespace CompilerAST
