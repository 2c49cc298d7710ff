// The children of a syntax-tree node: up to two pointers in place (most nodes have
// no more), else an array on the heap whose room is the next power of two at or
// above the count, so no capacity needs keeping. Twenty bytes of data: a node
// places its own small fields right after them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

namespace CompilerAST {

class BaseNode;

class ChildList {
public:
    ChildList() = default;
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;
    ~ChildList() { clear(); }

    uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    BaseNode* const* begin() const { return onHeap() ? storage_.heap : storage_.inPlace; }
    BaseNode* const* end() const { return begin() + size_; }
    BaseNode* operator[](uint32_t index) const { return begin()[index]; }
    BaseNode* back() const { return begin()[size_ - 1]; }

    void pushBack(BaseNode* node) {
        if (size_ < kInPlace) {
            storage_.inPlace[size_++] = node;
            return;
        }
        if (size_ == kInPlace || std::has_single_bit(size_)) grow();
        storage_.heap[size_++] = node;
    }
    // Forgets every child (owning none itself) and gives back the array.
    void clear() {
        if (onHeap()) ::operator delete(storage_.heap);
        size_ = 0;
    }

private:
    static constexpr uint32_t kInPlace = 2;
    bool onHeap() const { return size_ > kInPlace; }
    // Room for twice the current count (at least four), the children moved over.
    void grow() {
        const uint32_t room = size_ * 2;
        auto* moved = static_cast<BaseNode**>(::operator new(sizeof(BaseNode*) * room));
        std::memcpy(moved, begin(), sizeof(BaseNode*) * size_);
        if (onHeap()) ::operator delete(storage_.heap);
        storage_.heap = moved;
    }

    union Storage {
        BaseNode* inPlace[kInPlace];
        BaseNode** heap;
    } storage_{};
    uint32_t size_ = 0;
};

}  // namespace CompilerAST
