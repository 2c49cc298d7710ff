// Tests of Version: text forms, packing, parsing and ordering.
#include "core/Version.h"

#include <gtest/gtest.h>

#include <string>

TEST(VersionTest, DefaultIsZeroRelease)
{
    // A version without arguments counts as a Release, and Release adds no suffix to the text.
    const Version version;
    EXPECT_EQ(version.toString(), "0.0.0");
    EXPECT_EQ(version.modification, Version::Release);
}

TEST(VersionTest, TextForms)
{
    struct Case
    {
        Version version;
        const char* full;
        const char* shortForm;
    };
    // Only Alpha and Beta are spelled out in the full form. The short form drops the patch and the
    // modification, so a beta reads 1.2 like its release.
    const Case cases[] = {
        {Version(0, 1, 0, Version::Alpha), "0.1.0.alpha", "0.1"},
        {Version(1, 2, 3, Version::Beta), "1.2.3.beta", "1.2"},
        {Version(2, 0, 0), "2.0.0", "2.0"},
        {Version(255, 254, 253, Version::Release), "255.254.253", "255.254"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.version.toString(), c.full);
        EXPECT_EQ(c.version.toShortString(), c.shortForm);
    }
}

TEST(VersionTest, PackedAndNumberForms)
{
    const Version version(1, 2, 3, Version::Beta);
    // One byte for each field, with major on top and the modification at the bottom, where Beta is
    // 1 and Release is 2.
    EXPECT_EQ(version.toPacked(), 0x01020301u);
    // Decimal weights give 100000 + 2000 + 30 + 1 = 102031.
    EXPECT_EQ(version.toNumber(), 1 * 100000 + 2 * 1000 + 3 * 10 + 1);
    EXPECT_EQ(Version(255, 255, 255, Version::Release).toPacked(), 0xFFFFFF02u);
    // With large fields the weights overlap: 255 * 1000 = 255000 reaches into the digits of the
    // major part, giving 25757552 in all.
    EXPECT_EQ(Version(255, 255, 255, Version::Release).toNumber(), 255 * 100000 + 255 * 1000 + 255 * 10 + 2);
}

TEST(VersionTest, ParseAcceptsOneToFourPieces)
{
    struct Case
    {
        const char* text;
        Version expected;
    };
    // Absent numbers become 0 and an absent modification becomes Release. The first letter of the
    // modification may be upper or lower case. Base prefixes work as in Value: 0x10 is 16 and 010
    // is octal 8.
    const Case cases[] = {
        {"1", Version(1, 0, 0)},
        {"1.2", Version(1, 2, 0)},
        {"1.2.3", Version(1, 2, 3)},
        {"1.2.3.Beta", Version(1, 2, 3, Version::Beta)},
        {"1.2.3.beta", Version(1, 2, 3, Version::Beta)},
        {"0.1.0.alpha", Version(0, 1, 0, Version::Alpha)},
        {"0.1.0.Alpha", Version(0, 1, 0, Version::Alpha)},
        {"255.0.255", Version(255, 0, 255)},
        {"0x10.010.0", Version(16, 8, 0)},
    };
    for (const Case& c : cases) {
        const ValueResult<Version> parsed = Version::parse(c.text);
        // ASSERT leaves the test on failure, because the checks after it would only look at the
        // default version.
        ASSERT_FALSE(parsed.failed()) << c.text << ": " << parsed.result.message;
        EXPECT_EQ(Version::compare(parsed.value, c.expected), 0) << c.text << " gave " << parsed.value.toString();
        EXPECT_EQ(parsed.value.modification, c.expected.modification) << c.text;
    }
}

TEST(VersionTest, ParseFailuresHaveCodeTwoAndTheDefaultVersion)
{
    struct Case
    {
        const char* text;
        std::string message;
    };
    // The pieces are checked from left to right before their number: 1.x.3.alpha.1 reports the
    // minor piece, not the fifth one. An empty piece is an error, both between dots and after the
    // last one. 300 and 256 do not fit a byte. The word release is refused, in line with toString
    // leaving it out, and ALPHA shows that case is not ignored in general.
    const Case cases[] = {
        {"", "Empty input version"},
        {"1.2.3.gamma", "Unsupported modification type: gamma"},
        {"1.2.3.release", "Unsupported modification type: release"},
        {"1.2.3.ALPHA", "Unsupported modification type: ALPHA"},
        {"1.2.3.", "Unsupported modification type: "},
        {"1.x", "Failed parsing minor version as integral number"},
        {"1..3", "Failed parsing minor version as integral number"},
        {"300", "Failed parsing major version as integral number"},
        {".1", "Failed parsing major version as integral number"},
        {"-1.0", "Failed parsing major version as integral number"},
        {"1.2.256", "Failed parsing patch version as integral number"},
        {"1.2.", "Failed parsing patch version as integral number"},
        {"1.2.3.alpha.1", "Expected at most 4 version components, got: 1.2.3.alpha.1"},
        {"1.x.3.alpha.1", "Failed parsing minor version as integral number"},
    };
    for (const Case& c : cases) {
        const ValueResult<Version> parsed = Version::parse(c.text);
        EXPECT_EQ(parsed.result.code, 2) << c.text;
        EXPECT_EQ(parsed.result.message, c.message) << c.text;
        // The packed form compares all four fields at once, so pieces read before the error must
        // not show in the result.
        EXPECT_EQ(parsed.value.toPacked(), Version().toPacked()) << c.text;
    }
}

TEST(VersionTest, ToStringAndParseRoundTrip)
{
    // Release versions lose their modification in the text and regain it because parse falls back
    // to Release.
    const Version versions[] = {
        Version(),
        Version(0, 1, 0, Version::Alpha),
        Version(1, 2, 3, Version::Beta),
        Version(10, 20, 30, Version::Release),
        Version(255, 255, 255, Version::Alpha),
        Version(0, 0, 7, Version::Beta),
    };
    for (const Version& version : versions) {
        const ValueResult<Version> parsed = Version::parse(version.toString());
        ASSERT_FALSE(parsed.failed()) << version.toString();
        EXPECT_EQ(parsed.value.toPacked(), version.toPacked()) << version.toString();
        EXPECT_EQ(parsed.value.toString(), version.toString());
    }
}

TEST(VersionTest, CompareOrdersFieldByField)
{
    // Must stay in strictly ascending order, since the expected results come from the positions.
    // Alpha sorts before Beta and Beta before Release, but a higher patch outweighs both, so 1.2.4
    // alpha follows the release of 1.2.3.
    const Version ordered[] = {
        Version(1, 2, 3, Version::Alpha), Version(1, 2, 3, Version::Beta), Version(1, 2, 3, Version::Release),
        Version(1, 2, 4, Version::Alpha), Version(1, 3, 0, Version::Alpha), Version(2, 0, 0, Version::Alpha),
    };
    const size_t count = sizeof ordered / sizeof ordered[0];
    for (size_t i = 0; i < count; ++i)
        for (size_t j = 0; j < count; ++j) {
            // Each pair is tried in both directions and against itself: i = 0 with j = 1 expects
            // -1, the reverse expects 1. compare must return exactly these numbers, not just the
            // right sign.
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(Version::compare(ordered[i], ordered[j]), expected) << i << " vs " << j;
        }
    // The major number decides first, so an alpha of 1.0.0 is still above the release 0.9.9.
    EXPECT_TRUE(Version(0, 9, 9) < Version(1, 0, 0, Version::Alpha));
    EXPECT_TRUE(Version(1, 0, 0) == Version(1, 0, 0, Version::Release));
}
