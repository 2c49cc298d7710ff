// Allocation and growth routines shared by every SmallVector instance.
#include "core/SmallVector.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

// Does the untyped work behind SmallVector: choosing capacities and obtaining, resizing and
// freeing raw blocks. For trivially copyable elements growTrivial also carries the bytes over; for
// other types the template takes nextCapacity and allocateElements, then moves the elements
// itself. Vector blocks go through one replaceable function table shared by all instances, while
// safeMalloc and safeRealloc call the C library directly.
void* systemAllocate(std::size_t size) { return std::malloc(size); }
void* systemReallocate(void* block, std::size_t size) { return std::realloc(block, size); }

void systemDeallocate(void* block) { std::free(block); }

SmallVectorAllocator currentAllocator = {&systemAllocate, &systemReallocate, &systemDeallocate};

}  // namespace

void* safeMalloc(std::size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr && size == 0) return std::malloc(1);
    return block;
}

void* safeRealloc(void* block, std::size_t size) {
    void* result = std::realloc(block, size);
    if (result == nullptr && size == 0) return std::malloc(1);
    return result;
}

uint64_t nextPowerOfTwo(uint64_t value) {
    // Subtracting first lets an exact power map to itself: 8 becomes 7, stays 7 and returns 8,
    // while 9 becomes 8, fills to 15 and returns 16. Zero wraps to all ones and back to 0.
    value -= 1;
    value |= value >> 1;
    value |= value >> 2;
    value |= value >> 4;
    value |= value >> 8;
    value |= value >> 16;
    value |= value >> 32;
    return value + 1;
}

SmallVectorAllocator setSmallVectorAllocator(SmallVectorAllocator allocator) {
    const SmallVectorAllocator previous = currentAllocator;
    // Blocks are freed through the table installed at that moment, not the one that supplied them,
    // so the new deallocate must accept blocks still held by live vectors. The assignment takes no
    // lock.
    currentAllocator = allocator;
    return previous;
}

void SmallVectorBase::fatalTooLarge(uint64_t requested) {
    std::fprintf(stderr,
                 "fatal: SmallVector cannot hold %" PRIu64 " elements (the limit is %" PRIu64 " elements)\n",
                 requested, kMaxCapacity);
    std::fflush(stderr);
    std::abort();
}

void SmallVectorBase::failAllocation() { throw std::bad_alloc(); }

void SmallVectorBase::fatalPopEmpty() {
    std::fputs("fatal: SmallVector::popBack called on an empty vector\n", stderr);
    std::fflush(stderr);
    std::abort();
}

namespace {

// A byte count for `count` elements; sizes that do not fit in size_t cannot
// be allocated.
std::size_t byteCount(uint64_t count, std::size_t elementSize) {
    // Dividing the limit avoids the overflow that multiplying first could cause.
    if (elementSize != 0 && count > SIZE_MAX / elementSize) SmallVectorBase::failAllocation();
    return static_cast<std::size_t>(count * elementSize);
}

void* allocateBlock(std::size_t bytes) {
    void* block = currentAllocator.allocate(bytes);
    if (block == nullptr && bytes == 0) block = currentAllocator.allocate(1);
    if (block == nullptr) SmallVectorBase::failAllocation();
    return block;
}

}  // namespace

void SmallVectorBase::growTrivial(void* inlineStorage, uint64_t minimum, std::size_t elementSize) {
    if (minimum > kMaxCapacity) fatalTooLarge(minimum);
    // Computed in 64 bits so that doubling cannot wrap. Capacity 4 grows to 9, then 19; a minimum
    // of 0 leaves this default step in force.
    uint64_t newCapacity = 2 * uint64_t(capacity_) + 1;
    if (newCapacity < minimum) newCapacity = minimum;
    if (newCapacity > kMaxCapacity) newCapacity = kMaxCapacity;
    // A step that cannot add room would leave the caller writing past the end.
    if (newCapacity <= capacity_) fatalTooLarge(uint64_t(capacity_) + 1);

    const std::size_t bytes = byteCount(newCapacity, elementSize);
    void* block;
    // Inline storage is part of the vector object and must not reach reallocate, so the first move
    // to the heap copies the live elements by hand.
    if (data_ == inlineStorage) {
        block = allocateBlock(bytes);
        std::memcpy(block, inlineStorage, std::size_t(size_) * elementSize);
    } else {
        block = currentAllocator.reallocate(data_, bytes);
        if (block == nullptr && bytes == 0) block = currentAllocator.allocate(1);
        if (block == nullptr) failAllocation();  // the old block is still intact
    }
    // The fields change only once a block is in hand, so a throw above leaves the vector as it
    // was.
    data_ = block;
    capacity_ = static_cast<uint32_t>(newCapacity);
}

uint32_t SmallVectorBase::nextCapacity(uint64_t minimum) const {
    if (minimum > kMaxCapacity) fatalTooLarge(minimum);
    // Filling the bits below the top one and adding 1 gives a power of two strictly above capacity
    // + 1: capacity 4 goes 5, 7, 8, and capacity 3 goes 4, 7, 8.
    uint64_t newCapacity = uint64_t(capacity_) + 1;
    newCapacity |= newCapacity >> 1;
    newCapacity |= newCapacity >> 2;
    newCapacity |= newCapacity >> 4;
    newCapacity |= newCapacity >> 8;
    newCapacity |= newCapacity >> 16;
    newCapacity |= newCapacity >> 32;
    newCapacity += 1;
    if (newCapacity < minimum) newCapacity = minimum;
    if (newCapacity > kMaxCapacity) newCapacity = kMaxCapacity;
    if (newCapacity <= capacity_) fatalTooLarge(uint64_t(capacity_) + 1);
    return static_cast<uint32_t>(newCapacity);
}

void* SmallVectorBase::allocateElements(uint64_t count, std::size_t elementSize) {
    return allocateBlock(byteCount(count, elementSize));
}

void SmallVectorBase::freeBlock(void* block) { currentAllocator.deallocate(block); }
