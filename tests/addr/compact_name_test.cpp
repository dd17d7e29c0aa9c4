#include "addr/compact_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "addr/port_name.h"

using ausrvc::CompactName;
using ausrvc::CompactPortNumber;
using ausrvc::kCompactNameSize;
using ausrvc::PortNumber;
using ausrvc::ReadCompactName;
using ausrvc::WriteCompactName;

namespace {

// The field as WriteCompactName lays it out, between guard bytes.
std::string Written(const CompactName& name) {
    char bytes[kCompactNameSize + 2];
    std::memset(bytes, 0x5A, sizeof bytes);
    WriteCompactName(name, bytes + 1);
    EXPECT_EQ(bytes[0], 0x5A);
    EXPECT_EQ(bytes[kCompactNameSize + 1], 0x5A);
    return std::string(bytes + 1, kCompactNameSize);
}

// The port number of a field holding `text` and its terminator, then `after` to the end.
uint32_t NumberOf(const std::string& text, char after = '\0') {
    char field[kCompactNameSize];
    std::memset(field, after, sizeof field);
    std::memcpy(field, text.c_str(), text.size() + 1);
    const CompactName name = ReadCompactName(field);
    EXPECT_TRUE(name.terminated) << text;
    return CompactPortNumber(name);
}

}  // namespace

// Whatever follows the terminator (1 bytes, which the word arithmetic could take for a
// second terminator, digits, bytes of 0x80 and above) reads as zeros, wherever the
// terminator stands; a field without one is not terminated.
TEST(CompactNameTest, ReadsTheNameAndClearsWhatFollowsItsTerminator) {
    for (char after : {'\x01', '7', 'A', '\xFF', '\x80'}) {
        for (size_t length = 0; length <= kCompactNameSize; ++length) {
            char field[kCompactNameSize];
            std::memset(field, after, sizeof field);
            for (size_t i = 0; i < length && i < kCompactNameSize; ++i)
                field[i] = "LPT_USB1234567"[i];
            if (length < kCompactNameSize) field[length] = '\0';
            const CompactName name = ReadCompactName(field);
            SCOPED_TRACE(testing::Message() << "length " << length << ", then byte " << int(after));
            ASSERT_EQ(name.terminated, length < kCompactNameSize);
            if (!name.terminated) continue;
            std::string expected(field, length);
            expected.resize(kCompactNameSize, '\0');
            EXPECT_EQ(Written(name), expected);
        }
    }
}

// The port number of the first run of digits, as PortNumber reads it: every place and
// length of the run within the 13 characters (runs that cross from the first 8 bytes into
// the rest, runs of more than 8 digits, runs past the 32-bit cap), with a second run
// behind it, and what follows the terminator never counts.
TEST(CompactNameTest, PortNumberIsTheFirstRunOfDigits) {
    const char kDigits[] = "9876543210987";
    for (size_t start = 0; start < kCompactNameSize - 1; ++start) {
        for (size_t length = 1; start + length < kCompactNameSize; ++length) {
            std::string text(start, 'x');
            text.append(kDigits, length);
            if (text.size() + 2 < kCompactNameSize) text += "_5";
            SCOPED_TRACE(text);
            EXPECT_EQ(NumberOf(text), PortNumber(text.c_str(), text.size()));
            EXPECT_EQ(NumberOf(text, '4'), PortNumber(text.c_str(), text.size()));
        }
    }
    const struct {
        const char* text;
        uint32_t number;
    } cases[] = {
        {"LPT1:", 1},
        {"USB001", 1},
        {"LPT_USB12:", 12},
        {"ZRGA1394_0007", 1394},
        {"PRINTER", 0},
        {"", 0},
        {"/:;", 0},
        {"/5:", 5},
        {"\xB2\xB3\xB9"
         "4",
         4},
        {"0000000000042", 42},
        {"2147483647", ausrvc::kPortNumberMax},
        {"2147483648", ausrvc::kPortNumberMax},
        {"9999999999999", ausrvc::kPortNumberMax},
        {"x000000002147", 2147},
        {"ABCDEFGH12345", 12345},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberOf(c.text), c.number) << c.text;
}

// Random fields of digits, letters, separators and high bytes: the same number as
// PortNumber, and the same bytes as a copy of the name.
TEST(CompactNameTest, RandomNamesAgreeWithPortNumber) {
    const char kAlphabet[] = "0123456789LPTUSB_.:/\x80\xB9\xFF\x01";
    std::mt19937 random(7);
    for (int round = 0; round < 200000; ++round) {
        char field[kCompactNameSize];
        for (char& c : field) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
        const size_t length = random() % kCompactNameSize;
        field[length] = '\0';
        const CompactName name = ReadCompactName(field);
        ASSERT_TRUE(name.terminated);
        ASSERT_EQ(CompactPortNumber(name), PortNumber(field, length)) << std::string(field, length);
        std::string expected(field, length);
        expected.resize(kCompactNameSize, '\0');
        ASSERT_EQ(Written(name), expected);
    }
}
