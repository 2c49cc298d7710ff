// 64-bit FNV-1a over numbers and texts: the hash of the parser generator's keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/SharedString.h"

// The `byteCount` bytes of a number, least significant first.
inline uint64_t fnv1aOfBytes(uint64_t value, int byteCount) {
    uint64_t hash = kFnv1aOffsetBasis;
    for (int i = 0; i < byteCount; ++i) {
        hash ^= (value >> (8 * i)) & 0xffu;
        hash *= kFnv1aPrime;
    }
    return hash;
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
