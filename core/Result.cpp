// Joining of failures and the standard not-implemented failure.
#include "core/Result.h"

// Builds failures from other failures or from a code location. Both functions return a new Result
// and leave their inputs alone, so a running outcome can be passed back in as `first`.
Result Result::combine(const Result& first, const Result& second) {
    const bool firstFailed = first.failed();
    const bool secondFailed = second.failed();
    if (!firstFailed && !secondFailed) return Result();
    if (!secondFailed) return first;
    if (!firstFailed) return second;

    std::string joined;
    joined.reserve(first.message.size() + 2 + second.message.size());
    joined += first.message;
    joined += "; ";
    joined += second.message;
    // The OR-ed code can differ from both inputs: 1 and 2 give 3, the code notImplemented uses.
    return Result(first.code | second.code, std::move(joined));
}

Result Result::notImplemented(const CodeLocation& where, const char* message) {
    std::string text;
    if (where.file != nullptr) {
        text += where.file;
        text += '(';
        text += std::to_string(where.line);
        text += "): ";
    }
    text += "TODO: Not implemented functionality";
    if (where.function != nullptr) {
        text += " of \"";
        text += where.function;
        // The opening quote keeps text non-empty, so back() is valid even for an empty name.
        if (text.back() != ')') text += "(..)";
        text += '"';
    }
    if (message != nullptr && message[0] != '\0') {
        text += ", ";
        text += message;
    }
    return Result(3, std::move(text));
}
