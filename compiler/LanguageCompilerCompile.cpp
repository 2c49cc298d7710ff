// Compile: the syntax tree to a program, through the compile walk of codegen/.
#include <string>

#include "compiler/LanguageCompiler.h"
#include "compiler/codegen/CompileTraversal.h"
#include "compiler/codegen/Intrinsics.h"

Result LanguageCompiler::compile(CompilerBaseParseData& data, ExecutableData& program, CompileInfo* info) {
    // The cast below is unchecked, so the type tag has to rule out other kinds of parse data
    // first.
    if (data.type != static_cast<uint32_t>(ParseDataType::Language)) return Result(8, "Invalid input parse data type");
    auto& tree = static_cast<CompilerASTData&>(data);
    // compileTree gets this as a callback that fills a symbol table. Intrinsics go in first, so an
    // external function that reuses one of their names is caught as a duplicate.
    const CompilerAST::SymbolTableSetup setup = [this](CompileInfo& table) {
        if ((flags & LanguageCompilerFlags::NoIntrinsics) == 0) registerIntrinsicFunctions(table);
        return registerExternalFunctions(table);
    };
    return CompilerAST::compileTree(tree.root.get(), setup, program, info);
}

void LanguageCompiler::registerIntrinsicFunctions(CompileInfo& table) { CompilerAST::registerIntrinsicFunctions(table); }

Result LanguageCompiler::registerExternalFunctions(CompileInfo& table) {
    if (externalFunctions == nullptr) return Result();
    ExternalFunctionList descriptions;
    Result described = externalFunctions->describeFunctions(descriptions, table);
    if (described.failed()) return described;
    for (const ExternalFunctionDescription& description : descriptions) {
        // An id of 0 is the description's default and counts as not given.
        if (description.name.empty() || description.functionId == 0)
            return Result(9, "Invalid external function description provided - name and function ID are required");
        // This also catches a name the catalog lists twice, since the first entry is already in
        // the table. Entries added before a failure stay there.
        if (table.functions.find(description.name) != table.functions.end())
            return Result(9, "The provided external function name is already used by another function: " +
                                 description.name);
        auto function = std::make_shared<FunctionInfo>();
        function->name = description.name;
        function->returnType = description.returnType;
        function->externalId = description.functionId;
        for (OperandType type : description.parameterTypes) function->parameterTypes.pushBack(type);
        // Computed from the list just filled, so it must come after the loop.
        function->parameterSize = sumOperandTypeSizes(function->getParameterTypes());
        table.functions.emplace(function->name, std::move(function));
    }
    return Result();
}
