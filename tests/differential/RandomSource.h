// A small deterministic random source (xoshiro256** seeded through splitmix64): the
// same seed gives the same program on every platform and standard library, so a seed
// printed with a mismatch reproduces it anywhere.
#pragma once

#include <cstdint>
#include <vector>

namespace differential {

class RandomSource {
public:
    explicit RandomSource(uint64_t seed) {
        uint64_t x = seed;
        for (uint64_t& word : state) {
            x += 0x9E3779B97F4A7C15ull;
            uint64_t z = x;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }

    uint64_t next() {
        const uint64_t result = rotate(state[1] * 5, 7) * 9;
        const uint64_t t = state[1] << 17;
        state[2] ^= state[0];
        state[3] ^= state[1];
        state[1] ^= state[2];
        state[0] ^= state[3];
        state[2] ^= t;
        state[3] = rotate(state[3], 45);
        return result;
    }

    // Uniform in [low, high] (inclusive); low <= high.
    int64_t range(int64_t low, int64_t high) {
        const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
        if (span == 0) return static_cast<int64_t>(next());
        return static_cast<int64_t>(static_cast<uint64_t>(low) + next() % span);
    }

    // True with the given chance in percent.
    bool chance(int percent) { return range(0, 99) < percent; }

    template <class T>
    const T& pick(const std::vector<T>& items) {
        return items[static_cast<size_t>(range(0, static_cast<int64_t>(items.size()) - 1))];
    }

    // Index chosen with the given weights (at least one positive).
    size_t weighted(const std::vector<int>& weights) {
        int64_t total = 0;
        for (int w : weights) total += w > 0 ? w : 0;
        int64_t r = range(0, total - 1);
        for (size_t i = 0; i < weights.size(); ++i) {
            if (weights[i] <= 0) continue;
            if (r < weights[i]) return i;
            r -= weights[i];
        }
        return weights.size() - 1;
    }

private:
    static uint64_t rotate(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t state[4];
};

}  // namespace differential
