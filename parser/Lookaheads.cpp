// LALR(1) lookaheads. For every kernel item K of every state, the LR(1) closure of
// [K, #] with the probe lookahead # tells which lookaheads the items reached by a
// transition receive spontaneously and which they inherit from K (propagation).
// Lookaheads are bit sets over terminal numbers, the closures are computed per
// non-terminal (all dot-0 items of one non-terminal share their lookaheads), and
// propagation runs over a work list until nothing grows.
#include "parser/Lookaheads.h"

#include <algorithm>

#include "parser/TerminalSet.h"

// Only the address of the grammar is kept, so the grammar must outlive the builder. Nothing is
// computed here: the accessors dereference pointers that stay null until build or buildLALR has
// run.
LALRTableBuilder::LALRTableBuilder(const GrammarInfo& grammar) : grammar_(&grammar) {}

LALRTableBuilder::~LALRTableBuilder() = default;

// Makes the dense grammar and the FIRST sets anew even when an earlier call left some. The dense
// grammar comes first because FirstSets is constructed on it. A failure of the FIRST sets is
// returned before any state is built.
Result LALRTableBuilder::build() {
    dense_ = std::make_unique<DenseGrammar>(*grammar_);
    firstSets_ = std::make_unique<FirstSets>(*dense_);
    Result result = firstSets_->compute();
    if (result.failed()) {
        return result;
    }
    return buildLALR();
}

// Can follow build or run alone, in which case it makes the dense grammar and FIRST sets itself.
// The LR(0) collection is rebuilt on each call, and its failure ends the call before any lookahead
// storage is set up.
Result LALRTableBuilder::buildLALR() {
    if (!dense_) {
        dense_ = std::make_unique<DenseGrammar>(*grammar_);
    }
    if (!firstSets_) {
        firstSets_ = std::make_unique<FirstSets>(*dense_);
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
    // Stamps start at 0 and every closure raises ntGeneration_ before it touches a set, so at the
    // first closure no non-terminal counts as touched yet.
    ntStamp_.assign(g.symbolCount, 0);
    ntQueued_.assign(g.symbolCount, 0);
    ntGeneration_ = 0;

    buildClosureEdges();
    kernelLookaheads_.assign(static_cast<size_t>(collection_->kernelItemCount()) * words_, 0);
    if (collection_->kernelItemCount() > 0) {
        // The augmented item of the start state looks ahead to the end of the input.
        TerminalSet::insert(&kernelLookaheads_[0], DenseGrammar::kEndOfStream);
    }
    // Most grammars have fewer than 64 terminals: one word per set, known at
    // compile time in the steps below.
    if (words_ == 1) {
        // The order is fixed: discovery creates the nodes, their edges and the spontaneous
        // lookaheads, propagation grows those sets along the edges, and closeStates copies the
        // final sets into the per-state arrays. Only then may the working sets be released.
        discoverLookaheads<1>();
        propagateLookaheads<1>();
        closeStates<1>();
    } else {
        discoverLookaheads<0>();
        propagateLookaheads<0>();
        closeStates<0>();
    }
    releaseWorkingSets();
    return Result();
}

namespace {

// A plain clear would keep the capacity. Swapping with an empty temporary hands the buffer to that
// temporary, which frees it at the end of the statement.
template <typename T>
void release(std::vector<T>& items) {
    std::vector<T>().swap(items);
}

// Appends an empty set of the given words (word by word: cheaper than a resize
// to a value for the one or two words of most grammars).
void appendEmptySet(std::vector<uint64_t>& sets, int32_t words) {
    for (int32_t i = 0; i < words; ++i) {
        sets.push_back(0);
    }
}

}  // namespace

// The closed states hold all that is read later; the memory of the propagation
// goes back before the tables are filled, which can then reuse it.
void LALRTableBuilder::releaseWorkingSets() {
    release(kernelLookaheads_);
    release(nodeSymbol_);
    release(closureNodeStart_);
    release(needsClosure_);
    release(edgeRuns_);
    release(propagateTo_);
    release(nodeOf_);
    release(edgeStart_);
    release(edges_);
    release(edgeSets_);
    release(ntSets_);
    release(ntStamp_);
    release(ntQueued_);
    release(reached_);
    release(work_);
}

// Clears a non-terminal's set lazily, on its first use in the current closure, so a new closure
// costs one counter step instead of a sweep over all symbols. It must run before ntSet is read or
// written for that symbol, or bits of an earlier closure would leak in. The stamp also keeps each
// symbol in reached_ once per closure.
template <int32_t Words>
void LALRTableBuilder::touchNonTerminal(SymbolId s) {
    const int32_t words = Words > 0 ? Words : words_;
    if (ntStamp_[s] == ntGeneration_) {
        return;
    }
    ntStamp_[s] = ntGeneration_;
    TerminalSet::clear(ntSet<Words>(s), words);
    ntQueued_[s] = 0;
    reached_.push_back(s);
}

// Condenses the productions of each non-terminal into one edge per distinct starting non-terminal,
// so closures need not walk productions again. For B -> C x | C y there is a single edge to C with
// the set {x, y} that does not pass on; a further production B -> C would set passesOn.
void LALRTableBuilder::buildClosureEdges() {
    const DenseGrammar& g = *dense_;
    const FirstSets& first = *firstSets_;
    edgeStart_.assign(1, 0);
    edges_.clear();
    edgeSets_.clear();
    std::vector<int32_t> edgeOf(g.symbolCount, -1);
    for (SymbolId left = 0; left < g.symbolCount; ++left) {
        const size_t firstEdge = edges_.size();
        for (int32_t k = g.productionsStart[left]; k < g.productionsStart[left + 1]; ++k) {
            const ItemId start = g.firstItem[g.productions[k]];
            const SymbolId next = g.itemNext[start];
            // A negative next symbol means the production is empty, so nothing starts it; a symbol
            // that is not expandable adds no items to a closure. Neither gets an edge.
            if (next < 0 || !g.expandable[next]) {
                continue;
            }
            if (edgeOf[next] < 0) {
                edgeOf[next] = static_cast<int32_t>(edges_.size());
                edges_.push_back(ClosureEdge{next, static_cast<int32_t>(edgeSets_.size()), false});
                appendEmptySet(edgeSets_, words_);
            }
            // The reference is taken only after the push_back above, which may move the edges. For
            // the same reason an edge stores an offset into edgeSets_ and not a pointer.
            ClosureEdge& edge = edges_[static_cast<size_t>(edgeOf[next])];
            TerminalSet::unite(&edgeSets_[static_cast<size_t>(edge.restFirst)], first.restFirst(start), words_);
            edge.passesOn = edge.passesOn || first.restNullable(start);
        }
        // Undoes just the entries this left side made, so edgeOf is all -1 again for the next one
        // without a pass over every symbol.
        for (size_t e = firstEdge; e < edges_.size(); ++e) {
            edgeOf[edges_[e].target] = -1;
        }
        // Pushed even when the symbol has no edges, so that edgeStart_[left + 1] is valid for
        // every symbol.
        edgeStart_.push_back(static_cast<int32_t>(edges_.size()));
    }
}

// Runs until no set grows, which must happen because sets only gain bits from a finite range. For
// E -> E + T | T with E seeded by {#}, the self edge adds + to E, and T, whose rest is empty,
// inherits {#, +}.
template <int32_t Words>
void LALRTableBuilder::closeNonTerminals() {
    const int32_t words = Words > 0 ? Words : words_;
    while (!work_.empty()) {
        const SymbolId left = work_.back();
        work_.pop_back();
        // The flag is dropped before the edges are followed. If a self edge then grows this very
        // set, the symbol is queued again, and edges already followed get the new bits on the next
        // visit.
        ntQueued_[left] = 0;
        for (int32_t e = edgeStart_[left]; e < edgeStart_[left + 1]; ++e) {
            const ClosureEdge& edge = edges_[static_cast<size_t>(e)];
            touchNonTerminal<Words>(edge.target);
            uint64_t* target = ntSet<Words>(edge.target);
            bool grown = TerminalSet::unite(target, &edgeSets_[static_cast<size_t>(edge.restFirst)], words);
            if (edge.passesOn) {
                grown |= TerminalSet::unite(target, ntSet<Words>(left), words);
            }
            // A target whose set did not grow has nothing new to pass on. One that stays empty is
            // still listed in reached_, which is why the users of that list test for empty sets.
            if (grown && !ntQueued_[edge.target]) {
                ntQueued_[edge.target] = 1;
                work_.push_back(edge.target);
            }
        }
    }
}

// Builds the propagation graph. Nodes 0 to kernelCount - 1 are the kernel items and node
// kernelCount + i is closure node i. edgeRuns_ and kernelLookaheads_ are both indexed by this
// number, so each new closure node must append to both.
template <int32_t Words>
void LALRTableBuilder::discoverLookaheads() {
    const int32_t words = Words > 0 ? Words : words_;
    const DenseGrammar& g = *dense_;
    const FirstSets& first = *firstSets_;
    const LR0Collection& lr0 = *collection_;
    const int32_t probe = g.probeBit();
    const int32_t kernelCount = lr0.kernelItemCount();
    const int32_t stateTotal = lr0.stateCount();
    // For the state being scanned: the global kernel number of every item that one
    // of its transitions reaches (the moved item i + 1 of closure item i).
    std::vector<int32_t> movedSlot(g.itemCount(), -1);
    // Edges are made source by source, so each source's edges are one run.
    propagateTo_.clear();
    propagateTo_.reserve(static_cast<size_t>(kernelCount) * 4);
    edgeRuns_.assign(static_cast<size_t>(kernelCount), EdgeRun{0, 0});
    edgeRuns_.reserve(static_cast<size_t>(kernelCount) + static_cast<size_t>(stateTotal) * 2);
    nodeSymbol_.reserve(static_cast<size_t>(stateTotal) * 2);
    kernelLookaheads_.reserve((static_cast<size_t>(kernelCount) + static_cast<size_t>(stateTotal) * 2) * words);
    nodeSymbol_.clear();
    closureNodeStart_.assign(1, 0);
    closureNodeStart_.reserve(static_cast<size_t>(stateTotal) + 1);
    needsClosure_.assign(stateTotal, 0);
    nodeOf_.assign(g.symbolCount, -1);
    const uint64_t probeWord = uint64_t(1) << (probe & 63);
    const int32_t probeIndex = probe >> 6;

    for (StateIndex state = 0; state < stateTotal; ++state) {
        const int32_t firstNode = static_cast<int32_t>(nodeSymbol_.size());
        std::span<const Transition> transitions = lr0.transitions(state);
        for (const Transition& transition : transitions) {
            const int32_t base = lr0.kernelStart(transition.target);
            std::span<const ItemId> targetKernel = lr0.kernel(transition.target);
            for (size_t position = 0; position < targetKernel.size(); ++position) {
                // Slots left by earlier states are not cleared. An item moved out of this state
                // lies in the kernel of one of its transition targets, so its slot is overwritten
                // here before it is read.
                movedSlot[targetKernel[position]] = base + static_cast<int32_t>(position);
            }
        }
        const std::span<const ItemId> kernel = transitions.empty() ? std::span<const ItemId>() : lr0.kernel(state);
        const int32_t base = lr0.kernelStart(state);
        for (size_t position = 0; position < kernel.size(); ++position) {
            const int32_t from = base + static_cast<int32_t>(position);
            const ItemId item = kernel[position];
            const SymbolId next = g.itemNext[item];
            if (next < 0) {
                continue;
            }
            // [K, #] itself moves over its next symbol: pure propagation.
            EdgeRun& run = edgeRuns_[static_cast<size_t>(from)];
            run.begin = static_cast<int32_t>(propagateTo_.size());
            propagateTo_.push_back(movedSlot[item + 1]);
            run.end = static_cast<int32_t>(propagateTo_.size());
            if (!g.expandable[next]) {
                continue;
            }
            // The LR(1) closure of [K, #], per non-terminal: what its dot-0 items
            // receive spontaneously, and whether K's own lookaheads reach them.
            ++ntGeneration_;
            reached_.clear();
            work_.clear();
            touchNonTerminal<Words>(next);
            uint64_t* seed = ntSet<Words>(next);
            // What follows the non-terminal supplies its first lookaheads. For a kernel item A ->
            // a . B c the seed of B is {c}; for A -> a . B nothing follows, so the seed is the
            // probe alone and K's own lookaheads will flow to B.
            TerminalSet::unite(seed, first.restFirst(item), words);
            if (first.restNullable(item)) {
                TerminalSet::insert(seed, probe);
            }
            if (!TerminalSet::isEmpty(seed, words)) {
                ntQueued_[next] = 1;
                work_.push_back(next);
            }
            closeNonTerminals<Words>();
            for (SymbolId reached : reached_) {
                uint64_t* set = ntSet<Words>(reached);
                if (TerminalSet::isEmpty(set, words)) {
                    continue;  // no item of this non-terminal exists in the closure
                }
                int32_t node = nodeOf_[reached];
                // Node numbers grow from state to state, so an entry below firstNode, including
                // -1, belongs to no node of this state and nodeOf_ needs no reset. With firstNode
                // 10, a stale 7 leads to a new node, while 12 was made by an earlier kernel item
                // of this state and is shared.
                if (node < firstNode) {
                    node = static_cast<int32_t>(nodeSymbol_.size());
                    nodeOf_[reached] = node;
                    nodeSymbol_.push_back(reached);
                    edgeRuns_.push_back(EdgeRun{0, 0});
                    appendEmptySet(kernelLookaheads_, words);
                }
                const bool propagates = (set[probeIndex] & probeWord) != 0;
                // The probe is only a marker. It is removed before the union so that stored sets
                // hold just real lookaheads, and its presence is turned into an edge from K
                // instead.
                set[probeIndex] &= ~probeWord;
                TerminalSet::unite(&kernelLookaheads_[static_cast<size_t>(kernelCount + node) * words], set, words);
                if (propagates) {
                    propagateTo_.push_back(kernelCount + node);
                }
            }
            // Extends the run over the edges to closure nodes added since. The entry is indexed
            // again because the push_back for new nodes may have moved edgeRuns_ and left the
            // earlier reference dangling.
            edgeRuns_[static_cast<size_t>(from)].end = static_cast<int32_t>(propagateTo_.size());
        }
        // Each closure node passes its set to the kernel items its productions move to.
        for (int32_t node = firstNode; node < static_cast<int32_t>(nodeSymbol_.size()); ++node) {
            const SymbolId symbol = nodeSymbol_[node];
            EdgeRun& run = edgeRuns_[static_cast<size_t>(kernelCount + node)];
            run.begin = static_cast<int32_t>(propagateTo_.size());
            // Must happen before the next state is scanned, since movedSlot still describes the
            // targets of this state's transitions.
            for (const ItemMove& move : g.startMovesOf(symbol)) {
                propagateTo_.push_back(movedSlot[move.moved]);
            }
            run.end = static_cast<int32_t>(propagateTo_.size());
        }
        closureNodeStart_.push_back(static_cast<int32_t>(nodeSymbol_.size()));
    }
}

// Words: the words of a set, or 0 for words_.
template <int32_t Words>
void LALRTableBuilder::propagateLookaheads() {
    const int32_t words = Words > 0 ? Words : words_;
    const int32_t nodeCount = static_cast<int32_t>(edgeRuns_.size());
    // These raw pointers stay valid because none of the three vectors changes size during
    // propagation.
    uint64_t* const sets = kernelLookaheads_.data();
    const EdgeRun* const runs = edgeRuns_.data();
    const int32_t* const targets = propagateTo_.data();
    // A node is on the work list at most once, so nodeCount entries suffice.
    std::vector<uint8_t> queued(nodeCount, 0);
    std::vector<int32_t> workList(static_cast<size_t>(nodeCount));
    int32_t* const work = workList.data();
    int32_t pending = 0;
    // Nodes with an empty set have nothing to pass on and join the list only once they receive
    // something. Filling from the highest number down makes the stack pop the lowest first: nodes
    // 5, 3 and 0 are pushed, and 0 is handled first.
    for (int32_t k = nodeCount; k-- > 0;) {
        if (!TerminalSet::isEmpty(sets + static_cast<size_t>(k) * words, words)) {
            queued[k] = 1;
            work[pending++] = k;
        }
    }
    while (pending > 0) {
        const int32_t from = work[--pending];
        // Cleared before the edges are followed, so a node that grows again through a cycle can
        // return to the list.
        queued[from] = 0;
        const uint64_t* source = sets + static_cast<size_t>(from) * words;
        const EdgeRun run = runs[from];
        for (int32_t e = run.begin; e < run.end; ++e) {
            const int32_t to = targets[e];
            if (TerminalSet::unite(sets + static_cast<size_t>(to) * words, source, words) && !queued[to]) {
                queued[to] = 1;
                work[pending++] = to;
            }
        }
    }
}

// Closes a state from its final kernel lookaheads instead of the probe, skipping items that
// received none. The result is left in ntSets_ and reached_ and must be read before the next
// closure starts.
template <int32_t Words>
void LALRTableBuilder::closeState(StateIndex state) {
    const int32_t words = Words > 0 ? Words : words_;
    const DenseGrammar& g = *dense_;
    const FirstSets& first = *firstSets_;
    const LR0Collection& lr0 = *collection_;
    ++ntGeneration_;
    reached_.clear();
    work_.clear();
    const std::span<const ItemId> kernel = lr0.kernel(state);
    const int32_t base = lr0.kernelStart(state);
    for (size_t position = 0; position < kernel.size(); ++position) {
        const uint64_t* set = &kernelLookaheads_[static_cast<size_t>(base + static_cast<int32_t>(position)) * words];
        const ItemId item = kernel[position];
        const SymbolId next = g.itemNext[item];
        if (next < 0 || !g.expandable[next] || TerminalSet::isEmpty(set, words)) {
            continue;
        }
        touchNonTerminal<Words>(next);
        bool grown = TerminalSet::unite(ntSet<Words>(next), first.restFirst(item), words);
        if (first.restNullable(item)) {
            grown |= TerminalSet::unite(ntSet<Words>(next), set, words);
        }
        if (grown && !ntQueued_[next]) {
            ntQueued_[next] = 1;
            work_.push_back(next);
        }
    }
    closeNonTerminals<Words>();
}

// Copies the non-empty sets into flat arrays in state order, where the entries of state s lie
// between start[s] and start[s + 1]. It reads the propagated sets, so it depends on propagation
// being finished.
template <int32_t Words>
void LALRTableBuilder::closeStates() {
    const int32_t words = Words > 0 ? Words : words_;
    const DenseGrammar& g = *dense_;
    const LR0Collection& lr0 = *collection_;
    const int32_t stateTotal = lr0.stateCount();
    const int32_t kernelCount = lr0.kernelItemCount();
    auto reset = [stateTotal](std::vector<int32_t>& start) {
        start.assign(1, 0);
        start.reserve(static_cast<size_t>(stateTotal) + 1);
    };
    reset(kernelItemStart_);
    reset(closureStart_);
    reset(completeStart_);
    reset(transitionStart_);
    kernelItems_.clear();
    closureEntries_.clear();
    completeItems_.clear();
    transitions_.clear();
    stateLookaheads_.clear();
    coreMismatch_ = false;
    auto setOf = [&](int32_t node) { return &kernelLookaheads_[static_cast<size_t>(node) * words]; };
    const size_t nodeTotal = static_cast<size_t>(kernelCount) + nodeSymbol_.size();
    // Every kept set is a kernel item or a closure node (fallback closures aside),
    // so these rarely grow.
    stateLookaheads_.reserve(nodeTotal * static_cast<size_t>(words));
    kernelItems_.reserve(static_cast<size_t>(kernelCount));
    closureEntries_.reserve(nodeSymbol_.size());
    completeItems_.reserve(nodeTotal);
    transitions_.reserve(lr0.transitionCount());
    // Returns an offset in words, since a pointer would dangle when the storage grows. With two
    // words per set, the third set kept gets offset 4.
    auto keep = [&](const uint64_t* set) {
        const size_t offset = stateLookaheads_.size();
        stateLookaheads_.insert(stateLookaheads_.end(), set, set + words);
        return static_cast<int32_t>(offset);
    };

    // Kernel items with lookaheads, per state: what an LR(1) goto must reproduce.
    std::vector<int32_t> liveKernels(stateTotal, 0);
    // This needs a pass of its own: checkGotos compares against the counts of transition targets,
    // and a target may have a higher number than the state being closed.
    for (StateIndex state = 0; state < stateTotal; ++state) {
        for (int32_t k = lr0.kernelStart(state); k < lr0.kernelStart(state + 1); ++k) {
            if (!TerminalSet::isEmpty(setOf(k), words)) {
                ++liveKernels[state];
            } else if (const SymbolId next = g.itemNext[lr0.kernel(state)[static_cast<size_t>(k - lr0.kernelStart(state))]];
                       next >= 0 && g.expandable[next]) {
                // The closure nodes of this state also hold spontaneous lookaheads that came from
                // this dead item. They cannot be separated out afterwards, so the state is marked
                // to have its closure computed afresh.
                needsClosure_[state] = 1;
            }
        }
    }

    // All zero between calls of checkGotos, which resets each transition symbol's count as it
    // reads it.
    std::vector<int32_t> moving(g.symbolCount, 0);
    auto addClosureEntry = [&](SymbolId symbol, const uint64_t* set) {
        const int32_t offset = keep(set);
        closureEntries_.push_back(ClosureEntry{symbol, offset});
        // An empty production is complete as soon as it enters the closure, so it is also a
        // reduction. It shares the offset of the closure entry instead of storing the set twice.
        for (const ItemId empty : g.emptyItemsOf(symbol)) {
            completeItems_.push_back(LR1StateItem{empty, offset});
        }
    };
    // The LR(1) goto on X holds one kernel item per live item of the state with X
    // after the dot; it keeps the target's core exactly when the counts agree.
    auto checkGotos = [&](std::span<const Transition> lr0Transitions, size_t firstKernel, size_t firstEntry) {
        for (size_t k = firstKernel; k < kernelItems_.size(); ++k) {
            if (const SymbolId next = g.itemNext[kernelItems_[k].item]; next >= 0) {
                ++moving[next];
            }
        }
        for (size_t e = firstEntry; e < closureEntries_.size(); ++e) {
            for (const ItemMove& move : g.startMovesOf(closureEntries_[e].nonTerminal)) {
                ++moving[move.symbol];
            }
        }
        for (const Transition& transition : lr0Transitions) {
            const int32_t count = moving[transition.symbol];
            moving[transition.symbol] = 0;
            // No live item moves over this symbol, so the LR(1) goto is empty and the transition
            // is dropped.
            if (count == 0) {
                continue;
            }
            // If two live items move over x but the target has three live kernel items, the third
            // got its lookaheads through another state, and 2 differs from 3. The mismatch is only
            // recorded; the transition is still kept.
            if (count != liveKernels[transition.target]) {
                coreMismatch_ = true;
            }
            transitions_.push_back(transition);
        }
    };
    for (StateIndex state = 0; state < stateTotal; ++state) {
        const std::span<const ItemId> kernel = lr0.kernel(state);
        const int32_t base = lr0.kernelStart(state);
        const size_t firstKernel = kernelItems_.size();
        const size_t firstEntry = closureEntries_.size();
        const size_t firstComplete = completeItems_.size();
        for (size_t position = 0; position < kernel.size(); ++position) {
            const uint64_t* set = setOf(base + static_cast<int32_t>(position));
            if (TerminalSet::isEmpty(set, words)) {
                continue;  // a kernel item without lookahead is not part of the LR(1) state
            }
            const ItemId item = kernel[position];
            const LR1StateItem kept{item, keep(set)};
            kernelItems_.push_back(kept);
            if (g.itemNext[item] < 0) {
                completeItems_.push_back(kept);
            }
        }
        if (needsClosure_[state]) {
            closeState<Words>(state);
            for (SymbolId reached : reached_) {
                if (!TerminalSet::isEmpty(ntSet<Words>(reached), words)) {
                    addClosureEntry(reached, ntSet<Words>(reached));
                }
            }
        } else {
            for (int32_t node = closureNodeStart_[state]; node < closureNodeStart_[state + 1]; ++node) {
                const uint64_t* set = setOf(kernelCount + node);
                if (!TerminalSet::isEmpty(set, words)) {
                    addClosureEntry(nodeSymbol_[node], set);
                }
            }
        }
        // Kernel items and empty productions were appended in different orders, so only this
        // state's tail is sorted to give the order by item number that completeItems promises.
        std::sort(completeItems_.begin() + static_cast<std::ptrdiff_t>(firstComplete), completeItems_.end(),
                  [](const LR1StateItem& a, const LR1StateItem& b) { return a.item < b.item; });

        // A state whose every LR(0) item has lookaheads moves all of them: each LR(1)
        // goto is its LR(0) goto, with every kernel item alive, and keeps the core.
        const std::span<const Transition> lr0Transitions = lr0.transitions(state);
        // One dead kernel item, or one closure entry left out for its empty set, makes these
        // counts differ and sends the state through checkGotos.
        if (!needsClosure_[state] && liveKernels[state] == static_cast<int32_t>(kernel.size()) &&
            closureEntries_.size() - firstEntry == static_cast<size_t>(lr0.closureSize(state))) {
            transitions_.insert(transitions_.end(), lr0Transitions.begin(), lr0Transitions.end());
        } else {
            checkGotos(lr0Transitions, firstKernel, firstEntry);
        }
        // All four starts are pushed for every state, even when it added nothing, or the runs of
        // later states would shift.
        kernelItemStart_.push_back(static_cast<int32_t>(kernelItems_.size()));
        closureStart_.push_back(static_cast<int32_t>(closureEntries_.size()));
        completeStart_.push_back(static_cast<int32_t>(completeItems_.size()));
        transitionStart_.push_back(static_cast<int32_t>(transitions_.size()));
    }
}

// ---------------------------------------------------------------------------
// Set forms

LR1ItemSet LALRTableBuilder::state(StateIndex state) const {
    // Expands the compact form: a closure entry stands for the dot-0 items of all productions of
    // its non-terminal, so two productions with three lookaheads give six items.
    const LR0Collection& lr0 = *collection_;
    const DenseGrammar& g = *dense_;
    LR1ItemSet items;
    auto add = [&](ItemId id, int32_t offset) {
        TerminalSet::forEach(lookaheads(offset), words_, [&](int32_t terminal) {
            // Bits from terminalCount upward stand for no terminal of the grammar and yield no
            // item.
            if (terminal < g.terminalCount) {
                items.insert(LR1Item{lr0.item(id), g.symbols[terminal]});
            }
        });
    };
    for (const LR1StateItem& item : kernelItems(state)) {
        add(item.item, item.lookaheads);
    }
    for (const ClosureEntry& entry : closureEntries(state)) {
        for (int32_t k = g.productionsStart[entry.nonTerminal]; k < g.productionsStart[entry.nonTerminal + 1]; ++k) {
            add(g.firstItem[g.productions[k]], entry.lookaheads);
        }
    }
    return items;
}

// Works item by item on any given set, without using the computed states, but needs the dense
// grammar, the FIRST sets and the collection to exist.
LR1ItemSet LALRTableBuilder::closure(const LR1ItemSet& items) const {
    const DenseGrammar& g = *dense_;
    LR1ItemSet result = items;
    std::vector<LR1Item> work(items.begin(), items.end());
    std::vector<LR1Item> next;
    std::vector<Symbol> sequence;
    while (!work.empty()) {
        next.clear();
        for (const LR1Item& item : work) {
            const Symbol symbol = item.nextSymbol();
            if (item.isComplete() || !symbol.isNonTerminal()) {
                continue;
            }
            const SymbolId id = g.find(symbol);
            if (id < 0) {
                continue;
            }
            const RuleSymbols& right = item.core.production->rule.right;
            // The lookahead is appended to what follows the non-terminal, so it counts only when
            // that rest can be empty. For [A -> a . B c, x] the sequence is c x and B's items get
            // c; for [A -> a . B, x] they get x.
            sequence.assign(right.begin() + item.core.dot + 1, right.end());
            sequence.push_back(item.lookahead);
            const SymbolSet first = firstSets_->ofSequence(sequence);
            for (int32_t k = g.productionsStart[id]; k < g.productionsStart[id + 1]; ++k) {
                const ProductionIndex p = g.productions[k];
                for (const Symbol& lookahead : first) {
                    LR1Item added{collection_->item(g.firstItem[p]), lookahead};
                    // Only items new to the result are expanded in the next round, which ends the
                    // loop for recursive rules. They go to a second list because growing work
                    // would invalidate the iteration over it.
                    if (result.insert(added).second) {
                        next.push_back(added);
                    }
                }
            }
        }
        work.swap(next);
    }
    return result;
}

// The lookahead stays with the item while the dot moves one symbol on. When no item has the symbol
// after its dot, the result is the empty set.
LR1ItemSet LALRTableBuilder::goTo(const LR1ItemSet& items, const Symbol& symbol) const {
    LR1ItemSet moved;
    for (const LR1Item& item : items) {
        if (!item.isComplete() && item.nextSymbol() == symbol) {
            moved.insert(LR1Item{LR0Item{item.core.production, item.core.productionIndex, item.core.dot + 1},
                                 item.lookahead});
        }
    }
    return moved.empty() ? moved : closure(moved);
}

// Items that differ only in their lookahead collapse into one core, since the result is a set.
LR0ItemSet LALRTableBuilder::coresOf(const LR1ItemSet& items) {
    LR0ItemSet cores;
    for (const LR1Item& item : items) {
        cores.insert(item.core);
    }
    return cores;
}

// The position in the result is the state number. Each state is expanded in full first, so this
// costs far more than reading kernelItems.
std::vector<LR0ItemSet> LALRTableBuilder::stateCores() const {
    std::vector<LR0ItemSet> cores;
    cores.reserve(static_cast<size_t>(stateCount()));
    for (StateIndex s = 0; s < stateCount(); ++s) {
        cores.push_back(coresOf(state(s)));
    }
    return cores;
}
