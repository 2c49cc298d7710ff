// LALR(1) lookaheads. For every kernel item K of every state, the LR(1) closure of
// [K, #] with the probe lookahead # tells which lookaheads the items reached by a
// transition receive spontaneously and which they inherit from K (propagation).
// Lookaheads are bit sets over terminal numbers, the closures are computed per
// non-terminal (all dot-0 items of one non-terminal share their lookaheads), and
// propagation runs over a work list until nothing grows.
#include "parser/Lookaheads.h"

#include <algorithm>

#include "parser/TerminalSet.h"

LALRTableBuilder::LALRTableBuilder(const GrammarInfo& grammar) : grammar_(&grammar) {}

LALRTableBuilder::~LALRTableBuilder() = default;

Result LALRTableBuilder::build() {
    dense_ = std::make_unique<DenseGrammar>(*grammar_);
    firstSets_ = std::make_unique<FirstSets>(*grammar_, *dense_);
    Result result = firstSets_->compute();
    if (result.failed()) {
        return result;
    }
    return buildLALR();
}

Result LALRTableBuilder::buildLALR() {
    if (!dense_) {
        dense_ = std::make_unique<DenseGrammar>(*grammar_);
    }
    if (!firstSets_) {
        firstSets_ = std::make_unique<FirstSets>(*grammar_, *dense_);
        firstSets_->compute();
    }
    collection_ = std::make_unique<LR0Collection>(*grammar_, *dense_);
    Result result = collection_->build();
    if (result.failed()) {
        return result;
    }
    const DenseGrammar& g = *dense_;
    words_ = g.words;
    ntSets_.assign(static_cast<size_t>(g.symbolCount) * words_, 0);
    ntStamp_.assign(g.symbolCount, 0);
    ntQueued_.assign(g.symbolCount, 0);
    ntGeneration_ = 0;

    kernelLookaheads_.assign(static_cast<size_t>(collection_->kernelItemCount()) * words_, 0);
    if (collection_->kernelItemCount() > 0) {
        // The augmented item of the start state looks ahead to the end of the input.
        TerminalSet::insert(&kernelLookaheads_[0], DenseGrammar::kEndOfStream);
    }
    discoverLookaheads();
    propagateLookaheads();
    closeStates();
    return Result();
}

void LALRTableBuilder::touchNonTerminal(SymbolId s) {
    if (ntStamp_[s] == ntGeneration_) {
        return;
    }
    ntStamp_[s] = ntGeneration_;
    TerminalSet::clear(ntSet(s), words_);
    ntQueued_[s] = 0;
    reached_.push_back(s);
}

void LALRTableBuilder::closeNonTerminals() {
    const DenseGrammar& g = *dense_;
    const FirstSets& first = *firstSets_;
    while (!work_.empty()) {
        const SymbolId left = work_.back();
        work_.pop_back();
        ntQueued_[left] = 0;
        for (int32_t k = g.productionsStart[left]; k < g.productionsStart[left + 1]; ++k) {
            const ItemId start = g.firstItem[g.productions[k]];
            const SymbolId next = g.itemNext[start];
            if (next < 0 || !g.expandable[next]) {
                continue;
            }
            touchNonTerminal(next);
            bool grown = TerminalSet::unite(ntSet(next), first.restFirst(start), words_);
            if (first.restNullable(start)) {
                grown |= TerminalSet::unite(ntSet(next), ntSet(left), words_);
            }
            if (grown && !ntQueued_[next]) {
                ntQueued_[next] = 1;
                work_.push_back(next);
            }
        }
    }
}

void LALRTableBuilder::discoverLookaheads() {
    const DenseGrammar& g = *dense_;
    const FirstSets& first = *firstSets_;
    const LR0Collection& lr0 = *collection_;
    const int32_t probe = g.probeBit();
    const int32_t kernelCount = lr0.kernelItemCount();
    std::vector<StateIndex> targetOf(g.symbolCount, -1);
    std::vector<std::pair<int32_t, int32_t>> edges;
    edges.reserve(static_cast<size_t>(kernelCount) * 2);
    std::vector<uint64_t> spontaneousMask(words_, ~uint64_t(0));
    TerminalSet::erase(spontaneousMask.data(), probe);

    for (StateIndex state = 0; state < lr0.stateCount(); ++state) {
        std::span<const Transition> transitions = lr0.transitions(state);
        if (transitions.empty()) {
            continue;
        }
        for (const Transition& transition : transitions) {
            targetOf[transition.symbol] = transition.target;
        }
        const std::span<const ItemId> kernel = lr0.kernel(state);
        const int32_t base = lr0.kernelStart(state);
        for (size_t position = 0; position < kernel.size(); ++position) {
            const int32_t from = base + static_cast<int32_t>(position);
            const ItemId item = kernel[position];
            const SymbolId next = g.itemNext[item];
            if (next < 0) {
                continue;
            }
            // [K, #] itself moves over its next symbol: pure propagation.
            edges.emplace_back(from, lr0.kernelPosition(targetOf[next], item + 1));
            if (!g.expandable[next]) {
                continue;
            }
            ++ntGeneration_;
            reached_.clear();
            work_.clear();
            touchNonTerminal(next);
            uint64_t* seed = ntSet(next);
            TerminalSet::unite(seed, first.restFirst(item), words_);
            if (first.restNullable(item)) {
                TerminalSet::insert(seed, probe);
            }
            if (!TerminalSet::isEmpty(seed, words_)) {
                ntQueued_[next] = 1;
                work_.push_back(next);
            }
            closeNonTerminals();
            for (SymbolId reached : reached_) {
                const uint64_t* set = ntSet(reached);
                if (TerminalSet::isEmpty(set, words_)) {
                    continue;  // no item of this non-terminal exists in the closure
                }
                const bool propagates = TerminalSet::test(set, probe);
                for (int32_t k = g.productionsStart[reached]; k < g.productionsStart[reached + 1]; ++k) {
                    const ItemId start = g.firstItem[g.productions[k]];
                    const SymbolId symbol = g.itemNext[start];
                    if (symbol < 0) {
                        continue;
                    }
                    const int32_t to = lr0.kernelPosition(targetOf[symbol], start + 1);
                    uint64_t* target = &kernelLookaheads_[static_cast<size_t>(to) * words_];
                    for (int32_t w = 0; w < words_; ++w) {
                        target[w] |= set[w] & spontaneousMask[w];
                    }
                    if (propagates) {
                        edges.emplace_back(from, to);
                    }
                }
            }
        }
        for (const Transition& transition : transitions) {
            targetOf[transition.symbol] = -1;
        }
    }

    // Edges grouped by source (counting sort), duplicates dropped.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    propagateStart_.assign(static_cast<size_t>(kernelCount) + 1, 0);
    propagateTo_.resize(edges.size());
    for (size_t i = 0; i < edges.size(); ++i) {
        ++propagateStart_[static_cast<size_t>(edges[i].first) + 1];
        propagateTo_[i] = edges[i].second;
    }
    for (int32_t k = 0; k < kernelCount; ++k) {
        propagateStart_[static_cast<size_t>(k) + 1] += propagateStart_[static_cast<size_t>(k)];
    }
}

void LALRTableBuilder::propagateLookaheads() {
    const int32_t kernelCount = collection_->kernelItemCount();
    std::vector<uint8_t> queued(kernelCount, 0);
    std::vector<int32_t> work;
    work.reserve(kernelCount);
    for (int32_t k = kernelCount; k-- > 0;) {
        if (!TerminalSet::isEmpty(&kernelLookaheads_[static_cast<size_t>(k) * words_], words_)) {
            queued[k] = 1;
            work.push_back(k);
        }
    }
    while (!work.empty()) {
        const int32_t from = work.back();
        work.pop_back();
        queued[from] = 0;
        const uint64_t* source = &kernelLookaheads_[static_cast<size_t>(from) * words_];
        for (int32_t e = propagateStart_[from]; e < propagateStart_[from + 1]; ++e) {
            const int32_t to = propagateTo_[e];
            if (TerminalSet::unite(&kernelLookaheads_[static_cast<size_t>(to) * words_], source, words_) &&
                !queued[to]) {
                queued[to] = 1;
                work.push_back(to);
            }
        }
    }
}

void LALRTableBuilder::closeStates() {
    const DenseGrammar& g = *dense_;
    const FirstSets& first = *firstSets_;
    const LR0Collection& lr0 = *collection_;
    const int32_t stateTotal = lr0.stateCount();
    stateStart_.assign(1, 0);
    stateStart_.reserve(static_cast<size_t>(stateTotal) + 1);
    stateItems_.clear();
    stateLookaheads_.clear();
    liveKernels_.assign(stateTotal, 0);
    auto addItem = [&](ItemId item, const uint64_t* set) {
        stateItems_.push_back(LR1StateItem{item, static_cast<int32_t>(stateLookaheads_.size())});
        stateLookaheads_.insert(stateLookaheads_.end(), set, set + words_);
    };

    for (StateIndex state = 0; state < stateTotal; ++state) {
        ++ntGeneration_;
        reached_.clear();
        work_.clear();
        const std::span<const ItemId> kernel = lr0.kernel(state);
        const int32_t base = lr0.kernelStart(state);
        const size_t firstOfState = stateItems_.size();
        for (size_t position = 0; position < kernel.size(); ++position) {
            const uint64_t* set = &kernelLookaheads_[static_cast<size_t>(base + static_cast<int32_t>(position)) * words_];
            if (TerminalSet::isEmpty(set, words_)) {
                continue;  // a kernel item without lookahead is not part of the LR(1) state
            }
            ++liveKernels_[state];
            const ItemId item = kernel[position];
            addItem(item, set);
            const SymbolId next = g.itemNext[item];
            if (next < 0 || !g.expandable[next]) {
                continue;
            }
            touchNonTerminal(next);
            bool grown = TerminalSet::unite(ntSet(next), first.restFirst(item), words_);
            if (first.restNullable(item)) {
                grown |= TerminalSet::unite(ntSet(next), set, words_);
            }
            if (grown && !ntQueued_[next]) {
                ntQueued_[next] = 1;
                work_.push_back(next);
            }
        }
        closeNonTerminals();
        for (SymbolId reached : reached_) {
            const uint64_t* set = ntSet(reached);
            if (TerminalSet::isEmpty(set, words_)) {
                continue;
            }
            for (int32_t k = g.productionsStart[reached]; k < g.productionsStart[reached + 1]; ++k) {
                addItem(g.firstItem[g.productions[k]], set);
            }
        }
        std::sort(stateItems_.begin() + static_cast<std::ptrdiff_t>(firstOfState), stateItems_.end(),
                  [](const LR1StateItem& a, const LR1StateItem& b) { return a.item < b.item; });
        stateStart_.push_back(static_cast<int32_t>(stateItems_.size()));
    }
}
