// Block management of the arena and the cache of standard blocks.
#include "core/Arena.h"

#include <new>

// Frees only the blocks held at this moment. A block handed out by take() belongs to its taker
// until it is given back.
ArenaBlockCache::~ArenaBlockCache() {
    for (void* block : blocks_) ::operator delete(block);
}

void ArenaBlockCache::release() {
    for (void* block : blocks_) ::operator delete(block);
    blocks_.clear();
}

void* ArenaBlockCache::take() {
    if (blocks_.empty()) return ::operator new(kBlockBytes);
    void* block = blocks_.back();
    blocks_.pop_back();
    return block;
}

void ArenaBlockCache::give(void* block) {
    // The limit is 256 MiB / 64 KiB = 4096 blocks. The constructor reserved that many slots, so
    // the push below never reallocates and cannot throw inside an arena's destructor.
    if (blocks_.size() * kBlockBytes >= kRetainedBytes) {
        ::operator delete(block);
        return;
    }
    blocks_.push_back(block);
}

Arena::~Arena() {
    // Blocks go back oldest first, so the newest, most likely still in the
    // processor's caches, are the first the cache hands out again.
    BlockHeader* oldest = nullptr;
    while (newest_ != nullptr) {
        BlockHeader* previous = newest_->previous;
        newest_->previous = oldest;  // the list turned around: each now links to the next newer block
        oldest = newest_;
        newest_ = previous;
    }
    while (oldest != nullptr) {
        BlockHeader* newer = oldest->previous;
        if (cache_ && oldest->bytes == ArenaBlockCache::kBlockBytes) {
            cache_->give(oldest);
        } else {
            ::operator delete(static_cast<void*>(oldest));
        }
        oldest = newer;
    }
}

void* Arena::allocateInNewBlock(std::size_t bytes, std::size_t alignment) {
    // Room for the header, the worst-case alignment gap and the request; a request
    // larger than a standard block gets a block of its own size.
    const std::size_t needed = sizeof(BlockHeader) + (alignment - 1) + bytes;
    BlockHeader* block;
    if (needed <= ArenaBlockCache::kBlockBytes) {
        void* memory = cache_ ? cache_->take() : ::operator new(ArenaBlockCache::kBlockBytes);
        block = static_cast<BlockHeader*>(memory);
        block->bytes = ArenaBlockCache::kBlockBytes;
    } else {
        block = static_cast<BlockHeader*>(::operator new(needed));
        block->bytes = needed;
    }
    // The cursor is about to move to the new block. Saving it here is what lets forEachBlock know
    // where the older block's handed-out bytes end.
    if (newest_ != nullptr) newest_->used = cursor_;
    block->previous = newest_;
    block->used = nullptr;
    newest_ = block;
    reservedBytes_ += block->bytes;
    cursor_ = reinterpret_cast<char*>(block + 1);
    limit_ = reinterpret_cast<char*>(block) + block->bytes;

    // Rounds up to the next multiple of the alignment: 0x1004 with alignment 8 becomes 0x100B,
    // then 0x1008.
    const std::uintptr_t start =
        (reinterpret_cast<std::uintptr_t>(cursor_) + (alignment - 1)) & ~std::uintptr_t(alignment - 1);
    cursor_ = reinterpret_cast<char*>(start + bytes);
    return reinterpret_cast<void*>(start);
}
