// The table of open searches and the directory each started in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/search_directories.h"

using namespace ausrvc;

TEST(SearchDirectoriesTest, EachSearchKeepsItsOwnDirectory) {
    SearchDirectories table;
    char out[kPlugInPathSize] = "kept";
    EXPECT_FALSE(table.Get(1, out));
    EXPECT_STREQ(out, "kept");

    ASSERT_TRUE(table.Set(0x10, "C:\\one"));
    ASSERT_TRUE(table.Set(0x20, "D:\\two"));
    ASSERT_TRUE(table.Set(0xFFFFFFFF00000010ull, ""));  // keys are whole 64-bit handles
    EXPECT_EQ(table.Size(), 3u);
    ASSERT_TRUE(table.Get(0x10, out));
    EXPECT_STREQ(out, "C:\\one");
    ASSERT_TRUE(table.Get(0x20, out));
    EXPECT_STREQ(out, "D:\\two");
    ASSERT_TRUE(table.Get(0xFFFFFFFF00000010ull, out));
    EXPECT_STREQ(out, "");

    // A handle that comes back for a new search takes the new directory.
    ASSERT_TRUE(table.Set(0x10, "E:\\again"));
    EXPECT_EQ(table.Size(), 3u);
    ASSERT_TRUE(table.Get(0x10, out));
    EXPECT_STREQ(out, "E:\\again");

    EXPECT_TRUE(table.Erase(0x20));
    EXPECT_FALSE(table.Erase(0x20));
    EXPECT_FALSE(table.Get(0x20, out));
    EXPECT_EQ(table.Size(), 2u);
    ASSERT_TRUE(table.Get(0x10, out));
    EXPECT_STREQ(out, "E:\\again");
}

TEST(SearchDirectoriesTest, RefusesADirectoryBeyond259Characters) {
    SearchDirectories table;
    const std::string longest(259, 'x'), tooLong(260, 'x');
    EXPECT_TRUE(table.Set(1, longest.c_str()));
    EXPECT_FALSE(table.Set(2, tooLong.c_str()));
    EXPECT_FALSE(table.Set(1, tooLong.c_str()));  // the old entry stays
    char out[kPlugInPathSize];
    ASSERT_TRUE(table.Get(1, out));
    EXPECT_EQ(out, longest);
    EXPECT_EQ(table.Size(), 1u);
}

// Entries erased from the front, the middle and the end leave the rest reachable; the
// table frees what is left when it goes (the sanitizer build checks for leaks).
TEST(SearchDirectoriesTest, EraseAnywhereKeepsTheRest) {
    SearchDirectories table;
    for (uint64_t h = 1; h <= 50; ++h) ASSERT_TRUE(table.Set(h, std::to_string(h).c_str()));
    for (uint64_t h : {50u, 1u, 25u, 26u}) EXPECT_TRUE(table.Erase(h)) << h;
    EXPECT_EQ(table.Size(), 46u);
    char out[kPlugInPathSize];
    for (uint64_t h = 1; h <= 50; ++h) {
        bool erased = h == 50 || h == 1 || h == 25 || h == 26;
        EXPECT_EQ(table.Get(h, out), !erased) << h;
        if (!erased) {
            EXPECT_EQ(out, std::to_string(h));
        }
    }
}
