// The hashed rows of ACTION or GOTO (state to a row keyed by symbol), made from
// the compact table the first time anything reads or writes them. A plain run
// only parses, and the driver reads the compact form, so the rows are never made;
// dumps, table lookups and tests that edit a table get them as the construction
// would have stored them, slot for slot.
#pragma once

#include <cstdint>
#include <utility>

#include "parser/CompactTable.h"
#include "parser/FlatHashMap.h"
#include "parser/Fnv1a.h"
#include "parser/Symbol.h"

using ActionRow = FlatHashMap<Symbol, ParserAction, SymbolHash>;
using GotoRow = FlatHashMap<Symbol, int32_t, SymbolHash>;

// Fill empty rows from the compact table, row by row in state order and every
// row's entries in the order the construction met them.
void fillRows(FlatHashMap<int32_t, ActionRow, StateHash>& rows, const CompactTable& table);
void fillRows(FlatHashMap<int32_t, GotoRow, StateHash>& rows, const CompactTable& table);

template <typename Row>
class TableRows {
public:
    using Rows = FlatHashMap<int32_t, Row, StateHash>;
    using iterator = typename Rows::iterator;
    using const_iterator = typename Rows::const_iterator;

    TableRows() = default;
    TableRows(const TableRows& other) : rows_(other.rows()) {}
    TableRows(TableRows&& other) : rows_(std::move(other.rows())) {}
    TableRows& operator=(const TableRows& other) {
        if (this != &other) {
            Rows copy(other.rows());
            rows_ = std::move(copy);
            source_ = nullptr;
        }
        return *this;
    }
    TableRows& operator=(TableRows&& other) {
        if (this != &other) {
            rows_ = std::move(other.rows());
            source_ = nullptr;
        }
        return *this;
    }

    // Drops the rows; they are made from `source` (which must outlive this object
    // or the next assignment) when next used.
    void makeFrom(const CompactTable* source) {
        rows_.clear();
        source_ = source;
    }
    // The rows are not made yet, so the compact table is all there is to them.
    bool pending() const { return source_ != nullptr; }

    const Rows& rows() const {
        materialize();
        return rows_;
    }
    Rows& rows() {
        materialize();
        return rows_;
    }

    iterator begin() { return rows().begin(); }
    iterator end() { return rows().end(); }
    const_iterator begin() const { return rows().begin(); }
    const_iterator end() const { return rows().end(); }
    iterator find(int32_t state) { return rows().find(state); }
    const_iterator find(int32_t state) const { return rows().find(state); }
    size_t count(int32_t state) const { return rows().count(state); }
    size_t size() const { return rows().size(); }
    bool empty() const { return rows().empty(); }
    void clear() {
        source_ = nullptr;
        rows_.clear();
    }
    void reserve(size_t count) { rows().reserve(count); }
    Row& operator[](int32_t state) { return rows()[state]; }

private:
    void materialize() const {
        if (source_ != nullptr) {
            const CompactTable* source = source_;
            source_ = nullptr;
            fillRows(rows_, *source);
        }
    }

    mutable Rows rows_;
    mutable const CompactTable* source_ = nullptr;  // set while the rows are not made
};
