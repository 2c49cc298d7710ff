// Tests of the string algorithms: splitting, trimming, searching, bracket matching,
// quoting and the C-string family.
#include "core/StringAlgorithms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{

// Copies the views into strings that own their bytes, so that results can be compared with plain
// literals. Where an element lies in the source text is lost, so position is checked separately.
std::vector<std::string> strings(const std::vector<std::string_view>& views)
{
    return std::vector<std::string>(views.begin(), views.end());
}

// Whether view lies inside text (views must point into the caller's text).
bool pointsInto(std::string_view view, std::string_view text)
{
    // An empty view at the very end counts as inside, hence the comparison with <=.
    return view.data() >= text.data() && view.data() + view.size() <= text.data() + text.size();
}

} // namespace

TEST(EqualsIgnoreCase, ComparesAsciiLettersOnlyWithoutCase)
{
    // Folding works in both directions, and the digits have to match as they are.
    EXPECT_TRUE(equalsIgnoreCase("Int64", "INT64"));
    EXPECT_TRUE(equalsIgnoreCase("", ""));
    EXPECT_FALSE(equalsIgnoreCase("int", "int64"));
    EXPECT_FALSE(equalsIgnoreCase("[", "{")); // '[' + 32 is '{': only A..Z are folded
    EXPECT_FALSE(equalsIgnoreCase("@", "`"));
    // Bytes above 127 compare as themselves and never fold.
    EXPECT_TRUE(equalsIgnoreCase("\xC4x", "\xC4X"));
    // 0xC4 + 32 is 0xE4, so folding by that distance without a range check would wrongly make
    // these equal.
    EXPECT_FALSE(equalsIgnoreCase("\xC4", "\xE4"));
}

TEST(SplitOnce, AtCharSetSkipsTheRunOfSeparators)
{
    struct Case
    {
        std::string_view text;
        std::string_view first;
        std::string_view rest;
    };
    // The first separator ends the first part, and the rest begins behind the whole run: "a==b"
    // gives "a" and "b". A separator further on stays in the rest, as in "b=c". Without a
    // separator everything is in the first part.
    const Case cases[] = {
        {"a==b", "a", "b"}, {"width=", "width", ""}, {"=", "", ""},  {"abc", "abc", ""},
        {"=b", "", "b"},    {"a=b=c", "a", "b=c"},  {"", "", ""},
    };
    for (const Case& c : cases)
    {
        const ViewPair parts = splitOnce(c.text, CharSet("="));
        EXPECT_EQ(parts.first, c.first) << c.text;
        EXPECT_EQ(parts.second, c.rest) << c.text;
    }
    // An empty set never splits.
    EXPECT_EQ(splitOnce(std::string_view("a=b"), CharSet()).first, "a=b");
    const std::string_view text = "name:int";
    // The rest must be a view into the caller's text and not into a copy, which would leave it
    // dangling.
    EXPECT_TRUE(pointsInto(splitOnce(text, CharSet(":")).second, text));
}

TEST(SplitOnce, AtSeparatorText)
{
    using SV = std::string_view;
    // Only the first occurrence cuts; the second stays in the rest.
    EXPECT_EQ(splitOnce(SV("a::b::c"), SV("::")), ViewPair("a", "b::c"));
    EXPECT_EQ(splitOnce(SV("::b"), SV("::")), ViewPair("", "b"));
    EXPECT_EQ(splitOnce(SV("a::"), SV("::")), ViewPair("a", ""));
    // When the separator does not occur, the whole text is the first part and the second is empty.
    EXPECT_EQ(splitOnce(SV("abc"), SV("x")), ViewPair("abc", ""));
    // The separator must be non-empty and shorter than the text.
    EXPECT_EQ(splitOnce(SV("::"), SV("::")), ViewPair("::", ""));
    // An empty separator would match at position 0 and cut off nothing, so it counts as not found.
    EXPECT_EQ(splitOnce(SV("ab"), SV("")), ViewPair("ab", ""));
}

TEST(Split, AtCharSetKeepsOrSkipsEmptyPieces)
{
    const CharSet comma(",");
    // Each comma ends a piece, so two in a row give an empty piece and so does one at the end:
    // three commas, four pieces.
    EXPECT_THAT(strings(split(std::string_view("a,,b,"), comma, 0)), ElementsAre("a", "", "b", ""));
    EXPECT_THAT(strings(split(std::string_view("a,,b,"), comma, kSplitSkipEmpty)), ElementsAre("a", "b"));
    EXPECT_THAT(strings(split(std::string_view(",a"), comma, 0)), ElementsAre("", "a"));
    // Four empty pieces, all skipped, leave nothing. This differs from the empty text below, which
    // is never skipped.
    EXPECT_THAT(strings(split(std::string_view(",,,"), comma, kSplitSkipEmpty)), IsEmpty());
    // An empty text is one empty piece, also when empty pieces are skipped.
    EXPECT_THAT(strings(split(std::string_view(""), comma, kSplitSkipEmpty)), ElementsAre(""));
    // An empty set gives the whole text.
    EXPECT_THAT(strings(split(std::string_view("a,b"), CharSet(), 0)), ElementsAre("a,b"));
    // Line splitting as the source reader uses it: k line feeds give k + 1 pieces.
    EXPECT_THAT(strings(split(std::string_view("x\n\ny\n"), newlineSet, 0)), ElementsAre("x", "", "y", ""));
}

TEST(Split, ByTextListCutsAtEveryMatchInOrder)
{
    // The separators have different lengths, so a piece must resume behind the one that matched
    // there: two bytes after ", " and one after ";".
    const std::vector<std::string_view> separators = {", ", ";"};
    EXPECT_THAT(strings(split(std::string_view("a, b;c"), separators, 0)), ElementsAre("a", "b", "c"));
    // Separators at both ends give empty pieces there, which the flag removes in the next line.
    EXPECT_THAT(strings(split(std::string_view(";a;"), separators, 0)), ElementsAre("", "a", ""));
    EXPECT_THAT(strings(split(std::string_view(";a;"), separators, kSplitSkipEmpty)), ElementsAre("a"));
    EXPECT_THAT(strings(split(std::string_view("abc"), separators, 0)), ElementsAre("abc"));
    EXPECT_THAT(strings(split(std::string_view("1 -> 2 -> 3"), {" -> "}, 0)), ElementsAre("1", "2", "3"));
    const std::vector<std::string_view> none;
    // With no separators there is nothing to cut at. A list holding only an empty separator acts
    // the same, since the empty text matches nowhere.
    EXPECT_THAT(strings(split(std::string_view("a;b"), none, 0)), ElementsAre("a;b"));
    const std::vector<std::string_view> onlyEmpty = {""};
    EXPECT_THAT(strings(split(std::string_view("a;b"), onlyEmpty, 0)), ElementsAre("a;b"));
}

TEST(Split, ByTextListNeverDuplicatesTextWhenMatchesOverlap)
{
    struct Case
    {
        std::string_view text;
        std::vector<std::string_view> separators;
        uint32_t flags;
        std::vector<std::string> expected;
    };
    // A match that begins before the end of the last cut is dropped. In "xaaay" the first "aa"
    // covers bytes 1 and 2, so the match at 2 is ignored and the rest is "ay". In "aaaa" the cuts
    // at 0 and 2 leave three empty pieces.
    const Case cases[] = {
        // "aa" is found at 0, 1 and 2 of "xaaay": the matches at 1 and 2 overlap the first.
        {"xaaay", {"aa"}, 0, {"x", "ay"}},
        {"xaaay", {"aa"}, kSplitAfterMatch, {"x", "ay"}},
        // Two separators that overlap each other: "ab" at 1 and "bc" at 2.
        {"xabcy", {"ab", "bc"}, 0, {"x", "cy"}},
        // Same position, different lengths: the shorter one is taken first.
        {"xaby", {"ab", "a"}, 0, {"x", "by"}},
        {"aaaa", {"aa"}, 0, {"", "", ""}},
        // The same separator twice in the list: its second match is the same bytes.
        {"a,b", {",", ","}, 0, {"a", "b"}},
    };
    for (const Case& c : cases)
    {
        const std::vector<std::string> pieces = strings(split(c.text, c.separators, c.flags));
        EXPECT_EQ(pieces, c.expected) << c.text;
        // A check that does not depend on the expected pieces: their bytes together cannot exceed
        // the text. If an overlapping match moved the start backwards, some bytes would be counted
        // twice.
        size_t total = 0;
        for (const std::string& piece : pieces)
            total += piece.size();
        EXPECT_LE(total, c.text.size()) << "bytes repeated in the pieces of " << c.text;
    }
}

TEST(FindAll, OverlappingOrAfterEachMatch)
{
    using SV = std::string_view;
    // Without the flag the search goes on one byte behind the start of a match, so overlapping
    // ones are found. With it the search goes on behind the end, which skips the match at 1.
    EXPECT_THAT(findAll(SV("aaaa"), SV("aa"), 0), ElementsAre(0u, 1u, 2u));
    EXPECT_THAT(findAll(SV("aaaa"), SV("aa"), kSplitAfterMatch), ElementsAre(0u, 2u));
    EXPECT_THAT(findAll(SV("abcabc"), SV("c"), 0), ElementsAre(2u, 5u));
    EXPECT_THAT(findAll(SV(""), SV("a"), 0), IsEmpty());
    // An empty text to look for gives no positions, not one for every byte.
    EXPECT_THAT(findAll(SV("abc"), SV(""), 0), IsEmpty());
    // The text sought is longer than the one searched, so no start position is possible.
    EXPECT_THAT(findAll(SV("ab"), SV("abc"), 0), IsEmpty());
}

TEST(Search, CountFirstOfRunDistinct)
{
    using SV = std::string_view;
    // Two spaces and one tab. The last space counts although nothing follows it.
    EXPECT_EQ(countOf(SV("a b\tc "), whitespaceSet), 3);
    EXPECT_EQ(countOf(SV(""), whitespaceSet), 0);
    EXPECT_EQ(countOf(SV("abc"), CharSet()), 0);

    EXPECT_EQ(findFirstOf(SV("ab1c2"), digitSet, 0), 2u);
    // The search starts at index 3, but the result still counts from the beginning of the text.
    EXPECT_EQ(findFirstOf(SV("ab1c2"), digitSet, 3), 4u);
    // A start equal to the size is allowed and finds nothing.
    EXPECT_EQ(findFirstOf(SV("ab1c2"), digitSet, 5), kNotFound);
    EXPECT_EQ(findFirstOf(SV("abc"), digitSet, 0), kNotFound);

    EXPECT_EQ(findRun(SV("abbbcc"), 3), 1u);
    // The result is the first run that is at least this long, so the three b at 1 also satisfy a
    // length of 2, before the exact pair of c at 4.
    EXPECT_EQ(findRun(SV("abbbcc"), 2), 1u);
    EXPECT_EQ(findRun(SV("abcdd"), 2), 3u);
    EXPECT_EQ(findRun(SV("aab"), 3), kNotFound);
    // A length of one is no run and is refused, though every byte would satisfy it.
    EXPECT_EQ(findRun(SV("aaa"), 1), kNotFound);
    EXPECT_EQ(findRun(SV("aa"), 3), kNotFound);

    EXPECT_TRUE(allDistinct(SV("a")));
    EXPECT_TRUE(allDistinct(SV("abc\xFF")));
    EXPECT_FALSE(allDistinct(SV("abca")));
    // 0xFF is negative where char is signed, so a lookup by character value has to convert it to
    // unsigned first.
    EXPECT_FALSE(allDistinct(SV("\xFF\xFF")));
    // An empty text does not count as distinct, so callers get false for it without a check of
    // their own.
    EXPECT_FALSE(allDistinct(SV("")));
}

TEST(Trim, RemovesMembersAtBothEnds)
{
    using SV = std::string_view;
    EXPECT_EQ(trim(SV("  x y  "), whitespaceSet), "x y");
    EXPECT_EQ(trim(SV("x"), whitespaceSet), "x");
    // Only carriage returns are members here, so the line feed stops the trimming at the front.
    EXPECT_EQ(trim(SV("\r\nx\r"), carriageReturnSet), "\nx");
    const std::string_view blanks = trim(SV("   "), whitespaceSet);
    EXPECT_TRUE(blanks.empty());
    // When nothing is left, the result is a default view and does not point into the text. Code
    // that computes offsets from the result has to test for empty first.
    EXPECT_EQ(blanks.data(), nullptr);
    EXPECT_EQ(trim(SV(""), whitespaceSet).data(), nullptr);
    // Bytes above 127 are members of no set, so they are kept.
    EXPECT_EQ(trim(SV(" \xE9t\xE9 "), whitespaceSet), "\xE9t\xE9");
}

TEST(ExtractBracketed, ReturnsTheContentOfTheFirstPair)
{
    const CharSet round("()");
    using SV = std::string_view;
    // The content reaches from the first opening bracket to the one that closes it, with nested
    // pairs left in: the brackets at 1 and 7 enclose "a(b)c".
    ValueResult<SV> r = extractBracketed(SV("f(a(b)c)d"), round);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.value, "a(b)c");

    // A closing bracket of the wrong kind is not an error: the result succeeds with empty content.
    // Only a bracket left open to the end of the text fails.
    r = extractBracketed(SV("x[1)"), CharSet("[]()"));
    EXPECT_FALSE(r.failed());
    EXPECT_TRUE(r.value.empty());

    // A text without brackets is its own content. A caller cannot tell this from a matched pair by
    // the result alone.
    r = extractBracketed(SV("ab"), round);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.value, "ab");

    r = extractBracketed(SV(""), round);
    EXPECT_FALSE(r.failed());
    EXPECT_TRUE(r.value.empty());

    // Whatever follows the matching bracket is ignored.
    r = extractBracketed(SV("[esp+8] tail"), squareBracketSet);
    EXPECT_EQ(r.value, "esp+8");

    r = extractBracketed(SV("<f32>"), angleBracketSet);
    EXPECT_EQ(r.value, "f32");
}

TEST(ExtractBracketed, UnbalancedReportsTheLastOpenBracket)
{
    using SV = std::string_view;
    ValueResult<SV> r = extractBracketed(SV("(a"), CharSet("()"));
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.result.code, 1);
    EXPECT_EQ(r.result.message, "Unbalanced brackets - last open is '(' at position 0");
    EXPECT_TRUE(r.value.empty());

    // Both brackets are open at the end. The message names the innermost one, at 3, and not the
    // outer one at 1.
    r = extractBracketed(SV("x{a[b"), CharSet("{}[]"));
    EXPECT_EQ(r.result.code, 1);
    EXPECT_EQ(r.result.message, "Unbalanced brackets - last open is '[' at position 3");
}

TEST(SplitOutsideBrackets, SeparatorsInsideBracketsDoNotSplit)
{
    const CharSet separators = listSeparatorSet;
    const CharSet brackets = bracketSet;
    using SV = std::string_view;
    // Comma and space are both separators here, so ", " gives an empty piece between its two
    // bytes. The commas and spaces inside the brackets do not cut.
    EXPECT_THAT(strings(splitOutsideBrackets(SV("a, [b, c], d"), separators, squareBracketSet, 0)),
                ElementsAre("a", "", "[b, c]", "", "d"));
    EXPECT_THAT(strings(splitOutsideBrackets(SV("a, [b, c], d"), separators, squareBracketSet, kSplitSkipEmpty)),
                ElementsAre("a", "[b, c]", "d"));
    // With all brackets in the set, both operands stay whole, although one holds a comma.
    EXPECT_THAT(strings(splitOutsideBrackets(SV("mov [esp+8],(1.5,2)"), separators, brackets, 0)),
                ElementsAre("mov", "[esp+8]", "(1.5,2)"));
    // Unbalanced: the rest of the text from the current piece is the last piece.
    EXPECT_THAT(strings(splitOutsideBrackets(SV("x[1, y"), separators, squareBracketSet, 0)),
                ElementsAre("x[1, y"));
    EXPECT_THAT(strings(splitOutsideBrackets(SV("a, b[1"), separators, squareBracketSet, 0)),
                ElementsAre("a", "", "b[1"));
    // No trailing empty piece, whatever the flags.
    EXPECT_THAT(strings(splitOutsideBrackets(SV("a,"), separators, squareBracketSet, 0)), ElementsAre("a"));
    EXPECT_THAT(strings(splitOutsideBrackets(SV(""), separators, squareBracketSet, 0)), IsEmpty());
    // An empty pair resumes after it.
    EXPECT_THAT(strings(splitOutsideBrackets(SV("f() g"), separators, brackets, 0)), ElementsAre("f()", "g"));
}

namespace
{

// The bracket matching and the bracket-aware split as first written: a fresh match from
// every opener the split meets. Kept literally as the oracle for the single-pass split.
ValueResult<std::string_view> referenceExtractBracketed(std::string_view text, const CharSet& brackets)
{
    // An empty text is a success with empty content, not a failure.
    if (text.empty())
        return ValueResult<std::string_view>(std::string_view());
    // Limits the tests to the brackets the caller asked for, so other kinds count as plain bytes.
    // The sets may also hold one half of a pair.
    const CharSet openers = brackets & openBracketSet;
    const CharSet closers = brackets & closeBracketSet;
    size_t first = 0;
    // Stops at the first member of the set, whether it opens or closes.
    while (first < text.size() && !brackets.test(text[first]))
        ++first;
    if (first == text.size())
        return ValueResult<std::string_view>(text);
    // Positions of the brackets still open. The first one goes in even if it is a closer; it can
    // then pair with nothing, so the next closer ends the match with empty content. The stack is
    // never empty in the loop, because emptying it returns, so back() is valid.
    std::vector<size_t> open = {first};
    for (size_t j = first + 1; j < text.size(); ++j)
    {
        const char c = text[j];
        if (openers.test(c))
        {
            open.push_back(j);
        }
        else if (closers.test(c))
        {
            const char top = text[open.back()];
            const bool pair = (top == '(' && c == ')') || (top == '[' && c == ']') || (top == '{' && c == '}') ||
                              (top == '<' && c == '>');
            // Ends the match as a success without content. The split below relies on that, as it
            // then advances by two bytes only.
            if (!pair)
                return ValueResult<std::string_view>(std::string_view());
            open.pop_back();
            // The first bracket has just been closed. For "f(a(b)c)d" first is 1 and j is 7, so
            // the content is the 5 bytes from index 2.
            if (open.empty())
                return ValueResult<std::string_view>(text.substr(first + 1, j - first - 1));
        }
    }
    // Reached only if brackets are still open at the end of the text. The position counts from the
    // start of the view passed in, so after a substr it is relative to that.
    return ValueResult<std::string_view>(Result(1, "Unbalanced brackets - last open is '" +
                                                       std::string(1, text[open.back()]) + "' at position " +
                                                       std::to_string(open.back())));
}

std::vector<std::string_view> referenceSplitOutsideBrackets(std::string_view text, const CharSet& separators,
                                                            const CharSet& brackets, uint32_t flags)
{
    std::vector<std::string_view> pieces;
    // An empty text gives no piece at all, unlike the plain split, which gives one empty piece.
    if (text.empty())
        return pieces;
    // Only openers start a match. A closer met outside a pair is an ordinary byte of the piece.
    const CharSet openers = brackets & openBracketSet;
    size_t start = 0;
    size_t p = 0;
    while (p < text.size())
    {
        // Tested before the openers, so a byte that is in both sets cuts and never starts a match.
        if (separators.test(text[p]))
        {
            if (p > start || !(flags & kSplitSkipEmpty))
                pieces.push_back(text.substr(start, p - start));
            // The next piece starts behind the separator, and scanning goes on at the same place.
            start = ++p;
        }
        else if (openers.test(text[p]))
        {
            // Matches afresh from this opener to its partner. On a line with many openers and no
            // partner this reads the rest again and again, so the time grows with the square of
            // the length.
            const ValueResult<std::string_view> content = referenceExtractBracketed(text.substr(p), brackets);
            if (content.failed())
            {
                // A bracket that is never closed turns everything from the start of the current
                // piece into the last piece, with any separators in it.
                pieces.push_back(text.substr(start));
                return pieces;
            }
            // Skips the content and its two brackets. After a wrong closer the content is empty,
            // so the scan goes on two bytes behind the opener, inside the text it has just read,
            // and the byte right after the opener is never tested.
            p += content.value.size() + 2;
        }
        else
        {
            ++p;
        }
    }
    // Adds the last piece only if it holds something, so a separator at the end leaves no empty
    // piece even without the skip flag.
    if (start < text.size())
        pieces.push_back(text.substr(start));
    return pieces;
}

} // namespace

TEST(SplitOutsideBrackets, WrongClosersResumeTwoBytesBehindTheOpener)
{
    struct Case
    {
        std::string_view text;
        CharSet separators;
        CharSet brackets;
        uint32_t flags;
        std::vector<std::string> expected;
    };
    const CharSet comma(",");
    // In "(a,b]c,d" the bracket at 0 meets the wrong closer at 4, so scanning resumes at 2. That
    // is the comma, which cuts and gives "(a". In "(,]" the comma sits at 1, directly behind the
    // opener, so it is jumped over and the text stays whole.
    const Case cases[] = {
        {"((((]", comma, bracketSet, 0, {"((((]"}},
        {"(,]", comma, bracketSet, 0, {"(,]"}},          // the byte after the opener is never seen
        {"(a,b]c,d", comma, bracketSet, 0, {"(a", "b]c", "d"}},
        {"([)]", comma, bracketSet, 0, {"([)]"}},
        {"[(,)]x, y", listSeparatorSet, bracketSet, 0, {"[(,)]x", "", "y"}},
        // An opener inside the span of a wrong-closer match: matched where that match popped it.
        {"(x(a,b)c,d]e,f", comma, bracketSet, 0, {"(x(a,b)c", "d]e", "f"}},
        // Openers still open at the wrong closer give empty contents.
        {"((a,b),(c]d,e", comma, bracketSet, 0, {"((a", "b)", "(c]d", "e"}},
        {"(x(,(,(]a,b", comma, bracketSet, 0, {"(x(,(,(]a", "b"}},
        {"(x(a,]b", comma, bracketSet, kSplitSkipEmpty, {"(x(a", "]b"}},
        // After the wrong closer, the next opener is matched afresh.
        {"((]a,(b", comma, bracketSet, 0, {"((]a", "(b"}},
        {"((]a,(b),c", comma, bracketSet, 0, {"((]a", "(b)", "c"}},
        {"(]", comma, bracketSet, 0, {"(]"}},
        // A separator that is also an opener splits; a set without closers never matches.
        {"a(b)c", CharSet("(,"), CharSet("()"), 0, {"a", "b)c"}},
        {"x,(a,b", comma, CharSet("("), 0, {"x", "(a,b"}},
        // Brackets the set does not hold are plain bytes.
        {"(a,[b],c)", comma, squareBracketSet, 0, {"(a", "[b]", "c)"}},
    };
    for (const Case& c : cases)
    {
        const std::vector<std::string_view> pieces = splitOutsideBrackets(c.text, c.separators, c.brackets, c.flags);
        EXPECT_EQ(strings(pieces), c.expected) << c.text;
        // Checks the reference against the written results as well, so that the random test below
        // can rely on it.
        EXPECT_EQ(pieces, referenceSplitOutsideBrackets(c.text, c.separators, c.brackets, c.flags)) << c.text;
        // The pieces must be views of the given text, so none may come from a temporary copy.
        for (std::string_view piece : pieces)
            EXPECT_TRUE(pointsInto(piece, c.text)) << c.text;
    }
}

TEST(SplitOutsideBrackets, MatchesTheMatchFromEveryOpenerOnRandomLines)
{
    // Openers and closers are repeated to make nesting and wrong partners frequent. The letter is
    // a plain byte except in the one bracket set that holds it, and the last byte is above 127.
    const std::string_view alphabet = "(((([[{<)))]]}>,, a\xE9";
    // Besides the usual sets there are odd ones: "(]" has two halves that never pair, and the last
    // holds a letter and a closing angle bracket without its opener.
    const CharSet bracketSets[] = {bracketSet, CharSet("()"), squareBracketSet, CharSet("(]"), CharSet("[](){}"),
                                   CharSet("a(>)")};
    // Includes separators that are brackets themselves and an empty set, which never cuts.
    const CharSet separatorSets[] = {listSeparatorSet, CharSet(","), CharSet("(,"), CharSet(), CharSet("]")};
    const uint32_t flagSets[] = {0, kSplitSkipEmpty, kSplitSkipEmpty | kSplitAfterMatch};
    // A fixed seed gives the same lines in every run, so a failure can be repeated. Each draw is a
    // statement of its own, which keeps their order fixed.
    std::mt19937 random(20261218);
    std::string text;
    for (int round = 0; round < 30000; ++round)
    {
        text.clear();
        // Lengths run from 0 to 47, so empty lines occur too.
        const size_t length = random() % 48;
        for (size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        const CharSet& brackets = bracketSets[random() % std::size(bracketSets)];
        const CharSet& separators = separatorSets[random() % std::size(separatorSets)];
        const uint32_t flags = flagSets[random() % std::size(flagSets)];

        const std::vector<std::string_view> pieces = splitOutsideBrackets(text, separators, brackets, flags);
        const std::vector<std::string_view> expected = referenceSplitOutsideBrackets(text, separators, brackets, flags);
        // Asserted before the loop, which uses the same index for both lists.
        ASSERT_EQ(pieces.size(), expected.size()) << '"' << text << '"';
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            // Same bytes at the same place of the line, not merely equal texts.
            ASSERT_EQ(pieces[i].data(), expected[i].data()) << '"' << text << '"';
            ASSERT_EQ(pieces[i].size(), expected[i].size()) << '"' << text << '"';
        }

        const ValueResult<std::string_view> content = extractBracketed(text, brackets);
        const ValueResult<std::string_view> oracle = referenceExtractBracketed(text, brackets);
        // Compares code and message, so the position of the last open bracket has to agree as
        // well.
        ASSERT_EQ(content.result, oracle.result) << '"' << text << '"';
        // The address is compared even for empty content, so both must return the same kind of
        // empty view and not one that points into the text.
        ASSERT_EQ(content.value.data(), oracle.value.data()) << '"' << text << '"';
        ASSERT_EQ(content.value.size(), oracle.value.size()) << '"' << text << '"';
    }
}

TEST(SplitOutsideBrackets, LongLinesOfOpenersBeforeAWrongCloser)
{
    // Lines like these once made the split rescan from every second opener.
    std::string openers(200000, '(');
    // This closer fits none of the openers before it, so a match from any of them ends only here.
    openers += ']';
    // The result is simply the whole line; what counts is the time. The reference would start a
    // match at every second opener, 100000 of them, and read on average 100000 bytes for each.
    EXPECT_THAT(strings(splitOutsideBrackets(openers, listSeparatorSet, bracketSet, 0)), ElementsAre(openers));

    std::string mixed;
    for (int i = 0; i < 50000; ++i)
        mixed += "(a,";
    // Every opener is still open at this wrong closer, so each resumes two bytes on, at its comma,
    // and that comma cuts.
    mixed += "]z";
    const std::vector<std::string_view> pieces = splitOutsideBrackets(mixed, CharSet(","), bracketSet, 0);
    // One piece "(a" for each of the 50000 repeats, and "]z" behind the last comma.
    ASSERT_EQ(pieces.size(), 50001u);
    EXPECT_EQ(pieces.front(), "(a");
    EXPECT_EQ(pieces[49999], "(a");
    EXPECT_EQ(pieces.back(), "]z");

    // Deep nesting that does match: one piece, and the content of the outer pair.
    const std::string nested = std::string(100000, '[') + "x" + std::string(100000, ']') + ",y";
    // The first piece is 100000 + 1 + 100000 bytes long and is followed by the comma. The nesting
    // is deep enough to exhaust the call stack of a matching that recurses once for each level.
    EXPECT_THAT(strings(splitOutsideBrackets(nested, CharSet(","), bracketSet, 0)),
                ElementsAre(nested.substr(0, 200001), "y"));
    // The outer pair is left out: 200001 - 2.
    EXPECT_EQ(extractBracketed(nested, bracketSet).value.size(), 199999u);
}

TEST(Join, ViewsAndStrings)
{
    // Filled step by step to cover none, one and several parts. A separator goes only between two
    // parts, so the first two results hold none.
    SmallVector<std::string_view, 4> parts;
    EXPECT_EQ(join(parts, ", "), "");
    parts.pushBack("execute");
    EXPECT_EQ(join(parts, ", "), "execute");
    parts.pushBack("compile-info");
    parts.pushBack("disassemble");
    EXPECT_EQ(join(parts, ", "), "execute, compile-info, disassemble");
    // A null separator acts as an empty one and the parts are simply put together.
    EXPECT_EQ(join(parts, nullptr), "executecompile-infodisassemble");

    const std::vector<std::string> words = {"a", "b", "c"};
    // The separator may be a single character, a C string or a std::string, and the parts may be
    // strings or views.
    EXPECT_EQ(join(words, '.'), "a.b.c");
    EXPECT_EQ(join(words, std::string(" -> ")), "a -> b -> c");
    EXPECT_EQ(join(std::vector<std::string>(), ','), "");
}

TEST(Quote, EscapesQuotesAndBackslashesAndRoundTrips)
{
    EXPECT_EQ(quote(""), "\"\"");
    EXPECT_EQ(quote("plain"), "\"plain\"");
    // Quotes and backslashes each get one backslash in front, and the other bytes stay as they
    // are.
    EXPECT_EQ(quote("say \"hi\" \\ bye"), "\"say \\\"hi\\\" \\\\ bye\"");
    // The hard cases for a round trip are quotes and backslashes. The text that ends in a
    // backslash matters most: if it were not doubled, it would escape the closing quote and the
    // result would be rejected.
    const std::string_view samples[] = {"", "a", "\"", "\\", "a\\\"b", "end\\", "\xFF\x01"};
    for (std::string_view sample : samples)
        EXPECT_EQ(unquote(quote(sample)), sample) << sample;
}

TEST(Unquote, ResolvesEscapesAndRejectsMalformedInput)
{
    struct Case
    {
        std::string_view text;
        std::string expected;
    };
    // The hexadecimal escape takes exactly two digits in either case, so in the third row 4A
    // becomes J and the b behind it stays. An unknown escape becomes a question mark. Malformed
    // text gives an empty string, which the caller cannot tell from a quoted empty text.
    const Case cases[] = {
        {"\"abc\"", "abc"},
        {"  \"abc\"  ", "abc"},
        {"\"a\\x4Ab\"", "aJb"},
        {"\"\\x4a\"", "J"},
        {"\"\\x4\"", "?4"},   // too few bytes after \x: an unknown escape
        {"\"a\\qb\"", "a?b"},  // unknown escape
        {"\"a\\\"", ""},       // closing quote escaped by one backslash
        {"\"a\\\\\"", "a\\"},  // two backslashes: the quote is real
        {"\"\"", ""},
        {"x\"", ""},
        {"\"abc", ""},
        {"abc", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unquote(c.text), c.expected) << c.text;
}

TEST(BoundedView, StopsAtZeroOrMaximum)
{
    // The bytes behind the embedded zero still belong to the array, so reading past the zero would
    // show up in the result.
    const char text[] = "abc\0def";
    EXPECT_EQ(boundedView(text, 100), "abc");
    // The maximum wins when it comes before the zero.
    EXPECT_EQ(boundedView(text, 2), "ab");
    EXPECT_TRUE(boundedView(text, 0).empty());
    // A null pointer gives an empty view, whatever the maximum.
    EXPECT_TRUE(boundedView(nullptr, 10).empty());
    // Reads no byte beyond the maximum: this buffer has no terminating zero.
    const char unterminated[3] = {'x', 'y', 'z'};
    EXPECT_EQ(boundedView(unterminated, 3), "xyz");
}

TEST(CStringSplitOnce, AtCharOrCharSet)
{
    // The text is cut at the first separator only.
    EXPECT_EQ(splitOnce("name=value=x", '='), StringPair("name", "value=x"));
    EXPECT_EQ(splitOnce("a==b", '='), StringPair("a", "=b")); // a run is not skipped
    EXPECT_EQ(splitOnce("abc", '='), StringPair("abc", ""));
    // The terminating zero does not count as a separator, so asking for it leaves the text whole.
    EXPECT_EQ(splitOnce("abc", '\0'), StringPair("abc", ""));
    // The cast selects the C-string overload. A null text gives two empty strings.
    EXPECT_EQ(splitOnce(static_cast<const char*>(nullptr), '='), StringPair("", ""));
    // With a set the whole run of members is skipped, so the second space does not end up in the
    // rest. With a single character it would.
    EXPECT_EQ(splitOnce("block  name", whitespaceSet), StringPair("block", "name"));
    EXPECT_EQ(splitOnce("block", CharSet()), StringPair("block", ""));
}

TEST(CStringSplit, RulesDifferFromViewsOnlyForEmptyAndNull)
{
    EXPECT_THAT(split("a.b..c", '.', 0), ElementsAre("a", "b", "", "c"));
    EXPECT_THAT(split("a.b..c", '.', kSplitSkipEmpty), ElementsAre("a", "b", "c"));
    // An empty text gives no piece when empty ones are skipped, whereas the view overload still
    // gives one.
    EXPECT_THAT(split("", '.', kSplitSkipEmpty), IsEmpty());
    EXPECT_THAT(split("", '.', 0), ElementsAre(""));
    // Null gives no piece even without the flag, so it can be told from an empty text, which gives
    // one.
    EXPECT_THAT(split(nullptr, '.', 0), IsEmpty());
    EXPECT_THAT(split("a.b", '\0', 0), ElementsAre("a.b"));
    EXPECT_THAT(split("a b\tc", whitespaceSet, 0), ElementsAre("a", "b", "c"));
    EXPECT_THAT(split("a b", CharSet(), 0), ElementsAre("a b"));
    EXPECT_THAT(split("", whitespaceSet, kSplitSkipEmpty), IsEmpty());
}

TEST(CStringSearch, CountFindRemoveTrim)
{
    const char* text = "a,b,c";
    // The last argument is where to stop; null means up to the terminating zero.
    EXPECT_EQ(countOf(text, ',', nullptr), 2u);
    // The end is exclusive: only "a," is searched, so the second comma does not count.
    EXPECT_EQ(countOf(text, ',', text + 2), 1u);
    EXPECT_EQ(countOf(text, '\0', nullptr), 0u);
    EXPECT_EQ(countOf(static_cast<const char*>(nullptr), ',', nullptr), 0u);
    EXPECT_EQ(countOf("a b c", whitespaceSet, nullptr), 2u);
    EXPECT_EQ(countOf("a b c", CharSet(), nullptr), 0u);

    // The result points into the text that was passed in, so it is valid only as long as that
    // text.
    EXPECT_EQ(findFirst(text, 'b'), text + 2);
    EXPECT_EQ(findFirst(text, 'x'), nullptr);
    // Differs from strchr, which would return the address of the terminating zero.
    EXPECT_EQ(findFirst(text, '\0'), nullptr);
    EXPECT_EQ(findFirst(nullptr, 'a'), nullptr);
    const char* mixed = "ab1";
    EXPECT_EQ(findFirstOf(mixed, digitSet), mixed + 2);
    EXPECT_EQ(findFirstOf(mixed, CharSet()), nullptr);

    EXPECT_EQ(removeAll("a,b,,c", ','), "abc");
    EXPECT_EQ(removeAll("abc", '\0'), "abc");
    EXPECT_EQ(removeAll(nullptr, ','), "");
    // Removes members everywhere, also between the letters, while trim below touches only the two
    // ends.
    EXPECT_EQ(removeAll(" a b ", whitespaceSet), "ab");

    EXPECT_EQ(trim("  x  ", whitespaceSet), "x");
    // A text of blanks alone gives an empty string.
    EXPECT_EQ(trim("   ", whitespaceSet), "");
    EXPECT_EQ(trim(static_cast<const char*>(nullptr), whitespaceSet), "");
}

TEST(Between, FirstOrLastOpenAndClose)
{
    struct Case
    {
        const char* text;
        char open;
        char close;
        uint32_t flags;
        std::string expected;
    };
    // In the first rows the opening brackets are at 1 and 3, the closing ones at 5 and 7. By
    // default the first of each kind is used: bytes 2 to 4, "b{c". With the last close the range
    // ends before 7, and with the last open it starts at 4 and holds just "c".
    const Case cases[] = {
        {"a{b{c}d}e", '{', '}', 0, "b{c"},
        {"a{b{c}d}e", '{', '}', kBetweenLastClose, "b{c}d"},
        {"a{b{c}d}e", '{', '}', kBetweenLastOpen, "c"},
        {"a{b", '{', '}', 0, "b"},   // no close: to the end
        {"ab{", '{', '}', 0, ""},    // open is the last byte
        {"abc", '{', '}', 0, ""},    // no open
        {"a:b", '\0', ':', 0, "a"},  // open 0: from the start
        {"a:b", ':', '\0', 0, "b"},  // close 0: to the end
        {"a:b", '\0', '\0', 0, "a:b"},
        {"", '{', '}', 0, ""},
        {nullptr, '{', '}', 0, ""},
        {"}a{b", '{', '}', kBetweenLastClose, "b"}, // the last close lies before the start
    };
    // A null text gets a printable name here, because a null pointer must not be streamed into the
    // failure message.
    for (const Case& c : cases)
        EXPECT_EQ(between(c.text, c.open, c.close, c.flags), c.expected) << (c.text ? c.text : "(null)");
}

TEST(IndexOfField, FindsTheFieldThatStartsWithTheWord)
{
    // The result is the number of separators before the field, counted from zero.
    EXPECT_EQ(indexOfField("alpha,beta,gamma", "beta", ','), 1u);
    // Letter case is ignored in the comparison.
    EXPECT_EQ(indexOfField("alpha,beta,gamma", "GAMMA", ','), 2u);
    EXPECT_EQ(indexOfField("alpha,betamax", "beta", ','), 1u);  // a prefix of the field
    // The comparison starts at the beginning of a field but does not stop at its end, so a word
    // that contains the separator can match.
    EXPECT_EQ(indexOfField("ab,c", "ab,c", ','), 0u);           // may run past the field
    EXPECT_EQ(indexOfField("alpha,be", "beta", ','), 0xFFFFFFFFu); // the text ends first
    // The largest 32-bit value means not found. Callers must test for it before they use the
    // result as an index.
    EXPECT_EQ(indexOfField("alpha", "beta", ','), 0xFFFFFFFFu);
    // A zero separator is refused, even though the whole text equals the word.
    EXPECT_EQ(indexOfField("alpha", "alpha", '\0'), 0xFFFFFFFFu);
    EXPECT_EQ(indexOfField("", "a", ','), 0xFFFFFFFFu);
    EXPECT_EQ(indexOfField("a", "", ','), 0xFFFFFFFFu);
    EXPECT_EQ(indexOfField(nullptr, "a", ','), 0xFFFFFFFFu);
    // The empty field before the comma counts too, so the match has index 1.
    EXPECT_EQ(indexOfField(",a", "a", ','), 1u);
}

TEST(DecimalDigits, MatchesTheDigitCountAtEveryPowerOfTen)
{
    // Zero is written with one digit, a case that a loop dividing until nothing is left would
    // miss.
    EXPECT_EQ(decimalDigits(0), 1u);
    EXPECT_EQ(decimalDigits(9), 1u);
    EXPECT_EQ(decimalDigits(10), 2u);
    EXPECT_EQ(decimalDigits(4294967295u), 10u);
    // Kept in 64 bits because the last step of the loop raises it to 10^10, which does not fit in
    // 32.
    uint64_t power = 1;
    for (uint32_t digits = 1; digits <= 10; ++digits, power *= 10)
    {
        EXPECT_EQ(decimalDigits(static_cast<uint32_t>(power)), digits) << power;
        // Leaves out power 1, where the value below is 0, which has one digit and not none.
        if (power > 1)
        {
            // The largest number with one digit fewer: for 1000 this checks that 999 has three
            // digits.
            EXPECT_EQ(decimalDigits(static_cast<uint32_t>(power - 1)), digits - 1) << power - 1;
        }
    }
    for (uint32_t bits = 1; bits < 32; ++bits)
    {
        // Checks both sides of each power of two, such as 1023 and 1024, against the length of the
        // printed number. The loop ends at 31 bits because shifting a 32-bit value by 32 is
        // undefined.
        const uint32_t v = (1u << bits) - 1;
        EXPECT_EQ(decimalDigits(v), std::to_string(v).size()) << v;
        EXPECT_EQ(decimalDigits(v + 1), std::to_string(v + 1).size()) << v + 1;
    }
}

TEST(SortedCharacterCounts, LargestFirstTiesBySignedCharacter)
{
    // One counter for each byte value, indexed as unsigned: the high byte below uses index 233.
    int32_t counts[256] = {};
    counts['a'] = 3;
    counts['b'] = 5;
    counts['c'] = 3;
    counts[0xE9] = 3;
    counts['z'] = -1; // not above 0
    SmallVector<CharacterCount, 8> out;
    // An entry left over from an earlier use must not survive the call or be sorted in with the
    // new ones.
    out.pushBack(CharacterCount{99, 'q'}); // cleared first
    sortedCharacterCounts(counts, out);
    // Five counters are set but one is negative, so four entries remain.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].character, 'b');
    EXPECT_EQ(out[0].count, 5);
    // Three characters share the count 3 and are ordered by their signed value. 0xE9 is -23 as a
    // signed byte, so it comes before a and c, although its unsigned value is larger.
    EXPECT_EQ(out[1].character, static_cast<char>(0xE9)); // negative as a signed byte
    EXPECT_EQ(out[2].character, 'a');
    EXPECT_EQ(out[3].character, 'c');
}

TEST(HighBytes, AreMembersOfNoSetInEveryAlgorithm)
{
    // Every byte value 128..255 (negative as char) must be safe to scan.
    std::string text;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int byte = 128; byte < 256; ++byte)
        text += static_cast<char>(byte);
    const std::string_view view = text;
    // A set indexed directly by a negative char would read outside its table, so the counts below
    // also show that each lookup handles such bytes.
    EXPECT_EQ(countOf(view, printableSet), 0);
    EXPECT_EQ(findFirstOf(view, bracketSet, 0), kNotFound);
    EXPECT_EQ(trim(view, whitespaceSet), view);
    EXPECT_THAT(split(view, whitespaceSet, 0), ElementsAre(view));
    EXPECT_EQ(extractBracketed(view, bracketSet).value, view);
    EXPECT_THAT(splitOutsideBrackets(view, listSeparatorSet, bracketSet, 0), ElementsAre(view));
    // None of the 128 bytes is zero, so the C string is as long as the text.
    EXPECT_EQ(removeAll(text.c_str(), printableSet), text);
    EXPECT_EQ(unquote("\"" + text + "\""), text);
}

TEST(NullDataViews, AreEmptyTextsEverywhere)
{
    // A default view has a null data pointer; no operation may read through it.
    const std::string_view none;
    // Both overloads give two empty views for it.
    EXPECT_EQ(splitOnce(none, listSeparatorSet), ViewPair());
    EXPECT_EQ(splitOnce(none, std::string_view(",")), ViewPair());
    // One empty piece, even though empty pieces are skipped, as for any empty text. The split
    // outside brackets below gives none.
    EXPECT_THAT(split(none, listSeparatorSet, kSplitSkipEmpty), ElementsAre(""));
    EXPECT_THAT(split(none, {","}, 0), ElementsAre(""));
    // Both the text and what is sought are empty here, and still no position is reported.
    EXPECT_THAT(findAll(none, none, 0), IsEmpty());
    EXPECT_EQ(countOf(none, printableSet), 0);
    EXPECT_EQ(findFirstOf(none, printableSet, 0), kNotFound);
    EXPECT_EQ(findRun(none, 2), kNotFound);
    EXPECT_FALSE(allDistinct(none));
    EXPECT_EQ(trim(none, whitespaceSet).data(), nullptr);
    const ValueResult<std::string_view> content = extractBracketed(none, bracketSet);
    EXPECT_FALSE(content.failed());
    EXPECT_TRUE(content.value.empty());
    EXPECT_THAT(splitOutsideBrackets(none, listSeparatorSet, bracketSet, 0), IsEmpty());
    EXPECT_EQ(quote(none), "\"\"");
    // Without quotes there is nothing to unquote, so the result is the same empty string as for
    // malformed text.
    EXPECT_EQ(unquote(none), "");
    const std::string_view parts[] = {none, "a", none};
    // An empty part still takes its place between the separators, so one at each end gives a comma
    // there.
    EXPECT_EQ(join(std::span<const std::string_view>(parts), ","), ",a,");
    EXPECT_TRUE(equalsIgnoreCase(none, ""));
}
