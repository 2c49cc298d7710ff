// The parser object: owns the grammar with its LALR(1) tables and runs the
// table-driven driver over tokens, producing parse trees.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/Arena.h"
#include "core/Logging.h"
#include "core/Result.h"
#include "parser/Grammar.h"
#include "parser/GrammarRule.h"
#include "parser/Lexer.h"
#include "parser/NameTable.h"
#include "parser/ParseTree.h"
#include "parser/ParseTreeCompact.h"
#include "parser/Symbol.h"
#include "parser/Token.h"

// Reading position over a token sequence. Past the end it answers with an
// end-of-stream token.
struct TokenCursor {
    uint64_t index = 0;
    const TokenList* tokens = nullptr;

    Token next();
    bool atEnd() const { return tokens == nullptr || index >= tokens->size(); }
    // The next min(n, remaining) tokens.
    std::span<const Token> peek(uint64_t n) const;
};

// Tokens handed to the parser a batch at a time (a line, say), so that the whole
// list never has to exist at once.
class TokenSource {
public:
    virtual ~TokenSource() = default;
    // Replaces the tokens by the next batch (which may be empty); false when there
    // is none, at the end or on a failure the source keeps for its owner.
    virtual bool refill(TokenList& tokens) = 0;
};

// Reading position over the batches of a TokenSource; past the end it answers with
// an end-of-stream token. Looks no further ahead than its batch.
class TokenStreamCursor {
public:
    explicit TokenStreamCursor(TokenSource& source) : source_(&source) {}

    Token next();
    bool atEnd();
    std::span<const Token> peek(uint64_t n) const;

private:
    TokenSource* source_;
    TokenList batch_;
    uint32_t index_ = 0;
    bool ended_ = false;
};

class LALRParser {
public:
    LALRParser();
    ~LALRParser();
    LALRParser(const LALRParser&) = delete;
    LALRParser& operator=(const LALRParser&) = delete;

    void setLog(uint64_t context, ProgressLog* log);

    // Validates the rules and builds their tables. On failure the previous
    // grammar (or none) stays in force. `start` may be invalid: it is then chosen.
    Result setGrammar(std::span<const GrammarRule> rules, const NameTable& nonTerminals, const Symbol& start,
                      const PrecedenceMap* precedences = nullptr);

    // A grammar written as rule texts "<left> -> word word ...", one rule per text,
    // numbered 1, 2, ... in order (empty texts are skipped and take no number); see
    // Grammar::wordToSymbol for what the words stand for. An empty start name lets
    // the start symbol be chosen; flag bit 0 gives precedences by rule order
    // (Grammar::kPrecedenceByRuleOrder). Failures carry code 7; on any failure the
    // previous grammar (or none) stays in force.
    Result setGrammarFromText(std::span<const std::string_view> ruleTexts, std::string_view startName,
                              uint32_t flags = 0);

    // The first rule of the current grammar with that number, or null.
    const GrammarRule* findRule(int32_t number) const;
    const Grammar* grammar() const { return grammar_.get(); }

    // The root of the tree (id 0, its only child the start symbol's tree), owned
    // by the caller; null on failure.
    ValueResult<ParseTreeNode*> parse(const TokenList& tokens) const;
    ValueResult<ParseTreeNode*> parseStream(TokenCursor cursor) const;
    // Tokenizes the text (line 1, column 0) with the given lexer, or with a lexer of
    // the default configuration, and parses the tokens. A lexer failure is
    // returned as it is, with no tree.
    ValueResult<ParseTreeNode*> parseText(std::string_view text, const Lexer* lexer = nullptr) const;
    // The same parse as `parse`, into a compact tree (empty before): the same nodes
    // at about a tenth of the memory, for readers that need no ParseTreeNode. On
    // failure the result is parse's and the tree is unusable.
    Result parseCompact(const TokenList& tokens, CompactParseTree& tree) const;
    // The same over the tokens of a source, read as the parse goes; no tokens at all
    // fail as an empty list does.
    Result parseCompact(TokenSource& source, CompactParseTree& tree) const;

    const LogClient& logClient() const { return logClient_; }

    // Standard blocks for the arenas of parsed trees, reused from one parse to the
    // next; clients may draw their own arenas from it too.
    const std::shared_ptr<ArenaBlockCache>& arenaBlocks() const { return arenaBlocks_; }

private:
    // Dumps the rules, builds the tables, dumps them and installs the grammar; on
    // failure the grammar is dropped and the current one stays.
    Result buildAndInstall(std::unique_ptr<Grammar> grammar);
    // The driver, with a tree builder of ParseDriver.cpp.
    template <typename Builder, typename Cursor>
    ValueResult<typename Builder::Handle> drive(Cursor& cursor, Builder& builder) const;

    LogClient logClient_;
    std::unique_ptr<Grammar> grammar_;
    std::shared_ptr<ArenaBlockCache> arenaBlocks_ = std::make_shared<ArenaBlockCache>();
};
