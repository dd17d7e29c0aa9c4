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

// Every letter and digit leaves its class: a digit is stored as a letter, a letter as a
// digit or as a letter of the other case.
TEST(ScrambleTableTest, LettersAndDigitsArePermutedAmongThemselvesAcrossClasses) {
    int letterToDigit = 0, upperToLower = 0, lowerToUpper = 0;
    for (int b = 0; b < 256; ++b) {
        if (!IsAlnum(b)) continue;
        int s = EncodeTable[b];
        ASSERT_TRUE(IsAlnum(s)) << b;
        ASSERT_TRUE(IsAlnum(DecodeTable[b])) << b;
        if (IsDigit(b)) {
            EXPECT_TRUE(IsLetter(s)) << static_cast<char>(b) << " -> " << static_cast<char>(s);
        } else if (std::isupper(b)) {
            EXPECT_FALSE(std::isupper(s)) << static_cast<char>(b) << " -> " << static_cast<char>(s);
        } else {
            EXPECT_FALSE(std::islower(s)) << static_cast<char>(b) << " -> " << static_cast<char>(s);
        }
        letterToDigit += IsLetter(b) && IsDigit(s);
        upperToLower += std::isupper(b) && std::islower(s);
        lowerToUpper += std::islower(b) && std::isupper(s);
    }
    EXPECT_EQ(letterToDigit, 10);
    EXPECT_GT(upperToLower, 0);
    EXPECT_GT(lowerToUpper, 0);
}

// Otherwise a scrambled name would keep the case relation between its letters.
TEST(ScrambleTableTest, TwoCasesOfALetterNeverBecomeTheTwoCasesOfOneLetter) {
    for (int upper = 'A'; upper <= 'Z'; ++upper) {
        int u = EncodeTable[upper];
        int l = EncodeTable[std::tolower(upper)];
        bool casePair = IsLetter(u) && IsLetter(l) && std::tolower(u) == std::tolower(l);
        EXPECT_FALSE(casePair) << static_cast<char>(upper) << " -> " << static_cast<char>(u) << ", "
                               << static_cast<char>(l);
    }
}

// Names are matched without regard to case: two digits stored as the two cases of one
// letter would make numbered names such as Port00 and Port03 one name.
TEST(ScrambleTableTest, NoTwoDigitsBecomeTheTwoCasesOfOneLetter) {
    for (int a = '0'; a <= '9'; ++a) {
        for (int b = a + 1; b <= '9'; ++b) {
            int sa = EncodeTable[a];
            int sb = EncodeTable[b];
            EXPECT_NE(std::tolower(sa), std::tolower(sb))
                << static_cast<char>(a) << " -> " << static_cast<char>(sa) << ", "
                << static_cast<char>(b) << " -> " << static_cast<char>(sb);
        }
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
    EXPECT_EQ(hash, 0x77dc4f81765962e9ull);

    // The marker entry as it stands in every scrambled file.
    const struct {
        const char* plain;
        const char* stored;
    } marker[] = {{"SSDATA", "bbyfjf"}, {"VERSION", "9lzbqtv"}, {"0x0200", "eTegee"}};
    for (const auto& m : marker) {
        char out[16] = {};
        ausrvc::EncodeText(out, m.plain, static_cast<int32_t>(std::strlen(m.plain)));
        EXPECT_STREQ(out, m.stored);
    }
}
