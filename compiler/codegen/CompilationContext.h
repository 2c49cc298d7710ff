// The working record of code generation: one per node whose children are being
// compiled. It knows the enclosing scope, function and loop, the claimed and live
// registers, the variables of its scope, the stack bytes its own instructions
// pushed, where the node's result goes and what its children delivered.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "compiler/codegen/CodegenTypes.h"
#include "core/Arena.h"
#include "core/Result.h"
#include "core/SmallVector.h"
#include "vm/isa/CompileInfo.h"
#include "vm/isa/Instruction.h"

namespace CompilerAST {

class BaseNode;
class ScopeNode;
class FunctionDefinitionNode;
class LoopStatementNode;
class RegisterNeedsCache;
class ContextPool;
class ScopeBindings;

// Bits of CompilationContext::flags beyond the node's own NodeFlags.
namespace ContextFlags {
inline constexpr uint32_t ContainsReturn = 8;  // the statement's subtree holds a return
}  // namespace ContextFlags

// Bits of CompilationContext::inheritedFlags.
namespace InheritedFlags {
inline constexpr uint32_t NoFolding = 1;
}  // namespace InheritedFlags

enum class PositionKind : int32_t {
    General = 0,
    LoopEntryJump = 1,       // the jmp in front of a loop body
    LoopBodyStart = 2,
    LoopPostStart = 3,
    LoopConditionStart = 4,
    LoopBackJump = 5,        // the jne at the bottom of a loop
};

// An instruction a node must come back to.
struct CodePosition {
    PositionKind kind = PositionKind::General;
    int32_t index = 0;
};

// Register masks: bits 0..15 are ix0..ix15, bit 16 + l is float lane fx l.
using RegisterMask = uint64_t;

class CompilationContext {
public:
    CompilationContext();
    ~CompilationContext();
    CompilationContext(const CompilationContext&) = delete;
    CompilationContext& operator=(const CompilationContext&) = delete;

    BaseNode* node = nullptr;
    ScopeNode* scopeNode = nullptr;
    FunctionDefinitionNode* functionNode = nullptr;
    LoopStatementNode* loopNode = nullptr;
    CompilationContext* parent = nullptr;
    uint32_t flags = 0;
    uint32_t inheritedFlags = 0;
    OperandType expectedType = OperandType::Invalid;  // Invalid: any type
    RegisterMask reservedRegisters = 0;  // claimed for temporaries and results
    RegisterMask liveRegisters = 0;      // holding values that must survive
    // Variables declared in this context: the root (Data) and the contexts of
    // scopes, functions and loops (Stack); null otherwise.
    std::unique_ptr<CompileInfo> compileInfo;
    Operand presetResult;  // where the node's result goes; kind None when not set
    SmallVector<CodePosition, 2> positions;
    SmallVector<int32_t, 2> childOrder;  // when not empty, step t compiles child childOrder[t]
    SmallVector<Operand, 2> results;     // delivered by the children, in order
    int64_t stackBytes = 0;              // net bytes pushed by this context's instructions
    // The walk's register estimates of statements nested in one already estimated;
    // shared by every context of one walk, null outside a walk.
    RegisterNeedsCache* registerNeedsCache = nullptr;
    // Where the contexts below this one come from (null: the heap), and whether
    // this one came from it too (the root context of a walk does not).
    ContextPool* pool = nullptr;
    bool inPool = false;

    // Links that spare the lookups a walk over the ancestors. They hold because a
    // context's own pushes and register variables are made while no context below it
    // exists: a node's slots run when its children's contexts have ended.
    CompilationContext* root = this;                     // the context without a parent
    const CompilationContext* functionContext = nullptr;  // the context of functionNode
    uint32_t depth = 0;                                   // ancestors above this context
    int64_t stackBytesAbove = 0;  // the ancestors' stackBytes, summed when this context was made
    RegisterMask registerVariables = 0;  // register variables of this context's and the ancestors' Stack tables
    // The variables of every context on the walk's path but the root (whose table
    // is searched directly); made on the root by the first binding.
    std::unique_ptr<ScopeBindings> scopeBindings;
    int32_t newestBinding = -1;  // the last of this context's entries in scopeBindings

    // Lookup through this context (localOnly) or through it and every ancestor, the
    // innermost binding first; stack offsets found outside are shifted by the bytes
    // pushed in between.
    ValueResult<Operand> findVariable(std::string_view name, bool localOnly = false) const;
    // Registers the variable in the nearest context that has a table.
    ValueResult<Operand> declareVariable(std::string_view name, OperandType type);
    // Claims the lowest free register (or run of lanes) for a value of the type;
    // with bindName it also becomes live and, with a name, a register variable.
    ValueResult<Operand> reserveOperand(OperandType type, bool bindName = false, std::string_view name = {});
    bool isRegisterUsed(const Operand& operand) const;
    void releaseRegister(const Operand& operand);
    Result reserveRegister(const Operand& operand);
    // A child delivers its result into this context.
    Result pushResult(const Operand& operand);
    // Accounts an emitted stack instruction (undo reverses it).
    Result stackChange(const Instruction& instruction, bool undo = false);
    // Bytes pushed by this context and its ancestors below the function's own context.
    int64_t stackBytesToFunction() const;
    // The registers of the register variables declared here and in the ancestors.
    RegisterMask registerVariableMask() const;
    CompilationContext& rootContext() { return *root; }
    const CompilationContext& rootContext() const { return *root; }
    // stackBytes of this context and every ancestor.
    int64_t stackBytesFromRoot() const { return stackBytesAbove + stackBytes; }
    // The table of the root context: the program's symbols.
    CompileInfo& rootTable() { return *rootContext().compileInfo; }
};

// Storage of the contexts of one walk: thousands come and go while only the
// contexts of the nodes on the walk's path live at a time, so their memory and
// their (emptied) variable tables are handed out again. Outlives every context
// made from it.
class ContextPool {
public:
    ContextPool();
    ~ContextPool();
    ContextPool(const ContextPool&) = delete;
    ContextPool& operator=(const ContextPool&) = delete;

    // A fresh context (as CompilationContext() makes it) whose pool is this one.
    ContextPtr makeContext();
    // A table as new: no variables, labels or functions, data size 0, storage Data.
    std::unique_ptr<CompileInfo> makeTable();
    void release(CompilationContext* context);

private:
    Arena arena_;
    RecyclingPool contexts_;
    SmallVector<std::unique_ptr<CompileInfo>, 16> tables_;  // emptied, ready to hand out
};

// A context for node below parentContext (which may be null only for tests that
// build a root by hand), with the child's expected type; from the parent's pool.
ContextPtr createCompilationContext(BaseNode* node, CompilationContext* parentContext, ChildInfo childInfo);
// The root context of a program: node and scope are the root, a Data table.
ContextPtr createRootContext(ScopeNode* root);

// Folding is done only for CONST nodes, where folding is not switched off and no
// child order applies.
bool canFold(const BaseNode& node, const CompilationContext& context);

// Operand helpers shared by every code generator.
uint32_t componentCount(OperandType type);
OperandType scalarType(OperandType type);
bool isVectorType(OperandType type);
Operand stackOperand(OperandType type, int64_t offset);
// mov, vmov, v2mov, v3mov by type; nop (0) for any other type.
uint32_t moveOpcodeForType(OperandType type);
// The bits a register operand covers; 0 for any other operand.
RegisterMask registerOperandMask(const Operand& operand);
// Register bits in ascending order.
SmallVector<int32_t, 64> collectSetBits(RegisterMask mask);
// The stack slot of a parameter: base + the summed sizes of the later parameters.
ValueResult<Operand> functionParameterOperand(const FunctionInfo& function, int32_t index, int64_t base);

}  // namespace CompilerAST
