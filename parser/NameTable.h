// Interning of names: dense indices from 0, each name stored once as a shared block.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/SharedString.h"
#include "parser/FlatHashMap.h"
#include "parser/ShortTextHash.h"

// Invariants: every name is non-empty and occurs once; index maps the text of
// names[i] to i; names are only appended (or all cleared). The keys of index
// view the texts of the blocks held in names, so the table keeps them alive.
class NameTable {
public:
    NameTable() = default;
    NameTable(const NameTable& other);
    NameTable(NameTable&& other) noexcept = default;
    NameTable& operator=(const NameTable& other);
    NameTable& operator=(NameTable&& other) noexcept = default;

    // The index of the text, or -1.
    int32_t find(std::string_view text) const;
    // -1 for a null or empty name; the existing index for a known text; else
    // appends the block (shared) and returns its new index.
    int32_t add(const SharedStringRef& name);

    // Room for this many names without regrowing.
    void reserve(size_t count);
    void swap(NameTable& other) noexcept;
    void clear();
    bool empty() const { return names_.empty(); }
    size_t size() const { return names_.size(); }
    const SharedStringRef& operator[](size_t index) const { return names_[index]; }
    const std::vector<SharedStringRef>& names() const { return names_; }

private:
    void rebuildIndex();

    std::vector<SharedStringRef> names_;
    FlatHashMap<std::string_view, int32_t, ShortTextHash> index_;
};
