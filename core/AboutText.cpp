// About and credits texts, built from the constants fixed when the program is built.
#include "core/AboutText.h"

#include "core/BuildInfo.h"
#include "core/Timestamp.h"

#include <string>
#include <utility>

namespace {

// __DATE__ is "Mmm dd yyyy" with the day padded by a blank, __TIME__ "hh:mm:ss".
constexpr std::string_view kBuildDate = __DATE__;
// Both macros expand when this source file is compiled. A build that only links it again keeps the
// earlier date and time.
constexpr std::string_view kBuildTime = __TIME__;
// The date has eleven characters, so this takes the four from offset 7, which are the year
// whatever the padding of the day.
constexpr std::string_view kBuildYear = kBuildDate.substr(kBuildDate.size() - 4);
constexpr std::string_view kSourceRevision = KELV_SOURCE_REVISION;

// The length is checked at compile time, which also keeps the 8-character prefixes below within
// the text.
static_assert(kSourceRevision.size() == 40, "the source revision has 40 hexadecimal digits");

// Width of the rules of the about and credits texts.
constexpr int32_t kRuleWidth = 100;

// The copyright sign U+00A9 as UTF-16.
constexpr char16_t kCopyrightSign[] = {0x00A9};

}  // namespace

SharedStringRef revisionText(bool full)
{
    return SharedStringRef::make(full ? kSourceRevision : kSourceRevision.substr(0, 8));
}

SharedStringRef versionText(const Version& version)
{
    std::string text = "Version " + version.toString() + ", revision ";
    text += kSourceRevision.substr(0, 8);
    return SharedStringRef::make(std::string_view(text));
}

SharedStringRef buildDateText()
{
    return SharedStringRef::make(kBuildDate);
}

SharedStringRef buildTimeText()
{
    return SharedStringRef::make(kBuildTime);
}

SharedStringRef buildText()
{
    std::string text = "Built on ";
    text += kBuildDate;
    text += " at ";
    text += kBuildTime;
    return SharedStringRef::make(std::string_view(text));
}

SharedStringRef rightsNoticeText(int32_t flags)
{
    std::string text;
    if (flags & kRightsAsciiCopyright) {
        text = "Copyright (c)";
    } else {
        // The length 1 is passed explicitly because the array holds the sign alone, with no
        // terminating zero.
        SharedStringRef sign = SharedString::fromUtf16(Utf16View(kCopyrightSign, 1));
        text = sign.text();
    }
    text += ' ';
    text += kBuildYear;
    text += ' ';
    text += KELV_RIGHTS_HOLDER_NAME;
    if (!(flags & kRightsNoEmail)) {
        text += " (";
        text += KELV_RIGHTS_HOLDER_EMAIL;
        text += ')';
    }
    return SharedStringRef::make(std::string_view(text));
}

CreditEntry makeCreditEntry(std::string_view name, int32_t flags)
{
    // The notice is built by the same function the about text uses, so equal flags give the same
    // wording in both.
    return CreditEntry{SharedStringRef::make(name), rightsNoticeText(flags)};
}

void addZlibCredit(CreditList& credits)
{
    credits.pushBack(CreditEntry{SharedStringRef::make(std::string_view("zlib")),
                                 SharedStringRef::make(std::string_view(
                                     "Copyright (C) 1995-2024 Jean-loup Gailly and Mark Adler"))});
}

void printAbout(std::ostream& out, std::string_view name, const Version& version, std::string_view description,
                int32_t flags)
{
    out << name << '\n';
    out << Repeat('=', kRuleWidth) << '\n';
    out << rightsNoticeText(flags).view() << '\n';
    out << Repeat('-', kRuleWidth) << '\n';
    out << description << '\n' << '\n';
    out << versionText(version).view() << '\n';
    out << buildText().view() << '\n';
}

void printCredits(std::ostream& out, const CreditList& credits)
{
    bool first = true;
    for (const CreditEntry& entry : credits) {
        // The rule is written ahead of each entry but the first, so neither the start nor the end
        // of the list has one. The leading line break leaves an empty line above the rule.
        if (!first)
            out << '\n' << Repeat('=', kRuleWidth) << '\n';
        first = false;
        out << '[' << entry.name.view() << "]\n";
        out << entry.text.view() << '\n';
    }
}
