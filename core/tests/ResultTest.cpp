// Tests of Result, its joining and not-implemented failures, and ValueResult.
#include "core/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace {

// Checks two types that carry success or failure out of a function: Result, a code with a message,
// and ValueResult, which adds a value. A Result succeeds only if its code is 0 and its message is
// empty, and a ValueResult takes its state from the Result inside it. Joining merges two results
// into one, and a not-implemented failure is a Result with code 3 and a composed message. Table
// tests name the current row with SCOPED_TRACE, so a failed check shows which input caused it.
TEST(ResultTest, SuccessIsExactlyCodeZeroWithoutMessage) {
    struct Case {
        int32_t code;
        const char* message;
        bool failed;
    };
    const Case cases[] = {
        {0, "", false}, {0, "x", true}, {5, "", true}, {-1, "bad option", true}, {3, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " '" << c.message << "'");
        EXPECT_EQ(Result(c.code, std::string(c.message)).failed(), c.failed);
    }
    const Result defaulted;
    EXPECT_FALSE(defaulted.failed());
    EXPECT_EQ(defaulted.code, 0);
    EXPECT_TRUE(defaulted.message.empty());
}

TEST(ResultTest, ConstructionTakesTheMessageOverAndLeavesTheSourceEmpty) {
    std::string message = "a message long enough to live on the heap, not in the small buffer";
    const Result result(4, std::move(message));
    EXPECT_EQ(result.code, 4);
    EXPECT_EQ(result.message, "a message long enough to live on the heap, not in the small buffer");
    // The standard leaves a moved-from string valid but with unspecified content, so an empty
    // source is a stronger promise, made by Result itself.
    EXPECT_TRUE(message.empty());

    const std::string kept = "kept";
    // A const source cannot be moved from, so this takes the copying path.
    const Result copied(2, kept);
    EXPECT_EQ(copied.message, "kept");
    EXPECT_EQ(kept, "kept");

    EXPECT_EQ(Result(1, "literal").message, "literal");
    // The view stops in the middle of "viewed text" with no terminator after it, so the message
    // length must come from the view.
    EXPECT_EQ(Result(1, std::string_view("viewed text").substr(0, 6)).message, "viewed");
    // A null pointer counts as an empty message. The cast gives the argument a pointer type, so
    // that the C-string form is chosen.
    EXPECT_EQ(Result(6, static_cast<const char*>(nullptr)), Result(6, ""));
    EXPECT_NE(Result(6, "a"), Result(6, "b"));
    EXPECT_NE(Result(6, "a"), Result(7, "a"));
}

TEST(ResultTest, Combine) {
    struct Case {
        Result first;
        Result second;
        int32_t code;
        std::string message;
    };
    // A success on either side returns the other result unchanged, with no separator. Code 0 with
    // "only text" is a failure, so it survives joining with a success. Two failures combine their
    // codes bit by bit, such as 5 | 2 = 7 and 3 | 1 = 3, and put "; " between their messages.
    const Case cases[] = {
        {Result(), Result(), 0, ""},
        {Result(), Result(2, "b"), 2, "b"},
        {Result(2, "b"), Result(), 2, "b"},
        {Result(0, "only text"), Result(), 0, "only text"},
        {Result(1, "a"), Result(2, "b"), 3, "a; b"},
        {Result(2, "b"), Result(1, "a"), 3, "b; a"},
        {Result(3, "x"), Result(1, "y"), 3, "x; y"},  // bitwise OR, not a sum
        {Result(5, ""), Result(2, "x"), 7, "; x"},     // separator even for an empty message
        {Result(5, "x"), Result(2, ""), 7, "x; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first.code << " '" << c.first.message << "', second "
                                        << c.second.code << " '" << c.second.message << "'");
        // Swapping the arguments changes the order of the messages but not the code.
        const Result joined = Result::combine(c.first, c.second);
        EXPECT_EQ(joined.code, c.code);
        EXPECT_EQ(joined.message, c.message);
    }
}

TEST(ResultTest, NotImplemented) {
    struct Case {
        CodeLocation where;
        const char* message;
        std::string expected;
    };
    // The text is built from optional parts. A file adds "file(line): " in front, even for a
    // negative line. A function name is quoted and gets "(..)" unless it already has parentheses,
    // so "run" becomes "run(..)" while "f(int)" stays as it is. A null name drops the whole "of"
    // part, but an empty one still gives "(..)". A null or empty message drops the comma as well.
    const Case cases[] = {
        {{"CompileInfo::reserveVariable", nullptr, 0}, "unsupported evaluation type",
         "TODO: Not implemented functionality of \"CompileInfo::reserveVariable(..)\", unsupported evaluation type"},
        {{"Debugger::jump()", nullptr, 0}, nullptr, "TODO: Not implemented functionality of \"Debugger::jump()\""},
        {{"f(int)", nullptr, 0}, "", "TODO: Not implemented functionality of \"f(int)\""},
        {{nullptr, nullptr, 0}, nullptr, "TODO: Not implemented functionality"},
        {{nullptr, nullptr, 0}, "", "TODO: Not implemented functionality"},
        {{nullptr, nullptr, 0}, "why", "TODO: Not implemented functionality, why"},
        {{"", nullptr, 0}, nullptr, "TODO: Not implemented functionality of \"(..)\""},
        {{"run", "main.cpp", 7}, "m", "main.cpp(7): TODO: Not implemented functionality of \"run(..)\", m"},
        {{nullptr, "a.cpp", -2}, nullptr, "a.cpp(-2): TODO: Not implemented functionality"},
        // The line is only written together with a file.
        {{nullptr, nullptr, 12}, nullptr, "TODO: Not implemented functionality"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const Result result = Result::notImplemented(c.where, c.message);
        EXPECT_EQ(result.code, 3);
        EXPECT_EQ(result.message, c.expected);
    }
}

// Has no member defaults, so its floats are zero in a failure only if ValueResult
// value-initializes them; plain default initialization would leave them indeterminate.
struct Lanes {
    float x, y, z;
};

TEST(ValueResultTest, FromValueIsASuccessHoldingTheValue) {
    const ValueResult<int64_t> number(-42);
    EXPECT_FALSE(number.failed());
    EXPECT_EQ(number.value, -42);

    const char text[] = "abc";
    // Covers two of the three characters, so both the pointer and the length must pass through
    // unchanged.
    const ValueResult<std::string_view> view(std::string_view(text, 2));
    EXPECT_EQ(view.value.data(), text);  // the view, not a copy of the text
    EXPECT_EQ(view.value.size(), 2u);

    std::string source = "a text long enough to be moved rather than copied into place";
    const ValueResult<std::string> moved(std::move(source));
    EXPECT_EQ(moved.value, "a text long enough to be moved rather than copied into place");
    EXPECT_FALSE(moved.failed());
}

TEST(ValueResultTest, FromFailureHoldsTheZeroValue) {
    const Result failure(9, "broken");

    const ValueResult<int64_t> number(failure);
    EXPECT_TRUE(number.failed());
    EXPECT_EQ(number.value, 0);
    EXPECT_EQ(number.result.code, 9);
    EXPECT_EQ(number.result.message, "broken");

    const ValueResult<std::string_view> view(failure);
    // The zero value of a view has a null data pointer; it does not point to an empty text.
    EXPECT_EQ(view.value.data(), nullptr);
    EXPECT_EQ(view.value.size(), 0u);

    const ValueResult<std::string> text(failure);
    EXPECT_TRUE(text.value.empty());

    const ValueResult<Lanes> lanes(Result(2, "x"));
    EXPECT_EQ(lanes.value.x, 0.0f);
    EXPECT_EQ(lanes.value.y, 0.0f);
    EXPECT_EQ(lanes.value.z, 0.0f);

    const ValueResult<std::unique_ptr<int>> owned(failure);
    EXPECT_EQ(owned.value, nullptr);

    // A record with a default of its own holds that default (a version
    // record fails as 0.0.0 release, its stage byte 2, not as all bytes 0).
    struct Staged {
        uint8_t major = 0;
        uint8_t stage = 2;
    };
    const ValueResult<Staged> staged(failure);
    EXPECT_EQ(staged.value.major, 0);
    EXPECT_EQ(staged.value.stage, 2);

    // Code 0 with a message is a failure too.
    EXPECT_TRUE(ValueResult<int>(Result(0, "x")).failed());
}

TEST(ValueResultTest, OwningPointerIsMovedAndLeavesTheSourceNull) {
    auto pointer = std::make_unique<int>(7);
    // Remembered before the move, because the source is null afterwards. Finding the same address
    // after both moves shows that one object was handed on.
    int* const raw = pointer.get();
    // Not const, since a const ValueResult could not give up its pointer to the next one.
    ValueResult<std::unique_ptr<int>> owned(std::move(pointer));
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(owned.value.get(), raw);

    ValueResult<std::unique_ptr<int>> taken(std::move(owned));
    EXPECT_EQ(owned.value, nullptr);
    EXPECT_EQ(taken.value.get(), raw);
    EXPECT_EQ(*taken.value, 7);
}

// Returns a Result on one path and an int on the other, and both convert to ValueResult without a
// cast. Testing for != 0 also catches negative odd numbers, as -3 % 2 is -1. For example, 8 gives
// 4, while 3 gives code 2 and the value 0.
ValueResult<int> halve(int value) {
    if (value % 2 != 0) return Result(2, "odd value: " + std::to_string(value));
    return value / 2;
}

TEST(ValueResultTest, ConvertsImplicitlyInReturnStatements) {
    EXPECT_EQ(halve(8).value, 4);
    EXPECT_FALSE(halve(8).failed());
    const ValueResult<int> odd = halve(3);
    EXPECT_TRUE(odd.failed());
    EXPECT_EQ(odd.value, 0);
    EXPECT_EQ(odd.result.message, "odd value: 3");
}

}  // namespace
