#include "compiler/LanguageCompiler.h"

#include "core/Arena.h"
#include "vm/isa/InstructionSet.h"

LanguageCompiler::~LanguageCompiler() {
    // The lexer's tokens point into the front end's grammar; neither is used again.
    frontend.reset();
    lexer.reset();
}

Result LanguageCompiler::initialize(uint64_t initFlags) {
    flags = static_cast<uint32_t>(initFlags);
    // On a repeated call the old lexer goes before the old front end, whose grammar its tokens
    // point into.
    lexer = std::make_unique<Lexer>();
    frontend = std::make_unique<KELVFrontend>();
    // setLog may have been called before the front end existed, so the stored log is passed on
    // here.
    if (logClient.log != nullptr) frontend->setLog(logClient.log, logLevel);
    return frontend->initialize(*lexer, flags);
}

namespace {

// The tokens of the lines with code, a line at a time. Tokens view the lines' code
// texts, which outlive the parse.
class LineTokenSource : public TokenSource {
public:
    LineTokenSource(const Lexer& lexer, const SourceLines& lines)
        : lexer_(lexer), next_(lines.begin()), end_(lines.end()) {}

    bool refill(TokenList& tokens) override {
        tokens.clear();
        while (next_ != end_ && !failure_.failed()) {
            const SourceLine line = *next_++;
            if (line.code.empty()) continue;
            lexer_.tokenize(failure_, line.code, tokens, static_cast<int32_t>(line.line),
                            static_cast<int32_t>(line.column));
            return !failure_.failed();
        }
        return false;
    }
    // Reads the lines the parse did not get to, for a failure among them.
    void readRest() {
        TokenList scratch;
        while (refill(scratch)) {
        }
    }
    // The first line that failed to tokenize, else a success.
    const Result& failure() const { return failure_; }

private:
    const Lexer& lexer_;
    SourceLines::Iterator next_;  // lines are read in order: an iterator reads each in constant time
    SourceLines::Iterator end_;
    Result failure_;
};

}  // namespace

ValueResult<ParseDataPtr> LanguageCompiler::parse(const SourceLines& lines) {
    constexpr int32_t kSetupError = 7;
    if (!lexer || !frontend) return Result(kSetupError, "Compiler is not initialized");
    if (lines.empty()) return Result(kSetupError, "Empty input");

    // The whole token list and the ParseTreeNode tree are made only for the parse
    // tree dump and the parser's trace (which lists upcoming tokens); otherwise the
    // tokens are read a line at a time into the compact tree.
    const bool whole = frontend->needsParseTree() || (frontend->dumpFlags() & DumpTreesFlags::ParserLog) != 0;
    ValueResult<std::unique_ptr<CompilerAST::ScopeNode>> syntaxTree =
        whole ? parseAndBuildDumped(lines) : parseAndBuildCompact(lines);
    if (syntaxTree.failed()) return syntaxTree.result;
    return ParseDataPtr(std::make_unique<CompilerASTData>(std::move(syntaxTree.value)));
}

// Failures come as if every line were tokenized before the parse: a line that fails
// to tokenize is reported before any parse failure, wherever it lies.
ValueResult<std::unique_ptr<CompilerAST::ScopeNode>> LanguageCompiler::parseAndBuildCompact(const SourceLines& lines) {
    LineTokenSource source(*lexer, lines);
    ValueResult<std::unique_ptr<CompactParseTree>> tree = frontend->parseCompact(source);
    if (tree.failed()) source.readRest();
    if (source.failure().failed()) return source.failure();
    if (tree.failed()) return tree.result;
    return frontend->buildCompact(std::move(tree.value));
}

ValueResult<std::unique_ptr<CompilerAST::ScopeNode>> LanguageCompiler::parseAndBuildDumped(const SourceLines& lines) {
    // A token takes at least one byte and most take more than two, so the list
    // rarely has to move.
    TokenList tokens;
    size_t codeBytes = 0;
    for (const SourceLine& line : lines) codeBytes += line.code.size();
    tokens.reserve(codeBytes / 3 + 1);
    LineTokenSource source(*lexer, lines);
    TokenList batch;
    while (source.refill(batch)) {
        for (const Token& token : batch) tokens.pushBack(token);
    }
    if (source.failure().failed()) return source.failure();

    ValueResult<std::unique_ptr<ParseTreeNode>> tree = frontend->parse(tokens);
    if (tree.failed()) return tree.result;
    // The parse tree holds what it needs of the tokens; the list would otherwise
    // stay beside both trees while the syntax tree is built.
    tokens.clearAndRelease();
    // The parse tree is not needed after the build: it is released as the build goes.
    return frontend->buildReleasing(std::move(tree.value));
}

InstructionDescriptor LanguageCompiler::getInstructionDescriptor(uint32_t opcode) {
    // The leading :: picks the free function; without it the method would call itself.
    return ::getInstructionDescriptor(opcode);
}

void LanguageCompiler::registerBuiltins(CompileInfo& info) { info.registerRegisterVariables(); }

void LanguageCompiler::releaseStorage() {
    if (!frontend || frontend->parser() == nullptr) return;
    if (const std::shared_ptr<ArenaBlockCache>& blocks = frontend->parser()->arenaBlocks()) blocks->release();
}

void LanguageCompiler::setLog(ProgressLog* log, int32_t level) {
    CompilerBase::setLog(log, level);
    if (frontend) frontend->setLog(log, level);
}
