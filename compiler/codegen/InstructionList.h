// The instructions a compile emits, in emission order: an entry's index is its final
// program index. The array grows with realloc, which moves large blocks by remapping
// pages rather than copying them, and is handed over whole to the program at the end,
// so the program's code is never a second copy of the list.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "vm/isa/Instruction.h"

namespace CompilerAST {

class InstructionList {
public:
    InstructionList() = default;
    InstructionList(const InstructionList&) = delete;
    InstructionList& operator=(const InstructionList&) = delete;
    ~InstructionList() { std::free(data_); }

    uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Instruction* begin() { return data_; }
    Instruction* end() { return data_ + size_; }
    const Instruction* begin() const { return data_; }
    const Instruction* end() const { return data_ + size_; }
    Instruction& operator[](uint32_t index) { return data_[index]; }
    const Instruction& operator[](uint32_t index) const { return data_[index]; }

    void pushBack(const Instruction& instruction) {
        if (size_ == capacity_) grow();
        ::new (static_cast<void*>(data_ + size_)) Instruction(instruction);
        ++size_;
    }

    // The entries as a shared array of exactly size() entries (one zeroed entry when
    // there are none); the list is empty afterwards.
    std::shared_ptr<Instruction[]> release() {
        Instruction* block = data_;
        if (size_ == 0) {
            std::free(block);
            block = ::new (allocate(1)) Instruction();
        } else if (size_ < capacity_) {
            // Gives back the unused tail; a failed shrink keeps the larger block.
            if (void* shrunk = std::realloc(block, sizeof(Instruction) * size_)) block = static_cast<Instruction*>(shrunk);
        }
        data_ = nullptr;
        size_ = capacity_ = 0;
        return std::shared_ptr<Instruction[]>(block, [](Instruction* code) { std::free(code); });
    }

private:
    static constexpr uint32_t kFirstCapacity = 128;
    static constexpr uint32_t kMaxCapacity = 0xFFFFFFFFu / 2;

    static void* allocate(size_t count) {
        void* block = std::malloc(sizeof(Instruction) * count);
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    void grow() {
        if (capacity_ >= kMaxCapacity) throw std::bad_alloc();
        const uint32_t room = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
        void* moved = std::realloc(data_, sizeof(Instruction) * room);
        if (moved == nullptr) throw std::bad_alloc();  // the old block is still intact
        data_ = static_cast<Instruction*>(moved);
        capacity_ = room;
    }

    Instruction* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
};

}  // namespace CompilerAST
