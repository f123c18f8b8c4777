/*
 * Checks an arena that reserves address space in whole 4096-byte pages, commits pages only as
 * allocations reach them and hands out memory by moving one position forward.
 */
#include <gtest/gtest.h>

#include "platform/memory.h"

TEST(Arena, ReserveRoundsAndCommitsOnDemand) {
    Arena a{};
    ASSERT_TRUE(arena_reserve(&a, 10000));
    EXPECT_EQ(a.reserved, 12288u);
    EXPECT_EQ(a.committed, 0u);
    auto* p = static_cast<uint8_t*>(arena_alloc(&a, 5000));
    ASSERT_NE(p, nullptr);
    p[4999] = 7;
    EXPECT_EQ(a.used, 5000u);
    EXPECT_EQ(a.committed, 8192u);
    arena_release(&a);
    EXPECT_EQ(a.base, nullptr);
}

TEST(Arena, ZeroByteAllocationReturnsAlignedPositionWithoutCommitting) {
    Arena a{};
    ASSERT_TRUE(arena_reserve(&a, 4096));
    ASSERT_NE(arena_alloc(&a, 3, 1), nullptr);
    // The position is 3 here, and the default alignment moves it to 16 even though no bytes are
    // asked for.
    void* p = arena_alloc(&a, 0);
    EXPECT_EQ(p, a.base + 16);
    EXPECT_EQ(a.used, 16u);
    arena_release(&a);
    ASSERT_TRUE(arena_reserve(&a, 4096));
    EXPECT_EQ(arena_alloc(&a, 0), a.base);
    EXPECT_EQ(a.committed, 0u);
    arena_release(&a);
}

TEST(Arena, OverflowReturnsNullAndLeavesUsed) {
    Arena a{};
    ASSERT_TRUE(arena_reserve(&a, 8192));
    ASSERT_NE(arena_alloc(&a, 8000), nullptr);
    EXPECT_EQ(arena_alloc(&a, 200), nullptr);
    EXPECT_EQ(a.used, 8000u);
    // Added to 8000 in 32 bits, this size would wrap to 7984 and seem to fit the 8192 reserved
    // bytes.
    EXPECT_EQ(arena_alloc(&a, 0xFFFFFFF0u), nullptr);
    EXPECT_EQ(a.used, 8000u);
    arena_release(&a);
}

TEST(Arena, RewindTrimAndRecommitGivesZeroPages) {
    Arena a{};
    ASSERT_TRUE(arena_reserve(&a, 1 << 20));
    auto* p = static_cast<uint8_t*>(arena_alloc(&a, 100000));
    ASSERT_NE(p, nullptr);
    p[50000] = 9;
    arena_rewind(&a, 10);
    arena_trim(&a);
    EXPECT_EQ(a.committed, 4096u);
    // This starts at 16, the aligned position after 10, and commits the page under p[50000] again;
    // p still points at the base.
    auto* q = static_cast<uint8_t*>(arena_alloc(&a, 100000));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(p[50000], 0);  // recommitted pages are fresh
    arena_release(&a);
}

TEST(Arena, NullArenaRefusesAllocation) {
    Arena a{};
    EXPECT_EQ(arena_alloc(&a, 1), nullptr);
}
