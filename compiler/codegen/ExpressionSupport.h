// Small pieces shared by the expression, construction and call generators.
#pragma once

#include <string>

#include "compiler/codegen/CompilationContext.h"
#include "core/Result.h"
#include "vm/isa/CompileInfo.h"

namespace CompilerAST {

// A node hands its result to the context of its parent.
inline Result deliverToParent(CompilationContext& context, const Operand& result) {
    if (context.parent == nullptr) return Result(9, "Expression result without a receiving context");
    return context.parent->pushResult(result);
}

// The not-implemented failure (code 3) of a code generation function.
inline Result notImplementedIn(const char* function, const std::string& detail) {
    return Result::notImplemented(CodeLocation{function, nullptr, 0}, detail.c_str());
}

// The program's symbol table, held by the root context; null when a context chain
// was built without one.
inline CompileInfo* programTable(const CompilationContext& context) { return context.rootContext().compileInfo.get(); }

// The register a result of the type is returned in: ix0, or the lanes from fx0.
inline Operand returnRegister(OperandType type) {
    return Operand(0, 0, static_cast<uint16_t>(operandTypeSize(type)), OperandKind::Register, type);
}

inline bool isValueType(OperandType type) {
    return static_cast<uint8_t>(type) <= static_cast<uint8_t>(OperandType::F32x3);
}

}  // namespace CompilerAST
