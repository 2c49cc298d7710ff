// Arena: storage for many small objects that are released together. Requests are
// served in order from large blocks of the C++ allocator, and every block is freed
// at once when the arena is destroyed, so a tree of a million nodes costs a few
// dozen allocations instead of a million. The arena never runs destructors: the
// owner of the objects destroys them before the arena goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Standard arena blocks kept for reuse. A compiler that parses again and again
// hands the same memory from one tree to the next instead of returning it to the
// system and touching fresh pages each time. Shared by the arenas that draw from
// it, so it lives as long as the last of them.
class ArenaBlockCache {
public:
    static constexpr std::size_t kBlockBytes = std::size_t(64) << 10;
    // Blocks beyond this many bytes go back to the allocator (room for the trees of
    // a program of some hundred thousand lines).
    static constexpr std::size_t kRetainedBytes = std::size_t(256) << 20;

    ArenaBlockCache() { blocks_.reserve(kRetainedBytes / kBlockBytes); }
    ~ArenaBlockCache();
    ArenaBlockCache(const ArenaBlockCache&) = delete;
    ArenaBlockCache& operator=(const ArenaBlockCache&) = delete;

    // A block of kBlockBytes.
    void* take();
    void give(void* block);
    std::size_t cachedBlocks() const { return blocks_.size(); }
    // Hands every cached block back to the allocator, for an owner that parses no
    // more for a while and wants the memory for something else.
    void release();

private:
    std::vector<void*> blocks_;
};

class Arena {
public:
    Arena() = default;
    // Standard blocks come from the cache and go back to it.
    explicit Arena(std::shared_ptr<ArenaBlockCache> cache) : cache_(std::move(cache)) {}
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

    // Bytes of all blocks taken so far.
    std::size_t reservedBytes() const { return reservedBytes_; }

    // Calls visit(first, end) for the handed-out bytes of every block, oldest block
    // last; `first` is aligned for std::max_align_t. Lets an owner whose requests all
    // have one size and alignment find its objects again in order.
    template <typename Visit>
    void forEachBlock(Visit&& visit) const {
        for (const BlockHeader* block = newest_; block != nullptr; block = block->previous) {
            const char* first = reinterpret_cast<const char*>(block) + sizeof(BlockHeader);
            visit(const_cast<char*>(first), block == newest_ ? cursor_ : block->used);
        }
    }

private:
    struct alignas(alignof(std::max_align_t)) BlockHeader {
        BlockHeader* previous;
        std::size_t bytes;  // the whole block, header included
        char* used;         // end of the handed-out bytes, once a newer block took over
    };

    void* allocateInNewBlock(std::size_t bytes, std::size_t alignment);

    std::shared_ptr<ArenaBlockCache> cache_;  // may be null: blocks from the allocator
    char* cursor_ = nullptr;                  // next free byte of the newest block
    char* limit_ = nullptr;                   // end of the newest block
    BlockHeader* newest_ = nullptr;           // blocks linked newest first
    std::size_t reservedBytes_ = 0;
};

// Blocks of one size that are handed out again once released, carved from an
// arena: for objects that come and go in large numbers while only a few live at a
// time. The pool must outlive every block it handed out.
class RecyclingPool {
public:
    explicit RecyclingPool(Arena& arena) : arena_(arena) {}
    RecyclingPool(const RecyclingPool&) = delete;
    RecyclingPool& operator=(const RecyclingPool&) = delete;

    // The first size asked for is the pool's size; other sizes are served by the
    // arena alone and never recycled.
    void* allocate(std::size_t bytes, std::size_t alignment) {
        if (blockBytes_ == 0 && bytes >= sizeof(FreeBlock)) {
            blockBytes_ = bytes;
            blockAlignment_ = alignment < alignof(FreeBlock) ? alignof(FreeBlock) : alignment;
        }
        if (bytes == blockBytes_ && alignment <= blockAlignment_) {
            if (free_ != nullptr) {
                FreeBlock* block = free_;
                free_ = block->next;
                return block;
            }
            return arena_.allocate(bytes, blockAlignment_);
        }
        return arena_.allocate(bytes, alignment);
    }
    void release(void* block, std::size_t bytes) {
        if (bytes != blockBytes_ || bytes == 0) return;  // stays in the arena until it goes
        auto* freed = static_cast<FreeBlock*>(block);
        freed->next = free_;
        free_ = freed;
    }

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    Arena& arena_;
    FreeBlock* free_ = nullptr;
    std::size_t blockBytes_ = 0;
    std::size_t blockAlignment_ = 0;
};

// A standard allocator over a RecyclingPool (for std::allocate_shared and the like).
template <typename T>
class PoolAllocator {
public:
    using value_type = T;

    explicit PoolAllocator(RecyclingPool& pool) : pool_(&pool) {}
    template <typename U>
    PoolAllocator(const PoolAllocator<U>& other) : pool_(other.pool()) {}

    T* allocate(std::size_t count) { return static_cast<T*>(pool_->allocate(count * sizeof(T), alignof(T))); }
    void deallocate(T* block, std::size_t count) { pool_->release(block, count * sizeof(T)); }
    RecyclingPool* pool() const { return pool_; }

    template <typename U>
    bool operator==(const PoolAllocator<U>& other) const { return pool_ == other.pool(); }

private:
    RecyclingPool* pool_;
};
