// Helpers for tests that assemble KASM text: one assemble helper for every test of
// the library, with a variant for text that must assemble.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

#include "vm/isa/CompileInfo.h"
#include "vm/isa/SourceLine.h"
#include "vm/kasm/AssemblyCompiler.h"

inline void PrintTo(const Operand& operand, std::ostream* out) {
    *out << "{value " << operand.value << ", extra " << operand.extra << ", size " << operand.size << ", kind "
         << static_cast<int>(operand.kind) << ", type " << operandTypeToString(operand.type) << "}";
}

struct Assembled {
    Result result;
    ExecutableData program;
    CompileInfo info;
    // The assembler's parse data, kept after the compile for tools that read it
    // beside the program (the debugger's source listing); null when parsing failed.
    ParseDataPtr parseData;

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
    out.parseData = std::move(parsed.value);
    return out;
}

// The same for text a test relies on: a failure to assemble fails the test.
inline Assembled assembleOk(std::string_view text) {
    Assembled out = assemble(text);
    EXPECT_FALSE(out.result.failed()) << text << "\n -> (" << out.result.code << ") " << out.result.message;
    return out;
}
