// Text form of a character set.
#include "core/CharSet.h"

#include <ostream>

std::string CharSet::members() const {
    std::string text;
    // Code 0 can be a member too, so the text may hold a zero byte.
    for (unsigned code = 0; code < kCodeCount; ++code) {
        if (test(code)) text += static_cast<char>(code);
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const CharSet& set) {
    out << '{';
    bool first = true;
    for (char c : set.members()) {
        if (!first) out << ' ';
        first = false;
        const auto code = static_cast<unsigned>(static_cast<unsigned char>(c));
        // Space and control codes print as numbers, so a space in the output always separates:
        // space and 'A' give {#32 A}.
        if (code >= 33 && code <= 126) {
            out << c;
        } else {
            out << '#' << code;
        }
    }
    return out << '}';
}
