// Block management of the arena.
#include "core/Arena.h"

#include <new>

Arena::~Arena() {
    while (newest_ != nullptr) {
        BlockHeader* previous = newest_->previous;
        ::operator delete(static_cast<void*>(newest_));
        newest_ = previous;
    }
}

void* Arena::allocateInNewBlock(std::size_t bytes, std::size_t alignment) {
    // Room for the header, the worst-case alignment gap and the request itself; a
    // request larger than the current block size gets a block of its own size.
    const std::size_t needed = sizeof(BlockHeader) + (alignment - 1) + bytes;
    std::size_t blockBytes = nextBlockBytes_;
    while (blockBytes < needed) blockBytes *= 2;
    if (nextBlockBytes_ < kLargestBlockBytes) nextBlockBytes_ *= 2;

    auto* block = static_cast<BlockHeader*>(::operator new(blockBytes));
    block->previous = newest_;
    newest_ = block;
    reservedBytes_ += blockBytes;
    cursor_ = reinterpret_cast<char*>(block + 1);
    limit_ = reinterpret_cast<char*>(block) + blockBytes;

    const std::uintptr_t start =
        (reinterpret_cast<std::uintptr_t>(cursor_) + (alignment - 1)) & ~std::uintptr_t(alignment - 1);
    cursor_ = reinterpret_cast<char*>(start + bytes);
    return reinterpret_cast<void*>(start);
}
