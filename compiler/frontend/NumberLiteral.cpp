/*
 * Sorts a token's text into a number form: the 0x prefix is decided first, then a leading 0 is
 * tried as octal, then the decimal form. Each form must use up the whole text, so leftover bytes
 * make it fail.
 */
#include "compiler/frontend/NumberLiteral.h"

#include "core/CharSet.h"

namespace {

constexpr CharSet kOctalDigitSet{'0', '7'};

// Moves past a run of bytes of the set; false when the run is empty.
bool skipRun(std::string_view text, size_t& position, const CharSet& set) {
    const size_t start = position;
    while (position < text.size() && set.test(text[position])) ++position;
    return position > start;
}

bool isDecimalForm(std::string_view text) {
    size_t position = 0;
    if (!skipRun(text, position, digitSet)) return false;
    if (position < text.size() && text[position] == '.') {
        ++position;
        if (!skipRun(text, position, digitSet)) return false;
    }
    if (position < text.size() && (text[position] == 'e' || text[position] == 'E')) {
        ++position;
        if (position < text.size() && (text[position] == '+' || text[position] == '-')) ++position;
        if (!skipRun(text, position, digitSet)) return false;
    }
    // At most one f or F is consumed: 1fe2 stops after 1f and is Malformed.
    if (position < text.size() && (text[position] == 'f' || text[position] == 'F')) ++position;
    return position == text.size();
}

}  // namespace

NumberLiteralForm classifyNumberLiteral(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        size_t position = 2;
        return skipRun(text, position, hexDigitSet) && position == text.size() ? NumberLiteralForm::Hexadecimal
                                                                               : NumberLiteralForm::Malformed;
    }
    // A leading 0 that fails as octal falls through to the decimal check: 0.5 and 09 are Decimal
    // here, 007 is Octal, and a lone 0 is Decimal.
    if (text.size() > 1 && text[0] == '0') {
        size_t position = 1;
        if (skipRun(text, position, kOctalDigitSet) && position == text.size()) return NumberLiteralForm::Octal;
    }
    return isDecimalForm(text) ? NumberLiteralForm::Decimal : NumberLiteralForm::Malformed;
}
