// SmallVector: a growable array whose first N elements live inside the
// object. Heap storage comes from the C allocator; the size and capacity are
// unsigned 32-bit. Misuse that would corrupt memory (popBack on an empty
// vector, growth beyond 4294967295 elements) ends the process with a message
// on stderr. An allocation the allocator cannot supply throws std::bad_alloc,
// as the standard containers do, and leaves the container as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// malloc; a null result for a 0-byte request is replaced by malloc(1).
// A null result for a non-zero size is returned as null.
void* safeMalloc(std::size_t size);
// realloc; a null result for a 0-byte request is replaced by malloc(1).
void* safeRealloc(void* block, std::size_t size);
// Smallest power of two not below value, for values from 1 (0 gives 0).
uint64_t nextPowerOfTwo(uint64_t value);

// The C allocator as the containers use it (malloc, realloc and free by
// default). Replaceable so that tests can count blocks or simulate an
// exhausted allocator; a replacement must hand out blocks its own
// `deallocate` can release.
struct SmallVectorAllocator {
    void* (*allocate)(std::size_t size);
    void* (*reallocate)(void* block, std::size_t size);
    void (*deallocate)(void* block);
};
// Installs an allocator and returns the previous one.
SmallVectorAllocator setSmallVectorAllocator(SmallVectorAllocator allocator);

// Header shared by all instances: data pointer, size, capacity. The element
// storage of a SmallVector follows it directly.
class SmallVectorBase {
public:
    static constexpr uint64_t kMaxCapacity = 0xFFFFFFFFull;  // both counts are 32-bit

    uint32_t size() const { return size_; }
    uint32_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }

    // End the process: a message naming the limit or the misuse goes to
    // stderr, then abort(). Used where continuing would corrupt memory.
    [[noreturn]] static void fatalTooLarge(uint64_t requested);
    [[noreturn]] static void fatalPopEmpty();
    // Throws std::bad_alloc: the allocator could not supply the block.
    [[noreturn]] static void failAllocation();

protected:
    SmallVectorBase(void* inlineStorage, uint32_t inlineCount) : data_(inlineStorage), size_(0), capacity_(inlineCount) {}

    // Growth of trivially copyable elements: capacity -> max(2 * capacity + 1,
    // minimum); leaves inline storage with one memcpy, then uses realloc.
    void growTrivial(void* inlineStorage, uint64_t minimum, std::size_t elementSize);

    // The capacity a growth of other elements moves to: the smallest power of
    // two above capacity + 1, at least minimum. Ends the process when no
    // 32-bit capacity can meet the request.
    uint32_t nextCapacity(uint64_t minimum) const;
    // A block for `count` elements of `elementSize` bytes; never null.
    static void* allocateElements(uint64_t count, std::size_t elementSize);
    static void freeBlock(void* block);

    void* data_;
    uint32_t size_;
    uint32_t capacity_;
};

template <typename T, unsigned N>
class SmallVector : public SmallVectorBase {
    static_assert(N >= 1 && N <= 256, "inline counts range from 1 to 256");
    static_assert(alignof(T) <= alignof(std::max_align_t), "heap blocks come from malloc");
    static constexpr bool kTrivial = std::is_trivially_copyable_v<T>;

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    SmallVector() : SmallVectorBase(inlineStorage, N) {}

    // Copy of a contiguous range.
    SmallVector(const T* first, const T* last) requires std::is_copy_constructible_v<T>
        : SmallVectorBase(inlineStorage, N) {
        appendCount(first, static_cast<uint64_t>(last - first));
    }

    SmallVector(const SmallVector& other) requires std::is_copy_constructible_v<T>
        : SmallVectorBase(inlineStorage, N) {
        appendCount(other.data(), other.size());
    }

    SmallVector(SmallVector&& other) noexcept : SmallVectorBase(inlineStorage, N) {
        if (!other.empty()) *this = std::move(other);
    }

    ~SmallVector() {
        destroyRange(begin(), end());
        if (!isSmall()) freeBlock(data_);
    }

    // ---- access (unchecked, like the built-in array) ----------------------
    T* data() { return static_cast<T*>(data_); }
    const T* data() const { return static_cast<const T*>(data_); }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& operator[](std::size_t index) { return data()[index]; }
    const T& operator[](std::size_t index) const { return data()[index]; }
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }
    bool isSmall() const { return data_ == static_cast<const void*>(inlineStorage); }

    // ---- capacity ---------------------------------------------------------
    void reserve(uint64_t n) {
        if (capacity_ < n) grow(n);
    }

    // Shrinks by destroying the tail, or grows with zero-filled (trivially
    // copyable) or value-initialised elements. Capacity never shrinks.
    void resize(uint64_t n) {
        if (n < size_) {
            destroyRange(begin() + n, end());
            size_ = static_cast<uint32_t>(n);
        } else if (n > size_) {
            if (capacity_ < n) grow(n);
            if constexpr (kTrivial) {
                std::memset(static_cast<void*>(end()), 0, (n - size_) * sizeof(T));
            } else {
                for (T* slot = end(); slot != data() + n; ++slot) ::new (static_cast<void*>(slot)) T();
            }
            size_ = static_cast<uint32_t>(n);
        }
    }

    void clear() {
        destroyRange(begin(), end());
        size_ = 0;
    }

    // As clear, and also gives heap storage back: the vector is as new.
    void clearAndRelease() {
        clear();
        if (!isSmall()) {
            freeBlock(data_);
            data_ = inlineStorage;
            capacity_ = N;
        }
    }

    // ---- adding -------------------------------------------------------------
    // The value may be an element of this vector: when the storage has to
    // move, the value is copied out before it does.
    void pushBack(const T& value) {
        if (size_ >= capacity_) {
            T copy(value);
            grow(0);
            ::new (static_cast<void*>(end())) T(std::move(copy));
        } else {
            ::new (static_cast<void*>(end())) T(value);
        }
        ++size_;
    }
    void pushBack(T&& value) {
        if (size_ >= capacity_) {
            T moved(std::move(value));
            grow(0);
            ::new (static_cast<void*>(end())) T(std::move(moved));
        } else {
            ::new (static_cast<void*>(end())) T(std::move(value));
        }
        ++size_;
    }

    // Constructs in place (value-initialised without arguments). Arguments
    // that refer into this vector are consumed before the storage moves.
    template <typename... Args>
    T& emplaceBack(Args&&... args) {
        if (size_ >= capacity_) {
            T made = makeElement(std::forward<Args>(args)...);
            grow(0);
            ::new (static_cast<void*>(end())) T(std::move(made));
        } else {
            ::new (static_cast<void*>(end())) T(makeElement(std::forward<Args>(args)...));
        }
        return data()[size_++];
    }

    // Copies [first, last) behind the last element. The range may lie inside
    // this vector.
    void append(const T* first, const T* last) { appendCount(first, static_cast<uint64_t>(last - first)); }

    // As append, given the first element and the count.
    void appendCount(const T* first, uint64_t count) {
        if (count == 0) return;
        if (capacity_ - size_ < count) {
            if (pointsInside(first)) {
                const std::size_t offset = static_cast<std::size_t>(first - data());
                grow(uint64_t(size_) + count);
                first = data() + offset;  // same elements, new storage
            } else {
                grow(uint64_t(size_) + count);
            }
        }
        if constexpr (kTrivial) {
            std::memcpy(static_cast<void*>(end()), first, count * sizeof(T));
        } else {
            T* slot = end();
            for (const T* it = first; it != first + count; ++it, ++slot) ::new (static_cast<void*>(slot)) T(*it);
        }
        size_ += static_cast<uint32_t>(count);
    }

    // Replaces the contents by a copy of [first, last).
    void assign(const T* first, const T* last) { assignCount(first, static_cast<uint64_t>(last - first)); }

    void assignCount(const T* first, uint64_t count) {
        if (count != 0 && pointsInside(first)) {
            SmallVector copy;
            copy.appendCount(first, count);
            *this = std::move(copy);
            return;
        }
        clear();
        if (capacity_ < count) grow(count);
        appendCount(first, count);
    }

    // Inserts a copy of [first, last) before position; returns the position of
    // the first inserted element.
    T* insert(T* position, const T* first, const T* last) {
        return insertCount(position, first, static_cast<uint64_t>(last - first));
    }

    // As insert, given the first element of the range and its count.
    T* insertCount(T* position, const T* first, uint64_t count) {
        const std::size_t index = static_cast<std::size_t>(position - data());
        if (position == end()) {
            appendCount(first, count);
            return data() + index;
        }
        if (count == 0) return position;
        if (pointsInside(first) || pointsInside(first + (count - 1))) {
            SmallVector<T, 1> copy;
            copy.appendCount(first, count);
            return insertCount(position, copy.data(), count);
        }
        const T* last = first + count;
        if (capacity_ < uint64_t(size_) + count) {
            grow(uint64_t(size_) + count);
            position = data() + index;
        }
        T* oldEnd = end();
        const std::size_t tail = static_cast<std::size_t>(oldEnd - position);
        if (tail >= count) {
            // The last `count` elements move into raw slots behind the end.
            uninitializedMove(oldEnd - count, oldEnd, oldEnd);
            size_ += static_cast<uint32_t>(count);
            // The rest of the tail shifts back by `count`, last one first.
            moveBackward(position, oldEnd - count, oldEnd);
            copyOver(first, last, position);
        } else {
            size_ += static_cast<uint32_t>(count);
            uninitializedMove(position, oldEnd, position + count);
            copyOver(first, first + tail, position);
            uninitializedCopy(first + tail, last, oldEnd);
        }
        return data() + index;
    }

    // ---- removing ---------------------------------------------------------
    void popBack() {
        if (size_ == 0) fatalPopEmpty();
        --size_;
        end()->~T();
    }

    // ---- assignment and comparison ------------------------------------------
    SmallVector& operator=(const SmallVector& source) requires std::is_copy_constructible_v<T> {
        if (this == &source) return *this;
        const uint32_t n = source.size_;
        if constexpr (kTrivial) {
            if (n > size_ && capacity_ < n) {
                size_ = 0;  // nothing is carried into the new block
                grow(n);
            }
            std::memcpy(static_cast<void*>(data()), source.data(), std::size_t(n) * sizeof(T));
        } else {
            const uint32_t common = n < size_ ? n : size_;
            for (uint32_t i = 0; i < common; ++i) data()[i] = source.data()[i];
            if (n < size_) {
                destroyRange(begin() + n, end());
            } else if (n > size_) {
                if (capacity_ < n) grow(n);
                uninitializedCopy(source.data() + common, source.data() + n, data() + common);
            }
        }
        size_ = n;
        return *this;
    }

    SmallVector& operator=(SmallVector&& source) noexcept {
        if (this == &source) return *this;
        if (!source.isSmall()) {
            destroyRange(begin(), end());
            if (!isSmall()) freeBlock(data_);
            data_ = source.data_;
            size_ = source.size_;
            capacity_ = source.capacity_;
            source.data_ = source.inlineStorage;
            source.size_ = 0;
            source.capacity_ = N;
            return *this;
        }
        const uint32_t n = source.size_;
        const uint32_t m = size_;
        if constexpr (kTrivial) {
            if (capacity_ < n) {
                size_ = 0;
                grow(n);
            }
            std::memcpy(static_cast<void*>(data()), source.data(), std::size_t(n) * sizeof(T));
        } else if (m >= n) {
            for (uint32_t i = 0; i < n; ++i) data()[i] = std::move(source.data()[i]);
            destroyRange(begin() + n, end());
        } else if (capacity_ < n) {
            destroyRange(begin(), end());
            size_ = 0;
            grow(n);
            uninitializedMove(source.begin(), source.end(), data());
        } else {
            for (uint32_t i = 0; i < m; ++i) data()[i] = std::move(source.data()[i]);
            uninitializedMove(source.begin() + m, source.end(), data() + m);
        }
        size_ = n;
        source.destroyRange(source.begin(), source.end());
        source.size_ = 0;
        return *this;
    }

    template <unsigned M>
    bool operator==(const SmallVector<T, M>& other) const {
        if (size() != other.size()) return false;
        for (uint32_t i = 0; i < size_; ++i) {
            if (!(data()[i] == other.data()[i])) return false;
        }
        return true;
    }

    // Destroys [first, last) from the last element to the first.
    static void destroyRange(T* first, T* last) {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            while (last != first) (--last)->~T();
        }
    }

    // One growth step with the given minimum capacity (0: the default step).
    void grow(uint64_t minimum) {
        if constexpr (kTrivial) {
            growTrivial(inlineStorage, minimum, sizeof(T));
        } else {
            const uint32_t newCapacity = nextCapacity(minimum);
            T* block = static_cast<T*>(allocateElements(newCapacity, sizeof(T)));
            uninitializedMove(begin(), end(), block);
            destroyRange(begin(), end());
            if (!isSmall()) freeBlock(data_);
            data_ = block;
            capacity_ = newCapacity;
        }
    }

private:
    // One element from emplaceBack's arguments, as a prvalue (so no copy or
    // move is made). A plain record without a matching constructor is
    // aggregate-initialised, since not every compiler supports parentheses
    // for that yet (clang 14 does not).
    template <typename... Args>
    static T makeElement(Args&&... args) {
        if constexpr (std::is_constructible_v<T, Args...>) {
            return T(std::forward<Args>(args)...);
        } else {
            return T{std::forward<Args>(args)...};
        }
    }

    bool pointsInside(const T* p) const {
        // Compared as addresses: a foreign range never aliases the storage.
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        return address >= reinterpret_cast<std::uintptr_t>(begin()) &&
               address < reinterpret_cast<std::uintptr_t>(end());
    }

    static void uninitializedMove(T* first, T* last, T* destination) {
        if constexpr (kTrivial) {
            std::memmove(static_cast<void*>(destination), first, std::size_t(last - first) * sizeof(T));
        } else {
            for (; first != last; ++first, ++destination) ::new (static_cast<void*>(destination)) T(std::move(*first));
        }
    }
    static void uninitializedCopy(const T* first, const T* last, T* destination) {
        if constexpr (kTrivial) {
            std::memcpy(static_cast<void*>(destination), first, std::size_t(last - first) * sizeof(T));
        } else {
            for (; first != last; ++first, ++destination) ::new (static_cast<void*>(destination)) T(*first);
        }
    }
    // Moves the live elements [first, last) to end at destinationEnd, last first.
    static void moveBackward(T* first, T* last, T* destinationEnd) {
        if constexpr (kTrivial) {
            const std::size_t count = std::size_t(last - first);
            std::memmove(static_cast<void*>(destinationEnd - count), first, count * sizeof(T));
        } else {
            while (last != first) *--destinationEnd = std::move(*--last);
        }
    }
    static void copyOver(const T* first, const T* last, T* destination) {
        if constexpr (kTrivial) {
            std::memcpy(static_cast<void*>(destination), first, std::size_t(last - first) * sizeof(T));
        } else {
            for (; first != last; ++first, ++destination) *destination = *first;
        }
    }

    alignas(T) unsigned char inlineStorage[N * sizeof(T)];
};
