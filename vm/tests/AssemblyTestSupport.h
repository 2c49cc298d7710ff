// Helpers for tests that assemble KASM text.
#pragma once

#include <ostream>
#include <string_view>

#include "vm/AssemblyCompiler.h"

inline void PrintTo(const Operand& operand, std::ostream* out) {
    *out << "{value " << operand.value << ", extra " << operand.extra << ", size " << operand.size << ", kind "
         << static_cast<int>(operand.kind) << ", type " << operandTypeToString(operand.type) << "}";
}

struct Assembled {
    Result result;
    ExecutableData program;
    CompileInfo info;

    const Instruction& at(int64_t index) const { return program.code[index]; }
};

// Splits, parses and compiles the text; the first failure is the result.
inline Assembled assemble(std::string_view text, AssemblyExtension* extension = nullptr) {
    Assembled out;
    SourceLines lines;
    if (splitSourceLines(out.result, lines, text).failed()) return out;
    AssemblyCompiler compiler;
    compiler.extension = extension;
    ValueResult<ParseDataPtr> parsed = compiler.parse(lines);
    if (parsed.failed()) {
        out.result = parsed.result;
        return out;
    }
    out.result = compiler.compile(*parsed.value, out.program, &out.info);
    return out;
}
