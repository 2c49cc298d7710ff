// Records that the syntax-tree nodes and the compile walk exchange: the growing
// instruction list, the child a node asks for next, and the calls whose target is
// resolved after the walk.
#pragma once

#include <cstdint>
#include <memory>

#include "compiler/codegen/InstructionList.h"
#include "core/SharedString.h"
#include "core/SmallVector.h"
#include "vm/isa/Instruction.h"

namespace CompilerAST {

class CompilationContext;
// Deletes a context, or hands it back to the pool of the walk that made it.
struct ContextDeleter {
    void operator()(CompilationContext* context) const;
};
using ContextPtr = std::unique_ptr<CompilationContext, ContextDeleter>;

// The child a node compiles at one step and the type expected of its result.
struct ChildInfo {
    int32_t index = 0;
    OperandType expectedType = OperandType::Invalid;  // Invalid: any type
};

// A call emitted before its callee's code index was known; patched after the walk.
struct DelayedCall {
    int64_t instructionIndex = -1;
    SharedStringRef name;
};

using DelayedCallList = SmallVector<DelayedCall, 16>;

}  // namespace CompilerAST
