// Name interning for non-terminals and keywords.
#include "parser/NameTable.h"

// Interns names by pairing a list, whose positions are the indices, with a map from text to
// position; copying duplicates the list and derives the map from it afresh.
NameTable::NameTable(const NameTable& other) : names_(other.names_) { rebuildIndex(); }

NameTable& NameTable::operator=(const NameTable& other) {
    if (this != &other) {
        names_ = other.names_;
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

// With two names stored, a new text gets index 2, and adding it again returns 2.
int32_t NameTable::add(const SharedStringRef& name) {
    std::string_view text = name.view();
    if (text.empty()) {
        return -1;
    }
    int32_t existing = find(text);
    if (existing >= 0) {
        return existing;
    }
    const int32_t index = static_cast<int32_t>(names_.size());
    names_.push_back(name);
    // Growing the list moves references, not the blocks, so earlier keys stay valid.
    index_.emplace(names_.back().view(), index);
    return index;
}

void NameTable::swap(NameTable& other) noexcept {
    names_.swap(other.names_);
    index_.swap(other.index_);
}

void NameTable::clear() {
    // The index goes first, as its keys view blocks held by the names.
    index_.clear();
    names_.clear();
}
