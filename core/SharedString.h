// SharedString: a heap text block with an intrusive atomic reference count,
// and SharedStringRef, the one-pointer handle everything holds it through.
// Copying a handle is one atomic increment and never allocates.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

// 64-bit FNV-1a, the hash of the system's own key types (parts of a compound
// key are combined by XOR).
inline constexpr uint64_t kFnv1aOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr uint64_t kFnv1aPrime = 0x100000001b3ull;

constexpr uint64_t fnv1a64(std::string_view bytes, uint64_t hash = kFnv1aOffsetBasis) {
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnv1aPrime;
    }
    return hash;
}

// The text a null handle reads as. Constant-initialised: it exists before any
// dynamic initialiser runs and lives until the program exits.
extern const std::string emptyText;

// UTF-16 text: 16-bit code units and their count.
using Utf16View = std::u16string_view;

// The code unit at `index`, or 0 past the end of the view.
inline char16_t utf16UnitAt(Utf16View units, std::size_t index) {
    return index < units.size() ? units[index] : char16_t(0);
}

class SharedStringRef;

// The block. Created on the heap with refCount 1, owned by the handle that
// created it, deleted by the handle whose release takes the count to 0.
// Never copied or moved as an object. Its text must not be modified while
// more than one handle holds it (see SharedStringRef::makeUnique).
class SharedString {
public:
    std::string text;
    std::atomic<int32_t> refCount{1};

    SharedString() = default;  // the empty text
    explicit SharedString(std::string&& source) : text(std::move(source)) { source.clear(); }
    explicit SharedString(const std::string& source) : text(source) {}
    SharedString(const SharedString&) = delete;
    SharedString& operator=(const SharedString&) = delete;

    // A new block (count 1) owned by the returned handle. The first form
    // takes the string's contents over and leaves the source empty.
    static SharedStringRef create(std::string&& source);
    static SharedStringRef create(const std::string& source);

    // A new block holding the UTF-16 text converted to UTF-8. A high
    // surrogate takes the next unit as its partner (unchecked); a high
    // surrogate as the last unit is dropped; any other unit, a lone low
    // surrogate included, is encoded as the code point it is.
    static SharedStringRef fromUtf16(Utf16View units);
};

// Handle to a SharedString, exactly one pointer wide. Owns one count of its
// block; the null handle owns nothing and reads as the empty text.
class SharedStringRef {
public:
    SharedStringRef() = default;
    SharedStringRef(const SharedStringRef& other) : block(other.block) { acquire(); }
    SharedStringRef(SharedStringRef&& other) noexcept : block(other.block) { other.block = nullptr; }
    ~SharedStringRef() { release(); }

    SharedStringRef& operator=(const SharedStringRef& other) {
        if (block == other.block) return *this;  // same object or same block (null included)
        release();
        block = other.block;
        acquire();
        return *this;
    }
    SharedStringRef& operator=(SharedStringRef&& other) noexcept {
        if (block == other.block) return *this;  // the source keeps its count
        release();
        block = other.block;
        other.block = nullptr;
        return *this;
    }

    // A handle to a new block holding a copy of the text; an empty view still
    // gives a block (holding the empty text).
    static SharedStringRef make(std::string_view text);
    // Null or "" gives the null handle; otherwise a new block with a copy.
    static SharedStringRef make(const char* text);

    // Releases the block; the handle becomes null.
    void reset() {
        release();
        block = nullptr;
    }

    const std::string& text() const { return block != nullptr ? block->text : emptyText; }
    std::string_view view() const {
        return block != nullptr ? std::string_view(block->text) : std::string_view();
    }
    static std::ostream& print(std::ostream& out, const SharedStringRef& ref);

    // FNV-1a 64 of the text; a null handle hashes like the empty text.
    uint64_t hash() const { return fnv1a64(view()); }

    // Equal when both point at the same block (two null handles included),
    // or both blocks exist and hold the same bytes. Null differs from every
    // non-null handle, also from one holding the empty text.
    bool operator!=(const SharedStringRef& other) const {
        if (block == other.block) return false;
        if (block == nullptr || other.block == nullptr) return true;
        return block->text != other.block->text;
    }
    bool operator==(const SharedStringRef& other) const { return !(*this != other); }

    // The block the caller may now modify: a new empty block for a null
    // handle, the block itself when this handle is its only holder, else a
    // fresh copy (the old block loses this handle's count).
    SharedString& makeUnique();

    bool isNull() const { return block == nullptr; }
    const SharedString* get() const { return block; }
    // Holders of the block (0 for the null handle); a plain read.
    int32_t useCount() const { return block != nullptr ? block->refCount.load() : 0; }

private:
    friend class SharedString;
    // Adopts a block whose count already includes this handle.
    explicit SharedStringRef(SharedString* adopted) : block(adopted) {}

    void acquire() {
        if (block != nullptr) block->refCount.fetch_add(1, std::memory_order_seq_cst);
    }
    void release() {
        if (block != nullptr && block->refCount.fetch_sub(1, std::memory_order_seq_cst) == 1) delete block;
    }

    SharedString* block = nullptr;
};

static_assert(sizeof(SharedStringRef) == sizeof(void*), "SharedStringRef must stay one pointer wide");

std::ostream& operator<<(std::ostream& out, const SharedStringRef& ref);

// Hash functor for hash containers keyed by SharedStringRef.
struct SharedStringRefHash {
    std::size_t operator()(const SharedStringRef& ref) const { return static_cast<std::size_t>(ref.hash()); }
};

template <>
struct std::hash<SharedStringRef> {
    std::size_t operator()(const SharedStringRef& ref) const { return static_cast<std::size_t>(ref.hash()); }
};
