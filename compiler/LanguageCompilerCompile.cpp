// Code generation from the syntax tree: not part of this build yet.
#include "compiler/LanguageCompiler.h"

Result LanguageCompiler::compile(CompilerBaseParseData& data, ExecutableData& program, CompileInfo* info) {
    (void)data;
    (void)program;
    (void)info;
    return Result::notImplemented(CodeLocation{"LanguageCompiler::compile", nullptr, 0});
}
