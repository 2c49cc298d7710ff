// The compile walk over a syntax tree: sets up the program's symbol table, lets
// every node emit its code through its slots without recursion, resolves the calls
// emitted before their callee was defined, and fills the program.
#pragma once

#include <functional>

#include "compiler/codegen/CompilationContext.h"
#include "core/Result.h"
#include "core/SmallVector.h"
#include "vm/isa/CompileInfo.h"
#include "vm/isa/Instruction.h"

namespace CompilerAST {

class ScopeNode;

// Fills the program's symbol table before the walk (intrinsic and external functions).
using SymbolTableSetup = std::function<Result(CompileInfo&)>;

using ContextStack = SmallVector<ContextPtr, 64>;

// Compiles the tree below root (which must be a SCOPE). On failure the program keeps
// instruction count 0 and info is left untouched.
Result compileTree(BaseNode* root, const SymbolTableSetup& setup, ExecutableData& program, CompileInfo* info);

// The error joined with the path of the nodes being compiled, root first.
Result nodePathText(const Result& error, const ContextStack& contexts);

// Patches every delayed call with its callee's code index.
Result resolveDelayedCalls(InstructionList& instructions, const DelayedCallList& delayedCalls,
                           const CompileInfo& table);

// Raises the program's stack size to what its pushes and calls suggest.
void estimateStackSize(const InstructionList& instructions, ExecutableData& program);

}  // namespace CompilerAST
