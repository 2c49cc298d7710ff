// The intrinsic functions of KELV: each compiles to one machine instruction.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vm/isa/CompileInfo.h"

namespace CompilerAST {

struct IntrinsicFunction {
    std::string_view name;
    uint32_t opcode;
};

// The 28 intrinsics in table order.
std::span<const IntrinsicFunction> intrinsicFunctions();

// Enters every intrinsic whose name is not yet taken: result type and parameter
// types come from the instruction's descriptor.
void registerIntrinsicFunctions(CompileInfo& table);

}  // namespace CompilerAST
