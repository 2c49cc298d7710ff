// Tests of TextArena: copies that stay valid and in place as the arena grows.
#include "core/TextArena.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(TextArenaTest, CopiesStayValidWhileTheArenaGrows) {
    TextArena arena;
    std::vector<std::string> originals;
    std::vector<std::string_view> copies;
    // Short texts fill ordinary blocks; long ones get blocks of their own in between.
    for (size_t i = 0; i < 20000; ++i) {
        const size_t length = i % 1000 == 999 ? TextArena::kBlockBytes / 4 + 1 + i : i % 13;
        originals.push_back(std::string(length, char('a' + i % 26)));
        copies.push_back(arena.store(originals.back()));
    }
    for (size_t i = 0; i < originals.size(); ++i) {
        ASSERT_EQ(copies[i], originals[i]) << i;
        if (!originals[i].empty()) ASSERT_NE(copies[i].data(), originals[i].data()) << i;
    }
    EXPECT_TRUE(arena.store("").empty());

    // Short texts share blocks: far fewer bytes than one block per text.
    size_t longBytes = 0;
    size_t shortBytes = 0;
    for (const std::string& text : originals) {
        (text.size() > TextArena::kBlockBytes / 4 ? longBytes : shortBytes) += text.size();
    }
    EXPECT_LE(arena.allocatedBytes(), longBytes + shortBytes + 2 * TextArena::kBlockBytes);
}

TEST(TextArenaTest, MovedArenaKeepsItsTexts) {
    TextArena arena;
    const std::string_view kept = arena.store("kept text");
    TextArena moved = std::move(arena);
    EXPECT_EQ(kept, "kept text");
    EXPECT_EQ(moved.store("more"), "more");
}

}  // namespace
