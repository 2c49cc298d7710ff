// Tests of SmallVector: inline storage, growth steps, element handling and
// the fatal ends of misuse.
#include "core/SmallVector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;

// ---- allocation accounting ------------------------------------------------

struct AllocationCounts {
    // Raised before malloc is asked, so a refused request would count too.
    int allocations = 0;
    // Growth of a block that is already on the heap arrives here for trivially copyable elements.
    int reallocations = 0;
    int frees = 0;
};
// Global because the hooks are plain function pointers and carry no state of their own. Tests
// reset it in mid-run to measure a single step.
AllocationCounts counts;

void* countingAllocate(std::size_t size) {
    ++counts.allocations;
    return std::malloc(size);
}
void* countingReallocate(void* block, std::size_t size) {
    ++counts.reallocations;
    return std::realloc(block, size);
}
void countingDeallocate(void* block) {
    ++counts.frees;
    std::free(block);
}

// Routes the containers' allocations through counters while it lives.
class CountingAllocator {
public:
    // Zeroes the counters first, so a test never sees the numbers of the one before it, then keeps
    // the replaced hooks for the destructor.
    CountingAllocator() {
        counts = {};
        previous = setSmallVectorAllocator({&countingAllocate, &countingReallocate, &countingDeallocate});
    }
    // Containers declared after this object are destroyed before it, so their frees still reach
    // the counters.
    ~CountingAllocator() { setSmallVectorAllocator(previous); }

private:
    SmallVectorAllocator previous;
};

// A null return is how a hook reports failure to the container.
void* failingAllocate(std::size_t) { return nullptr; }
void* failingReallocate(void*, std::size_t) { return nullptr; }

// Hands out a tiny static block whatever the size; only for death tests
// that end before the block is used.
unsigned char fakeBlock[64];
void* fakeAllocate(std::size_t) { return fakeBlock; }
// Must do nothing: the block is static and may not reach std::free.
void fakeDeallocate(void*) {}

// An element type that is not trivially copyable and logs its destruction.
struct Tracked {
    // A null log makes the element silent, which lets tests keep temporaries out of the list.
    explicit Tracked(int id, std::vector<int>* log) : id(id), log(log) {}
    Tracked(const Tracked& other) = default;
    Tracked& operator=(const Tracked& other) = default;
    // Copies share the id and the log, so a copy left behind by growth is recorded just like a
    // stored element.
    ~Tracked() {
        if (log != nullptr) log->push_back(id);
    }
    int id;
    std::vector<int>* log;
};

// A text that does not fit the small-string buffer, so a read of a freed
// element would be seen by the address sanitizer.
std::string longText(int i) { return "element number " + std::to_string(i) + " with a long tail of text"; }

// ---- construction and inline storage ---------------------------------------

TEST(SmallVectorTest, NewContainerIsSmallAndAllocatesNothing) {
    CountingAllocator allocator;
    {
        SmallVector<int, 4> v;
        EXPECT_EQ(v.size(), 0u);
        EXPECT_EQ(v.capacity(), 4u);
        EXPECT_TRUE(v.isSmall());
        EXPECT_TRUE(v.empty());
        for (int i = 0; i < 4; ++i) v.pushBack(i);
        EXPECT_TRUE(v.isSmall());
        EXPECT_EQ(counts.allocations, 0);
        // The fifth element no longer fits the four inline slots and costs the first allocation.
        v.pushBack(4);
        EXPECT_FALSE(v.isSmall());
        EXPECT_EQ(counts.allocations, 1);
        EXPECT_THAT(v, ElementsAre(0, 1, 2, 3, 4));
    }
    EXPECT_EQ(counts.frees, 1);

    // Starts a fresh count for a container that never leaves its inline storage.
    counts = {};
    {
        SmallVector<std::string, 2> small;
        small.pushBack("a");
    }
    EXPECT_EQ(counts.frees, 0);  // a small container frees nothing
}

TEST(SmallVectorTest, HeaderIsAPointerAndTwoCounts) {
    // Rules out padding and a virtual table pointer: with 8-byte pointers the header is 16 bytes,
    // and four uint64_t slots behind it make 48.
    EXPECT_EQ(sizeof(SmallVectorBase), sizeof(void*) + 2 * sizeof(uint32_t));
    EXPECT_EQ(sizeof(SmallVector<uint64_t, 4>), sizeof(SmallVectorBase) + 4 * sizeof(uint64_t));
}

TEST(SmallVectorTest, RangeConstruction) {
    int objects[5];
    int* pointers[5] = {&objects[0], &objects[1], &objects[2], &objects[3], &objects[4]};
    const SmallVector<int*, 4> v(pointers, pointers + 5);
    EXPECT_EQ(v.size(), 5u);
    // Five elements exceed the four inline slots; the step 2 * 4 + 1 = 9 is larger than the five
    // needed and wins.
    EXPECT_EQ(v.capacity(), 9u);
    EXPECT_EQ(v[4], &objects[4]);

    const SmallVector<int*, 8> fits(pointers, pointers + 5);
    EXPECT_TRUE(fits.isSmall());
    EXPECT_EQ(fits.size(), 5u);
}

// ---- growth steps ---------------------------------------------------------

template <typename T, unsigned N>
std::vector<uint32_t> capacitySteps(int steps) {
    // Pushes default elements and notes the capacity whenever a push changes it, until the wanted
    // number of changes is seen. With int and N = 1 the capacity runs 1, 3, 7, 15, and the last
    // three are returned.
    SmallVector<T, N> v;
    std::vector<uint32_t> seen;
    while (static_cast<int>(seen.size()) < steps) {
        const uint32_t before = v.capacity();
        v.pushBack(T());
        if (v.capacity() != before) seen.push_back(v.capacity());
    }
    return seen;
}

// Each step is twice the old capacity plus one: 8 gives 17, then 35, then 71.
TEST(SmallVectorTest, GrowthStepsOfTriviallyCopyableElements) {
    EXPECT_THAT((capacitySteps<int, 1>(3)), ElementsAre(3, 7, 15));
    EXPECT_THAT((capacitySteps<int, 2>(3)), ElementsAre(5, 11, 23));
    EXPECT_THAT((capacitySteps<int, 3>(2)), ElementsAre(7, 15));
    EXPECT_THAT((capacitySteps<int, 4>(2)), ElementsAre(9, 19));
    EXPECT_THAT((capacitySteps<int, 8>(3)), ElementsAre(17, 35, 71));
    EXPECT_THAT((capacitySteps<int, 16>(2)), ElementsAre(33, 67));
    EXPECT_THAT((capacitySteps<int, 32>(2)), ElementsAre(65, 131));
    EXPECT_THAT((capacitySteps<int, 64>(1)), ElementsAre(129));
    EXPECT_THAT((capacitySteps<int, 72>(1)), ElementsAre(145));
    EXPECT_THAT((capacitySteps<int, 128>(1)), ElementsAre(257));
    EXPECT_THAT((capacitySteps<int, 256>(1)), ElementsAre(513));
}

// Each step is the old capacity plus two, rounded up to a power of two: 1 gives 3 and so 4, 3
// gives 5 and so 8, 72 gives 74 and so 128.
TEST(SmallVectorTest, GrowthStepsOfOtherElements) {
    EXPECT_THAT((capacitySteps<std::string, 1>(3)), ElementsAre(4, 8, 16));
    EXPECT_THAT((capacitySteps<std::string, 2>(3)), ElementsAre(4, 8, 16));
    EXPECT_THAT((capacitySteps<std::string, 3>(2)), ElementsAre(8, 16));
    EXPECT_THAT((capacitySteps<std::string, 4>(2)), ElementsAre(8, 16));
    EXPECT_THAT((capacitySteps<std::string, 8>(3)), ElementsAre(16, 32, 64));
    EXPECT_THAT((capacitySteps<std::string, 16>(2)), ElementsAre(32, 64));
    EXPECT_THAT((capacitySteps<std::string, 32>(2)), ElementsAre(64, 128));
    EXPECT_THAT((capacitySteps<std::string, 64>(2)), ElementsAre(128, 256));
    EXPECT_THAT((capacitySteps<std::string, 72>(2)), ElementsAre(128, 256));
    EXPECT_THAT((capacitySteps<std::string, 128>(2)), ElementsAre(256, 512));
    EXPECT_THAT((capacitySteps<std::string, 256>(2)), ElementsAre(512, 1024));
}

TEST(SmallVectorTest, CapacitiesAfterPushingMany) {
    struct Case {
        int pushes;
        uint32_t trivialCapacity;
        uint32_t otherCapacity;
    };
    // Pushes are chosen just past a step. Nine overflow the 8 inline slots; 18 overflow 17, and 36
    // overflow 35. The other family has by then gone from 16 to 32 and from 32 to 64.
    const Case cases[] = {{9, 17, 16}, {18, 35, 32}, {36, 71, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pushes);
        SmallVector<int, 8> trivial;
        SmallVector<std::string, 8> other;
        for (int i = 0; i < c.pushes; ++i) {
            trivial.pushBack(i);
            other.pushBack(std::to_string(i));
        }
        EXPECT_EQ(trivial.capacity(), c.trivialCapacity);
        EXPECT_EQ(other.capacity(), c.otherCapacity);
        for (int i = 0; i < c.pushes; ++i) {
            EXPECT_EQ(trivial[i], i);
            EXPECT_EQ(other[i], std::to_string(i));
        }
    }
}

// A request that names its room (append, resize, assign, insert, copy
// assignment, reserve) grows once, to the larger of the family's step and the
// room asked for.
enum class Request { Append10, Append2, Resize30, Resize3, Assign7, InsertFront9, InsertFront2, CopyAssign10, PushPastReserved40 };

// Declared without a body, so an element type lacking a specialization fails at link time instead
// of running with meaningless values.
template <typename T>
T element(int i);
template <>
int64_t element<int64_t>(int i) {
    return i;
}
template <>
std::string element<std::string>(int i) {
    return longText(i);
}

// Capacity after the request, applied to a container of inline count 2 that
// holds one element; the number of blocks taken from the allocator is stored.
template <typename T>
uint32_t capacityAfter(Request request, int& blocks) {
    std::vector<T> pool;
    // 41 elements cover the longest request, which reserves 40 and pushes one more.
    for (int i = 0; i < 41; ++i) pool.push_back(element<T>(i));
    // Installed after the pool is filled, with the counters at zero. The pool is a std::vector and
    // does not use these hooks.
    CountingAllocator allocator;
    SmallVector<T, 2> v;
    // Stays in the inline storage and takes no block, so the request that follows is the first to
    // need one.
    v.pushBack(pool[0]);
    uint32_t expectedSize = 0;
    switch (request) {
        case Request::Append10: v.append(pool.data(), pool.data() + 10), expectedSize = 11; break;
        case Request::Append2: v.append(pool.data(), pool.data() + 2), expectedSize = 3; break;
        case Request::Resize30: v.resize(30), expectedSize = 30; break;
        case Request::Resize3: v.resize(3), expectedSize = 3; break;
        case Request::Assign7: v.assign(pool.data(), pool.data() + 7), expectedSize = 7; break;
        case Request::InsertFront9: v.insert(v.begin(), pool.data(), pool.data() + 9), expectedSize = 10; break;
        case Request::InsertFront2: v.insert(v.begin(), pool.data(), pool.data() + 2), expectedSize = 3; break;
        case Request::CopyAssign10: {
            const SmallVector<T, 2> source(pool.data(), pool.data() + 10);
            // The source needed a block for its own ten elements; the reset leaves just the growth
            // of the assignment to be counted.
            counts = {};
            v = source;
            expectedSize = 10;
            break;
        }
        case Request::PushPastReserved40:
            v.reserve(40);
            v.append(pool.data() + 1, pool.data() + 40);
            // Drops the block taken by reserve. The container is now full at 40, and the next push
            // grows it to 2 * 40 + 1 = 81, or to 42 rounded up to 64.
            counts = {};
            v.pushBack(pool[40]);
            expectedSize = 41;
            break;
    }
    EXPECT_EQ(v.size(), expectedSize);
    // A growth asks for either a new block or a reallocation, so the sum gives the number of
    // growths whichever way was used.
    blocks = counts.allocations + counts.reallocations;
    return v.capacity();
}

TEST(SmallVectorTest, GrowthWithAMinimumTakesTheLargerOfStepAndMinimum) {
    struct Case {
        Request request;
        uint32_t trivialCapacity;  // step 2 * 2 + 1 = 5
        uint32_t otherCapacity;    // step 4
    };
    // With one element held, adding ten needs 11 slots and beats both steps, while adding two
    // needs 3 and the step wins. A minimum that wins is used exactly, without rounding: 11 stays
    // 11 for strings as well.
    const Case cases[] = {
        {Request::Append10, 11, 11},     {Request::Append2, 5, 4},      {Request::Resize30, 30, 30},
        {Request::Resize3, 5, 4},        {Request::Assign7, 7, 7},      {Request::InsertFront9, 10, 10},
        {Request::InsertFront2, 5, 4},   {Request::CopyAssign10, 10, 10}, {Request::PushPastReserved40, 81, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.request));
        int blocks = 0;
        EXPECT_EQ(capacityAfter<int64_t>(c.request, blocks), c.trivialCapacity);
        EXPECT_EQ(blocks, 1);  // one growth
        EXPECT_EQ(capacityAfter<std::string>(c.request, blocks), c.otherCapacity);
        EXPECT_EQ(blocks, 1);
    }
}

TEST(SmallVectorTest, GrowthKeepsContentsAcrossReallocation) {
    CountingAllocator allocator;
    SmallVector<uint64_t, 2> v;
    // By the doubling rule the capacity runs 2, 5, 11, 23, 47, 95, 191: one allocation to leave
    // the inline storage, then reallocations that must carry the old values along.
    for (uint64_t i = 0; i < 100; ++i) v.pushBack(i * 3);
    EXPECT_EQ(counts.allocations, 1);  // leaving inline storage
    EXPECT_GE(counts.reallocations, 1);
    for (uint64_t i = 0; i < 100; ++i) EXPECT_EQ(v[i], i * 3);
}

TEST(SmallVectorTest, Reserve) {
    SmallVector<char, 4> v;
    // Three slots are already there inline, so nothing changes.
    v.reserve(3);
    EXPECT_EQ(v.capacity(), 4u);
    EXPECT_TRUE(v.isSmall());
    v.reserve(5);
    EXPECT_EQ(v.capacity(), 9u);  // 2 * 4 + 1 beats the request
    v.reserve(100);
    EXPECT_EQ(v.capacity(), 100u);  // the request beats 2 * 9 + 1
    v.reserve(50);
    EXPECT_EQ(v.capacity(), 100u);

    SmallVector<std::string, 2> other;
    // 40 beats the step of 4 and is taken as it is, not rounded up to a power of two.
    other.reserve(40);
    EXPECT_EQ(other.capacity(), 40u);
}

TEST(SmallVectorTest, ResizeShrinksInPlaceAndZeroFillsOnGrowth) {
    SmallVector<int64_t, 2> v;
    for (int64_t i = 1; i <= 10; ++i) v.pushBack(i);
    // Remembered to show that shrinking neither moves the elements nor gives room back.
    const int64_t* block = v.data();
    const uint32_t capacity = v.capacity();
    v.resize(3);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v.capacity(), capacity);
    EXPECT_EQ(v.data(), block);

    v.resize(8);  // the old values 4..8 are still in the slots: they must be cleared
    EXPECT_THAT(v, ElementsAre(1, 2, 3, 0, 0, 0, 0, 0));
    // Needs more than the 11 slots at hand, so the zero fill is now checked in a new block as
    // well.
    v.resize(30);
    EXPECT_EQ(v.size(), 30u);
    EXPECT_EQ(v[29], 0);
    v.resize(30);
    EXPECT_EQ(v.size(), 30u);

    SmallVector<std::string, 1> texts;
    // Elements that are not trivially copyable are default-constructed, which gives empty strings.
    texts.resize(3);
    EXPECT_THAT(texts, ElementsAre("", "", ""));
    texts[0] = longText(0);
    texts.resize(1);
    EXPECT_THAT(texts, ElementsAre(longText(0)));
}

TEST(SmallVectorTest, ClearDestroysElementsAndKeepsTheBlock) {
    std::vector<int> destroyed;
    SmallVector<Tracked, 1> v;
    // The second element outgrows the single inline slot and brings the capacity to 4, so the
    // third fits without another growth.
    for (int i = 0; i < 3; ++i) v.emplaceBack(i, &destroyed);
    destroyed.clear();  // growth destroys moved-from copies
    const Tracked* block = v.data();
    v.clear();
    // Elements are destroyed from last to first.
    EXPECT_THAT(destroyed, ElementsAre(2, 1, 0));
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.data(), block);
    EXPECT_EQ(v.capacity(), 4u);
}

TEST(SmallVectorTest, ClearAndReleaseGivesTheBlockBack) {
    CountingAllocator allocator;
    std::vector<int> destroyed;
    SmallVector<Tracked, 1> v;
    for (int i = 0; i < 3; ++i) v.emplaceBack(i, &destroyed);
    destroyed.clear();
    // Taken after the growth is over, so the later comparison sees just the block given back by
    // the release.
    const int frees = counts.frees;
    v.clearAndRelease();
    EXPECT_THAT(destroyed, ElementsAre(2, 1, 0));
    EXPECT_EQ(counts.frees, frees + 1);
    EXPECT_TRUE(v.empty());
    EXPECT_TRUE(v.isSmall());
    EXPECT_EQ(v.capacity(), 1u);
    v.emplaceBack(7, nullptr);  // usable again, in its inline storage
    EXPECT_TRUE(v.isSmall());

    SmallVector<int, 2> small;
    small.pushBack(1);
    small.clearAndRelease();  // inline storage: nothing to give back
    EXPECT_EQ(counts.frees, frees + 1);
    EXPECT_TRUE(small.empty());
}

TEST(SmallVectorTest, DestructionIsLastToFirst) {
    std::vector<int> destroyed;
    {
        SmallVector<Tracked, 8> v;
        // The temporaries carry a null log and die unrecorded.
        for (int i = 0; i < 4; ++i) v.pushBack(Tracked(i, nullptr));
        // Attached once the four elements are in place, so the list receives their final
        // destruction and nothing else.
        for (Tracked& t : v) t.log = &destroyed;
    }
    EXPECT_THAT(destroyed, ElementsAre(3, 2, 1, 0));
}

// ---- adding ---------------------------------------------------------------

TEST(SmallVectorTest, PushBackCopiesAndMoves) {
    SmallVector<std::string, 1> v;
    const std::string copied = longText(1);
    v.pushBack(copied);
    std::string moved = longText(2);
    // The single slot is taken, so this push has to grow and move at the same time.
    v.pushBack(std::move(moved));
    EXPECT_TRUE(moved.empty());
    EXPECT_THAT(v, ElementsAre(longText(1), longText(2)));
    EXPECT_EQ(copied, longText(1));

    SmallVector<std::shared_ptr<int>, 1> shared;
    auto owner = std::make_shared<int>(5);
    shared.pushBack(owner);
    shared.pushBack(owner);
    // The owner plus two stored copies. The second push grew the container, and a handle left
    // undestroyed in the old storage would make the count 4.
    EXPECT_EQ(owner.use_count(), 3);
    shared.popBack();
    EXPECT_EQ(owner.use_count(), 2);
}

TEST(SmallVectorTest, GrowthMovesCountedHandlesWithoutLosingCounts) {
    std::shared_ptr<int> owner = std::make_shared<int>(1);
    {
        SmallVector<std::shared_ptr<int>, 2> v;
        for (int i = 0; i < 10; ++i) v.pushBack(owner);  // grows twice
        EXPECT_EQ(owner.use_count(), 11);
        SmallVector<std::shared_ptr<int>, 2> moved(std::move(v));
        // Moving the container hands the ten handles over without copying any, so owner plus ten
        // stays 11. Cutting it to four destroys six and leaves 5.
        EXPECT_EQ(owner.use_count(), 11);
        moved.resize(4);
        EXPECT_EQ(owner.use_count(), 5);
    }
    EXPECT_EQ(owner.use_count(), 1);
}

TEST(SmallVectorTest, EmplaceBack) {
    SmallVector<std::unique_ptr<int>, 1> owned;
    // This reference is checked before the next emplaceBack, which outgrows the single slot and
    // moves the element elsewhere.
    std::unique_ptr<int>& first = owned.emplaceBack();
    EXPECT_EQ(first, nullptr);
    owned.emplaceBack(new int(4));
    EXPECT_EQ(*owned.back(), 4);

    // An aggregate without a constructor: emplaceBack has to be able to initialize its members
    // straight from the arguments.
    struct Pair {
        int32_t number;
        char letter;
    };
    SmallVector<Pair, 1> pairs;
    pairs.emplaceBack(1, 'a');
    Pair& second = pairs.emplaceBack(2, 'b');
    EXPECT_EQ(second.number, 2);
    EXPECT_EQ(pairs[0].letter, 'a');

    SmallVector<std::vector<int>, 1> lists;
    lists.emplaceBack();
    // The arguments act as in parentheses, three elements of value 7. Read as a brace list they
    // would give the two elements 3 and 7.
    lists.emplaceBack(3, 7);
    EXPECT_TRUE(lists[0].empty());
    EXPECT_THAT(lists[1], ElementsAre(7, 7, 7));
}

// The argument refers to an element inside the storage that growth replaces. Its value has to be
// taken before the old element is moved from or destroyed.
TEST(SmallVectorTest, PushBackOfOwnElementWhileGrowing) {
    // Every push happens at full capacity, so the storage moves each time.
    SmallVector<std::string, 1> texts;
    texts.pushBack(longText(0));
    for (int i = 0; i < 20; ++i) {
        texts.reserve(texts.size());  // no-op: stays full
        // A full container is given its own first element. Otherwise the same text is pushed from
        // outside, so the final check is one comparison for all elements.
        if (texts.size() == texts.capacity()) {
            texts.pushBack(texts[0]);
        } else {
            texts.pushBack(longText(0));
        }
    }
    for (const std::string& text : texts) EXPECT_EQ(text, longText(0));

    SmallVector<std::string, 1> moving;
    moving.pushBack(longText(7));
    moving.pushBack(std::move(moving[0]));  // moves out of itself while growing
    EXPECT_EQ(moving[1], longText(7));

    SmallVector<uint64_t, 1> numbers;
    numbers.pushBack(11);
    // The stored values are all 11, so the condition holds and the container's own last element is
    // passed by reference. A slot read after its block was given up could show a different number.
    for (int i = 0; i < 40; ++i) numbers.pushBack(numbers.back() + 0 == 11 ? numbers.back() : numbers[0]);
    for (uint64_t n : numbers) EXPECT_EQ(n, 11u);

    SmallVector<std::string, 1> emplaced;
    emplaced.emplaceBack(longText(3));
    // Outgrows the single slot while its argument refers to that very slot; the next call finds
    // room and covers the path without growth.
    emplaced.emplaceBack(emplaced.back());
    emplaced.emplaceBack(emplaced[0]);
    EXPECT_THAT(emplaced, ElementsAre(longText(3), longText(3), longText(3)));
}

TEST(SmallVectorTest, AppendIncludingOwnElements) {
    SmallVector<char, 2> bytes;
    const char text[] = "abc";
    // Three bytes leave the two inline slots for a capacity of 5, so doubling them to six below
    // has to grow.
    bytes.append(text, text + 3);
    // An empty range leaves the container as it is.
    bytes.append(text, text);
    EXPECT_THAT(bytes, ElementsAre('a', 'b', 'c'));
    bytes.append(bytes.begin(), bytes.end());  // grows while reading itself
    EXPECT_THAT(bytes, ElementsAre('a', 'b', 'c', 'a', 'b', 'c'));

    SmallVector<std::string, 2> texts;
    texts.pushBack(longText(1));
    texts.pushBack(longText(2));
    // Both slots are full, so the strings being copied lie in the storage that is being replaced.
    texts.append(texts.begin(), texts.end());
    EXPECT_THAT(texts, ElementsAre(longText(1), longText(2), longText(1), longText(2)));
}

TEST(SmallVectorTest, Assign) {
    SmallVector<int*, 2> v;
    int a = 0, b = 0, c = 0;
    int* first[] = {&a, &b, &c};
    v.assign(first, first + 3);
    EXPECT_THAT(v, ElementsAre(&a, &b, &c));
    v.assign(first + 2, first + 3);
    EXPECT_THAT(v, ElementsAre(&c));
    v.assign(first, first + 3);
    // The source overlaps its target: slot 1 goes to slot 0 and slot 2 to slot 1. Clearing the
    // container first would destroy the values before they are read.
    v.assign(v.begin() + 1, v.end());  // from itself
    EXPECT_THAT(v, ElementsAre(&b, &c));
}

// ---- insert ---------------------------------------------------------------

TEST(SmallVectorTest, InsertBytes) {
    struct Case {
        std::string initial;
        size_t position;
        std::string inserted;
        std::string expected;
    };
    const Case cases[] = {
        {"abcde", 4, "XY", "abcdXYe"},   // the tail is shorter than the range... of 1 < 2
        {"abc", 1, "WXYZ", "aWXYZbc"},   // tail 2 < 4
        {"abcdef", 1, "XY", "aXYbcdef"}, // tail 5 >= 2
        {"abcd", 2, "XY", "abXYcd"},     // tail 2 == 2
        {"abc", 3, "XYZ", "abcXYZ"},     // at the end: as append
        {"abc", 0, "", "abc"},
        {"", 0, "XY", "XY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // With 64 slots reserved the insertion has room and shifts in place. Without them, "abc"
        // plus four bytes, for one, must first outgrow the four inline slots.
        for (bool preGrown : {false, true}) {
            SmallVector<char, 4> v(c.initial.data(), c.initial.data() + c.initial.size());
            if (preGrown) v.reserve(64);
            char* result = v.insert(v.begin() + c.position, c.inserted.data(), c.inserted.data() + c.inserted.size());
            EXPECT_EQ(std::string(v.begin(), v.end()), c.expected);
            // The position passed in may belong to a block that growth has replaced, so the result
            // has to point into the current one.
            EXPECT_EQ(result, v.begin() + c.position);
        }
    }
}

TEST(SmallVectorTest, InsertOtherElements) {
    struct Case {
        std::vector<int> initial;
        size_t position;
        std::vector<int> inserted;
    };
    // Covers a tail shorter than the inserted range, a tail at least as long, the front, the end
    // and an empty container. With strings, some target slots hold live elements to assign to
    // while others are raw memory to construct in.
    const Case cases[] = {
        {{1, 2, 3, 4, 5}, 4, {10, 11}}, {{1, 2, 3}, 1, {10, 11, 12, 13}}, {{1, 2, 3, 4, 5, 6}, 1, {10, 11}},
        {{1, 2}, 0, {10}},               {{1, 2}, 2, {10, 11, 12}},         {{}, 0, {10, 11}},
    };
    for (const Case& c : cases) {
        for (bool preGrown : {false, true}) {
            SCOPED_TRACE(testing::Message() << "position " << c.position << (preGrown ? " grown" : " small"));
            SmallVector<std::string, 2> v;
            // A std::vector receives the same operations and supplies the expected result.
            std::vector<std::string> expected;
            for (int i : c.initial) {
                v.pushBack(longText(i));
                expected.push_back(longText(i));
            }
            if (preGrown) v.reserve(64);
            std::vector<std::string> range;
            for (int i : c.inserted) range.push_back(longText(i));
            expected.insert(expected.begin() + c.position, range.begin(), range.end());

            std::string* result = v.insert(v.begin() + c.position, range.data(), range.data() + range.size());
            EXPECT_EQ(result, v.begin() + c.position);
            EXPECT_EQ(std::vector<std::string>(v.begin(), v.end()), expected);
        }
    }
}

TEST(SmallVectorTest, InsertFromItself) {
    SmallVector<char, 4> bytes;
    const char text[] = "abcd";
    bytes.append(text, text + 4);
    // Inserts "cd" behind the "a". The four slots are full, so the range is read from storage that
    // is being replaced and whose tail has to shift.
    bytes.insert(bytes.begin() + 1, bytes.begin() + 2, bytes.end());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "acdbcd");

    SmallVector<std::string, 2> texts;
    texts.pushBack(longText(1));
    texts.pushBack(longText(2));
    // Puts a copy of the whole content in front of itself, with both inline slots in use.
    texts.insert(texts.begin(), texts.begin(), texts.end());
    EXPECT_THAT(texts, ElementsAre(longText(1), longText(2), longText(1), longText(2)));
}

// ---- removing -------------------------------------------------------------

TEST(SmallVectorTest, PopBackDestroysTheLastElement) {
    std::vector<int> destroyed;
    struct Owned {
        Owned(int id, std::vector<int>* log) : id(id), log(log) {}
        ~Owned() { log->push_back(id); }
        int id;
        std::vector<int>* log;
    };
    SmallVector<std::unique_ptr<Owned>, 2> v;
    // Growth moves the pointers and leaves null ones behind, so no Owned object dies before
    // popBack. That is why the list holds nothing but 2 afterwards.
    for (int i = 0; i < 3; ++i) v.pushBack(std::make_unique<Owned>(i, &destroyed));
    v.popBack();
    EXPECT_THAT(destroyed, ElementsAre(2));
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v.back()->id, 1);

    SmallVector<int, 2> numbers;
    numbers.pushBack(1);
    numbers.popBack();
    EXPECT_TRUE(numbers.empty());
}

// ---- assignment and comparison --------------------------------------------

TEST(SmallVectorTest, CopyAssignment) {
    SmallVector<uint8_t, 2> target;
    target.pushBack(9);
    SmallVector<uint8_t, 2> source;
    for (uint8_t i = 0; i < 10; ++i) source.pushBack(i);
    // Grows from one element to ten; the next assignment goes the other way, from ten to one.
    target = source;
    EXPECT_EQ(target, source);
    EXPECT_EQ(target.size(), 10u);

    SmallVector<uint8_t, 2> shorter;
    shorter.pushBack(7);
    target = shorter;
    EXPECT_THAT(target, ElementsAre(7));

    SmallVector<uint8_t, 2>& alias = source;
    // Assigning a container to itself must not clear the elements it is about to copy.
    source = alias;
    EXPECT_EQ(source.size(), 10u);
    EXPECT_EQ(source[9], 9);

    SmallVector<std::string, 1> texts;
    texts.pushBack(longText(1));
    texts.pushBack(longText(2));
    SmallVector<std::string, 1> textCopy(texts);
    EXPECT_THAT(textCopy, ElementsAre(longText(1), longText(2)));
    SmallVector<std::string, 1> one;
    one.pushBack(longText(3));
    // A shorter source replaces a longer content, so the surplus string has to go. The assignment
    // after it needs more room than the target has.
    textCopy = one;
    EXPECT_THAT(textCopy, ElementsAre(longText(3)));
    one = texts;
    EXPECT_THAT(one, ElementsAre(longText(1), longText(2)));
}

TEST(SmallVectorTest, MoveAssignmentFromAGrownSourceTakesItsBlock) {
    SmallVector<std::string, 2> source;
    for (int i = 0; i < 5; ++i) source.pushBack(longText(i));
    // The same address in the target later proves that the block changed hands and the strings
    // were not moved one by one.
    const std::string* block = source.data();
    SmallVector<std::string, 2> target;
    target.pushBack(longText(9));
    target = std::move(source);
    EXPECT_EQ(target.data(), block);
    EXPECT_EQ(target.size(), 5u);
    EXPECT_EQ(target[4], longText(4));
    EXPECT_TRUE(source.empty());
    EXPECT_TRUE(source.isSmall());
    // The source falls back to its two inline slots, ready for use.
    EXPECT_EQ(source.capacity(), 2u);
    source.pushBack(longText(6));  // still usable
    EXPECT_EQ(source[0], longText(6));

    // Move construction follows the same rule: the block passes on again and leaves its former
    // holder empty.
    SmallVector<std::string, 2> constructed(std::move(target));
    EXPECT_EQ(constructed.data(), block);
    EXPECT_TRUE(target.empty());
}

TEST(SmallVectorTest, MoveAssignmentFromASmallSourceMovesElements) {
    struct Case {
        int targetSize;
        bool targetGrown;
    };
    // Targets longer, shorter with room, and shorter without room.
    const Case cases[] = {{4, false}, {3, true}, {0, false}, {1, false}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.targetSize << (c.targetGrown ? " grown" : ""));
        // Two elements sit in the inline storage, which is part of the object itself and cannot be
        // handed over, so they have to be moved singly.
        SmallVector<std::unique_ptr<int>, 2> source;
        source.pushBack(std::make_unique<int>(1));
        source.pushBack(std::make_unique<int>(2));
        SmallVector<std::unique_ptr<int>, 2> target;
        if (c.targetGrown) target.reserve(16);
        // Values from 100 up cannot be mistaken for the source's 1 and 2, so a leftover element
        // would show.
        for (int i = 0; i < c.targetSize; ++i) target.pushBack(std::make_unique<int>(100 + i));
        target = std::move(source);
        ASSERT_EQ(target.size(), 2u);
        EXPECT_EQ(*target[0], 1);
        EXPECT_EQ(*target[1], 2);
        EXPECT_TRUE(source.empty());
        EXPECT_TRUE(source.isSmall());
    }

    SmallVector<int, 4> smallInts;
    smallInts.pushBack(1);
    SmallVector<int, 4> intTarget;
    for (int i = 0; i < 10; ++i) intTarget.pushBack(i);
    // The trivially copyable counterpart: a grown target of ten ints takes over a single inline
    // one.
    intTarget = std::move(smallInts);
    EXPECT_THAT(intTarget, ElementsAre(1));
    EXPECT_TRUE(smallInts.empty());

    SmallVector<int, 4>& alias = intTarget;
    // Moving a container into itself has to keep its content.
    intTarget = std::move(alias);
    EXPECT_THAT(intTarget, ElementsAre(1));
}

TEST(SmallVectorTest, Equality) {
    const uint8_t bytes[] = {1, 2, 3};
    const SmallVector<uint8_t, 2> full(bytes, bytes + 3);
    const SmallVector<uint8_t, 2> prefix(bytes, bytes + 2);
    // Equality looks at the elements; the inline count is part of the type and may differ between
    // the two sides.
    const SmallVector<uint8_t, 8> sameInOtherStorage(bytes, bytes + 3);
    const uint8_t other[] = {1, 2, 4};
    const SmallVector<uint8_t, 2> differs(other, other + 3);
    EXPECT_TRUE(full == sameInOtherStorage);
    EXPECT_FALSE(full == prefix);
    // Asked both ways round, so that a comparison running over the left side's length alone would
    // be noticed.
    EXPECT_FALSE(prefix == full);
    EXPECT_FALSE(full == differs);
    EXPECT_TRUE((SmallVector<uint8_t, 2>() == SmallVector<uint8_t, 2>()));
}

// ---- allocation routines ----------------------------------------------------

TEST(SmallVectorTest, AllocationRoutines) {
    // A request for zero bytes still yields a block, so a null result cannot be confused with a
    // successful empty one.
    void* zero = safeMalloc(0);
    EXPECT_NE(zero, nullptr);
    void* grown = safeRealloc(zero, 16);
    ASSERT_NE(grown, nullptr);
    // Shrinking to zero also returns a usable block, which the caller then has to free.
    void* shrunk = safeRealloc(grown, 0);
    EXPECT_NE(shrunk, nullptr);
    std::free(shrunk);

    struct Case {
        uint64_t value;
        uint64_t power;
    };
    // Zero and exact powers of two come back unchanged, other values are rounded up. The last case
    // passes 2^31 and needs a result wider than 32 bits.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {64, 64}, {65, 128}, {0x80000001ull, 0x100000000ull}};
    for (const Case& c : cases) EXPECT_EQ(nextPowerOfTwo(c.value), c.power) << c.value;
}

// ---- fatal misuse -----------------------------------------------------------

using SmallVectorDeathTest = ::testing::Test;

TEST(SmallVectorDeathTest, PopBackOnAnEmptyVectorAborts) {
    SmallVector<int, 2> numbers;
    // EXPECT_DEATH runs the statement in a child process and matches its error output against the
    // pattern, so the test itself goes on.
    EXPECT_DEATH(numbers.popBack(), "popBack called on an empty vector");
    SmallVector<std::string, 2> texts;
    EXPECT_DEATH(texts.popBack(), "popBack called on an empty vector");
}

// One more than 4294967295, the largest count a uint32_t can hold.
constexpr uint64_t kTooMany = uint64_t(1) << 32;
// Claims to supply blocks of any size, which makes a huge capacity possible without the memory. It
// suits containers that never write an element.
constexpr SmallVectorAllocator kFakeAllocator = {&fakeAllocate, &failingReallocate, &fakeDeallocate};
// The free hook is a working one, so a block obtained earlier could still be given back while this
// allocator is installed.
constexpr SmallVectorAllocator kFailingAllocator = {&failingAllocate, &failingReallocate, &countingDeallocate};

void reserveTooManyBytes() {
    SmallVector<char, 4> v;
    v.reserve(kTooMany);
}
void resizeTooManyTexts() {
    SmallVector<std::string, 4> v;
    // 4294967296 + 5 = 4294967301, the number that the death message must name.
    v.resize(kTooMany + 5);
}
// A container at the largest capacity cannot take one more element.
template <typename T>
void growBeyondTheLargestCapacity() {
    // Not restored, because this runs in the child process of EXPECT_DEATH and ends with it.
    setSmallVectorAllocator(kFakeAllocator);
    SmallVector<T, 1> v;
    // The container is empty, so reaching the largest capacity moves no elements and leaves the
    // undersized block untouched.
    v.reserve(0xFFFFFFFFull);
    // A minimum of 0 asks for no particular room, yet growing still means at least one more slot:
    // 4294967295 + 1 is past the limit.
    v.grow(0);
}
void appendTooMany() {
    SmallVector<int, 4> v;
    v.pushBack(1);
    const int value = 2;
    v.appendCount(&value, kTooMany - 1);  // 1 + 2^32 - 1 elements; dies before reading
}
TEST(SmallVectorDeathTest, GrowthPastTheSizeLimitAborts) {
    // The expected text is a regular expression, hence the escaped parenthesis.
    EXPECT_DEATH(reserveTooManyBytes(), "cannot hold 4294967296 elements \\(the limit is 4294967295");
    EXPECT_DEATH(resizeTooManyTexts(), "cannot hold 4294967301 elements");
    EXPECT_DEATH(appendTooMany(), "cannot hold 4294967296 elements");
    EXPECT_DEATH(growBeyondTheLargestCapacity<char>(), "cannot hold 4294967296 elements");
    EXPECT_DEATH(growBeyondTheLargestCapacity<std::string>(), "cannot hold 4294967296 elements");
}

// An allocator that cannot supply a block: the growth throws std::bad_alloc and
// the container keeps its elements, so that the failure can travel up to whoever
// reports it.
TEST(SmallVectorTest, FailedAllocationThrowsAndKeepsTheElements) {
    // The three containers stand for three ways to grow: out of the inline storage, by
    // reallocating a heap block, and by moving strings into a new block.
    SmallVector<int, 2> leavingInline;
    leavingInline.pushBack(1);
    leavingInline.pushBack(2);
    SmallVector<int, 2> onTheHeap;
    for (int i = 0; i < 3; ++i) onTheHeap.pushBack(i);
    SmallVector<std::string, 1> texts;
    texts.pushBack("a");

    // Switched by hand around the three statements, since the containers above needed an allocator
    // that works.
    const SmallVectorAllocator previous = setSmallVectorAllocator(kFailingAllocator);
    EXPECT_THROW(leavingInline.pushBack(3), std::bad_alloc);
    // A failed realloc leaves the old block valid, so the container can keep its pointer, size and
    // elements.
    EXPECT_THROW(onTheHeap.reserve(100), std::bad_alloc);
    EXPECT_THROW(texts.pushBack("b"), std::bad_alloc);
    // Put back before the checks, so that the containers are later destroyed under the allocator
    // they were built with.
    setSmallVectorAllocator(previous);

    // The size is asserted first because the next line indexes into the container.
    ASSERT_EQ(leavingInline.size(), 2u);
    EXPECT_EQ(leavingInline[1], 2);
    ASSERT_EQ(onTheHeap.size(), 3u);
    EXPECT_EQ(onTheHeap[2], 2);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "a");
}

}  // namespace
