// What one input token means to the parser: its terminal symbol, leaf value and place.
#pragma once

#include "core/Value.h"
#include "parser/Symbol.h"
#include "parser/Token.h"

struct TokenSymbol {
    Symbol symbol;
    Value value;
    SourceLocation location;
};
