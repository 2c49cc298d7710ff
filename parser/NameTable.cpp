// Name interning for non-terminals and keywords.
#include "parser/NameTable.h"

// The index is rebuilt rather than copied, so its keys view the blocks that this table's own
// names_ holds.
NameTable::NameTable(const NameTable& other) : names_(other.names_) { rebuildIndex(); }

NameTable& NameTable::operator=(const NameTable& other) {
    if (this != &other) {
        names_ = other.names_;
        // Until this runs, the old keys may view blocks that the assignment has just released.
        rebuildIndex();
    }
    return *this;
}

void NameTable::rebuildIndex() {
    index_.clear();
    index_.reserve(names_.size());
    for (size_t i = 0; i < names_.size(); ++i) {
        index_.emplace(names_[i].view(), static_cast<int32_t>(i));
    }
}

int32_t NameTable::find(std::string_view text) const {
    auto found = index_.find(text);
    return found == index_.end() ? -1 : found->second;
}

int32_t NameTable::add(const SharedStringRef& name) {
    // The key views the block's text, which names_ then shares with the caller.
    const std::string_view text = name.view();
    if (text.empty()) {
        return -1;
    }
    const int32_t index = static_cast<int32_t>(names_.size());
    // One probe both looks up and inserts: with three names stored, a new text maps to 3, the slot
    // push_back fills below, while a known text keeps its entry and names_ stays unchanged.
    const auto [entry, added] = index_.emplace(text, index);
    if (!added) {
        return entry->second;
    }
    names_.push_back(name);
    return index;
}

void NameTable::reserve(size_t count) {
    names_.reserve(count);
    index_.reserve(count);
}

void NameTable::swap(NameTable& other) noexcept {
    names_.swap(other.names_);
    index_.swap(other.index_);
}

void NameTable::clear() {
    // Keys go before the blocks whose text they view.
    index_.clear();
    names_.clear();
}
