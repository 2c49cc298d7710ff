// Splitting of source text into SourceLines.
#include "vm/SourceLine.h"

#include "core/CharSet.h"
#include "core/StringAlgorithms.h"

Result& splitSourceLines(Result& result, SourceLines& lines, std::string_view text) {
    if (text.empty()) {
        result = Result(8, "Empty source");
        return result;
    }
    std::vector<std::string_view> pieces = split(text, newlineSet, 0);
    for (std::string_view& piece : pieces) piece = trim(piece, carriageReturnSet);
    result = buildSourceLines(lines, pieces);
    return result;
}

Result buildSourceLines(SourceLines& lines, std::span<const std::string_view> pieces) {
    if (pieces.empty()) return Result(8, "Empty source");
    // The call appends, so the lines already in the vector count towards the space reserved.
    lines.reserve(lines.size() + pieces.size());

    int64_t number = 0;
    for (std::string_view piece : pieces) {
        // This must stay a view into piece: the column below is the distance between the two data
        // pointers. Two spaces before "nop" give column 2.
        const std::string_view trimmed = trim(piece, whitespaceSet);
        std::string_view code = trimmed;
        if (trimmed.size() > 1) {
            // The first "//" ends the code wherever it stands, since quotes are not tracked: "inc
            // i0 // next" leaves "inc i0".
            const size_t comment = trimmed.find("//");
            if (comment != std::string_view::npos) code = trim(trimmed.substr(0, comment), whitespaceSet);
        }
        SourceLine& line = lines.emplace_back();
        // Both strings are copies, so a SourceLine does not depend on the lifetime of the source
        // text.
        line.code = std::string(code);
        line.text = std::string(piece);
        line.line = ++number;
        // A blank line has no first non-whitespace byte: every byte lies in front.
        line.column = trimmed.empty() ? static_cast<int64_t>(piece.size())
                                      : static_cast<int64_t>(trimmed.data() - piece.data());
    }
    return Result();
}
