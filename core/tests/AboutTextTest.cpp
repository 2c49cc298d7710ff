// Tests of the build texts, the rights notice, and the about and credits layouts.
#include "core/AboutText.h"

#include "core/BuildInfo.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

namespace {

// Copies the viewed characters into a std::string, so the result stays valid and can be joined
// with + even after a temporary reference passed in is gone.
std::string text(const SharedStringRef& ref)
{
    return std::string(ref.view());
}

// The year is taken from the build date itself, so the notice tests hold in whatever year the code
// is built. A date such as "Jan  5 2024" has 11 characters, and substr(7) leaves "2024". A text
// shorter than four characters would make the subtraction wrap and substr throw.
std::string buildYear()
{
    const std::string date = text(buildDateText());
    return date.substr(date.size() - 4);
}

const std::string kEqualsRule(100, '=');
const std::string kDashRule(100, '-');

}  // namespace

TEST(BuildTextTest, RevisionIsFortyHexDigitsShownAsEight)
{
    const std::string full = text(revisionText(true));
    const std::string shortForm = text(revisionText(false));
    // regex_match has to cover the whole string, so a 39-digit or upper-case revision fails here.
    EXPECT_TRUE(std::regex_match(full, std::regex("[0-9a-f]{40}"))) << full;
    EXPECT_EQ(shortForm, full.substr(0, 8));
    EXPECT_EQ(full, KELV_SOURCE_REVISION);
}

TEST(BuildTextTest, DateTimeAndBuildLine)
{
    const std::string date = text(buildDateText());
    const std::string time = text(buildTimeText());
    // A day below 10 is padded with a space, as in "Jan  5 2024", hence the blank in the first day
    // class.
    EXPECT_TRUE(std::regex_match(date, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4}")))
        << date;
    EXPECT_TRUE(std::regex_match(time, std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]"))) << time;
    EXPECT_EQ(text(buildText()), "Built on " + date + " at " + time);
}

TEST(BuildTextTest, VersionTextNamesVersionAndShortRevision)
{
    // The stage adds a suffix, here ".alpha"; a version built from three numbers prints without
    // one.
    EXPECT_EQ(text(versionText(Version(0, 1, 0, Version::Alpha))),
              "Version 0.1.0.alpha, revision " + text(revisionText(false)));
    EXPECT_EQ(text(versionText(Version(2, 0, 0))), "Version 2.0.0, revision " + text(revisionText(false)));
}

TEST(RightsNoticeTest, FlagsChooseSignAndAddress)
{
    // The leading blank belongs to this part, so both signs can be put directly in front of it.
    const std::string holder = std::string(" ") + buildYear() + " " + KELV_RIGHTS_HOLDER_NAME;
    const std::string address = std::string(" (") + KELV_RIGHTS_HOLDER_EMAIL + ")";
    // The argument is a set of bits: 1 replaces the UTF-8 sign with plain ASCII, 2 drops the
    // address, and 3 does both.
    EXPECT_EQ(text(rightsNoticeText(0)), "\xC2\xA9" + holder + address);
    EXPECT_EQ(text(rightsNoticeText(1)), "Copyright (c)" + holder + address);
    EXPECT_EQ(text(rightsNoticeText(2)), "\xC2\xA9" + holder);
    EXPECT_EQ(text(rightsNoticeText(3)), "Copyright (c)" + holder);
    EXPECT_EQ(text(rightsNoticeText(0)).find('\n'), std::string::npos);
}

TEST(RightsNoticeTest, DefaultHolderTexts)
{
    // The defaults of the build's cache variables; a distributor's build sets its own.
    const std::string name = KELV_RIGHTS_HOLDER_NAME;
    const std::string email = KELV_RIGHTS_HOLDER_EMAIL;
    if (name != "The kelv developers" || email != "kelv@example.org")
        GTEST_SKIP() << "built with a custom rights holder";
    EXPECT_EQ(text(rightsNoticeText(1)), "Copyright (c) " + buildYear() + " The kelv developers (kelv@example.org)");
}

TEST(AboutTextTest, LayoutLineByLine)
{
    std::ostringstream out;
    printAbout(out, "kelv", Version(0, 1, 0, Version::Alpha), "A tool.", 1);
    // The description is followed by an empty line before the version. The last argument of
    // printAbout selects the notice form, so the expected notice uses 1 too.
    const std::string expected = "kelv\n" + kEqualsRule + "\n" + text(rightsNoticeText(1)) + "\n" + kDashRule +
                                 "\n" + "A tool.\n" + "\n" + "Version 0.1.0.alpha, revision " +
                                 text(revisionText(false)) + "\n" + "Built on " + text(buildDateText()) + " at " +
                                 text(buildTimeText()) + "\n";
    EXPECT_EQ(out.str(), expected);
}

TEST(CreditsTextTest, EmptyListWritesNothing)
{
    std::ostringstream out;
    printCredits(out, CreditList());
    EXPECT_EQ(out.str(), "");
}

TEST(CreditsTextTest, OneEntry)
{
    CreditList credits;
    credits.pushBack(makeCreditEntry("kelv", 1));
    std::ostringstream out;
    printCredits(out, credits);
    EXPECT_EQ(out.str(), "[kelv]\n" + text(rightsNoticeText(1)) + "\n");
}

TEST(CreditsTextTest, RuleOnlyBetweenEntries)
{
    CreditList credits;
    credits.pushBack(makeCreditEntry("kelv", 3));
    addZlibCredit(credits);
    // Stops the test before credits[1] is read if the zlib entry was not appended behind the
    // first.
    ASSERT_EQ(credits.size(), 2u);
    const std::string zlib = text(credits[1].text);
    EXPECT_EQ(text(credits[1].name), "zlib");
    EXPECT_NE(zlib.find("Jean-loup Gailly"), std::string::npos);
    EXPECT_NE(zlib.find("Mark Adler"), std::string::npos);

    std::ostringstream out;
    printCredits(out, credits);
    // An empty line and the rule stand between the two entries; nothing but the line end follows
    // the last one.
    EXPECT_EQ(out.str(), "[kelv]\n" + text(rightsNoticeText(3)) + "\n" + "\n" + kEqualsRule + "\n" + "[zlib]\n" + zlib +
                             "\n");
}

TEST(CreditsTextTest, EntryOwnsACopyOfItsName)
{
    std::string name = "tool";
    const CreditEntry entry = makeCreditEntry(name, 2);
    // Changing the source string after the entry is made would show up in entry.name if the entry
    // only referred to it.
    name = "changed";
    EXPECT_EQ(text(entry.name), "tool");
    EXPECT_EQ(text(entry.text), text(rightsNoticeText(2)));
}
