#include "addr/port_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using ausrvc::kPortNumberMax;
using ausrvc::PortNumber;

// The first run of ASCII digits, read in base 10 and capped at 2147483647 as a 32-bit
// strtol caps it; the caller keeps its low 8 bits.
TEST(PortNameTest, FirstRunOfDigitsGivesThePortNumber) {
    const struct {
        std::string name;
        uint32_t number;
    } cases[] = {
        {"LPT1:", 1},
        {"USB001", 1},
        {"LPT_USB12:", 12},
        {"NET300X", 300},
        {"ZRGA1394_0007", 1394},
        {"A1B2", 1},  // only the first run counts
        {"007", 7},
        {"PRINTER", 0},
        {"", 0},
        {"/:;", 0},  // the neighbours of '0' and '9' are no digits
        {"/5:", 5},
        {"\xB2\xB3\xB9"
         "4",
         4},  // bytes of 0x80 and above are never digits
        {"\x80\xFF", 0},
        {"2147483647", kPortNumberMax},
        {"2147483648", kPortNumberMax},
        {"4294967296", kPortNumberMax},  // wrapping would give 0
        {"99999999999999999999", kPortNumberMax},
        {"x2147483646y", 2147483646},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PortNumber(c.name.c_str(), c.name.size()), c.number) << c.name;
    }
    EXPECT_EQ(PortNumber(nullptr, 10), 0u);
}

// Neither the length nor a terminator is crossed.
TEST(PortNameTest, StopsAtLengthAndTerminator) {
    EXPECT_EQ(PortNumber("LPT12", 4), 1u);
    EXPECT_EQ(PortNumber("LPT12", 3), 0u);
    EXPECT_EQ(PortNumber("LPT12", 0), 0u);
    const char nulFirst[] = {'A', 'B', '\0', '7', '\0'};
    EXPECT_EQ(PortNumber(nulFirst, sizeof nulFirst), 0u);
    // An unterminated field: nothing beyond `length` is read (AddressSanitizer watches).
    char field[3];
    std::memcpy(field, "X42", 3);
    EXPECT_EQ(PortNumber(field, sizeof field), 42u);
}
