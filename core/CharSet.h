// CharSet: a 128-bit set of 7-bit ASCII codes, and the named global sets the
// string algorithms, parsers, lexer and assemblers test bytes against.
#pragma once

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <type_traits>

// Code c (0..127) is a member when bit (c % 64) of word (c / 64) is set.
// Bytes 128..255 (and negative chars) have no bit: they are never inserted
// and every test of them answers "not a member", without touching memory
// outside the two words.
class CharSet {
public:
    static constexpr unsigned kCodeCount = 128;

private:
    // The member templates come before the constructors that call them:
    // clang (14) refuses to constant-evaluate a member template whose body
    // follows its first use in the class, so the global sets below would not
    // be constant expressions there.
    template <std::integral C>
    static constexpr bool inRange(C c) {
        if constexpr (std::is_signed_v<C>) {
            return static_cast<long long>(c) >= 0 && static_cast<long long>(c) < kCodeCount;
        } else {
            return static_cast<unsigned long long>(c) < kCodeCount;
        }
    }

public:
    // Adds a code; codes outside 0..127 are ignored (they have no bit).
    template <std::integral C>
    constexpr void insert(C c) {
        if (!inRange(c)) return;
        const auto code = static_cast<unsigned>(c);
        words[code >> 6] |= uint64_t(1) << (code & 63);
    }

    // Membership of a byte (any integer type: a char, its unsigned form or an
    // int from a stream). Codes outside 0..127 are members of no set.
    template <std::integral C>
    constexpr bool test(C c) const {
        if (!inRange(c)) return false;
        const auto code = static_cast<unsigned>(c);
        return ((words[code >> 6] >> (code & 63)) & 1) != 0;
    }

    constexpr CharSet() = default;

    // The bytes of a zero-terminated text; a null pointer gives the empty set.
    constexpr CharSet(const char* text) {
        if (text == nullptr) return;
        for (; *text != '\0'; ++text) insert(*text);
    }

    // The given bytes (a literal's terminating zero is not part of a span).
    constexpr CharSet(std::span<const char> bytes) {
        for (char c : bytes) insert(c);
    }

    // Every code from first to last inclusive; first > last gives the empty set.
    constexpr CharSet(char first, char last) {
        for (int c = static_cast<unsigned char>(first); c <= static_cast<unsigned char>(last); ++c) insert(c);
    }

    constexpr CharSet(const CharSet&) = default;
    constexpr CharSet& operator=(const CharSet&) = default;

    constexpr CharSet operator|(const CharSet& other) const {
        return CharSet(Words{}, words[0] | other.words[0], words[1] | other.words[1]);
    }
    constexpr CharSet operator&(const CharSet& other) const {
        return CharSet(Words{}, words[0] & other.words[0], words[1] & other.words[1]);
    }
    constexpr bool operator==(const CharSet& other) const = default;

    constexpr bool empty() const { return (words[0] | words[1]) == 0; }

    // Word 0 holds codes 0..63, word 1 codes 64..127.
    constexpr uint64_t word(unsigned index) const { return words[index & 1]; }

    // The members in ascending code order, as text (for dumps and test output).
    std::string members() const;

private:
    // Tagged, so that a range given as two integer codes, CharSet(32, 126),
    // picks the range constructor rather than clashing with this one.
    struct Words {};
    constexpr CharSet(Words, uint64_t low, uint64_t high) : words{low, high} {}

    uint64_t words[2] = {0, 0};
};

std::ostream& operator<<(std::ostream& out, const CharSet& set);

// ---------------------------------------------------------------------------
// The global sets. Constant-initialised, so they are complete before any
// dynamic initialiser (or main) runs, and read-only afterwards.

inline constexpr CharSet openBracketSet{"({[<"};
inline constexpr CharSet closeBracketSet{")}]>"};
inline constexpr CharSet bracketSet = openBracketSet | closeBracketSet;
inline constexpr CharSet whitespaceSet{" \t\n\r\v\f"};
inline constexpr CharSet upperCaseSet{'A', 'Z'};
inline constexpr CharSet lowerCaseSet{'a', 'z'};
inline constexpr CharSet letterSet = lowerCaseSet | upperCaseSet;
inline constexpr CharSet digitSet{'0', '9'};
inline constexpr CharSet hexDigitSet = CharSet{'A', 'F'} | CharSet{'a', 'f'} | digitSet;
inline constexpr CharSet alphanumericSet = letterSet | digitSet;
inline constexpr CharSet identifierStartSet = letterSet | CharSet{"_"};
inline constexpr CharSet identifierSet = alphanumericSet | CharSet{"_"};
inline constexpr CharSet punctuationSet{"!\"',.:;?`"};
inline constexpr CharSet operatorSet{"%*+-/<=>"};
inline constexpr CharSet printableSet = CharSet{char(32), char(126)} | whitespaceSet;
inline constexpr CharSet newlineSet{"\n"};
inline constexpr CharSet carriageReturnSet{"\r"};
inline constexpr CharSet listSeparatorSet{", "};
inline constexpr CharSet squareBracketSet{"[]"};
inline constexpr CharSet angleBracketSet{"<>"};
