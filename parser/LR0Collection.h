// The canonical collection of LR(0) item sets. A state is identified by its kernel
// (sorted item numbers); states are numbered breadth first from the start state in
// order of discovery, symbols of one state in ascending symbol number, so the
// numbering is the same in every run.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "core/Result.h"
#include "parser/DenseGrammar.h"
#include "parser/FlatHashMap.h"
#include "parser/GrammarInfo.h"

// An item as a value over the production list, which outlives all items.
struct LR0Item {
    const Production* production = nullptr;
    int32_t productionIndex = -1;
    int32_t dot = 0;

    Symbol nextSymbol() const;
    bool isComplete() const;
    // Left side <AUG-START> and the dot at the end or before an <E-O-S>.
    bool isAccept() const;
    // FNV-1a of the eight bytes of productionIndex * 65536 + dot.
    uint64_t hash() const;

    // "<index>", or "<index (id number)>" when the index differs from the rule's number.
    std::string label() const;
    // The label, ": [", the rule with the dot, "]".
    std::string toString() const;

    friend bool operator==(const LR0Item&, const LR0Item&) = default;
};

// Writes the item's label.
std::ostream& operator<<(std::ostream& stream, const LR0Item& item);

struct LR0ItemHash {
    size_t operator()(const LR0Item& item) const { return static_cast<size_t>(item.hash()); }
};

// An item set by content; its hash is the XOR of its items' hashes.
using LR0ItemSet = FlatHashSet<LR0Item, LR0ItemHash>;
uint64_t itemSetHash(const LR0ItemSet& items);
bool sameItems(const LR0ItemSet& a, const LR0ItemSet& b);

struct Transition {
    SymbolId symbol;
    StateIndex target;
};

class LR0Collection {
public:
    LR0Collection(const GrammarInfo& grammar, const DenseGrammar& dense);

    // Fills the collection; always succeeds.
    Result build();

    int32_t stateCount() const { return static_cast<int32_t>(kernelStart_.size()) - 1; }
    std::span<const ItemId> kernel(StateIndex state) const {
        return {kernelItems_.data() + kernelStart_[state], kernelItems_.data() + kernelStart_[state + 1]};
    }
    // Transitions of a state in ascending symbol order.
    std::span<const Transition> transitions(StateIndex state) const {
        return {transitions_.data() + transitionStart_[state], transitions_.data() + transitionStart_[state + 1]};
    }
    // Kernel items, then the closure items (dot 0) of the state.
    std::vector<ItemId> closure(StateIndex state) const;
    // Position of an item in the flat kernel list, or -1: the global kernel-item number.
    int32_t kernelPosition(StateIndex state, ItemId item) const;
    int32_t kernelItemCount() const { return static_cast<int32_t>(kernelItems_.size()); }
    size_t transitionCount() const { return transitions_.size(); }
    int32_t kernelStart(StateIndex state) const { return kernelStart_[state]; }
    // The non-terminals whose dot-0 items close the state.
    int32_t closureSize(StateIndex state) const { return closureSize_[state]; }

    LR0Item item(ItemId id) const;
    ItemId itemId(const LR0Item& item) const;

    // Set forms of the same operations, over items of the production list.
    LR0ItemSet closure(const LR0ItemSet& items) const;
    LR0ItemSet goTo(const LR0ItemSet& items, const Symbol& symbol) const;
    // The items whose dot is above 0 or whose left side is <AUG-START>.
    static LR0ItemSet kernel(const LR0ItemSet& items);
    // The closed items of a state.
    LR0ItemSet stateItems(StateIndex state) const;

private:
    StateIndex findOrAddState(std::span<const ItemId> kernel);
    StateIndex addState(std::span<const ItemId> kernel, uint64_t hash);
    void closeInto(std::vector<ItemId>& items) const;

    const GrammarInfo* grammar_;
    const DenseGrammar* dense_;
    std::vector<int32_t> kernelStart_;  // state s: kernelItems_[kernelStart_[s] .. kernelStart_[s+1])
    std::vector<ItemId> kernelItems_;
    std::vector<int32_t> transitionStart_;
    std::vector<Transition> transitions_;
    std::vector<StateIndex> slots_;  // open-addressing index of the kernels of two items or more, -1 = empty
    size_t hashedStates_ = 0;        // states in slots_
    std::vector<StateIndex> singleItemState_;  // by item: the state whose kernel is that item alone, or -1
    std::vector<uint64_t> kernelHash_;         // by state; 0 for one-item kernels
    std::vector<int32_t> closureSize_;         // by state
    mutable std::vector<uint32_t> stamp_;
    mutable uint32_t generation_ = 0;
};
