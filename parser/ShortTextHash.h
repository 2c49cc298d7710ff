// A hash of short texts (names, token texts) taken eight bytes at a time, for
// indices whose slot order nothing shows; the pinned hashes of Fnv1a.h stay for
// the keys whose table layouts are part of the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

inline uint64_t shortTextHash(std::string_view text) {
    uint64_t hash = text.size() * 0x9e3779b97f4a7c15ULL;
    const char* bytes = text.data();
    size_t left = text.size();
    for (; left >= 8; left -= 8, bytes += 8) {
        uint64_t word;
        std::memcpy(&word, bytes, 8);
        hash = (hash ^ word) * 0xff51afd7ed558ccdULL;
    }
    uint64_t tail = 0;
    for (size_t i = 0; i < left; ++i) {
        tail |= uint64_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    hash = (hash ^ tail) * 0xc4ceb9fe1a85ec53ULL;
    return hash ^ (hash >> 31);
}

struct ShortTextHash {
    size_t operator()(std::string_view text) const { return static_cast<size_t>(shortTextHash(text)); }
};
