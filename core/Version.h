// Version: a small program version (major.minor.patch plus alpha, beta or release)
// with its text forms and its parser.
#pragma once

#include "core/Result.h"

#include <cstdint>
#include <string>
#include <string_view>

struct Version
{
    // Stage of a version; compared as a byte, so alpha < beta < release.
    enum Modification : uint8_t
    {
        Alpha = 0,
        Beta = 1,
        Release = 2,
    };

    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t patch = 0;
    Modification modification = Release;

    // 0.0.0 release.
    constexpr Version() = default;
    constexpr Version(uint8_t majorNumber, uint8_t minorNumber, uint8_t patchNumber,
                      Modification stage = Release)
        : major{majorNumber}, minor{minorNumber}, patch{patchNumber}, modification{stage}
    {
    }

    // major << 24 | minor << 16 | patch << 8 | modification.
    uint32_t toPacked() const;
    // major * 100000 + minor * 1000 + patch * 10 + modification.
    int64_t toNumber() const;
    // "major.minor".
    std::string toShortString() const;
    // "major.minor.patch", then ".alpha" or ".beta" (nothing for release).
    std::string toString() const;

    // Reads the toString form: one to three integers of 8 bits separated by '.', and an
    // optional fourth piece "alpha"/"Alpha" or "beta"/"Beta". Missing fields keep their
    // default. Failures have code 2 and carry 0.0.0 release.
    static ValueResult<Version> parse(std::string_view text);

    // -1, 0 or 1 as a comes before, equals or comes after b (fields compared in order).
    static int compare(const Version& a, const Version& b);

    friend bool operator==(const Version& a, const Version& b) { return compare(a, b) == 0; }
    friend bool operator<(const Version& a, const Version& b) { return compare(a, b) < 0; }
};
