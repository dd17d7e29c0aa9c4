// Bounded composition of search patterns and found paths, and a module's directory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "plugin/plugin_kinds.h"
#include "plugin/plugin_path.h"

using namespace ausrvc;

namespace {

std::string Text(size_t length, char c = 'x') { return std::string(length, c); }

}  // namespace

TEST(PlugInPathTest, JoinFitsUpTo259Characters) {
    const struct {
        std::string directory;
        std::string extension;
        bool fits;
    } cases[] = {
        {"C:\\a", "dev", true},    {"", "dev", true},
        {Text(253), "dev", true},   // 253 + "\*." + 3 = 259
        {Text(254), "dev", false},  // 260
        {Text(259), "", false},    {Text(256), "", true},
        {Text(300), "dev", false},
    };
    for (const auto& c : cases) {
        char out[kPlugInPathSize];
        // The '#' fill makes a partial write visible: a join that does not fit must leave the
        // earlier text in place. The last byte is then terminated so that the fill can be read as
        // a string.
        std::memset(out, '#', sizeof out);
        out[sizeof out - 1] = '\0';
        const std::string before = out;
        bool fits = JoinPath(out, {c.directory.c_str(), "\\*.", c.extension.c_str()});
        EXPECT_EQ(fits, c.fits) << c.directory.size();
        EXPECT_EQ(out, fits ? c.directory + "\\*." + c.extension : before) << c.directory.size();
    }
}

// A part without a terminator in reach is read no further than the limit.
TEST(PlugInPathTest, JoinReadsNoFurtherThanTheLimit) {
    // The allocation is exactly the limit long and holds no terminator, so reading one character
    // more would leave it.
    std::unique_ptr<char[]> unterminated(new char[kPlugInPathSize]);
    std::memset(unterminated.get(), 'x', kPlugInPathSize);
    char out[kPlugInPathSize] = "kept";
    EXPECT_FALSE(JoinPath(out, {unterminated.get()}));
    EXPECT_STREQ(out, "kept");
    // Ending the text in the last cell gives the longest part that still fits, with its terminator
    // filling the output.
    unterminated[kPlugInPathSize - 1] = '\0';
    EXPECT_TRUE(JoinPath(out, {unterminated.get()}));
    EXPECT_EQ(std::strlen(out), kPlugInPathSize - 1);
}

TEST(PlugInPathTest, JoinMayReadItsOwnOutput) {
    char out[kPlugInPathSize] = "C:\\plug";
    // The output is also the first part, so its text must be read before anything overwrites it.
    ASSERT_TRUE(JoinPath(out, {out, "\\", "a.dev"}));
    EXPECT_STREQ(out, "C:\\plug\\a.dev");
}

TEST(PlugInPathTest, ModuleDirectoryEndsBeforeTheLastBackslash) {
    const struct {
        const char* path;
        size_t directory;
    } cases[] = {
        {"C:\\x\\y\\lib.dll", 6},
        {"C:\\lib.dll", 2},
        {"lib.dll", 7},    // no backslash: the whole text
        {"\\lib.dll", 8},  // position 0 is not looked at
        {"a\\", 1},
        {"", 0},
    };
    // The expected length is the index of the last backslash, which drops the separator itself: in
    // "C:\x\y\lib.dll" the backslashes are at 2, 4 and 6, giving "C:\x\y".
    for (const auto& c : cases) {
        EXPECT_EQ(ModuleDirectoryLength(c.path, std::strlen(c.path)), c.directory) << c.path;
    }
}

TEST(PlugInKindsTest, EachKindHasItsExtensionAndNoOtherKindHasOne) {
    for (const PlugInKind& entry : PlugInKinds) {
        EXPECT_STREQ(PlugInExtension(entry.kind), entry.extension) << entry.kind;
        // Three letters after "\*." add six characters, so 253 is the longest directory whose
        // pattern fits 259.
        EXPECT_EQ(std::strlen(entry.extension), 3u) << entry.kind;
    }
    // Several of these sit right beside real kinds, such as 2 after 1, 16 after 15, and 998 and
    // 1000 around 999, so a lookup by range would be caught.
    for (int32_t kind : {0, 2, -1, 16, 22, 998, 1000}) {
        EXPECT_EQ(PlugInExtension(kind), nullptr) << kind;
    }
}
