// Storage for many small texts that live as long as their owner: each text is copied
// into a large block that never moves, so the views handed out stay valid until the
// arena is destroyed. One allocation serves thousands of short texts.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

class TextArena {
public:
    // Bytes of an ordinary block; a text of more than a quarter of that gets a block
    // of its own, so that a long text wastes no room of the current block.
    static constexpr size_t kBlockBytes = 64 * 1024;

    TextArena() = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;
    TextArena(TextArena&&) = default;
    TextArena& operator=(TextArena&&) = default;

    // A copy of the text, valid as long as the arena; an empty text gives an empty view.
    std::string_view store(std::string_view text);

    // Bytes taken by the blocks allocated so far.
    size_t allocatedBytes() const { return allocated; }

private:
    std::vector<std::unique_ptr<char[]>> blocks;
    char* cursor = nullptr;  // next free byte of the current block
    size_t remaining = 0;    // free bytes behind cursor
    size_t allocated = 0;
};
