// Symbols written one after another with a separator, optionally numbered: the
// joined sets of the grammar and automaton dumps.
#pragma once

#include <cstdint>
#include <ostream>

#include "parser/Symbol.h"

struct JoinSettings {
    const char* separator = ", ";
    const char* prefix = "";   // written after the number of each element
    bool betweenOnly = true;   // the separator between elements only, else after every one
    int32_t startNumber = -1;  // 0 or more: each element preceded by "[n]" and the prefix; -1: no numbers
};

// Writes each symbol with Symbol::toString, in the range's order.
template <typename Range>
void printJoined(std::ostream& out, const Range& symbols, const JoinSettings& settings = {}) {
    int64_t number = settings.startNumber;
    bool first = true;
    for (const Symbol& symbol : symbols) {
        if (settings.betweenOnly && !first) {
            out << settings.separator;
        }
        first = false;
        if (settings.startNumber >= 0) {
            out << '[' << number++ << ']' << settings.prefix;
        }
        out << symbol.toString();
        if (!settings.betweenOnly) {
            out << settings.separator;
        }
    }
}
