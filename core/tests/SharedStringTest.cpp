// Tests of SharedString blocks, SharedStringRef handles and the UTF-16 to
// UTF-8 conversion.
#include "core/SharedString.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Checks a reference-counted string block, the pointer-sized handle that owns one count on it, and
// a UTF-16 to UTF-8 conversion that returns such a handle. Ownership is followed through useCount
// and block addresses: a copy adds a count, a move hands it over, and reset, reassignment or
// destruction gives it back. A null handle and a handle to an empty block read the same but
// compare unequal, so the tests treat them separately. Converted text is compared as spaced hex
// digits, which keeps unprintable bytes readable in a failure.
std::string hexBytes(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: where char is signed, 0xC3 would be negative and index in front
    // of the digit table. As unsigned it gives digits[12] and digits[3], "C3".
    for (unsigned char c : text) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The count and the text live in the block, so another data member or a virtual function in the
// handle would break this.
TEST(SharedStringTest, HandleIsOnePointerWide) { EXPECT_EQ(sizeof(SharedStringRef), sizeof(void*)); }

TEST(SharedStringTest, MakeFromViewAndFromCString) {
    // The view overload allocates a block even for empty text, while the C-string overload turns
    // both "" and null into a null handle.
    const SharedStringRef fromEmptyView = SharedStringRef::make(std::string_view());
    const SharedStringRef fromEmptyText = SharedStringRef::make("");
    const SharedStringRef fromNull = SharedStringRef::make(static_cast<const char*>(nullptr));

    EXPECT_FALSE(fromEmptyView.isNull());
    EXPECT_EQ(fromEmptyView.useCount(), 1);
    EXPECT_TRUE(fromEmptyText.isNull());
    EXPECT_TRUE(fromNull.isNull());

    // Unequal, yet all read as the empty text and hash alike.
    EXPECT_NE(fromEmptyView, fromEmptyText);
    EXPECT_EQ(fromEmptyText, fromNull);
    for (const SharedStringRef* ref : {&fromEmptyView, &fromEmptyText, &fromNull}) {
        EXPECT_EQ(ref->text(), "");
        EXPECT_TRUE(ref->view().empty());
        // This is the 64-bit FNV-1a start value, which remains when no bytes are hashed. Unequal
        // keys may share a hash, so the unequal empty handles are still valid map keys.
        EXPECT_EQ(ref->hash(), 0xcbf29ce484222325ull);
    }
    // A null handle has no string to refer to, so text() returns a reference to one shared empty
    // string, while view() has a null data pointer.
    EXPECT_EQ(&fromNull.text(), &emptyText);
    EXPECT_EQ(fromNull.view().data(), nullptr);

    const std::string source = "copied text";
    const SharedStringRef fromView = SharedStringRef::make(std::string_view(source));
    EXPECT_EQ(fromView.text(), "copied text");
    EXPECT_NE(fromView.view().data(), source.data());  // a copy, not the caller's text
    EXPECT_EQ(SharedStringRef::make("abc").text(), "abc");
    // The length of 3 counts the embedded zero; reading this as a C string would stop after "a".
    EXPECT_EQ(SharedStringRef::make(std::string_view("a\0b", 3)).text().size(), 3u);
}

TEST(SharedStringTest, CreateTakesOverOrCopiesTheString) {
    std::string source = "a text that is long enough to live outside the small buffer";
    // Taken before the move. The address can stay the same only for text on the heap; a string in
    // the small buffer would get a new address.
    const char* const heapText = source.data();
    const SharedStringRef moved = SharedString::create(std::move(source));
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(moved.view().data(), heapText);
    EXPECT_EQ(moved.useCount(), 1);

    const std::string kept = "kept";
    const SharedStringRef copied = SharedString::create(kept);
    EXPECT_EQ(copied.text(), "kept");
    EXPECT_EQ(kept, "kept");
}

TEST(SharedStringTest, CopyAndMoveCounting) {
    SharedStringRef first = SharedStringRef::make("text");
    // A plain pointer that holds no count, which is why the copy below brings the count to 2 and
    // not 3.
    const SharedString* block = first.get();

    SharedStringRef second(first);
    EXPECT_EQ(second.get(), block);
    EXPECT_EQ(first.useCount(), 2);

    SharedStringRef third(std::move(second));
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(third.get(), block);
    EXPECT_EQ(first.useCount(), 2);

    // Self-assignment and assignment between handles of one block change nothing.
    SharedStringRef& alias = first;
    first = alias;
    EXPECT_EQ(first.useCount(), 2);
    first = third;
    EXPECT_EQ(first.useCount(), 2);
    // After a move assignment the source is therefore null only if the two handles had different
    // blocks.
    first = std::move(third);  // same block: the source keeps its count
    EXPECT_EQ(third.get(), block);
    EXPECT_EQ(first.useCount(), 2);

    // Copy assignment of another block releases the old one.
    SharedStringRef other = SharedStringRef::make("other");
    // Now first alone holds "text", while other and third share "other".
    third = other;
    EXPECT_EQ(first.useCount(), 1);
    EXPECT_EQ(other.useCount(), 2);
    EXPECT_EQ(third.text(), "other");

    // Move assignment of another block takes it and leaves the source null.
    first = std::move(other);
    EXPECT_TRUE(other.isNull());
    EXPECT_EQ(first.text(), "other");
    EXPECT_EQ(first.useCount(), 2);

    // Null handles copy and move as null; assigning null releases.
    SharedStringRef empty;
    SharedStringRef emptyCopy(empty);
    EXPECT_TRUE(emptyCopy.isNull());
    third = empty;
    EXPECT_TRUE(third.isNull());
    EXPECT_EQ(first.useCount(), 1);
}

TEST(SharedStringTest, ReleasingOneOfTwoLeavesTheOtherIntact) {
    SharedStringRef kept = SharedStringRef::make("survivor text that is not in the small buffer");
    {
        SharedStringRef released = kept;
        EXPECT_EQ(kept.useCount(), 2);
        // The handle is null when its scope ends, so its destructor must not release a second
        // time; the count of 1 checked below depends on that.
        released.reset();
        EXPECT_TRUE(released.isNull());
        released.reset();  // releasing a null handle does nothing
    }
    EXPECT_EQ(kept.useCount(), 1);
    EXPECT_EQ(kept.text(), "survivor text that is not in the small buffer");
    // The last release frees the block (checked by the leak sanitizer build).
    kept.reset();
    EXPECT_TRUE(kept.isNull());
}

TEST(SharedStringTest, MakeUnique) {
    SharedStringRef nullHandle;
    // A null handle gets a new empty block, so the returned reference can be written to in this
    // case too.
    SharedString& fresh = nullHandle.makeUnique();
    EXPECT_EQ(fresh.text, "");
    EXPECT_FALSE(nullHandle.isNull());
    EXPECT_EQ(nullHandle.useCount(), 1);

    SharedStringRef only = SharedStringRef::make("alone");
    const SharedString* const onlyBlock = only.get();
    // A sole owner keeps its block, and nothing is copied.
    EXPECT_EQ(&only.makeUnique(), onlyBlock);

    SharedStringRef shared = SharedStringRef::make("shared");
    SharedStringRef holder = shared;
    const SharedString* const oldBlock = shared.get();
    // With two owners the text is copied into a new block for this handle, and the old block drops
    // from 2 counts to 1.
    SharedString& copy = shared.makeUnique();
    EXPECT_NE(&copy, oldBlock);
    EXPECT_EQ(copy.text, "shared");
    EXPECT_EQ(shared.useCount(), 1);
    EXPECT_EQ(holder.useCount(), 1);
    EXPECT_EQ(holder.get(), oldBlock);

    // The reference points into the block that shared now holds, so the change shows there and not
    // in holder. It stays usable only while that block lives.
    copy.text += " and changed";
    EXPECT_EQ(shared.text(), "shared and changed");
    EXPECT_EQ(holder.text(), "shared");
}

TEST(SharedStringTest, Equality) {
    const SharedStringRef a1 = SharedStringRef::make("a");
    const SharedStringRef a2 = SharedStringRef::make("a");
    const SharedStringRef a1Copy = a1;
    const SharedStringRef b = SharedStringRef::make("b");
    const SharedStringRef ab = SharedStringRef::make("ab");
    const SharedStringRef empty = SharedStringRef::make(std::string_view(""));
    const SharedStringRef null1;
    const SharedStringRef null2;

    // The members are references, so the table adds no counts and the handles above must outlive
    // it.
    struct Case {
        const SharedStringRef& left;
        const SharedStringRef& right;
        bool equal;
    };
    // Equality holds for the same block and for equal text in different blocks. Null equals only
    // null, not even a block with empty text.
    const Case cases[] = {
        {a1, a1Copy, true},   {a1, a2, true},     {a1, b, false},     {a1, ab, false},
        {null1, null2, true}, {null1, empty, false}, {empty, null1, false}, {a1, null1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.left.text() << "' vs '" << c.right.text() << "'");
        EXPECT_EQ(c.left == c.right, c.equal);
        EXPECT_EQ(c.left != c.right, !c.equal);
        EXPECT_EQ(c.right == c.left, c.equal);
    }
}

TEST(SharedStringTest, HashIsFnv1a64) {
    struct Case {
        const char* text;
        uint64_t hash;
    };
    // Published FNV-1a 64-bit test values.
    const Case cases[] = {
        {"a", 0xaf63dc4c8601ec8cull},
        {"foobar", 0x85944171f73967e8ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SharedStringRef::make(c.text).hash(), c.hash);
        EXPECT_EQ(fnv1a64(c.text), c.hash);
    }
    EXPECT_EQ(SharedStringRef().hash(), 0xcbf29ce484222325ull);
    EXPECT_EQ(SharedStringRef::make(std::string_view()).hash(), 0xcbf29ce484222325ull);
    // Bytes above 127 are hashed as unsigned bytes.
    EXPECT_EQ(fnv1a64("\xff"), (0xcbf29ce484222325ull ^ 0xffull) * 0x100000001b3ull);
}

TEST(SharedStringTest, WorksAsAHashKey) {
    std::unordered_map<SharedStringRef, int> counts;
    counts[SharedStringRef::make("x")] = 1;
    counts[SharedStringRef::make("y")] = 2;
    EXPECT_EQ(counts.at(SharedStringRef::make("x")), 1);  // equal text, different block
    // Unlike operator[], count() does not insert a missing key.
    EXPECT_EQ(counts.count(SharedStringRef()), 0u);
    // The cast cuts the expected value to the width of size_t, so the check also fits platforms
    // where that is 32 bits.
    EXPECT_EQ(SharedStringRefHash()(SharedStringRef::make("a")), static_cast<std::size_t>(0xaf63dc4c8601ec8cull));
}

TEST(SharedStringTest, Print) {
    std::ostringstream out;
    // print returns the stream, so output can be chained. A null handle writes nothing, which
    // leaves the two bars side by side.
    SharedStringRef::print(out, SharedStringRef::make("one")) << '|';
    out << SharedStringRef() << '|' << SharedStringRef::make("two");
    EXPECT_EQ(out.str(), "one||two");
}

TEST(SharedStringTest, CountsAreAtomic) {
    const SharedStringRef original = SharedStringRef::make("shared between threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Captures the handle by reference, so it must outlive the threads; the joins below ensure
        // that. Each round adds one count, moves it and drops it, 80000 times in total. A lost
        // update would leave a wrong count or free the block early.
        threads.emplace_back([&original] {
            for (int i = 0; i < 20000; ++i) {
                SharedStringRef copy = original;
                SharedStringRef moved = std::move(copy);
                moved.reset();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(original.useCount(), 1);
}

TEST(SharedStringTest, FromUtf16) {
    struct Case {
        std::u16string units;
        std::string bytes;
    };
    // A surrogate pair becomes 0x10000 plus ten bits from each unit: D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600, or F0 9F 98 80. With D800 0041 the second unit supplies 0x41,
    // giving 0x10041. The 007F to 0800 row covers both sides of the steps from one to two and from
    // two to three bytes.
    const Case cases[] = {
        {u"", ""},
        {std::u16string{0x0041, 0x00E9, 0x20AC, 0xD83D, 0xDE00}, "41 C3 A9 E2 82 AC F0 9F 98 80"},
        {std::u16string{0x0041, 0xD83D}, "41"},            // a trailing high surrogate is dropped
        {std::u16string{0xDC00}, "ED B0 80"},              // a lone low surrogate is encoded as it is
        {std::u16string{0x007F, 0x0080, 0x07FF, 0x0800}, "7F C2 80 DF BF E0 A0 80"},
        {std::u16string{0x0000, 0xFFFF}, "00 EF BF BF"},
        {std::u16string{0x00A9}, "C2 A9"},                // the copyright sign
        {std::u16string{0xDBFF, 0xDFFF}, "F4 8F BF BF"},  // the last code point
        {std::u16string{0xD800, 0x0041}, "F0 90 81 81"},  // the partner is not checked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const SharedStringRef text = SharedString::fromUtf16(c.units);
        // Even empty input yields a block of its own, unlike make("").
        EXPECT_FALSE(text.isNull());
        EXPECT_EQ(text.useCount(), 1);
        EXPECT_EQ(hexBytes(text.text()), c.bytes);
    }
}

TEST(SharedStringTest, Utf16UnitAt) {
    const Utf16View units = u"ab";
    EXPECT_EQ(utf16UnitAt(units, 0), u'a');
    EXPECT_EQ(utf16UnitAt(units, 1), u'b');
    // An index just past the end reads as 0, so a caller can look one unit ahead. A zero unit
    // inside the text gives the same answer, so 0 alone does not prove the end.
    EXPECT_EQ(utf16UnitAt(units, 2), 0);
}

}  // namespace
