// LALR(1) lookaheads on the LR(0) automaton by spontaneous generation and
// propagation with a probe lookahead (Aho, Lam, Sethi and Ullman, "Compilers",
// 2nd ed., algorithms 4.62 and 4.63), followed by the LR(1) closure of every state.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/Logging.h"
#include "core/Result.h"
#include "parser/DenseGrammar.h"
#include "parser/FirstSets.h"
#include "parser/GrammarInfo.h"
#include "parser/LR0Collection.h"

// One item of a closed LALR(1) state: its core and its lookahead set.
struct LR1StateItem {
    ItemId item;
    int32_t lookaheads;  // offset of the set in the builder's lookahead storage
};

// An LR(1) item: a core and one lookahead terminal.
struct LR1Item {
    LR0Item core;
    Symbol lookahead;

    bool isAccept() const { return core.isAccept(); }
    bool isComplete() const { return core.isComplete(); }
    Symbol nextSymbol() const { return core.nextSymbol(); }
    // The lookahead's hash XOR the core's.
    uint64_t hash() const { return lookahead.hash() ^ core.hash(); }
    // The core's label, ": [", the rule with the dot, ", ", the lookahead, "]".
    std::string toString() const;

    friend bool operator==(const LR1Item& a, const LR1Item& b) { return a.core == b.core && a.lookahead == b.lookahead; }
};

struct LR1ItemHash {
    size_t operator()(const LR1Item& item) const { return static_cast<size_t>(item.hash()); }
};

using LR1ItemSet = FlatHashSet<LR1Item, LR1ItemHash>;

// The closure part of a closed state: every dot-0 item of the non-terminal
// carries the same lookahead set.
struct ClosureEntry {
    SymbolId nonTerminal;
    int32_t lookaheads;  // offset of the set in the builder's lookahead storage
};

class LALRTableBuilder {
public:
    explicit LALRTableBuilder(const GrammarInfo& grammar);
    ~LALRTableBuilder();

    // FIRST sets, then the LALR(1) states.
    Result build();
    Result buildLALR();

    const GrammarInfo& grammar() const { return *grammar_; }
    const DenseGrammar& dense() const { return *dense_; }
    const FirstSets& firstSets() const { return *firstSets_; }
    const LR0Collection& collection() const { return *collection_; }

    int32_t stateCount() const { return collection_->stateCount(); }
    // Kernel items of state l with their lookaheads; those that received none are
    // not part of the LR(1) state.
    std::span<const LR1StateItem> kernelItems(StateIndex state) const {
        return span(kernelItems_, kernelItemStart_, state);
    }
    // The non-terminals whose dot-0 items close state l, with their lookaheads.
    std::span<const ClosureEntry> closureEntries(StateIndex state) const {
        return span(closureEntries_, closureStart_, state);
    }
    // The complete items of state l (the reductions), ordered by item number.
    std::span<const LR1StateItem> completeItems(StateIndex state) const {
        return span(completeItems_, completeStart_, state);
    }
    // The LR(0) transitions of state l whose LR(1) goto is not empty; each keeps the
    // core of its LR(0) target (see coreMismatch).
    std::span<const Transition> transitions(StateIndex state) const {
        return span(transitions_, transitionStart_, state);
    }
    // Some LR(1) goto holds fewer kernel items than its LR(0) target has items with
    // lookaheads: its core is not the core of any state.
    bool coreMismatch() const { return coreMismatch_; }
    const uint64_t* lookaheads(int32_t offset) const { return &stateLookaheads_[offset]; }

    // Set forms, one item per lookahead: the closed state l, the LR(1) closure
    // (by FirstSets::ofSequence of the rest and the lookahead), the LR(1) goto,
    // and the cores of every state.
    LR1ItemSet state(StateIndex state) const;
    LR1ItemSet closure(const LR1ItemSet& items) const;
    LR1ItemSet goTo(const LR1ItemSet& items, const Symbol& symbol) const;
    static LR0ItemSet coresOf(const LR1ItemSet& items);
    std::vector<LR0ItemSet> stateCores() const;

    // The augmented grammar, its FIRST sets, the states and the transitions as log
    // records. Sets, states and transitions come in symbol and state number order,
    // so the text is the same in every run.
    void dump(const LogClient& client, int32_t level) const;

private:
    template <typename T>
    static std::span<const T> span(const std::vector<T>& items, const std::vector<int32_t>& start, StateIndex state) {
        return {items.data() + start[state], items.data() + start[state + 1]};
    }

    void buildClosureEdges();
    void releaseWorkingSets();
    // Words: the words of a lookahead set, or 0 for words_ (see buildLALR).
    template <int32_t Words>
    void discoverLookaheads();
    template <int32_t Words>
    void propagateLookaheads();
    template <int32_t Words>
    void closeStates();
    // The closure part of one state from its kernel items that have lookaheads.
    template <int32_t Words>
    void closeState(StateIndex state);
    // Completes the per-non-terminal lookahead sets of one closure from the
    // non-terminals on the work list (seeded by the caller); every non-terminal
    // met is listed in reached_.
    template <int32_t Words>
    void closeNonTerminals();

    template <int32_t Words>
    uint64_t* ntSet(SymbolId s) {
        return &ntSets_[static_cast<size_t>(s) * static_cast<size_t>(Words > 0 ? Words : words_)];
    }
    template <int32_t Words>
    void touchNonTerminal(SymbolId s);

    const GrammarInfo* grammar_;
    std::unique_ptr<DenseGrammar> dense_;
    std::unique_ptr<FirstSets> firstSets_;
    std::unique_ptr<LR0Collection> collection_;
    int32_t words_ = 0;

    // Lookahead sets of the propagation nodes: first the kernel items, by global
    // kernel-item number, then one node per (state, non-terminal of its closure)
    // that stands for the dot-0 items of that non-terminal there, which all share
    // one lookahead set. A node passes its set on to the kernel items that the
    // state's transitions make of those items, so spontaneous lookaheads are kept
    // once per non-terminal instead of once per production.
    std::vector<uint64_t> kernelLookaheads_;
    std::vector<SymbolId> nodeSymbol_;       // non-terminal of closure node kernelItemCount() + i
    std::vector<int32_t> closureNodeStart_;  // closure nodes of state s: [start[s], start[s+1]), from 0
    // Some kernel item of the state with a non-terminal after the dot received no
    // lookahead: its closure part is then taken again from the live items only.
    std::vector<uint8_t> needsClosure_;
    // Propagation edges: node k passes its lookaheads to propagateTo_[run.begin .. run.end).
    struct EdgeRun {
        int32_t begin;
        int32_t end;
    };
    std::vector<EdgeRun> edgeRuns_;
    std::vector<int32_t> propagateTo_;
    std::vector<int32_t> nodeOf_;  // scratch: the closure node of a non-terminal in the state at hand

    // Closed states.
    std::vector<uint64_t> stateLookaheads_;
    std::vector<int32_t> kernelItemStart_;
    std::vector<LR1StateItem> kernelItems_;
    std::vector<int32_t> closureStart_;
    std::vector<ClosureEntry> closureEntries_;
    std::vector<int32_t> completeStart_;
    std::vector<LR1StateItem> completeItems_;
    std::vector<int32_t> transitionStart_;
    std::vector<Transition> transitions_;
    bool coreMismatch_ = false;

    // Closure edges: for non-terminal B, every non-terminal C that starts one of B's
    // right sides, with the union of FIRST of what follows C there and whether
    // that can be empty (then B's lookaheads pass on to C).
    struct ClosureEdge {
        SymbolId target;
        int32_t restFirst;  // offset in edgeSets_
        bool passesOn;
    };
    std::vector<int32_t> edgeStart_;
    std::vector<ClosureEdge> edges_;
    std::vector<uint64_t> edgeSets_;

    // Scratch of one closure: lookahead set per non-terminal, reached list, work list.
    std::vector<uint64_t> ntSets_;
    std::vector<uint32_t> ntStamp_;
    std::vector<uint8_t> ntQueued_;
    uint32_t ntGeneration_ = 0;
    std::vector<SymbolId> reached_;
    std::vector<SymbolId> work_;
};
