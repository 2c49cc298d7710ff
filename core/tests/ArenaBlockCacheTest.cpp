// The cache of standard arena blocks: blocks go back to it when an arena goes, and
// release hands them to the allocator.
#include <gtest/gtest.h>

#include <memory>

#include "core/Arena.h"

TEST(ArenaBlockCacheTest, ReleaseEmptiesTheCacheAndLaterArenasStillDrawFromIt) {
    auto cache = std::make_shared<ArenaBlockCache>();
    {
        Arena arena(cache);
        // Two standard blocks and one of its own for a large request.
        arena.allocate(ArenaBlockCache::kBlockBytes / 2, 8);
        arena.allocate(ArenaBlockCache::kBlockBytes / 2, 8);
        arena.allocate(ArenaBlockCache::kBlockBytes * 2, 8);
    }
    EXPECT_EQ(cache->cachedBlocks(), 2u);
    cache->release();
    EXPECT_EQ(cache->cachedBlocks(), 0u);
    cache->release();  // nothing left: no effect
    {
        Arena arena(cache);
        char* bytes = static_cast<char*>(arena.allocate(64, 8));
        bytes[0] = 1;
        bytes[63] = 2;
        EXPECT_EQ(bytes[0] + bytes[63], 3);
    }
    EXPECT_EQ(cache->cachedBlocks(), 1u);
}
