// The LR(0) automaton: closures by non-terminal (each non-terminal's productions
// are added once per state), gotos by bucketing the closure's items on the symbol
// after the dot, and states found by kernel content through a hash index.
#include "parser/LR0Collection.h"

#include <algorithm>
#include <utility>

#include "parser/Fnv1a.h"

// Builds the automaton on dense item numbers and offers the same operations on sets of LR0Item
// values. build() seeds state 0 from production 0, then takes the states in number order: it
// gathers the non-terminals a state's closure needs, buckets the moved items by symbol, and hands
// each bucket to findOrAddState, which returns a known state or appends a new one. The growing
// state list is thus also the work queue. The closures mark visited symbols in stamp_ and
// generation_, which even const methods write, so two closures must not run at the same time on
// one object.
Symbol LR0Item::nextSymbol() const {
    if (production == nullptr || isComplete()) {
        return Symbol();
    }
    return production->rule.right[static_cast<size_t>(dot)];
}

// A default item without a production counts as complete, so callers that test this first do not
// go on to read the rule through a null pointer.
bool LR0Item::isComplete() const {
    return production == nullptr || static_cast<size_t>(dot) >= production->rule.right.size();
}

bool LR0Item::isAccept() const {
    if (production == nullptr || !production->rule.left.isKind(SymbolKind::AugmentedStart)) {
        return false;
    }
    // isComplete() has to come first: it guarantees that dot is a valid index into the right side
    // before the second test reads it.
    return isComplete() || production->rule.right[static_cast<size_t>(dot)].isKind(SymbolKind::EndOfStream);
}

uint64_t LR0Item::hash() const {
    // As long as dots stay below 65536, each pair of production and dot gives its own number
    // before hashing: production 3 with dot 2 gives 196610.
    return fnv1aOfBytes(static_cast<uint64_t>(static_cast<int64_t>(productionIndex) * 65536 + dot), 8);
}

LR0Collection::LR0Collection(const GrammarInfo& grammar, const DenseGrammar& dense)
    : grammar_(&grammar), dense_(&dense) {}

LR0Item LR0Collection::item(ItemId id) const {
    // The id must be a valid dense item number, since it indexes the table unchecked. The result
    // points into the grammar's production list and is usable only while that list stays in place.
    const ProductionIndex p = dense_->itemProduction[id];
    return LR0Item{&grammar_->productions[static_cast<uint32_t>(p)], p, dense_->dotOf(id)};
}

namespace {

uint64_t hashKernel(const ItemId* items, size_t count) {
    uint64_t hash = kFnv1aOffsetBasis;
    for (size_t i = 0; i < count; ++i) {
        // Mixes in a whole 32-bit item number per step, not single bytes. The result depends on
        // the order of the items, so equal kernels hash alike only because they arrive sorted.
        hash = (hash ^ static_cast<uint32_t>(items[i])) * kFnv1aPrime;
    }
    return hash;
}

}  // namespace

StateIndex LR0Collection::findOrAddState(std::span<const ItemId> kernel) {
    // A one-item kernel (most gotos) is its item's entry, no hashing needed.
    if (kernel.size() == 1) {
        StateIndex& single = singleItemState_[static_cast<size_t>(kernel[0])];
        if (single < 0) {
            single = addState(kernel, 0);
        }
        return single;
    }
    const uint64_t hash = hashKernel(kernel.data(), kernel.size());
    const size_t mask = slots_.size() - 1;
    size_t slot = static_cast<size_t>(hash) & mask;
    while (slots_[slot] >= 0) {
        const StateIndex state = slots_[slot];
        if (kernelHash_[state] == hash) {
            std::span<const ItemId> existing = this->kernel(state);
            if (existing.size() == kernel.size()) {
                size_t i = 0;
                while (i < kernel.size() && existing[i] == kernel[i]) {
                    ++i;
                }
                if (i == kernel.size()) {
                    return state;
                }
            }
        }
        slot = (slot + 1) & mask;
    }
    const StateIndex state = addState(kernel, hash);
    slots_[slot] = state;
    // Keep the index at most half full.
    if (++hashedStates_ * 2 > slots_.size()) {
        std::vector<StateIndex> grown(slots_.size() * 2, -1);
        const size_t grownMask = grown.size() - 1;
        for (StateIndex s = 0; s < stateCount(); ++s) {
            if (kernelStart_[s + 1] - kernelStart_[s] == 1) {
                continue;  // found through singleItemState_
            }
            size_t position = static_cast<size_t>(kernelHash_[s]) & grownMask;
            while (grown[position] >= 0) {
                position = (position + 1) & grownMask;
            }
            grown[position] = s;
        }
        slots_.swap(grown);
    }
    return state;
}

StateIndex LR0Collection::addState(std::span<const ItemId> kernel, uint64_t hash) {
    const StateIndex state = stateCount();
    kernelHash_.push_back(hash);
    kernelItems_.insert(kernelItems_.end(), kernel.begin(), kernel.end());
    kernelStart_.push_back(static_cast<int32_t>(kernelItems_.size()));
    return state;
}

// Extends the list in place to its closure. The first item found before a non-terminal stamps it
// with the current generation and adds its productions at dot 0; later items before the same
// symbol add nothing, which also ends left recursion such as A -> A x.
void LR0Collection::closeInto(std::vector<ItemId>& items) const {
    const DenseGrammar& g = *dense_;
    ++generation_;
    // The loop runs by index and rereads the size because the body appends to the vector: the
    // appended items must be visited too, and an iterator would not survive a reallocation.
    for (size_t i = 0; i < items.size(); ++i) {
        const SymbolId next = g.itemNext[items[i]];
        if (next < 0 || !g.expandable[next] || stamp_[next] == generation_) {
            continue;
        }
        stamp_[next] = generation_;
        for (int32_t k = g.productionsStart[next]; k < g.productionsStart[next + 1]; ++k) {
            items.push_back(g.firstItem[g.productions[k]]);
        }
    }
}

std::vector<ItemId> LR0Collection::closure(StateIndex state) const {
    std::span<const ItemId> items = kernel(state);
    std::vector<ItemId> result(items.begin(), items.end());
    closeInto(result);
    return result;
}

// The binary search relies on the kernel being sorted. If a state's kernel starts at position 5
// and holds items 8 and 12, item 12 gives 6, while item 9 lands on 12, differs from it and gives
// -1.
int32_t LR0Collection::kernelPosition(StateIndex state, ItemId item) const {
    const ItemId* begin = kernelItems_.data() + kernelStart_[state];
    const ItemId* end = kernelItems_.data() + kernelStart_[state + 1];
    const ItemId* found = std::lower_bound(begin, end, item);
    if (found == end || *found != item) {
        return -1;
    }
    return static_cast<int32_t>(found - kernelItems_.data());
}

Result LR0Collection::build() {
    const DenseGrammar& g = *dense_;
    kernelStart_.assign(1, 0);
    kernelItems_.clear();
    transitionStart_.assign(1, 0);
    transitions_.clear();
    kernelHash_.clear();
    closureSize_.clear();
    // Room for what grammars of operator levels reach (two to three kernel items and
    // four to five transitions per item), so that the lists are seldom copied; an
    // unused reserve costs address space only.
    kernelItems_.reserve(static_cast<size_t>(g.itemCount()) * 3);
    transitions_.reserve(static_cast<size_t>(g.itemCount()) * 6);
    kernelStart_.reserve(static_cast<size_t>(g.itemCount()) + 1);
    transitionStart_.reserve(static_cast<size_t>(g.itemCount()) + 1);
    kernelHash_.reserve(static_cast<size_t>(g.itemCount()));
    closureSize_.reserve(static_cast<size_t>(g.itemCount()));
    slots_.assign(256, -1);
    hashedStates_ = 0;
    singleItemState_.assign(static_cast<size_t>(g.itemCount()), -1);
    stamp_.assign(g.symbolCount, 0);
    generation_ = 0;
    if (g.productionCount() == 0) {
        kernelStart_.push_back(0);
        transitionStart_.push_back(0);
        return Result();
    }

    // Per non-terminal, once: the non-terminals its right sides start with (the
    // closure walks these instead of items). The moves of its dot-0 items are the
    // dense grammar's startMoves.
    const size_t symbolTotal = static_cast<size_t>(g.symbolCount);
    std::vector<int32_t> startsStart(symbolTotal + 1, 0);
    std::vector<SymbolId> starts;
    for (SymbolId symbol = 0; symbol < g.symbolCount; ++symbol) {
        ++generation_;
        for (const ItemMove& move : g.startMovesOf(symbol)) {
            if (g.expandable[move.symbol] && stamp_[move.symbol] != generation_) {
                stamp_[move.symbol] = generation_;
                starts.push_back(move.symbol);
            }
        }
        startsStart[static_cast<size_t>(symbol) + 1] = static_cast<int32_t>(starts.size());
    }

    const ItemId startItem = g.firstItem[0];
    findOrAddState(std::span<const ItemId>(&startItem, 1));
    std::vector<SymbolId> closed;   // non-terminals whose dot-0 items close the state
    // The kernels of one state's gotos, side by side: at most one moved item per item.
    std::vector<ItemId> moved(static_cast<size_t>(g.itemCount()));
    std::vector<int32_t> count(symbolTotal, 0);
    std::vector<int32_t> fill(symbolTotal, 0);
    // Symbols some item of the state moves over; walked in ascending order, which
    // fixes the order of the transitions and so the numbering of new states.
    const int32_t symbolWords = static_cast<int32_t>((symbolTotal + 63) / 64);
    std::vector<uint64_t> touched(static_cast<size_t>(symbolWords), 0);
    auto touch = [&](SymbolId symbol) {
        uint64_t& word = touched[static_cast<size_t>(symbol) >> 6];
        const uint64_t bit = uint64_t(1) << (symbol & 63);
        if ((word & bit) == 0) {
            word |= bit;
            count[static_cast<size_t>(symbol)] = 0;
        }
        ++count[static_cast<size_t>(symbol)];
    };
    for (StateIndex state = 0; state < stateCount(); ++state) {
        // Closure, by non-terminal.
        ++generation_;
        closed.clear();
        for (int32_t k = kernelStart_[state]; k < kernelStart_[state + 1]; ++k) {
            const SymbolId next = g.itemNext[kernelItems_[static_cast<size_t>(k)]];
            if (next < 0) {
                continue;
            }
            touch(next);
            if (g.expandable[next] && stamp_[next] != generation_) {
                stamp_[next] = generation_;
                closed.push_back(next);
            }
        }
        for (size_t i = 0; i < closed.size(); ++i) {
            const SymbolId symbol = closed[i];
            for (int32_t k = startsStart[symbol]; k < startsStart[symbol + 1]; ++k) {
                const SymbolId start = starts[static_cast<size_t>(k)];
                if (stamp_[start] != generation_) {
                    stamp_[start] = generation_;
                    closed.push_back(start);
                }
            }
            for (const ItemMove& move : g.startMovesOf(symbol)) {
                touch(move.symbol);
            }
        }

        closureSize_.push_back(static_cast<int32_t>(closed.size()));

        // Bucket the moved items by the symbol they move over (counting sort).
        int32_t offset = 0;
        for (int32_t w = 0; w < symbolWords; ++w) {
            for (uint64_t word = touched[static_cast<size_t>(w)]; word != 0; word &= word - 1) {
                const SymbolId symbol = w * 64 + __builtin_ctzll(word);
                fill[static_cast<size_t>(symbol)] = offset;
                offset += count[static_cast<size_t>(symbol)];
            }
        }
        for (int32_t k = kernelStart_[state]; k < kernelStart_[state + 1]; ++k) {
            const ItemId item = kernelItems_[static_cast<size_t>(k)];
            const SymbolId next = g.itemNext[item];
            if (next >= 0) {
                moved[static_cast<size_t>(fill[static_cast<size_t>(next)]++)] = item + 1;
            }
        }
        for (SymbolId symbol : closed) {
            for (const ItemMove& move : g.startMovesOf(symbol)) {
                moved[static_cast<size_t>(fill[static_cast<size_t>(move.symbol)]++)] = move.moved;
            }
        }

        // Every bucket, sorted, is the kernel of a goto. Buckets are short and mostly
        // ascending already (kernel items first, then each non-terminal's items in order).
        for (int32_t w = 0; w < symbolWords; ++w) {
            uint64_t word = std::exchange(touched[static_cast<size_t>(w)], 0);
            for (; word != 0; word &= word - 1) {
                const SymbolId symbol = w * 64 + __builtin_ctzll(word);
                ItemId* end = moved.data() + fill[static_cast<size_t>(symbol)];
                ItemId* begin = end - count[static_cast<size_t>(symbol)];
                for (ItemId* i = begin + 1; i < end; ++i) {
                    const ItemId value = *i;
                    ItemId* j = i;
                    for (; j > begin && *(j - 1) > value; --j) {
                        *j = *(j - 1);
                    }
                    *j = value;
                }
                // Most gotos reach a known one-item kernel: looked up here, without a call.
                const StateIndex known = end - begin == 1 ? singleItemState_[static_cast<size_t>(*begin)] : -1;
                const StateIndex target = known >= 0 ? known : findOrAddState(std::span<const ItemId>(begin, end));
                transitions_.push_back(Transition{symbol, target});
            }
        }
        transitionStart_.push_back(static_cast<int32_t>(transitions_.size()));
    }
    return Result();
}

// ---------------------------------------------------------------------------
// Set forms

uint64_t itemSetHash(const LR0ItemSet& items) {
    // XOR does not depend on order, so equal sets hash alike whatever order they are iterated in.
    // An empty set gives 0.
    uint64_t hash = 0;
    for (const LR0Item& item : items) {
        hash ^= item.hash();
    }
    return hash;
}

bool sameItems(const LR0ItemSet& a, const LR0ItemSet& b) {
    if (a.size() != b.size()) {
        return false;
    }
    // With equal sizes and no duplicates in a set, finding each item of a in b is enough to prove
    // equality.
    for (const LR0Item& item : a) {
        if (b.count(item) == 0) {
            return false;
        }
    }
    return true;
}

// The inverse of item(). It uses only the production index and the dot, so the index must be valid
// even when the production pointer is set.
ItemId LR0Collection::itemId(const LR0Item& item) const { return dense_->firstItem[item.productionIndex] + item.dot; }

LR0ItemSet LR0Collection::closure(const LR0ItemSet& items) const {
    std::vector<ItemId> ids;
    ids.reserve(items.size());
    for (const LR0Item& item : items) {
        ids.push_back(itemId(item));
    }
    // build() normally sizes the stamps. This lets the set form work on a collection that has not
    // been built.
    if (stamp_.size() < static_cast<size_t>(dense_->symbolCount)) {
        stamp_.assign(dense_->symbolCount, 0);
    }
    // Items already in the set are not added twice by the closure below: it only
    // adds dot-0 items, once per non-terminal, so a dot-0 item given by the caller
    // may come again and is merged by the set.
    closeInto(ids);
    LR0ItemSet result;
    result.reserve(ids.size());
    for (ItemId id : ids) {
        result.insert(item(id));
    }
    return result;
}

LR0ItemSet LR0Collection::goTo(const LR0ItemSet& items, const Symbol& symbol) const {
    LR0ItemSet moved;
    for (const LR0Item& item : items) {
        // The completeness test keeps finished items out when the symbol passed in is the default
        // Symbol, which nextSymbol() returns for them.
        if (!item.isComplete() && item.nextSymbol() == symbol) {
            moved.insert(LR0Item{item.production, item.productionIndex, item.dot + 1});
        }
    }
    return moved.empty() ? moved : closure(moved);
}

LR0ItemSet LR0Collection::kernel(const LR0ItemSet& items) {
    LR0ItemSet result;
    for (const LR0Item& item : items) {
        // The start item has its dot at 0 but belongs to the kernel, so the left side is tested
        // too; the dot alone would leave the start state without a kernel.
        if (item.dot > 0 || (item.production != nullptr && item.production->rule.left.isKind(SymbolKind::AugmentedStart))) {
            result.insert(item);
        }
    }
    return result;
}

LR0ItemSet LR0Collection::stateItems(StateIndex state) const {
    LR0ItemSet result;
    for (ItemId id : closure(state)) {
        result.insert(item(id));
    }
    return result;
}
