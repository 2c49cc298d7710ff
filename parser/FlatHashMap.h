// Open-addressing hash map and set (linear probing, at most half full): one block
// per container instead of one allocation per entry. Iteration follows the slot
// order, which depends only on the keys' hashes and the insertion sequence.
// Slots and their used flags share one allocation, and free slots hold no
// constructed entry, so a fresh or grown table costs one allocation and no
// construction of unused entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace flat_hash_detail {

// Spreads every bit of a hash over the low bits that pick the slot: the symbol
// hash, for one, keeps the low byte of all character symbols alike.
inline size_t slotHash(uint64_t hash) {
    hash ^= hash >> 29;
    hash *= 0x9e3779b97f4a7c15ULL;
    return static_cast<size_t>(hash ^ (hash >> 32));
}

inline size_t capacityFor(size_t count) {
    size_t capacity = 8;
    while (capacity < count * 2) {
        capacity *= 2;
    }
    return capacity;
}

// Slots of entries; KeyOf extracts the key of an entry.
template <typename Entry, typename Key, typename KeyOf, typename Hash>
class Table {
public:
    template <typename Owner, typename Value>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::remove_const_t<Value>;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;

        Iterator(Owner* table, size_t slot) : table_(table), slot_(slot) { skip(); }
        Value& operator*() const { return table_->slots_[slot_]; }
        Value* operator->() const { return &table_->slots_[slot_]; }
        Iterator& operator++() {
            ++slot_;
            skip();
            return *this;
        }
        bool operator==(const Iterator& other) const { return slot_ == other.slot_; }
        bool operator!=(const Iterator& other) const { return slot_ != other.slot_; }

    private:
        friend class Table;
        void skip() {
            while (slot_ < table_->capacity_ && !table_->used_[slot_]) {
                ++slot_;
            }
        }
        Owner* table_;
        size_t slot_;
    };

    using iterator = Iterator<Table, Entry>;
    using const_iterator = Iterator<const Table, const Entry>;

    Table() = default;
    Table(const Table& other) : size_(other.size_) {
        allocate(other.capacity_);
        for (size_t i = 0; i < capacity_; ++i) {
            if (other.used_[i]) {
                new (&slots_[i]) Entry(other.slots_[i]);
                used_[i] = 1;
            }
        }
    }
    Table(Table&& other) noexcept
        : slots_(std::exchange(other.slots_, nullptr)),
          used_(std::exchange(other.used_, nullptr)),
          capacity_(std::exchange(other.capacity_, 0)),
          size_(std::exchange(other.size_, 0)) {}
    Table& operator=(const Table& other) {
        if (this != &other) {
            Table copy(other);
            swap(copy);
        }
        return *this;
    }
    Table& operator=(Table&& other) noexcept {
        if (this != &other) {
            Table taken(std::move(other));
            swap(taken);
        }
        return *this;
    }
    ~Table() { release(); }

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, capacity_); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, capacity_); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() {
        release();
        size_ = 0;
    }
    void reserve(size_t count) {
        if (capacityFor(count) > capacity_) {
            rehash(capacityFor(count));
        }
    }
    void swap(Table& other) noexcept {
        std::swap(slots_, other.slots_);
        std::swap(used_, other.used_);
        std::swap(capacity_, other.capacity_);
        std::swap(size_, other.size_);
    }

    iterator find(const Key& key) { return iterator(this, findSlot(key)); }
    const_iterator find(const Key& key) const { return const_iterator(this, findSlot(key)); }
    size_t count(const Key& key) const { return findSlot(key) == capacity_ ? 0 : 1; }
    // With the key's hash already known (it must be Hash()(key)).
    const_iterator findHashed(const Key& key, uint64_t hash) const {
        return const_iterator(this, findSlotHashed(key, hash));
    }

protected:
    // The slot holding the key, or the end position.
    size_t findSlot(const Key& key) const {
        if (size_ == 0) {
            return capacity_;
        }
        return findSlotHashed(key, Hash()(key));
    }

    size_t findSlotHashed(const Key& key, uint64_t hash) const {
        if (size_ == 0) {
            return capacity_;
        }
        const size_t mask = capacity_ - 1;
        for (size_t slot = slotHash(hash) & mask;; slot = (slot + 1) & mask) {
            if (!used_[slot]) {
                return capacity_;
            }
            if (KeyOf()(slots_[slot]) == key) {
                return slot;
            }
        }
    }

    // The slot of the key, inserting the entry made by `make` when absent.
    template <typename Make>
    std::pair<iterator, bool> findOrInsert(const Key& key, Make&& make) {
        return findOrInsertHashed(key, Hash()(key), std::forward<Make>(make));
    }

    // The same with the key's hash given (it must be Hash()(key)).
    template <typename Make>
    std::pair<iterator, bool> findOrInsertHashed(const Key& key, uint64_t hash, Make&& make) {
        if ((size_ + 1) * 2 > capacity_) {
            rehash(capacityFor(size_ + 1));
        }
        const size_t mask = capacity_ - 1;
        size_t slot = slotHash(hash) & mask;
        for (; used_[slot]; slot = (slot + 1) & mask) {
            if (KeyOf()(slots_[slot]) == key) {
                return {iterator(this, slot), false};
            }
        }
        new (&slots_[slot]) Entry(make());
        used_[slot] = 1;
        ++size_;
        return {iterator(this, slot), true};
    }

    // Inserts an entry whose key is known to be absent, with its hash given (it must
    // be Hash()(key)): the probe only looks for a free slot.
    template <typename Make>
    iterator insertAbsentHashed(uint64_t hash, Make&& make) {
        if ((size_ + 1) * 2 > capacity_) {
            rehash(capacityFor(size_ + 1));
        }
        const size_t mask = capacity_ - 1;
        size_t slot = slotHash(hash) & mask;
        while (used_[slot]) {
            slot = (slot + 1) & mask;
        }
        new (&slots_[slot]) Entry(make());
        used_[slot] = 1;
        ++size_;
        return iterator(this, slot);
    }

private:
    // One block per table: the slots, then one used flag per slot (all clear).
    void allocate(size_t capacity) {
        static_assert(alignof(Entry) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "slots come from operator new");
        capacity_ = capacity;
        if (capacity == 0) {
            slots_ = nullptr;
            used_ = nullptr;
            return;
        }
        void* block = ::operator new(capacity * sizeof(Entry) + capacity);
        slots_ = static_cast<Entry*>(block);
        used_ = reinterpret_cast<uint8_t*>(slots_ + capacity);
        std::memset(used_, 0, capacity);
    }

    // Destroys the entries and frees the block.
    void release() {
        if (slots_ != nullptr) {
            for (size_t i = 0; i < capacity_; ++i) {
                if (used_[i]) {
                    slots_[i].~Entry();
                }
            }
            ::operator delete(static_cast<void*>(slots_));
        }
        slots_ = nullptr;
        used_ = nullptr;
        capacity_ = 0;
    }

    void rehash(size_t capacity) {
        Entry* oldSlots = slots_;
        uint8_t* oldUsed = used_;
        const size_t oldCapacity = capacity_;
        allocate(capacity);
        const size_t mask = capacity - 1;
        for (size_t i = 0; i < oldCapacity; ++i) {
            if (!oldUsed[i]) {
                continue;
            }
            size_t slot = slotHash(Hash()(KeyOf()(oldSlots[i]))) & mask;
            while (used_[slot]) {
                slot = (slot + 1) & mask;
            }
            new (&slots_[slot]) Entry(std::move(oldSlots[i]));
            oldSlots[i].~Entry();
            used_[slot] = 1;
        }
        if (oldSlots != nullptr) {
            ::operator delete(static_cast<void*>(oldSlots));
        }
    }

    Entry* slots_ = nullptr;    // capacity_ slots; only those flagged in used_ hold an entry
    uint8_t* used_ = nullptr;   // inside the same block, after the slots
    size_t capacity_ = 0;
    size_t size_ = 0;
};

template <typename K, typename V>
struct FirstOf {
    const K& operator()(const std::pair<K, V>& entry) const { return entry.first; }
};

template <typename K>
struct Self {
    const K& operator()(const K& entry) const { return entry; }
};

}  // namespace flat_hash_detail

template <typename K, typename V, typename Hash>
class FlatHashMap
    : public flat_hash_detail::Table<std::pair<K, V>, K, flat_hash_detail::FirstOf<K, V>, Hash> {
    using Base = flat_hash_detail::Table<std::pair<K, V>, K, flat_hash_detail::FirstOf<K, V>, Hash>;

public:
    using iterator = typename Base::iterator;

    std::pair<iterator, bool> emplace(const K& key, const V& value) {
        return this->findOrInsert(key, [&] { return std::pair<K, V>(key, value); });
    }
    std::pair<iterator, bool> insert(const std::pair<K, V>& entry) { return emplace(entry.first, entry.second); }
    // With the key's hash already known (it must be Hash()(key)).
    std::pair<iterator, bool> emplaceHashed(const K& key, uint64_t hash, const V& value) {
        return this->findOrInsertHashed(key, hash, [&] { return std::pair<K, V>(key, value); });
    }
    // A key that is known to be absent (each key inserted once), its hash given.
    iterator emplaceAbsentHashed(const K& key, uint64_t hash, const V& value) {
        return this->insertAbsentHashed(hash, [&] { return std::pair<K, V>(key, value); });
    }
    V& operator[](const K& key) {
        return this->findOrInsert(key, [&] { return std::pair<K, V>(key, V()); }).first->second;
    }
};

template <typename K, typename Hash>
class FlatHashSet : public flat_hash_detail::Table<K, K, flat_hash_detail::Self<K>, Hash> {
    using Base = flat_hash_detail::Table<K, K, flat_hash_detail::Self<K>, Hash>;

public:
    using iterator = typename Base::iterator;

    std::pair<iterator, bool> insert(const K& key) {
        return this->findOrInsert(key, [&] { return key; });
    }
    template <typename Iterator>
    void insert(Iterator first, Iterator last) {
        for (; first != last; ++first) {
            insert(*first);
        }
    }
};
