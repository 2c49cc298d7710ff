// The compiler for KELV source behind the CompilerBase interface: initialise builds
// the grammar tables and the lexer, parse turns the lines of a file into the syntax
// tree (CompilerASTData), compile turns that tree into a program.
#pragma once

#include <cstdint>
#include <memory>

#include "compiler/ExternalFunctionCatalog.h"
#include "compiler/ast/StatementNodes.h"
#include "compiler/frontend/KELVFrontend.h"
#include "parser/Lexer.h"
#include "vm/isa/CompilerBase.h"

// Bits of LanguageCompiler::flags, the value given to initialize.
namespace LanguageCompilerFlags {
inline constexpr uint32_t ExpressionOnly = 1;  // only the expression grammar
inline constexpr uint32_t NoIntrinsics = 2;    // compile registers no intrinsic functions
}  // namespace LanguageCompilerFlags

// The parse result of the KELV compiler: the whole syntax tree.
class CompilerASTData : public CompilerBaseParseData {
public:
    explicit CompilerASTData(std::unique_ptr<CompilerAST::ScopeNode> tree)
        : CompilerBaseParseData(ParseDataType::Language), root(std::move(tree)) {}
    ~CompilerASTData() override = default;

    std::unique_ptr<CompilerAST::ScopeNode> root;  // owned; destroying it frees the tree
};

class LanguageCompiler : public CompilerBase {
public:
    LanguageCompiler() = default;
    ~LanguageCompiler() override;

    // Replaces the lexer and the front end by fresh ones and builds the grammar tables.
    Result initialize(uint64_t flags) override;
    // Tokenizes every line with code, parses all tokens at once, builds the syntax tree.
    ValueResult<ParseDataPtr> parse(const SourceLines& lines) override;
    Result compile(CompilerBaseParseData& data, ExecutableData& program, CompileInfo* info) override;
    InstructionDescriptor getInstructionDescriptor(uint32_t opcode) override;
    void registerBuiltins(CompileInfo& info) override;
    // The parser keeps the storage of the trees it has made for the next parse.
    void releaseStorage() override;
    // The level is the set of dump bits (DumpTreesFlags); a front end gets both too.
    void setLog(ProgressLog* log, int32_t level) override;

    // Enters the intrinsic functions into the program's symbol table.
    void registerIntrinsicFunctions(CompileInfo& table);
    // Enters the catalog's functions; succeeds at once without a catalog.
    Result registerExternalFunctions(CompileInfo& table);

    // Not owned; read by compile.
    void setExternalFunctionCatalog(ExternalFunctionCatalog* catalog) { externalFunctions = catalog; }

    uint32_t flags = 0;  // LanguageCompilerFlags
    std::unique_ptr<Lexer> lexer;
    std::unique_ptr<KELVFrontend> frontend;  // its grammar owns the texts of the lexer's tokens
    ExternalFunctionCatalog* externalFunctions = nullptr;

private:
    // The syntax tree of the lines through the compact parse tree, or through the
    // whole token list and the ParseTreeNode tree when a dump or trace shows them.
    ValueResult<std::unique_ptr<CompilerAST::ScopeNode>> parseAndBuildCompact(const SourceLines& lines);
    ValueResult<std::unique_ptr<CompilerAST::ScopeNode>> parseAndBuildDumped(const SourceLines& lines);
};
