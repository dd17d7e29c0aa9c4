// The scramble tables are a stored file format: their structure is checked over all 256
// bytes and their contents pinned, so that no change can make existing files unreadable.
#include "config/scramble_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>

#include "config/scramble_codec.h"

using ausrvc::DecodeTable;
using ausrvc::EncodeTable;

namespace {

bool IsAlnum(int b) { return b < 0x80 && std::isalnum(b); }
bool IsLetter(int b) { return b < 0x80 && std::isalpha(b); }
bool IsDigit(int b) { return b >= '0' && b <= '9'; }
bool IsFixedClass(int b) { return b < 0x80 && !IsAlnum(b); }  // controls, space, punctuation

}  // namespace

TEST(ScrambleTableTest, BothTablesArePermutationsAndInverses) {
    std::set<int> stored;
    std::set<int> plain;
    for (int b = 0; b < 256; ++b) {
        stored.insert(EncodeTable[b]);
        plain.insert(DecodeTable[b]);
        EXPECT_EQ(DecodeTable[EncodeTable[b]], b) << b;
        EXPECT_EQ(EncodeTable[DecodeTable[b]], b) << b;
    }
    EXPECT_EQ(stored.size(), 256u);
    EXPECT_EQ(plain.size(), 256u);
}

// NUL, CR, LF, the brackets, '=' and ';' among them: the profile syntax survives.
TEST(ScrambleTableTest, ControlBytesAndAsciiPunctuationMapToThemselves) {
    int fixed = 0;
    for (int b = 0; b < 256; ++b) {
        if (!IsFixedClass(b)) continue;
        EXPECT_EQ(EncodeTable[b], b) << b;
        EXPECT_EQ(DecodeTable[b], b) << b;
        ++fixed;
    }
    EXPECT_EQ(fixed, 128 - 62);
}

TEST(ScrambleTableTest, LettersAndDigitsArePermutedAmongThemselvesAcrossClasses) {
    int letterToDigit = 0, digitToLetter = 0, upperToLower = 0, lowerToUpper = 0;
    for (int b = 0; b < 256; ++b) {
        if (!IsAlnum(b)) continue;
        int s = EncodeTable[b];
        ASSERT_TRUE(IsAlnum(s)) << b;
        ASSERT_TRUE(IsAlnum(DecodeTable[b])) << b;
        letterToDigit += IsLetter(b) && IsDigit(s);
        digitToLetter += IsDigit(b) && IsLetter(s);
        upperToLower += std::isupper(b) && std::islower(s);
        lowerToUpper += std::islower(b) && std::isupper(s);
    }
    EXPECT_GT(letterToDigit, 0);
    EXPECT_GT(digitToLetter, 0);
    EXPECT_GT(upperToLower, 0);
    EXPECT_GT(lowerToUpper, 0);
}

// Otherwise a scrambled name would keep the case relation between its letters.
TEST(ScrambleTableTest, TwoCasesOfALetterNeverBecomeTheTwoCasesOfOneLetter) {
    for (int upper = 'A'; upper <= 'Z'; ++upper) {
        int u = EncodeTable[upper];
        int l = EncodeTable[std::tolower(upper)];
        bool casePair = IsLetter(u) && IsLetter(l) && std::tolower(u) == std::tolower(l);
        EXPECT_FALSE(casePair) << static_cast<char>(upper) << " -> " << static_cast<char>(u)
                               << ", " << static_cast<char>(l);
    }
}

TEST(ScrambleTableTest, HighBytesArePermutedAmongThemselves) {
    for (int b = 0x80; b < 0x100; ++b) {
        EXPECT_GE(EncodeTable[b], 0x80) << b;
        EXPECT_GE(DecodeTable[b], 0x80) << b;
    }
}

// Changing any entry breaks every scrambled file written so far.
TEST(ScrambleTableTest, ContentsArePinned) {
    uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a over EncodeTable, then DecodeTable
    for (const unsigned char* table : {EncodeTable, DecodeTable}) {
        for (int b = 0; b < 256; ++b) hash = (hash ^ table[b]) * 0x100000001b3ull;
    }
    EXPECT_EQ(hash, 0x2d0f6fe9acd560c9ull);

    // The marker entry as it stands in every scrambled file.
    const struct {
        const char* plain;
        const char* stored;
    } marker[] = {{"SSDATA", "ffpxUx"}, {"VERSION", "ioqfsbR"}, {"0x0200", "wPwlww"}};
    for (const auto& m : marker) {
        char out[16] = {};
        ausrvc::EncodeText(out, m.plain, static_cast<int32_t>(std::strlen(m.plain)));
        EXPECT_STREQ(out, m.stored);
    }
}
