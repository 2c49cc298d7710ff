// Arena: storage for many small objects that are released together. Requests are
// served in order from large blocks of the C++ allocator, and every block is freed
// at once when the arena is destroyed, so a tree of a million nodes costs a few
// dozen allocations instead of a million. The arena never runs destructors: the
// owner of the objects destroys them before the arena goes.
#pragma once

#include <cstddef>
#include <cstdint>

class Arena {
public:
    Arena() = default;
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Uninitialised storage for `bytes` bytes at the given alignment (a power of two
    // up to that of std::max_align_t); never null, valid until the arena is destroyed.
    void* allocate(std::size_t bytes, std::size_t alignment) {
        const std::uintptr_t start =
            (reinterpret_cast<std::uintptr_t>(cursor_) + (alignment - 1)) & ~std::uintptr_t(alignment - 1);
        if (cursor_ != nullptr && start + bytes <= reinterpret_cast<std::uintptr_t>(limit_)) {
            cursor_ = reinterpret_cast<char*>(start + bytes);
            return reinterpret_cast<void*>(start);
        }
        return allocateInNewBlock(bytes, alignment);
    }

    // Bytes of all blocks taken from the allocator so far.
    std::size_t reservedBytes() const { return reservedBytes_; }

private:
    // Blocks grow from the first size to the largest, so a small parse stays small
    // and a large one needs few blocks.
    static constexpr std::size_t kFirstBlockBytes = std::size_t(16) << 10;
    static constexpr std::size_t kLargestBlockBytes = std::size_t(1) << 20;

    struct BlockHeader {
        BlockHeader* previous;
    };

    void* allocateInNewBlock(std::size_t bytes, std::size_t alignment);

    char* cursor_ = nullptr;         // next free byte of the newest block
    char* limit_ = nullptr;          // end of the newest block
    BlockHeader* newest_ = nullptr;  // blocks linked newest first
    std::size_t nextBlockBytes_ = kFirstBlockBytes;
    std::size_t reservedBytes_ = 0;
};
