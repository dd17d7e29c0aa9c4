#include "core/id_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

using ausrvc::IdTable;

// Insert refuses 0 keys, 0 values and existing keys, and never replaces.
TEST(IdTableTest, InsertRefusals) {
    IdTable t;
    EXPECT_FALSE(t.Insert(0, 1));
    EXPECT_FALSE(t.Insert(1, 0));
    EXPECT_TRUE(t.Insert(1, 10));
    EXPECT_FALSE(t.Insert(1, 20));
    EXPECT_EQ(t.Find(1), 10u);
    EXPECT_EQ(t.Size(), 1u);
    EXPECT_EQ(t.Find(0), 0u);
    EXPECT_EQ(t.Find(2), 0u);
}

TEST(IdTableTest, FindAndEraseOnEmptyTable) {
    IdTable t;
    EXPECT_EQ(t.Find(7), 0u);
    EXPECT_FALSE(t.Erase(7));
    EXPECT_FALSE(t.Erase(0));
}

TEST(IdTableTest, EraseThenReinsert) {
    IdTable t;
    ASSERT_TRUE(t.Insert(5, 50));
    EXPECT_TRUE(t.Erase(5));
    EXPECT_FALSE(t.Erase(5));
    EXPECT_EQ(t.Find(5), 0u);
    EXPECT_TRUE(t.Insert(5, 51));
    EXPECT_EQ(t.Find(5), 51u);
}

TEST(IdTableTest, FullWidthValuesAndKeys) {
    IdTable t;
    ASSERT_TRUE(t.Insert(0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull));
    ASSERT_TRUE(t.Insert(0x80000000u, 0x8000000000000001ull));
    EXPECT_EQ(t.Find(0xFFFFFFFFu), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(t.Find(0x80000000u), 0x8000000000000001ull);
}

TEST(IdTableTest, ClearDropsEverything) {
    IdTable t;
    for (uint32_t k = 1; k <= 100; ++k) ASSERT_TRUE(t.Insert(k, k));
    t.Clear();
    EXPECT_EQ(t.Size(), 0u);
    EXPECT_EQ(t.Find(50), 0u);
    EXPECT_TRUE(t.Insert(50, 5));
}

// The walk sees every entry once; a rewrite changes values in place, keeps a value for a
// result of 0, and leaves every key findable.
TEST(IdTableTest, WalkAndRewriteValues) {
    IdTable t;
    std::map<uint32_t, uint64_t> expected;
    for (uint32_t k = 4; k <= 4000; k += 4) {
        ASSERT_TRUE(t.Insert(k, k * 10ull));
        expected[k] = k * 10ull;
    }
    for (uint32_t k = 8; k <= 4000; k += 24) {  // holes in the probe runs
        ASSERT_TRUE(t.Erase(k));
        expected.erase(k);
    }
    std::map<uint32_t, uint64_t> seen;
    t.ForEach(
        [&seen](uint32_t key, uint64_t value) { EXPECT_TRUE(seen.emplace(key, value).second); });
    EXPECT_EQ(seen, expected);

    t.RewriteValues(
        [](uint32_t key, uint64_t value) -> uint64_t { return key % 3 == 0 ? value + 1 : 0; });
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(t.Find(key), key % 3 == 0 ? value + 1 : value) << key;
    }
    EXPECT_EQ(t.Size(), expected.size());
    IdTable empty;
    empty.ForEach([](uint32_t, uint64_t) { ADD_FAILURE(); });
    empty.RewriteValues([](uint32_t, uint64_t) -> uint64_t {
        ADD_FAILURE();
        return 1;
    });
}

// Random operations against a reference map, with keys drawn from a small range (long
// probe runs, erasure in the middle of runs, wrap-around) and from thread-id-like
// multiples of 4.
TEST(IdTableTest, MatchesReferenceMapUnderRandomOperations) {
    for (uint32_t stride : {1u, 4u, 4096u}) {
        std::mt19937 rng(stride);
        IdTable t;
        std::map<uint32_t, uint64_t> ref;
        for (int step = 0; step < 200000; ++step) {
            uint32_t key = (rng() % 3000) * stride;
            uint64_t value = (uint64_t{rng()} << 32) | rng();
            switch (rng() % 3) {
                case 0: {
                    bool expected = key != 0 && value != 0 && ref.count(key) == 0;
                    ASSERT_EQ(t.Insert(key, value), expected) << "step " << step;
                    if (expected) ref[key] = value;
                    break;
                }
                case 1: {
                    auto it = ref.find(key);
                    ASSERT_EQ(t.Find(key), it == ref.end() ? 0 : it->second) << "step " << step;
                    break;
                }
                default: ASSERT_EQ(t.Erase(key), ref.erase(key) == 1) << "step " << step;
            }
            ASSERT_EQ(t.Size(), ref.size());
        }
        for (auto& [key, value] : ref) ASSERT_EQ(t.Find(key), value);
    }
}
