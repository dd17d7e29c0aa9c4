// The set of handed-out memory blocks: membership through inserts, erases and moves.
#include "sys/block_set.h"

#include <gtest/gtest.h>

#include <vector>

using ausrvc::BlockSet;

namespace {

const void* At(uintptr_t address) { return reinterpret_cast<const void*>(address); }

}  // namespace

TEST(BlockSetTest, InsertFindEraseAndRefusals) {
    BlockSet set;
    EXPECT_FALSE(set.Insert(nullptr));
    EXPECT_TRUE(set.Insert(At(0x1000)));
    EXPECT_FALSE(set.Insert(At(0x1000)));  // already there
    EXPECT_TRUE(set.Contains(At(0x1000)));
    EXPECT_FALSE(set.Contains(At(0x1010)));
    EXPECT_FALSE(set.Contains(nullptr));
    EXPECT_EQ(set.Size(), 1u);
    EXPECT_TRUE(set.Erase(At(0x1000)));
    EXPECT_FALSE(set.Erase(At(0x1000)));  // a second erase: a double free is refused
    EXPECT_FALSE(set.Erase(nullptr));
    EXPECT_EQ(set.Size(), 0u);
}

TEST(BlockSetTest, ReplaceMovesAnEntry) {
    BlockSet set;
    ASSERT_TRUE(set.Insert(At(0x2000)));
    ASSERT_TRUE(set.Insert(At(0x3000)));
    EXPECT_FALSE(set.Replace(At(0x9000), At(0xA000)));  // absent
    EXPECT_FALSE(set.Replace(At(0x2000), At(0x3000)));  // target present
    EXPECT_FALSE(set.Replace(At(0x2000), nullptr));
    EXPECT_TRUE(set.Replace(At(0x2000), At(0x2000)));   // a block resized in place
    EXPECT_TRUE(set.Replace(At(0x2000), At(0x4000)));
    EXPECT_FALSE(set.Contains(At(0x2000)));
    EXPECT_TRUE(set.Contains(At(0x4000)));
    EXPECT_EQ(set.Size(), 2u);
}

// Many blocks share buckets: each stays findable until erased, in any order.
TEST(BlockSetTest, ManyBlocksInSharedBuckets) {
    BlockSet set;
    std::vector<uintptr_t> blocks;
    for (uintptr_t i = 1; i <= 5000; ++i) blocks.push_back(i * 0x40);
    for (uintptr_t b : blocks) ASSERT_TRUE(set.Insert(At(b)));
    EXPECT_EQ(set.Size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); i += 2) EXPECT_TRUE(set.Erase(At(blocks[i])));
    for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(set.Contains(At(blocks[i])), i % 2 == 1) << i;
    EXPECT_EQ(set.Size(), blocks.size() / 2);
}
