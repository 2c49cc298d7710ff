// The table-driven LALR(1) driver: the state, symbol and node stacks of equal
// heights, kept as one stack of entries; shifts push a leaf, reductions pop the
// right side's length and push an inner node, Accept hangs the tree under the root.
// Linear in the tokens.
//
// A step reads the dense arrays of ParseDriverTables, the symbols are pointers to
// the table's own symbols, the tree's nodes live in one pool, and the
// text of identifiers and numbers is shared by all leaves that spell it alike, so
// the steps themselves allocate nothing but the pool's blocks.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "parser/FlatHashMap.h"
#include "parser/Fnv1a.h"
#include "parser/LALRParser.h"
#include "parser/ParseDriverTables.h"
#include "parser/ParseTreeCompact.h"
#include "parser/ParsingTable.h"
#include "parser/ShortTextHash.h"

// ---------------------------------------------------------------------------
// Token cursor and token conversion

Token TokenCursor::next() {
    if (atEnd()) {
        return Token(TokenType::EndOfStream);
    }
    return (*tokens)[index++];
}

std::span<const Token> TokenCursor::peek(uint64_t n) const {
    if (atEnd()) {
        return {};
    }
    const uint64_t count = std::min<uint64_t>(n, tokens->size() - index);
    return {tokens->begin() + index, static_cast<size_t>(count)};
}

bool TokenStreamCursor::atEnd() {
    while (!ended_ && index_ >= batch_.size()) {
        index_ = 0;
        if (!source_->refill(batch_)) {
            batch_.clear();
            ended_ = true;
        }
    }
    return ended_;
}

Token TokenStreamCursor::next() {
    if (atEnd()) {
        return Token(TokenType::EndOfStream);
    }
    return batch_[index_++];
}

std::span<const Token> TokenStreamCursor::peek(uint64_t n) const {
    const uint64_t count = std::min<uint64_t>(n, batch_.size() - std::min<uint64_t>(index_, batch_.size()));
    return {batch_.begin() + index_, static_cast<size_t>(count)};
}

ValueResult<TokenSymbol> Grammar::tokenToSymbol(const Token& token) const {
    TokenSymbol converted;
    converted.location = token.location;
    auto asKeyword = [&](int32_t index) {
        converted.symbol.kind = SymbolKind::Keyword;
        converted.symbol.index = index;
        converted.symbol.name = keywords[static_cast<size_t>(index)];
        converted.value.setSharedString(converted.symbol.name);
    };
    switch (token.type) {
    case TokenType::Identifier: {
        const int32_t index = keywords.find(token.view());
        if (index >= 0) {
            asKeyword(index);
        } else {
            converted.symbol = Symbol::special(SymbolKind::Identifier);
            converted.value.setString(std::string(token.view()));
        }
        break;
    }
    case TokenType::Symbol:
        converted.symbol = Symbol::character(token.view().empty() ? '\0' : token.view()[0]);
        converted.value = Value(converted.symbol.characterValue);
        break;
    case TokenType::Predefined: {
        const int32_t index = keywords.find(token.view());
        if (index < 0) {
            return ValueResult<TokenSymbol>(
                Result(10, "Predefined tokens are expected to be registered as keywords: " + std::string(token.view())));
        }
        asKeyword(index);
        break;
    }
    case TokenType::Number:
        converted.symbol = Symbol::special(SymbolKind::Literal);
        converted.value.setString(std::string(token.view()));
        break;
    case TokenType::EndOfStream:
        converted.symbol = Symbol::special(SymbolKind::EndOfStream);
        break;
    case TokenType::None:
        return ValueResult<TokenSymbol>(Result(10, "Expected valid token type"));
    default:
        return ValueResult<TokenSymbol>(Result(10, "Could not match token"));
    }
    return ValueResult<TokenSymbol>(std::move(converted));
}

// ---------------------------------------------------------------------------
// The driver

namespace {

// One entry of the parse stack: a state, the symbol that led to it, the node built
// for that symbol (a tree builder's handle), and the loop guard's mark.
template <typename Node>
struct StackEntry {
    StateId state;
    uint32_t mark;  // the reduction run in which this entry was on top; 0: none
    const Symbol* symbol;
    Node node;
};

// Recognises a run of reductions that would never end (precedences can resolve a
// cyclic or ambiguous grammar into such tables). Between two shifts the lookahead
// stays the same, so the run repeats itself for ever when, at a reduction, the
// state on top was already on top at a reduction earlier in the same run
//   - in an entry that is still on the stack (the stack grows without end), or
//   - above the same entry that is below the top now, not popped since (the stack
//     is the same again).
// Every endless run meets one of the two within a bounded number of steps. The
// marks live in the stack entries.
class ReductionLoopGuard {
public:
    explicit ReductionLoopGuard(uint32_t stateCount) : counts_(stateCount) {}

    // A shift ends the run. Records of earlier runs could never match again (a
    // match needs a record of the same run), so they are dropped at once.
    void shifted() {
        ++run_;
        tops_.clear();
    }

    // Before entries [height, old height) leave the stack.
    template <typename Stack>
    void popping(const Stack& stack, uint32_t height) {
        for (uint32_t i = height; i < stack.size(); ++i) {
            if (stack[i].mark == run_) {
                --count(stack[i].state);
            }
        }
        while (!tops_.empty() && tops_.back().below >= height) {
            tops_.popBack();
        }
    }

    // At a reduction with `top` on top of the stack: true when the run is endless.
    template <typename Entry>
    bool repeats(Entry& top, uint32_t height) {
        int32_t& marked = count(top.state);
        if (marked > 0) {
            return true;
        }
        if (height >= 2) {
            const uint32_t below = height - 2;
            for (uint32_t i = tops_.size(); i-- > 0 && tops_[i].below == below;) {
                if (tops_[i].state == top.state) {
                    return true;
                }
            }
            tops_.pushBack(Top{below, top.state});
        }
        top.mark = run_;
        ++marked;
        return false;
    }

private:
    struct Marked {
        uint32_t run = 0;
        int32_t count = 0;
    };
    // A state that was on top at a reduction of this run, with the position of the
    // entry below it.
    struct Top {
        uint32_t below;
        StateId state;
    };
    int32_t& count(StateId state) {
        Marked& marked = counts_[static_cast<size_t>(state)];
        if (marked.run != run_) {
            marked = Marked{run_, 0};
        }
        return marked.count;
    }

    SmallVector<Top, 64> tops_;   // this run's records above entries still on the stack, ordered by `below`
    std::vector<Marked> counts_;  // marked entries on the stack, by state id
    uint32_t run_ = 1;
};

// The shared texts of identifier and number tokens during one parse: every leaf
// that spells a name alike holds the same block. An identifier's entry also
// remembers whether its text is one of the grammar's keywords.
// A token text as a key of the tables below: compared byte by byte (most texts
// are a few bytes long) and hashed eight bytes at a time.
struct TextKey {
    std::string_view text;

    friend bool operator==(const TextKey& a, const TextKey& b) {
        if (a.text.size() != b.text.size()) {
            return false;
        }
        for (size_t i = 0; i < a.text.size(); ++i) {
            if (a.text[i] != b.text[i]) {
                return false;
            }
        }
        return true;
    }
};

struct TextKeyHash {
    size_t operator()(const TextKey& key) const { return static_cast<size_t>(shortTextHash(key.text)); }
};

class TokenTexts {
public:
    // A compact tree's index of a text, until it has one.
    static constexpr uint32_t kNoSlot = CompactParseTree::kNoValue;

    struct Entry {
        SharedStringRef text;  // the block of a name or number; null for a keyword
        int32_t keyword = -1;  // index in the grammar's keyword table, or -1
        uint32_t slot = kNoSlot;
    };

    explicit TokenTexts(const NameTable& keywords) : keywords_(keywords), keywordSlots_(keywords.size(), kNoSlot) {}

    Entry& word(std::string_view text) {
        const TextKey probe{text};
        const uint64_t hash = TextKeyHash()(probe);
        auto found = std::as_const(words_).findHashed(probe, hash);
        if (found != std::as_const(words_).end()) {
            return const_cast<Entry&>(found->second);  // the table itself is not const
        }
        Entry entry;
        entry.keyword = keywords_.find(text);
        TextKey key;
        if (entry.keyword >= 0) {
            key.text = keywords_[static_cast<size_t>(entry.keyword)].view();
        } else {
            entry.text = SharedStringRef::make(text);
            key.text = entry.text.view();  // the block outlives the entry's key
        }
        return words_.emplaceAbsentHashed(key, hash, entry)->second;
    }

    Entry& number(std::string_view text) {
        const TextKey probe{text};
        const uint64_t hash = TextKeyHash()(probe);
        auto found = std::as_const(numbers_).findHashed(probe, hash);
        if (found != std::as_const(numbers_).end()) {
            return const_cast<Entry&>(found->second);  // the table itself is not const
        }
        Entry entry;
        entry.text = SharedStringRef::make(text);
        const TextKey key{entry.text.view()};
        return numbers_.emplaceAbsentHashed(key, hash, entry)->second;
    }

    uint32_t& keywordSlot(int32_t keyword) { return keywordSlots_[static_cast<size_t>(keyword)]; }

private:
    const NameTable& keywords_;
    FlatHashMap<TextKey, Entry, TextKeyHash> words_;
    FlatHashMap<TextKey, Entry, TextKeyHash> numbers_;
    std::vector<uint32_t> keywordSlots_;  // by keyword index
};

// The current lookahead: its token, the ACTION column of its terminal (kNoColumn
// when no row names it), what its leaf's value will be, or the failure of its
// conversion (Grammar::tokenToSymbol's).
struct Lookahead {
    Token token;
    TerminalColumn column = kNoColumn;
    ValueType valueType = ValueType::None;  // None, Char or String
    char character = 0;                     // a Char value
    const SharedStringRef* text = nullptr;  // a String value's block, held by the grammar or TokenTexts
    uint32_t* textSlot = nullptr;           // the text's index in a compact tree, held by TokenTexts
    bool failed = false;
    Result failure;

    // Gives a leaf (whose value is None, all eight payload bytes zero) the token's
    // value, as Value(char) or Value::setSharedString would make it.
    void fillValue(Value& value) const {
        if (valueType == ValueType::String) {
            value.setSharedString(*text);
        } else if (valueType == ValueType::Char) {
            value.type = ValueType::Char;
            value.charValue = character;
        }
    }
};

// What Grammar::tokenToSymbol gives, read off the dense columns.
void readLookahead(Lookahead& lookahead, const Token& token, const Grammar& grammar,
                   const ParseDriverTables& tables, TokenTexts& texts) {
    lookahead.token = token;
    auto asKeyword = [&](int32_t keyword) {
        lookahead.column = tables.keywordColumn(keyword);
        lookahead.valueType = ValueType::String;
        lookahead.text = &grammar.keywords[static_cast<size_t>(keyword)];
        lookahead.textSlot = &texts.keywordSlot(keyword);
    };
    switch (token.type) {
    case TokenType::Identifier: {
        TokenTexts::Entry& entry = texts.word(token.view());
        if (entry.keyword >= 0) {
            asKeyword(entry.keyword);
        } else {
            lookahead.column = tables.identifierColumn();
            lookahead.valueType = ValueType::String;
            lookahead.text = &entry.text;
            lookahead.textSlot = &entry.slot;
        }
        return;
    }
    case TokenType::Symbol: {
        const char c = token.length == 0 || token.text == nullptr ? '\0' : token.text[0];
        lookahead.column = tables.characterColumn(c);
        lookahead.valueType = ValueType::Char;
        lookahead.character = c;
        return;
    }
    case TokenType::Predefined: {
        const TokenTexts::Entry& entry = texts.word(token.view());
        if (entry.keyword >= 0) {
            asKeyword(entry.keyword);
            return;
        }
        break;
    }
    case TokenType::Number: {
        lookahead.column = tables.literalColumn();
        lookahead.valueType = ValueType::String;
        TokenTexts::Entry& entry = texts.number(token.view());
        lookahead.text = &entry.text;
        lookahead.textSlot = &entry.slot;
        return;
    }
    case TokenType::EndOfStream:
        lookahead.column = tables.endColumn();
        lookahead.valueType = ValueType::None;
        return;
    default:
        break;
    }
    // No terminal: the conversion's own failure.
    ValueResult<TokenSymbol> converted = grammar.tokenToSymbol(token);
    lookahead.failed = true;
    lookahead.failure = std::move(converted.result);
    lookahead.column = kNoColumn;
    lookahead.valueType = ValueType::None;
}

// The lookahead's symbol as text (only for traces and messages).
std::string lookaheadText(const Lookahead& lookahead, const Grammar& grammar) {
    return grammar.tokenToSymbol(lookahead.token).value.symbol.toString();
}

std::string actionText(const ParserAction& action, const ParsingTable& table) {
    switch (action.kind) {
    case ActionKind::Error: return "ERROR";
    case ActionKind::Shift: return "Shift " + std::to_string(action.target);
    case ActionKind::Reduce: return "Reduce by " + table.production(action.target).rule.toString();
    case ActionKind::Accept: return "Accept";
    default: return "<unknown>";
    }
}

template <typename Stack, typename Cursor>
std::string stackText(const Stack& stack, const Cursor& cursor) {
    std::string text = "(";
    for (const auto& entry : stack) {
        text += entry.symbol->toString();
    }
    text += ",";
    constexpr uint64_t kListed = 8;
    std::span<const Token> upcoming = cursor.peek(kListed);
    for (const Token& token : upcoming) {
        text += ' ';
        text += token.view();
    }
    if (upcoming.size() == kListed) {
        text += "...";
    }
    text += ")";
    return text;
}

// Tree builders of the driver: a leaf per shift, an inner node per reduction, the
// root at Accept. A handle stands for a node while it is on the stack.

// ParseTreeNode trees: every node but the root in one pool, which the root takes
// over at Accept. Until then the builder owns both, so a failed parse leaves nothing.
class PointerTreeBuilder {
public:
    using Handle = ParseTreeNode*;

    explicit PointerTreeBuilder(const std::shared_ptr<ArenaBlockCache>& blocks)
        : pool_(std::make_unique<ParseTreeNodePool>(blocks)), bottom_(new ParsedTreeRoot()) {}
    ~PointerTreeBuilder() { delete bottom_; }  // only when not finished; the pool goes after it
    PointerTreeBuilder(const PointerTreeBuilder&) = delete;
    PointerTreeBuilder& operator=(const PointerTreeBuilder&) = delete;

    Handle bottom() const { return bottom_; }
    Handle leaf(int32_t kind, const Lookahead& lookahead) {
        ParseTreeNode* leaf = pool_->create(kind);
        leaf->begin = lookahead.token.location;
        leaf->end = lookahead.token.location;
        lookahead.fillValue(leaf->value);
        return leaf;
    }
    // The right side's nodes are the `length` entries from `first` on, in source order.
    Handle inner(int32_t rule, const StackEntry<Handle>* first, uint32_t length, SourceLocation emptyLocation) {
        ParseTreeNode* node = pool_->create(rule);
        if (length == 0) {
            node->begin = emptyLocation;
            node->end = emptyLocation;
            return node;
        }
        node->children.reserve(length);
        for (uint32_t i = 0; i < length; ++i) node->children.pushBack(first[i].node);
        node->begin = node->children[0]->begin;
        node->end = node->children.back()->end;
        return node;
    }
    // The root over the start symbol's tree; the caller owns it from now on.
    Handle finish(Handle tree) {
        bottom_->children.pushBack(tree);
        bottom_->adoptPool(std::move(pool_));
        ParseTreeNode* root = bottom_;
        bottom_ = nullptr;
        return root;
    }

private:
    std::unique_ptr<ParseTreeNodePool> pool_;
    ParsedTreeRoot* bottom_;
};

// A CompactParseTree, filled in place; a failed parse leaves it partly built.
class CompactTreeBuilder {
public:
    using Handle = CompactParseTree::NodeIndex;

    explicit CompactTreeBuilder(CompactParseTree& tree) : tree_(tree) {}

    Handle bottom() const { return 0; }  // never read: the bottom entry is no child
    Handle leaf(int32_t kind, const Lookahead& lookahead) {
        uint32_t value = CompactParseTree::kNoValue;
        if (lookahead.valueType == ValueType::String) {
            uint32_t& slot = *lookahead.textSlot;
            if (slot == TokenTexts::kNoSlot) slot = tree_.addText(*lookahead.text);
            value = slot;
        } else if (lookahead.valueType == ValueType::Char) {
            value = CompactParseTree::characterValue(lookahead.character);
        }
        return tree_.addLeaf(kind, lookahead.token.location, value);
    }
    Handle inner(int32_t rule, const StackEntry<Handle>* first, uint32_t length, SourceLocation emptyLocation) {
        return tree_.addInner(rule, length, length == 0 ? 0 : first->node, emptyLocation);
    }
    Handle finish(Handle) { return tree_.addRoot(); }

private:
    CompactParseTree& tree_;
};

}  // namespace

ValueResult<ParseTreeNode*> LALRParser::parse(const TokenList& tokens) const {
    if (!grammar_ || !grammar_->table) {
        return ValueResult<ParseTreeNode*>(Result(7, "The parser grammar was not initialized or produced an error"));
    }
    if (tokens.empty()) {
        return ValueResult<ParseTreeNode*>(Result(11, "Empty input tokens for parsing"));
    }
    return parseStream(TokenCursor{0, &tokens});
}

ValueResult<ParseTreeNode*> LALRParser::parseStream(TokenCursor cursor) const {
    PointerTreeBuilder builder(arenaBlocks_);
    return drive(cursor, builder);
}

Result LALRParser::parseCompact(TokenSource& source, CompactParseTree& tree) const {
    if (!grammar_ || !grammar_->table) {
        return Result(7, "The parser grammar was not initialized or produced an error");
    }
    TokenStreamCursor cursor(source);
    if (cursor.atEnd()) {
        return Result(11, "Empty input tokens for parsing");
    }
    CompactTreeBuilder builder(tree);
    return drive(cursor, builder).result;
}

Result LALRParser::parseCompact(const TokenList& tokens, CompactParseTree& tree) const {
    if (!grammar_ || !grammar_->table) {
        return Result(7, "The parser grammar was not initialized or produced an error");
    }
    if (tokens.empty()) {
        return Result(11, "Empty input tokens for parsing");
    }
    CompactTreeBuilder builder(tree);
    TokenCursor cursor{0, &tokens};
    return drive(cursor, builder).result;
}

template <typename Builder, typename Cursor>
ValueResult<typename Builder::Handle> LALRParser::drive(Cursor& cursor, Builder& builder) const {
    using Handle = typename Builder::Handle;
    using Outcome = ValueResult<Handle>;
    using Entry = StackEntry<Handle>;
    if (!grammar_ || !grammar_->table) {
        return Outcome(Result(7, "The parser grammar was not initialized or produced an error"));
    }
    if (cursor.atEnd()) {
        return Outcome(Result(11, "Empty input stream for parsing"));
    }
    const Grammar& grammar = *grammar_;
    const ParsingTable& table = *grammar.table;
    const bool tracing = logClient_.isEnabled(0);
    const ParseDriverTables tables(table, grammar);
    TokenTexts texts(grammar.keywords);

    const Symbol endOfStream = Symbol::special(SymbolKind::EndOfStream);
    SmallVector<Entry, 256> stack;
    ReductionLoopGuard guard(tables.stateCount());
    // The bottom entry: state 0 and the builder's bottom, which becomes the root.
    tables.reach(tables.startState());
    stack.pushBack(Entry{tables.startState(), 0, &endOfStream, builder.bottom()});

    Lookahead lookahead;
    readLookahead(lookahead, cursor.next(), grammar, tables, texts);
    Token lastParsed = lookahead.token;
    logClient_.logVerbose("Starting LALR(1) parse");

    // The bottom entry stays until Accept.
    while (!stack.empty()) {
        if (lookahead.failed) {
            return Outcome(lookahead.failure);
        }
        const StateId state = stack.back().state;
        const ParseDriverTables::Action& entry = tables.action(state, lookahead.column);
        if (tracing) {
            logClient_.logVerbose("State: %s [%d], Lookahead %s, Action: %s", stackText(stack, cursor).c_str(),
                                  tables.stateNumber(state), lookaheadText(lookahead, grammar).c_str(),
                                  actionText(tables.storedAction(entry), table).c_str());
        }
        switch (entry.kind) {
        case ActionKind::Error:
            return Outcome(Result(9, "Syntax error: Cannot parse input. Last parsed token: " +
                                         lastParsed.toString(true) + ". Next token: " + lookahead.token.toString(true)));
        case ActionKind::Shift: {
            const Symbol& terminal = tables.columnSymbol(lookahead.column);
            const Handle leaf = builder.leaf(terminal.kind, lookahead);
            tables.reach(entry.value);
            stack.pushBack(Entry{entry.value, 0, &terminal, leaf});
            guard.shifted();
            lastParsed = lookahead.token;
            readLookahead(lookahead, cursor.next(), grammar, tables, texts);
            break;
        }
        case ActionKind::Reduce: {
            if (guard.repeats(stack.back(), stack.size())) {
                return Outcome(Result(8, "Parser error: Endless reductions in state " +
                                             std::to_string(tables.stateNumber(state)) + " on lookahead " +
                                             lookaheadText(lookahead, grammar)));
            }
            const ParseDriverTables::Reduction* reduction = tables.reduction(entry.value);
            if (reduction == nullptr) {
                return Outcome(Result(8, "INVALID STATE"));  // only a corrupt table reduces by no production
            }
            const uint32_t length = reduction->length;
            // The bottom entry stays: it holds the root and state 0.
            const uint32_t available = stack.size() - 1;
            if (length > available) {
                return Outcome(Result(8, "Parser error: State stack bottom reached, while " +
                                             std::to_string(length - available) + " more states need to be pop-ed."));
            }
            // The right side's nodes are the top `length` entries, in source order.
            const uint32_t first = stack.size() - length;
            const Handle node =
                builder.inner(reduction->rule->number, stack.begin() + first, length, lookahead.token.location);
            guard.popping(stack, first);
            stack.resize(first);
            const StateId target = tables.goTo(stack.back().state, reduction->gotoColumn);
            if (target == ParseDriverTables::kNoGoto) {
                const int32_t below = tables.stateNumber(stack.back().state);
                return Outcome(Result(8, "Parser error: GOTO table entry missing for state " +
                                             std::to_string(below) + " and non-terminal " +
                                             reduction->rule->left.toString()));
            }
            tables.reach(target);
            stack.pushBack(Entry{target, 0, &reduction->rule->left, node});
            break;
        }
        case ActionKind::Accept: {
            if (stack.size() < 2) {
                return Outcome(Result(8, "INVALID STATE"));  // only a corrupt table accepts before a reduction
            }
            const Handle tree = stack.back().node;
            return Outcome(builder.finish(tree));
        }
        default:
            return Outcome(Result(8, "INVALID STATE"));
        }
    }
    return Outcome(Result(9, "End-of-stream reached and the parsed input was not matched"));
}
