// The KELV front end: owns the grammar definition and the LALR(1) parser built from
// it, teaches the lexer the grammar's multi-character tokens, parses token lists into
// parse trees and builds the syntax tree from a parse tree. It also writes the parse
// tree and syntax tree dumps that the dump switches ask for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "compiler/ast/BaseNode.h"
#include "compiler/ast/StatementNodes.h"
#include "compiler/frontend/GrammarDefinition.h"
#include "core/Arena.h"
#include "core/Logging.h"
#include "core/Result.h"
#include "core/SmallVector.h"
#include "parser/LALRParser.h"
#include "parser/Lexer.h"
#include "parser/ParseTree.h"

// Bits of the dump level given to KELVFrontend::setLog (the dump-trees option).
namespace DumpTreesFlags {
inline constexpr int32_t ParseTree = 1;
inline constexpr int32_t SyntaxTree = 2;
inline constexpr int32_t ParserLog = 4;  // the parser traces its parse steps at level 0
}  // namespace DumpTreesFlags

class KELVFrontend {
public:
    struct BuildContext;
    using BuildContextPtr = std::shared_ptr<BuildContext>;

    // What one intermediateBuild step produced: a new syntax-tree node (owned until
    // the build attaches it), the context that collects its parts, and the outcome.
    struct BuildStep {
        std::unique_ptr<CompilerAST::BaseNode> node;
        BuildContextPtr context;
        Result result;
    };

    // What the inside of a build step decided for an inner parse node: a new node,
    // if any (owned by the caller from then on), and whether it shares the current
    // context (the initializer of a declaration) rather than getting its own.
    struct InnerStep {
        CompilerAST::BaseNode* node = nullptr;
        bool sharesContext = false;
        Result result;
    };

    // finished: the context's node is complete and leaves the build stacks.
    struct FinalizeResult {
        bool finished = false;
        Result result;
    };

    KELVFrontend();
    ~KELVFrontend();
    KELVFrontend(const KELVFrontend&) = delete;
    KELVFrontend& operator=(const KELVFrontend&) = delete;

    // Stores the log and the dump bits; an existing parser gets the log only with
    // ParserLog set.
    void setLog(ProgressLog* log, int32_t level);

    // Defines the grammar (only the expressions with LanguageCompilerFlags
    // ExpressionOnly), builds its tables and adds its predefined tokens to the lexer.
    // On failure nothing is installed and the previous state stays.
    Result initialize(Lexer& lexer, uint32_t compilerFlags);

    // The tokens as a parse tree; every parser failure becomes code 12 with the
    // parser's message.
    ValueResult<std::unique_ptr<ParseTreeNode>> parse(const TokenList& tokens) const;

    // The syntax tree of a whole parse tree (the parser's root). Iterative: any depth.
    ValueResult<std::unique_ptr<CompilerAST::ScopeNode>> build(const ParseTreeNode& root) const;
    // The same for a tree the caller gives up: every parse node gives back its value
    // and child storage as soon as the build is done with it, so the tree (when the
    // parser made it) is released without a further pass. The tree is gone when
    // this returns, whatever the outcome.
    ValueResult<std::unique_ptr<CompilerAST::ScopeNode>> buildReleasing(std::unique_ptr<ParseTreeNode> tree) const;

    // The same parse and build through the compact tree, which takes a fraction of
    // the memory: for a compiler that needs no ParseTreeNode tree (see
    // needsParseTree). Failures are those of parse and build.
    ValueResult<std::unique_ptr<CompactParseTree>> parseCompact(const TokenList& tokens) const;
    ValueResult<std::unique_ptr<CompactParseTree>> parseCompact(TokenSource& tokens) const;
    // The tree is given up: its storage goes back to the parser's block cache as
    // the build goes, for the syntax tree to take, and it is gone when this returns.
    ValueResult<std::unique_ptr<CompilerAST::ScopeNode>> buildCompact(std::unique_ptr<CompactParseTree> tree) const;
    // True when the dumps ask for the parse tree itself, which takes ParseTreeNodes.
    bool needsParseTree() const;

    // One walk step: what the parse node `child` of `parent` means for the syntax tree
    // under construction (`node` and its `context`).
    BuildStep intermediateBuild(CompilerAST::BaseNode* node, const BuildContextPtr& context,
                                const ParseTreeNode* parent, const ParseTreeNode* child) const;
    // Called when all children of `parent` are handled: moves what the context
    // collected into its node once the context's creator is done.
    FinalizeResult finalizeBuildContext(CompilerAST::BaseNode* node, BuildContext* context,
                                        const ParseTreeNode* parent) const;

    // The kind name of a negative id; the rule text of a rule id; "unknown-rule:" id;
    // "NO-PARSER" without a parser.
    std::string ruleName(int32_t id) const;
    // How error messages show a parse node: "[id] [l:c]-[l:c] rule text".
    std::string parseTreeText(const ParseTreeNode* node) const;

    static BuildContextPtr makeBuildContext(CompilerAST::BaseNode* node, BuildContext* parent,
                                            const ParseTreeNode* creator);

    // Where a build places the nodes and contexts it makes; a null member means the
    // heap. `build` puts both in storage of its own.
    struct BuildStorage {
        CompilerAST::AstNodePool* nodes = nullptr;
        RecyclingPool* contexts = nullptr;
    };
    static BuildContextPtr makeBuildContext(CompilerAST::BaseNode* node, BuildContext* parent,
                                            const ParseTreeNode* creator, const BuildStorage& storage);

    // Fills a fresh definition with the parts selected by the mask (GrammarPart bits).
    static void defineGrammar(GrammarDefinition& definition, uint32_t partMask);
    static void defineGlobalRules(GrammarDefinition& definition, uint32_t partMask);
    static void defineDeclarationRules(GrammarDefinition& definition, uint32_t partMask);
    static void defineStatementRules(GrammarDefinition& definition, uint32_t partMask);
    static void defineExpressionRules(GrammarDefinition& definition, uint32_t partMask);

    const LALRParser* parser() const { return parser_.get(); }
    const GrammarDefinition* definition() const { return definition_.get(); }
    int32_t dumpFlags() const { return dumpFlags_; }

private:
    BuildStep intermediateBuild(CompilerAST::BaseNode* node, const BuildContextPtr& context,
                                const ParseTreeNode* parent, const ParseTreeNode* child,
                                const BuildStorage& storage) const;
    // The build's decisions, for either form of parse node (ParseNodeAccess.h).
    // What a leaf gives its context: a name or a literal.
    template <typename Node>
    Result takeLeaf(BuildContext& context, const Node& leaf) const;
    template <typename Node>
    InnerStep buildInner(CompilerAST::BaseNode& node, BuildContext& context, const Node& parent, const Node& child,
                         const BuildStorage& storage) const;
    template <typename Node>
    Result convertLiteral(BuildContext& context, const Node& leaf) const;
    template <typename Node>
    std::string nodeText(const Node& node) const;
    // finalizeBuildContext with the parse node known by its key (ParseNodeAccess.h);
    // `lastUse`: the context goes once finished, so its name may move into the node.
    FinalizeResult finalizeContext(CompilerAST::BaseNode* node, BuildContext* context, const void* parentKey,
                                   bool lastUse) const;
    // The fields of a fresh context as makeBuildContext sets them.
    static void initBuildContext(BuildContext& context, CompilerAST::BaseNode* node, BuildContext* parent,
                                 const void* creator);

    // The walk from the root; `releasing` lets every parse node go once it is done.
    template <typename Node>
    ValueResult<std::unique_ptr<CompilerAST::ScopeNode>> buildTree(const Node& root, bool releasing) const;
    void dumpParseTree(const ParseTreeNode& root) const;
    void dumpSyntaxTree(const CompilerAST::ScopeNode& root) const;

    // Declared in this order so that the definition is destroyed before the parser.
    std::unique_ptr<LALRParser> parser_;            // null until an initialisation succeeds
    std::unique_ptr<GrammarDefinition> definition_;  // null until an initialisation succeeds
    LogClient logClient_;                           // context word always 0
    int32_t dumpFlags_ = 0;                         // DumpTreesFlags
};

// The names, type and literal collected for one syntax-tree node under construction.
struct KELVFrontend::BuildContext {
    static constexpr uint32_t kGlobal = 1;  // flags: the context of the root scope

    uint32_t flags = 0;
    OperandType type = OperandType::I64;  // zero like every field; meaningful only with typeSet
    uint8_t typeSet = 0;
    SharedStringRef identifier;  // null or empty until a name is seen
    Value constant;              // None until a literal is seen
    CompilerAST::BaseNode* node = nullptr;  // the node being built; not owned
    BuildContext* parent = nullptr;         // context current when this one was made; not owned
    // The parse nodes whose completion closes this context; the last one is checked first.
    // Keys of parse nodes (ParseNodeAccess.h): for a ParseTreeNode its address.
    SmallVector<const void*, 4> creators;
    // The nearest typed context among the ancestors when this one was made, so literal
    // typing costs no walk up a deep chain. Exact because a type is only ever set on
    // the innermost live context: an ancestor cannot become typed while this lives.
    BuildContext* typedAncestor = nullptr;

    // This context when typed, else the nearest typed ancestor; null when none.
    const BuildContext* nearestTyped() const { return typeSet ? this : typedAncestor; }
};
