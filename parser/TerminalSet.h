// Bit sets over dense terminal numbers, held as runs of 64-bit words inside flat
// arrays: FIRST sets, lookahead sets and their unions during table construction.
#pragma once

#include <cstdint>

namespace TerminalSet {

inline int32_t wordCount(int32_t bits) { return (bits + 63) / 64; }

inline bool test(const uint64_t* set, int32_t bit) { return (set[bit >> 6] >> (bit & 63)) & 1; }

inline void insert(uint64_t* set, int32_t bit) { set[bit >> 6] |= uint64_t(1) << (bit & 63); }

inline void erase(uint64_t* set, int32_t bit) { set[bit >> 6] &= ~(uint64_t(1) << (bit & 63)); }

// target |= source; whether target grew. Most grammars have at most 127
// terminals, so the one- and two-word cases are taken apart from the loop.
inline bool unite(uint64_t* target, const uint64_t* source, int32_t words) {
    if (words == 1) {
        const uint64_t before = *target;
        *target = before | *source;
        return *target != before;
    }
    if (words == 2) {
        const uint64_t low = target[0] | source[0];
        const uint64_t high = target[1] | source[1];
        const bool grown = ((low ^ target[0]) | (high ^ target[1])) != 0;
        target[0] = low;
        target[1] = high;
        return grown;
    }
    uint64_t grown = 0;
    for (int32_t i = 0; i < words; ++i) {
        const uint64_t before = target[i];
        target[i] = before | source[i];
        grown |= target[i] ^ before;
    }
    return grown != 0;
}

inline bool isEmpty(const uint64_t* set, int32_t words) {
    if (words == 1) {
        return *set == 0;
    }
    if (words == 2) {
        return (set[0] | set[1]) == 0;
    }
    uint64_t any = 0;
    for (int32_t i = 0; i < words; ++i) {
        any |= set[i];
    }
    return any == 0;
}

// The number of members.
inline int32_t size(const uint64_t* set, int32_t words) {
    int32_t members = 0;
    for (int32_t i = 0; i < words; ++i) {
        members += __builtin_popcountll(set[i]);
    }
    return members;
}

inline void clear(uint64_t* set, int32_t words) {
    for (int32_t i = 0; i < words; ++i) {
        set[i] = 0;
    }
}

// Calls visit(bit) for every member, in ascending order.
template <typename Visit>
void forEach(const uint64_t* set, int32_t words, Visit&& visit) {
    for (int32_t i = 0; i < words; ++i) {
        uint64_t word = set[i];
        while (word != 0) {
            const int32_t bit = __builtin_ctzll(word);
            visit(i * 64 + bit);
            word &= word - 1;
        }
    }
}

}  // namespace TerminalSet
