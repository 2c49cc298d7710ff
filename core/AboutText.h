// Identity texts of a build: source revision, build date and time, the rights notice,
// the about text and the credits list.
#pragma once

#include "core/SharedString.h"
#include "core/SmallVector.h"
#include "core/Version.h"

#include <cstdint>
#include <ostream>
#include <string_view>

// Bits of the rights-notice flags.
constexpr int32_t kRightsAsciiCopyright = 1;  // "Copyright (c)" instead of the copyright sign
constexpr int32_t kRightsNoEmail = 2;         // leave out the e-mail address

// One entry of a credits list: a name and its notice.
struct CreditEntry
{
    SharedStringRef name;
    SharedStringRef text;
};

using CreditList = SmallVector<CreditEntry, 8>;

// The source revision: all 40 hexadecimal digits when full is set, else the first 8.
SharedStringRef revisionText(bool full);

// "Version " toString ", revision " and the 8-digit revision.
SharedStringRef versionText(const Version& version);

// Build date as "Mmm dd yyyy" (day right-aligned in two characters), build time as
// "hh:mm:ss", and "Built on " date " at " time.
SharedStringRef buildDateText();
SharedStringRef buildTimeText();
SharedStringRef buildText();

// The rights notice, one line: "Copyright (c)" (flag bit 0) or the copyright sign, a
// blank, the build year, a blank and the holder's name, then, unless bit 1 is set,
// " (" the holder's e-mail address ")".
SharedStringRef rightsNoticeText(int32_t flags);

// An entry named by a copy of name whose text is rightsNoticeText(flags).
CreditEntry makeCreditEntry(std::string_view name, int32_t flags);

// Appends the entry "zlib" with that library's one-line notice.
void addZlibCredit(CreditList& credits);

// Name, a rule of 100 '=', the rights notice, a rule of 100 '-', the description and an
// empty line, the version text and the build text, each on a line of its own.
void printAbout(std::ostream& out, std::string_view name, const Version& version, std::string_view description,
                int32_t flags);

// Every entry as "[" name "]" and its text on the next line; entries are separated by a
// rule of 100 '=' on a line of its own. An empty list writes nothing.
void printCredits(std::ostream& out, const CreditList& credits);
