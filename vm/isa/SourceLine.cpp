// Splitting of source text into SourceLines, and their compact storage.
#include "vm/isa/SourceLine.h"

#include <algorithm>

#include "core/CharSet.h"
#include "core/StringAlgorithms.h"

namespace {

// The code part and the column of a line's text.
void describeText(SourceLine& line, std::string_view text) {
    const std::string_view trimmed = trim(text, whitespaceSet);
    std::string_view code = trimmed;
    if (trimmed.size() > 1) {
        const size_t comment = trimmed.find("//");
        if (comment != std::string_view::npos) code = trim(trimmed.substr(0, comment), whitespaceSet);
    }
    line.code = code;
    line.text = text;
    // A line of whitespace has no first non-whitespace byte: every byte lies in front.
    line.column = trimmed.empty() ? static_cast<int64_t>(text.size())
                                  : static_cast<int64_t>(trimmed.data() - text.data());
}

// Calls visit(piece) for each piece of text between line feeds, carriage returns at
// both ends trimmed; a trailing line feed gives a last, empty piece.
template <typename Visit>
void forEachPiece(std::string_view text, Visit visit) {
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        visit(trim(piece, carriageReturnSet));
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

}  // namespace

// ---- SourceLines ----------------------------------------------------------------

void SourceLines::describeStoredLine(SourceLine& line, const StoredLine& stored) {
    describeText(line, std::string_view(stored.text, stored.length));
}

SourceLine SourceLines::operator[](size_t index) const {
    const auto storedAt = std::lower_bound(stored.begin(), stored.end(), index,
                                           [](const StoredLine& line, size_t at) { return line.position < at; });
    const auto numbering = std::upper_bound(numberingStarts.begin(), numberingStarts.end(), index) - 1;
    return makeLine(index, static_cast<size_t>(storedAt - stored.begin()),
                    static_cast<size_t>(numbering - numberingStarts.begin()));
}

bool SourceLines::add(std::string_view text) {
    if (text.size() > kMaxLineBytes || count >= kMaxLines) return false;
    if (numberingStarts.empty()) numberingStarts.push_back(count);
    if (!text.empty()) stored.push_back(StoredLine{text.data(), static_cast<uint32_t>(text.size()),
                                                   static_cast<uint32_t>(count)});
    ++count;
    return true;
}

void SourceLines::restartNumbering() {
    if (numberingStarts.empty() || numberingStarts.back() != count) numberingStarts.push_back(count);
}

// ---- Splitting --------------------------------------------------------------------

Result& splitSourceLines(Result& result, SourceLines& lines, std::string_view text) {
    if (text.empty()) {
        result = Result(8, "Empty source");
        return result;
    }
    // A first pass sizes the storage exactly, so that no growth ever holds two copies.
    size_t pieces = 0;
    size_t withText = 0;
    size_t longest = 0;
    forEachPiece(text, [&](std::string_view piece) {
        ++pieces;
        if (!piece.empty()) ++withText;
        longest = std::max(longest, piece.size());
    });
    if (longest > SourceLines::kMaxLineBytes || pieces > SourceLines::kMaxLines - lines.size()) {
        result = Result(8, "Source text exceeds the limits of " + std::to_string(SourceLines::kMaxLines) +
                               " lines of " + std::to_string(SourceLines::kMaxLineBytes) + " bytes");
        return result;
    }

    lines.reserve(withText);
    lines.restartNumbering();
    forEachPiece(text, [&](std::string_view piece) { lines.add(piece); });
    result = Result();
    return result;
}

Result& splitSourceLines(Result& result, SourceLines& lines, const char* text) {
    return splitSourceLines(result, lines, std::string_view(text != nullptr ? text : ""));
}

Result buildSourceLines(SourceLines& lines, std::span<const std::string_view> pieces) {
    if (pieces.empty()) return Result(8, "Empty source");
    size_t withText = 0;
    for (std::string_view piece : pieces) {
        if (piece.size() > SourceLines::kMaxLineBytes)
            return Result(8, "Source line exceeds the limit of " + std::to_string(SourceLines::kMaxLineBytes) +
                                 " bytes");
        if (!piece.empty()) ++withText;
    }
    if (pieces.size() > SourceLines::kMaxLines - lines.size())
        return Result(8, "Source text exceeds the limit of " + std::to_string(SourceLines::kMaxLines) + " lines");

    lines.reserve(withText);
    lines.restartNumbering();
    for (std::string_view piece : pieces) lines.add(piece);
    return Result();
}
