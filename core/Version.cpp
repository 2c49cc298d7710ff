// Version text forms, packing and parsing.
#include "core/Version.h"

#include "core/CharSet.h"
#include "core/StringAlgorithms.h"
#include "core/TextParsing.h"

#include <vector>

// Converts a version between its four byte-sized fields, two integer forms and text. The packed
// form gives each field its own byte with major on top, so compare can order two versions with a
// single integer comparison. Parsing fills a local version field by field and returns it only once
// every piece has been accepted.
uint32_t Version::toPacked() const
{
    return static_cast<uint32_t>(major) << 24 | static_cast<uint32_t>(minor) << 16 |
           static_cast<uint32_t>(patch) << 8 | static_cast<uint32_t>(modification);
}

int64_t Version::toNumber() const
{
    // Version 1.2.3 release gives 100000 + 2000 + 30 + 2 = 102032.
    return int64_t{major} * 100000 + int64_t{minor} * 1000 + int64_t{patch} * 10 + int64_t{modification};
}

std::string Version::toShortString() const
{
    return std::to_string(major) + "." + std::to_string(minor);
}

std::string Version::toString() const
{
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (modification == Alpha)
        text += ".alpha";
    else if (modification == Beta)
        text += ".beta";
    return text;
}

namespace {

// Code of every version parse failure.
constexpr int32_t kVersionParseError = 2;

bool parseField(std::string_view piece, uint8_t& field)
{
    return !piece.empty() && parseInteger(piece, field);
}

}  // namespace

ValueResult<Version> Version::parse(std::string_view text)
{
    if (text.empty())
        return Result(kVersionParseError, "Empty input version");

    const std::vector<std::string_view> pieces = split(text, CharSet("."), 0);
    Version version;
    struct FieldSlot
    {
        uint8_t* field;
        const char* message;
    };
    // The slots point into the local version, so a parsed number lands directly in its field.
    const FieldSlot slots[] = {
        {&version.major, "Failed parsing major version as integral number"},
        {&version.minor, "Failed parsing minor version as integral number"},
        {&version.patch, "Failed parsing patch version as integral number"},
    };
    // Runs before the check on the number of pieces, so a bad number among the first three is
    // reported first. "1.2" ends the loop early and leaves patch at 0.
    for (size_t i = 0; i < 3 && i < pieces.size(); ++i)
        if (!parseField(pieces[i], *slots[i].field))
            return Result(kVersionParseError, slots[i].message);

    if (pieces.size() > 4)
        return Result(kVersionParseError, "Expected at most 4 version components, got: " + std::string(text));

    // With fewer pieces the stage stays Release. The word "release" itself is not accepted as a
    // fourth piece.
    if (pieces.size() == 4) {
        const std::string_view stage = pieces[3];
        if (stage == "alpha" || stage == "Alpha")
            version.modification = Alpha;
        else if (stage == "beta" || stage == "Beta")
            version.modification = Beta;
        else
            return Result(kVersionParseError, "Unsupported modification type: " + std::string(stage));
    }
    return version;
}

int Version::compare(const Version& a, const Version& b)
{
    // For example, 1.2.3 beta packs to 0x01020301 and sorts just before its release, 0x01020302.
    const uint32_t left = a.toPacked();
    const uint32_t right = b.toPacked();
    return left < right ? -1 : (left > right ? 1 : 0);
}
