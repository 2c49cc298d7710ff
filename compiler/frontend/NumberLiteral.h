// The forms a KELV number literal may take. The lexer's number rule runs on over
// digits and any of ".-eEfFxX", so a number token is only a candidate: "3-2" or
// "10-x" are single tokens. The build accepts a token as a number only when it is one
// of these forms in full.
#pragma once

#include <string_view>

enum class NumberLiteralForm {
    Malformed,
    Decimal,      // digits, optionally "." and digits, an exponent ("e"/"E", sign, digits), "f"/"F"
    Hexadecimal,  // "0x" or "0X" and hexadecimal digits
    Octal,        // "0" and octal digits
};

NumberLiteralForm classifyNumberLiteral(std::string_view text);
