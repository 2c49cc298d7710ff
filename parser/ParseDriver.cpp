// The table-driven LALR(1) driver: a state stack, a symbol stack and a node stack
// of equal heights; shifts push a leaf, reductions pop the right side's length and
// push an inner node, Accept hangs the tree under the root. Linear in the tokens.
#include <algorithm>
#include <memory>
#include <vector>

#include "parser/FlatHashMap.h"
#include "parser/Fnv1a.h"
#include "parser/LALRParser.h"
#include "parser/ParsingTable.h"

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

// Owns every node on the node stack until the parse hands the tree out.
struct NodeStack {
    SmallVector<ParseTreeNode*, 256> nodes;

    ~NodeStack() {
        for (ParseTreeNode* node : nodes) {
            delete node;
        }
    }
    void push(ParseTreeNode* node) { nodes.pushBack(node); }
    ParseTreeNode* pop() {
        ParseTreeNode* node = nodes.back();
        nodes.popBack();
        return node;
    }
};

// Recognises a run of reductions that would never end (precedences can resolve a
// cyclic or ambiguous grammar into such tables). Between two shifts the lookahead
// stays the same, so the run repeats itself for ever when, at a reduction, the
// state on top was already on top at a reduction earlier in the same run
//   - in an entry that is still on the stack (the stack grows without end), or
//   - above the same entry that is below the top now, not popped since (the stack
//     is the same again).
// Every endless run meets one of the two within a bounded number of steps.
class ReductionLoopGuard {
public:
    void push() { marks_.pushBack(0); }
    void pop(int32_t state) {
        if (marks_.back() == run_) {
            --count(state);
        }
        marks_.popBack();
        const uint32_t popped = marks_.size();
        while (!tops_.empty() && tops_.back().below >= popped) {
            tops_.popBack();
        }
    }
    void shifted() { ++run_; }

    // At a reduction in `state`, the state on top: true when the run is endless.
    bool repeats(int32_t state) {
        int32_t& marked = count(state);
        if (marked > 0) {
            return true;
        }
        if (marks_.size() >= 2) {
            const uint32_t below = marks_.size() - 2;
            // Records of earlier runs above the same entry can never match again.
            while (!tops_.empty() && tops_.back().below == below && tops_.back().run != run_) {
                tops_.popBack();
            }
            for (uint32_t i = tops_.size(); i-- > 0 && tops_[i].below == below;) {
                if (tops_[i].state == state) {
                    return true;
                }
            }
            tops_.pushBack(Top{below, run_, state});
        }
        marks_.back() = run_;
        ++marked;
        return false;
    }

private:
    struct Marked {
        uint32_t run = 0;
        int32_t count = 0;
    };
    // A state that was on top at a reduction, with the position of the entry below it.
    struct Top {
        uint32_t below;
        uint32_t run;
        int32_t state;
    };
    int32_t& count(int32_t state) {
        Marked& marked = counts_[state];
        if (marked.run != run_) {
            marked = Marked{run_, 0};
        }
        return marked.count;
    }

    SmallVector<uint32_t, 256> marks_;  // parallel to the state stack: the run in which it was on top
    SmallVector<Top, 64> tops_;         // ordered by `below`, entries still on the stack only
    FlatHashMap<int32_t, Marked, StateHash> counts_;  // marked entries on the stack, by state
    uint32_t run_ = 1;
};

// The rows of one ACTION or GOTO map by state number, gathered once per parse so a
// step costs one probe of the row instead of two. Tables whose states are not small
// non-negative numbers keep the map lookups.
template <typename Row>
class RowsByState {
public:
    template <typename Map>
    explicit RowsByState(const Map& map) {
        constexpr int32_t kMaxDenseState = 1 << 20;
        int32_t highest = -1;
        for (const auto& entry : map) {
            if (entry.first < 0 || entry.first >= kMaxDenseState) {
                dense_ = false;
                return;
            }
            highest = std::max(highest, entry.first);
        }
        rows_.assign(static_cast<size_t>(highest + 1), nullptr);
        for (const auto& entry : map) {
            rows_[static_cast<size_t>(entry.first)] = &entry.second;
        }
    }
    bool dense() const { return dense_; }
    // The row of a state, or null when it has none (dense tables only).
    const Row* find(int32_t state) const {
        return state >= 0 && static_cast<size_t>(state) < rows_.size() ? rows_[static_cast<size_t>(state)] : nullptr;
    }

private:
    std::vector<const Row*> rows_;
    bool dense_ = true;
};

const ParserAction kNoAction{};

std::string actionText(const ParserAction& action, const ParsingTable& table) {
    switch (action.kind) {
    case ActionKind::Error: return "ERROR";
    case ActionKind::Shift: return "Shift " + std::to_string(action.target);
    case ActionKind::Reduce: return "Reduce by " + table.production(action.target).rule.toString();
    case ActionKind::Accept: return "Accept";
    default: return "<unknown>";
    }
}

std::string stackText(const SmallVector<Symbol, 256>& symbols, const TokenCursor& cursor) {
    std::string text = "(";
    for (const Symbol& symbol : symbols) {
        text += symbol.toString();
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
    using Outcome = ValueResult<ParseTreeNode*>;
    if (!grammar_ || !grammar_->table) {
        return Outcome(Result(7, "The parser grammar was not initialized or produced an error"));
    }
    if (cursor.atEnd()) {
        return Outcome(Result(11, "Empty input stream for parsing"));
    }
    const Grammar& grammar = *grammar_;
    const ParsingTable& table = *grammar.table;
    const bool tracing = logClient_.isEnabled(0);

    SmallVector<int32_t, 256> states;
    SmallVector<Symbol, 256> symbols;
    NodeStack nodes;
    ReductionLoopGuard guard;
    states.pushBack(0);
    guard.push();
    symbols.pushBack(Symbol::special(SymbolKind::EndOfStream));
    nodes.push(new ParseTreeNode(0));

    // The lookahead stays the same over a run of reductions: hash it once per token,
    // and each production's left side once per parse.
    std::vector<uint64_t> leftHashes;
    std::vector<uint8_t> leftHashed;
    Token lookaheadToken = cursor.next();
    ValueResult<TokenSymbol> lookahead = grammar.tokenToSymbol(lookaheadToken);
    uint64_t lookaheadHash = lookahead.failed() ? 0 : lookahead.value.symbol.hash();
    Token lastParsed = lookaheadToken;
    const RowsByState<ParsingTable::ActionRow> actionRows(table.action);
    const RowsByState<ParsingTable::GotoRow> gotoRows(table.goTo);
    auto actionOf = [&](int32_t state) -> const ParserAction& {
        if (!actionRows.dense()) {
            return table.getAction(state, lookahead.value.symbol, lookaheadHash);
        }
        const ParsingTable::ActionRow* row = actionRows.find(state);
        if (row == nullptr) {
            return kNoAction;
        }
        auto entry = row->findHashed(lookahead.value.symbol, lookaheadHash);
        return entry == row->end() ? kNoAction : entry->second;
    };
    auto gotoOf = [&](int32_t state, const Symbol& symbol, uint64_t hash) -> GotoResult {
        if (!gotoRows.dense()) {
            return table.getGoto(state, symbol, hash);
        }
        const ParsingTable::GotoRow* row = gotoRows.find(state);
        if (row == nullptr) {
            return {};
        }
        auto entry = row->findHashed(symbol, hash);
        return entry == row->end() ? GotoResult{} : GotoResult{entry->second, true};
    };
    logClient_.logVerbose("Starting LALR(1) parse");

    while (!states.empty()) {
        if (lookahead.failed()) {
            return Outcome(lookahead.result);
        }
        const int32_t state = states.back();
        const ParserAction& action = actionOf(state);
        if (tracing) {
            logClient_.logVerbose("State: %s [%d], Lookahead %s, Action: %s", stackText(symbols, cursor).c_str(),
                                  state, lookahead.value.symbol.toString().c_str(),
                                  actionText(action, table).c_str());
        }
        switch (action.kind) {
        case ActionKind::Error:
            return Outcome(Result(9, "Syntax error: Cannot parse input. Last parsed token: " +
                                         lastParsed.toString(true) + ". Next token: " + lookaheadToken.toString(true)));
        case ActionKind::Shift: {
            TokenSymbol& shifted = lookahead.value;
            nodes.push(new ParseTreeNode(shifted.symbol.kind, -1, shifted.location, shifted.value));
            symbols.pushBack(std::move(shifted.symbol));
            states.pushBack(action.target);
            guard.shifted();
            guard.push();
            lastParsed = lookaheadToken;
            lookaheadToken = cursor.next();
            lookahead = grammar.tokenToSymbol(lookaheadToken);
            lookaheadHash = lookahead.failed() ? 0 : lookahead.value.symbol.hash();
            break;
        }
        case ActionKind::Reduce: {
            if (guard.repeats(state)) {
                return Outcome(Result(8, "Parser error: Endless reductions in state " + std::to_string(state) +
                                             " on lookahead " + lookahead.value.symbol.toString()));
            }
            const GrammarRule& rule = table.production(action.target).rule;
            const size_t length = rule.isEpsilonOnly() ? 0 : rule.right.size();
            std::unique_ptr<ParseTreeNode> node = std::make_unique<ParseTreeNode>(rule.number);
            for (size_t popped = 0; popped < length; ++popped) {
                // The bottom entry stays: it holds the root and state 0.
                if (states.size() <= 1 || symbols.size() <= 1) {
                    return Outcome(Result(8, "Parser error: State stack bottom reached, while " +
                                                 std::to_string(length - popped) + " more states need to be pop-ed."));
                }
                guard.pop(states.back());
                states.popBack();
                symbols.popBack();
                node->children.pushBack(nodes.pop());
            }
            std::reverse(node->children.begin(), node->children.end());
            if (node->children.empty()) {
                node->begin = lookaheadToken.location;
                node->end = lookaheadToken.location;
            } else {
                node->begin = node->children[0]->begin;
                node->end = node->children.back()->end;
            }
            const size_t production = static_cast<size_t>(action.target);
            if (production >= leftHashes.size()) {
                leftHashes.resize(production + 1);
                leftHashed.resize(production + 1);
            }
            if (!leftHashed[production]) {
                leftHashes[production] = rule.left.hash();
                leftHashed[production] = 1;
            }
            const GotoResult target = gotoOf(states.back(), rule.left, leftHashes[production]);
            if (!target.found) {
                return Outcome(Result(8, "Parser error: GOTO table entry missing for state " +
                                             std::to_string(states.back()) + " and non-terminal " +
                                             rule.left.toString()));
            }
            states.pushBack(target.state);
            guard.push();
            symbols.pushBack(rule.left);
            nodes.push(node.release());
            break;
        }
        case ActionKind::Accept: {
            if (nodes.nodes.size() < 2) {
                return Outcome(Result(8, "INVALID STATE"));  // only a corrupt table accepts before a reduction
            }
            ParseTreeNode* tree = nodes.pop();
            nodes.nodes.back()->children.pushBack(tree);
            ParseTreeNode* root = nodes.pop();
            return Outcome(root);
        }
        default:
            return Outcome(Result(8, "INVALID STATE"));
        }
    }
    return Outcome(Result(9, "End-of-stream reached and the parsed input was not matched"));
}
