// Escaping of input bytes that are not printable ASCII.
#include "core/EscapedText.h"

std::string escapeText(std::string_view text, LineFeeds lineFeeds)
{
    std::string escaped;
    escaped.reserve(text.size());
    forEachEscapedPiece(text, lineFeeds, [&escaped](std::string_view piece) { escaped.append(piece); });
    return escaped;
}

std::ostream& operator<<(std::ostream& out, const EscapedText& escaped)
{
    // Formatted insertion uses the field width up; the pieces are written unformatted.
    out.width(0);
    forEachEscapedPiece(escaped.text, escaped.lineFeeds, [&out](std::string_view piece) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    });
    return out;
}
