// One entry of the ACTION table: what the parser does in a state on a lookahead.
#pragma once

#include <cstdint>
#include <string>

enum class ActionKind : int32_t {
    Error = 0,
    Shift = 1,
    Reduce = 2,
    Accept = 3,
};

struct ParserAction {
    ActionKind kind = ActionKind::Error;
    int32_t target = 0;  // Shift: next state; Reduce: production index; else 0

    // "ERROR", "SHIFT -> A: n", "REDUCE -> P: n", "ACCEPT" or "<unknown>".
    std::string toString() const;

    friend bool operator==(const ParserAction&, const ParserAction&) = default;
};
