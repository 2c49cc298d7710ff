// Saving the live registers of a context around code that may overwrite them (calls
// and constructions), and restoring them afterwards.
#pragma once

#include "compiler/codegen/CodegenTypes.h"
#include "compiler/codegen/CompilationContext.h"
#include "core/Result.h"

namespace CompilerAST {

// Pushes the registers of mask: fewer than four as one vpush per integer register
// or run of up to three consecutive lanes, in ascending order; four or more as one
// rpush of the whole mask. Each push is recorded as a position of the context and
// counted in its stack bytes; the context's live registers are then free to reuse.
Result emitRegisterSaves(InstructionList& instructions, CompilationContext& context, RegisterMask mask);

// Undoes the saves recorded in the context's positions: rpop for a single rpush,
// otherwise a vpop per recorded vpush, last first.
void emitRegisterRestores(InstructionList& instructions, const CompilationContext& context);

}  // namespace CompilerAST
