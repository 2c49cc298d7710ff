// Hash functors of the parser generator's keys, all on the 64-bit FNV-1a of
// core/SharedString.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/SharedString.h"

// FNV-1a of the `byteCount` low bytes of a number, least significant first.
inline uint64_t fnv1aOfBytes(uint64_t value, int byteCount) {
    char bytes[8] = {};
    const int count = byteCount < 0 ? 0 : (byteCount > 8 ? 8 : byteCount);
    for (int i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xffu);
    }
    return fnv1a64(std::string_view(bytes, static_cast<size_t>(count)));
}

struct TextHash {
    size_t operator()(std::string_view text) const { return static_cast<size_t>(fnv1a64(text)); }
};

// Hash of a 32-bit state number: its four bytes.
struct StateHash {
    size_t operator()(int32_t state) const {
        return static_cast<size_t>(fnv1aOfBytes(static_cast<uint32_t>(state), 4));
    }
};
