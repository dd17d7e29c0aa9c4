// Numbered section and key names, and default texts cut to a buffer.
#include "config/numbered_name.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "config/text_copy.h"

using namespace ausrvc;

// The minimum width of two counts the minus sign, as with printf's "%02d": 3 is padded to "03",
// but -3 already fills two places and stays "-3".
TEST(NumberedNameTest, PrefixAndAtLeastTwoDigits) {
    const struct {
        const char* prefix;
        int32_t number;
        const char* name;
    } cases[] = {
        {"Port", 3, "Port03"}, {"Port", 12, "Port12"},          {"Port", 123, "Port123"},
        {"Tray", 0, "Tray00"}, {"Tray", -3, "Tray-3"},          {"Tray", -42, "Tray-42"},
        {"Tray", 9, "Tray09"}, {"Tray", 10, "Tray10"},          {"Tray", -10, "Tray-10"},
        {"", 7, "07"},         {"P", INT32_MAX, "P2147483647"}, {"P", INT32_MIN, "P-2147483648"},
    };
    for (const auto& c : cases) {
        char out[kNumberedNameSize];
        EXPECT_TRUE(FormatNumberedName(c.prefix, c.number, out)) << c.name;
        EXPECT_STREQ(out, c.name);
    }
}

// 63 characters fit; one more is refused whole instead of being cut to another name.
TEST(NumberedNameTest, NamesBeyond63CharactersAreRefused) {
    // The limit applies to prefix plus number text: 61 + "03", 60 + "100" and 52 + the 11
    // characters of INT32_MIN each make exactly 63.
    const struct {
        size_t prefixLength;
        int32_t number;
        bool fits;
    } cases[] = {
        {61, 3, true},   {62, 3, false},   {61, -3, true},        {62, -3, false},
        {60, 100, true}, {61, 100, false}, {52, INT32_MIN, true}, {53, INT32_MIN, false},
    };
    for (const auto& c : cases) {
        std::string prefix(c.prefixLength, 'k');
        char out[kNumberedNameSize];
        // With no terminator beforehand, the empty text expected after a refusal can only come
        // from the call itself.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(FormatNumberedName(prefix.c_str(), c.number, out), c.fits)
            << c.prefixLength << " " << c.number;
        if (c.fits) {
            EXPECT_EQ(std::string(out).substr(0, c.prefixLength), prefix);
        } else {
            EXPECT_STREQ(out, "");
        }
    }
    // A null prefix is refused like an overlong name, and the old "x" must be cleared too.
    char out[kNumberedNameSize] = "x";
    EXPECT_FALSE(FormatNumberedName(nullptr, 1, out));
    EXPECT_STREQ(out, "");
}

// The size includes the terminator, so 8 leaves room for the 7 characters of "Default", and 1 for
// the terminator alone.
TEST(TextCopyTest, CopiesAtMostSizeMinusOneAndTerminates) {
    const struct {
        const char* text;
        uint32_t size;
        const char* copied;
    } cases[] = {
        {"Default-text", 8, "Default"},
        {"abc", 16, "abc"},
        {"abc", 4, "abc"},
        {"abc", 3, "ab"},
        {"abc", 1, ""},
        {nullptr, 8, ""},
    };
    for (const auto& c : cases) {
        char buffer[20];
        std::memset(buffer, 'x', sizeof buffer);
        uint32_t count = CopyTextCut(buffer, c.size, c.text);
        EXPECT_EQ(count, std::strlen(c.copied));
        EXPECT_STREQ(buffer, c.copied);
        // Zero-filling the rest, as strncpy does, would fail here: "abc" with size 16 must leave
        // buffer[4] as 'x'.
        EXPECT_EQ(buffer[count + 1], 'x');  // nothing after the terminator
    }
    // Size 0 has no room even for a terminator, so the first byte is checked instead of a string.
    char untouched[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(CopyTextCut(untouched, 0, "abc"), 0u);
    EXPECT_EQ(untouched[0], 'x');
    EXPECT_EQ(CopyTextCut(nullptr, 8, "abc"), 0u);
}
