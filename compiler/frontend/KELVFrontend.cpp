// Set-up of the front end (grammar, tables, lexer tokens), the log and dump
// switches, parsing, and the names of rules.
#include "compiler/frontend/KELVFrontend.h"

#include <algorithm>

namespace {

// LanguageCompilerFlags bit 0: only the expression grammar.
constexpr uint32_t kExpressionOnlyFlag = 1;

// The lexer entries whose texts live in the definition. They are dropped before the
// definition is released, so no lexer entry is left pointing into freed names.
void forgetTokensOf(Lexer& lexer, const GrammarDefinition& definition) {
    SmallVector<PredefinedToken, 8> kept;
    for (const PredefinedToken& entry : lexer.predefinedTokens) {
        // Compares addresses, not characters: an entry with the same spelling whose text lives
        // outside this definition is kept.
        const bool owned = std::any_of(definition.tokens.begin(), definition.tokens.end(),
                                       [&](const PredefinedToken& token) { return token.text == entry.text; });
        if (!owned) kept.pushBack(entry);
    }
    lexer.predefinedTokens = std::move(kept);
}

}  // namespace

KELVFrontend::KELVFrontend() = default;

KELVFrontend::~KELVFrontend() {
    definition_.reset();
    parser_.reset();
}

void KELVFrontend::setLog(ProgressLog* log, int32_t level) {
    logClient_.log = log;
    dumpFlags_ = level;
    if (parser_) parser_->setLog(logClient_.context, (level & DumpTreesFlags::ParserLog) != 0 ? log : nullptr);
}

Result KELVFrontend::initialize(Lexer& lexer, uint32_t compilerFlags) {
    // Everything up to the failure test works on these two locals, so an early return leaves the
    // members and the lexer as they were.
    auto parser = std::make_unique<LALRParser>();
    auto definition = std::make_unique<GrammarDefinition>();
    const uint32_t partMask = (compilerFlags & kExpressionOnlyFlag) != 0 ? GrammarPart::Expressions : GrammarPart::Full;
    defineGrammar(*definition, partMask);

    // The new parser has no log yet, so the grammar and table dumps never appear.
    Result installed =
        parser->setGrammar(definition->rules, definition->nonTerminalNames, definition->start, &definition->precedences);
    if (installed.failed()) return installed;

    // Only the lexer passed in is cleared of the old entries. Another lexer taught by the previous
    // definition must no longer be in use, because that definition is released below.
    if (definition_) forgetTokensOf(lexer, *definition_);
    for (const PredefinedToken& token : definition->tokens) {
        // An empty text has no first character to register, so the length is tested before text[0]
        // is read.
        if (token.length == 0 || token.type == TokenType::None) continue;
        lexer.predefinedFirstCharacters.insert(token.text[0]);
        lexer.predefinedTokens.pushBack(token);
    }

    // The old definition goes before the old parser, which the next assignment releases; the
    // destructor keeps the same order.
    definition_.reset();
    parser_ = std::move(parser);
    definition_ = std::move(definition);
    // setLog may have run before any parser existed or may have reached only the replaced one, so
    // its stored choice is applied again.
    parser_->setLog(logClient_.context, (dumpFlags_ & DumpTreesFlags::ParserLog) != 0 ? logClient_.log : nullptr);
    return Result();
}

ValueResult<std::unique_ptr<ParseTreeNode>> KELVFrontend::parse(const TokenList& tokens) const {
    constexpr int32_t kParseFailure = 12;
    if (!parser_) return Result(kParseFailure, "The parser grammar was not initialized or produced an error");
    ValueResult<ParseTreeNode*> parsed = parser_->parse(tokens);
    // Takes ownership before the failure test, so whatever tree came back with an error is
    // released on return.
    std::unique_ptr<ParseTreeNode> root(parsed.value);
    if (parsed.failed()) return Result(kParseFailure, std::move(parsed.result.message));
    return root;
}

namespace {

// One body for both token inputs: `Tokens` is deduced as a const TokenList or as a TokenSource,
// which stays mutable. Failures carry code 12, as in parse.
template <typename Tokens>
ValueResult<std::unique_ptr<CompactParseTree>> parseCompactFrom(const LALRParser* parser, Tokens& tokens) {
    constexpr int32_t kParseFailure = 12;
    if (parser == nullptr) return Result(kParseFailure, "The parser grammar was not initialized or produced an error");
    auto tree = std::make_unique<CompactParseTree>(parser->arenaBlocks());
    Result parsed = parser->parseCompact(tokens, *tree);
    if (parsed.failed()) return Result(kParseFailure, std::move(parsed.message));
    return tree;
}

}  // namespace

ValueResult<std::unique_ptr<CompactParseTree>> KELVFrontend::parseCompact(const TokenList& tokens) const {
    return parseCompactFrom(parser_.get(), tokens);
}

ValueResult<std::unique_ptr<CompactParseTree>> KELVFrontend::parseCompact(TokenSource& tokens) const {
    return parseCompactFrom(parser_.get(), tokens);
}

bool KELVFrontend::needsParseTree() const {
    // Without a log enabled for level 1 the bit alone does not count, and the compact tree will
    // do.
    return (dumpFlags_ & DumpTreesFlags::ParseTree) != 0 && logClient_.isEnabled(1);
}

std::string KELVFrontend::ruleName(int32_t id) const {
    // Tested before the parser, so the names of symbol kinds are available even when no
    // initialisation has succeeded.
    if (id < 0) return Symbol::kindName(id);
    if (!parser_) return "NO-PARSER";
    const GrammarRule* rule = parser_->findRule(id);
    if (rule == nullptr) return "unknown-rule:" + std::to_string(id);
    return rule->toString(-1);
}
