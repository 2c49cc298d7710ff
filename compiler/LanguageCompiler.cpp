#include "compiler/LanguageCompiler.h"

#include "vm/InstructionSet.h"

LanguageCompiler::~LanguageCompiler() {
    // The lexer's tokens point into the front end's grammar; neither is used again.
    frontend.reset();
    lexer.reset();
}

Result LanguageCompiler::initialize(uint64_t initFlags) {
    flags = static_cast<uint32_t>(initFlags);
    lexer = std::make_unique<Lexer>();
    frontend = std::make_unique<KELVFrontend>();
    if (logClient.log != nullptr) frontend->setLog(logClient.log, logLevel);
    return frontend->initialize(*lexer, flags);
}

ValueResult<ParseDataPtr> LanguageCompiler::parse(const SourceLines& lines) {
    constexpr int32_t kSetupError = 7;
    if (!lexer || !frontend) return Result(kSetupError, "Compiler is not initialized");
    if (lines.empty()) return Result(kSetupError, "Empty input");

    // Tokens view the lines' code texts, which outlive this call. A token takes at
    // least one byte and most take more than two, so the list rarely has to move.
    TokenList tokens;
    size_t codeBytes = 0;
    for (const SourceLine& line : lines) codeBytes += line.code.size();
    tokens.reserve(codeBytes / 3 + 1);
    for (const SourceLine& line : lines) {
        if (line.code.empty()) continue;
        Result tokenized;
        lexer->tokenize(tokenized, line.code, tokens, static_cast<int32_t>(line.line),
                        static_cast<int32_t>(line.column));
        if (tokenized.failed()) return tokenized;
    }

    // The parse tree goes compact unless a dump shows it.
    ValueResult<std::unique_ptr<CompilerAST::ScopeNode>> syntaxTree = frontend->needsParseTree()
                                                                           ? parseAndBuildDumped(tokens)
                                                                           : parseAndBuildCompact(tokens);
    if (syntaxTree.failed()) return syntaxTree.result;
    return ParseDataPtr(std::make_unique<CompilerASTData>(std::move(syntaxTree.value)));
}

// In both forms the token list goes once parsed (the tree holds what it needs of
// it), so it never stays beside both trees while the syntax tree is built.
ValueResult<std::unique_ptr<CompilerAST::ScopeNode>> LanguageCompiler::parseAndBuildCompact(TokenList& tokens) {
    ValueResult<std::unique_ptr<CompactParseTree>> tree = frontend->parseCompact(tokens);
    if (tree.failed()) return tree.result;
    tokens.clearAndRelease();
    return frontend->buildCompact(std::move(tree.value));
}

ValueResult<std::unique_ptr<CompilerAST::ScopeNode>> LanguageCompiler::parseAndBuildDumped(TokenList& tokens) {
    ValueResult<std::unique_ptr<ParseTreeNode>> tree = frontend->parse(tokens);
    if (tree.failed()) return tree.result;
    tokens.clearAndRelease();
    // The parse tree is not needed after the build: it is released as the build goes.
    return frontend->buildReleasing(std::move(tree.value));
}

InstructionDescriptor LanguageCompiler::getInstructionDescriptor(uint32_t opcode) {
    return ::getInstructionDescriptor(opcode);
}

void LanguageCompiler::registerBuiltins(CompileInfo& info) { info.registerRegisterVariables(); }

void LanguageCompiler::setLog(ProgressLog* log, int32_t level) {
    CompilerBase::setLog(log, level);
    if (frontend) frontend->setLog(log, level);
}
