// Block allocation of TextArena.
#include "core/TextArena.h"

#include <cstring>

// Copies each non-empty text to the cursor of the current block, into a block of its own, or into
// a new current block, and returns a view of the copy, without a terminating zero.
std::string_view TextArena::store(std::string_view text) {
    if (text.empty()) return {};
    char* target = nullptr;
    if (text.size() <= remaining) {
        target = cursor;
        cursor += text.size();
        remaining -= text.size();
    } else if (text.size() > kBlockBytes / 4) {
        // Cursor and remaining stay as they are, so later short texts go on filling the current
        // block.
        blocks.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
        allocated += text.size();
        target = blocks.back().get();
    } else {
        blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
        allocated += kBlockBytes;
        target = blocks.back().get();
        cursor = target + text.size();
        remaining = kBlockBytes - text.size();
    }
    std::memcpy(target, text.data(), text.size());
    return std::string_view(target, text.size());
}
