// LALR(1) lookaheads on the LR(0) automaton by spontaneous generation and
// propagation (the probe-lookahead method of Aho, Sethi and Ullman, "Compilers",
// algorithm 4.12 / 4.63), followed by the LR(1) closure of every state.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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
    // The items of closed state l, ordered by item number; kernel items that
    // received no lookahead are absent.
    std::span<const LR1StateItem> stateItems(StateIndex state) const {
        return {stateItems_.data() + stateStart_[state], stateItems_.data() + stateStart_[state + 1]};
    }
    const uint64_t* lookaheads(const LR1StateItem& item) const { return &stateLookaheads_[item.lookaheads]; }
    // Kernel items of state l that received a lookahead.
    int32_t liveKernelCount(StateIndex state) const { return liveKernels_[state]; }

private:
    void discoverLookaheads();
    void propagateLookaheads();
    void closeStates();
    // Fills the per-non-terminal lookahead sets of one closure, starting from
    // `seeds` (non-terminals whose sets were set by the caller). The sets of
    // the non-terminals reached are listed in `reached`.
    void closeNonTerminals();

    uint64_t* ntSet(SymbolId s) { return &ntSets_[static_cast<size_t>(s) * words_]; }
    void touchNonTerminal(SymbolId s);

    const GrammarInfo* grammar_;
    std::unique_ptr<DenseGrammar> dense_;
    std::unique_ptr<FirstSets> firstSets_;
    std::unique_ptr<LR0Collection> collection_;
    int32_t words_ = 0;

    // Lookaheads of the kernel items, by global kernel-item number.
    std::vector<uint64_t> kernelLookaheads_;
    // Propagation edges: kernel item k passes its lookaheads to propagateTo_[start[k] .. start[k+1]).
    std::vector<int32_t> propagateStart_;
    std::vector<int32_t> propagateTo_;

    // Closed states.
    std::vector<int32_t> stateStart_;
    std::vector<LR1StateItem> stateItems_;
    std::vector<uint64_t> stateLookaheads_;
    std::vector<int32_t> liveKernels_;

    // Scratch of one closure: lookahead set per non-terminal, reached list, work list.
    std::vector<uint64_t> ntSets_;
    std::vector<uint32_t> ntStamp_;
    std::vector<uint8_t> ntQueued_;
    uint32_t ntGeneration_ = 0;
    std::vector<SymbolId> reached_;
    std::vector<SymbolId> work_;
};
