// The system's error record: Result (code + message), the not-implemented
// failure, and ValueResult, a produced value carried beside its Result.
// No code of the system throws; every fallible operation returns one of these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// Where a missing feature was hit. The texts are string literals and are not
// owned; `line` is only read when `file` is set.
struct CodeLocation {
    const char* function = nullptr;
    const char* file = nullptr;
    int32_t line = 0;
};

// Outcome of an operation. Success is exactly code 0 with an empty message;
// a non-zero code with no message, and code 0 with a message, are failures.
struct Result {
    int32_t code = 0;
    std::string message;

    Result() = default;
    // Takes the message over; the source string is left empty.
    Result(int32_t failureCode, std::string&& failureMessage) : code(failureCode), message(std::move(failureMessage)) {
        failureMessage.clear();
    }
    Result(int32_t failureCode, const std::string& failureMessage) : code(failureCode), message(failureMessage) {}
    Result(int32_t failureCode, std::string_view failureMessage) : code(failureCode), message(failureMessage) {}
    // A null text is the empty message.
    Result(int32_t failureCode, const char* failureMessage)
        : code(failureCode), message(failureMessage != nullptr ? failureMessage : "") {}

    Result(const Result&) = default;
    Result(Result&&) = default;
    Result& operator=(const Result&) = default;
    Result& operator=(Result&&) = default;
    ~Result() = default;

    bool failed() const { return code != 0 || !message.empty(); }

    bool operator==(const Result& other) const = default;

    // Joins two outcomes: a success when both succeeded, a copy of the one
    // failure when only one failed, else codes OR-ed and messages joined by
    // "; " (first before second; the separator is written even when one of
    // the messages is empty).
    static Result combine(const Result& first, const Result& second);

    // The code-3 failure "TODO: Not implemented functionality", preceded by
    // "file(line): " when a file is given, followed by ` of "function(..)"`
    // when a function is given and by ", message" when a message is given.
    static Result notImplemented(const CodeLocation& where, const char* message = nullptr);
};

// A produced value together with the Result of producing it. `value` is
// meaningful only when `result` is a success; a ValueResult built from a
// failure holds the value-initialised (zero) T.
template <typename T>
struct ValueResult {
    T value{};
    Result result;

    ValueResult() = default;
    ValueResult(const T& producedValue) requires std::is_copy_constructible_v<T> : value(producedValue) {}
    ValueResult(T&& producedValue) : value(std::move(producedValue)) {}
    ValueResult(const Result& failure) : value(), result(failure) {}
    ValueResult(Result&& failure) : value(), result(std::move(failure)) {}

    ValueResult(const ValueResult&) = default;
    ValueResult(ValueResult&&) = default;
    ValueResult& operator=(const ValueResult&) = default;
    ValueResult& operator=(ValueResult&&) = default;

    bool failed() const { return result.failed(); }
};
