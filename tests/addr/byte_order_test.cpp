/*
 * Checks the 16-bit and 32-bit byte order conversions in three ways. The tables compare the bytes
 * that a converted value has in memory, which holds on a host of either order; the second test
 * compares plain numbers and needs a little-endian host. The last converts there and back,
 * starting from either direction.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ausrvc_addr.h"
#include "tests/addr/record_bytes.h"

using addr_test::Bytes;
using addr_test::BytesOf;

// Network order puts the most significant byte first in memory, whatever the host.
TEST(ByteOrderTest, NetworkOrderPutsMostSignificantByteFirst) {
    const struct {
        uint16_t host;
        Bytes network;
    } words[] = {
        {0x1234, {0x12, 0x34}}, {161, {0x00, 0xA1}},    {0x900F, {0x90, 0x0F}},
        {0xB9B9, {0xB9, 0xB9}}, {0x0001, {0x00, 0x01}}, {0xFF00, {0xFF, 0x00}},
        {0x0000, {0x00, 0x00}}, {0xFFFF, {0xFF, 0xFF}},
    };
    for (const auto& c : words) {
        EXPECT_EQ(BytesOf(AuSrvcChgWordH2N(c.host)), c.network) << std::hex << c.host;
        // The reverse direction starts from the network bytes in the table, so it does not rely on
        // the result of H2N above.
        EXPECT_EQ(AuSrvcChgWordN2H(addr_test::FromBytes<uint16_t>(c.network)), c.host);
    }
    const struct {
        uint32_t host;
        Bytes network;
    } dwords[] = {
        {0x12345678, {0x12, 0x34, 0x56, 0x78}}, {0x0A000001, {0x0A, 0x00, 0x00, 0x01}},
        {0x000000FF, {0x00, 0x00, 0x00, 0xFF}}, {0xFF000000, {0xFF, 0x00, 0x00, 0x00}},
        {0x80000001, {0x80, 0x00, 0x00, 0x01}}, {0x00000000, {0x00, 0x00, 0x00, 0x00}},
        {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : dwords) {
        EXPECT_EQ(BytesOf(AuSrvcChgDWordH2N(c.host)), c.network) << std::hex << c.host;
        EXPECT_EQ(AuSrvcChgDWordN2H(addr_test::FromBytes<uint32_t>(c.network)), c.host);
    }
}

// The platform is little-endian: both directions reverse the bytes.
TEST(ByteOrderTest, LittleEndianHostReversesBytes) {
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    ASSERT_EQ(first, 1) << "these values hold on a little-endian host only";

    EXPECT_EQ(AuSrvcChgWordH2N(0x1234), 0x3412);
    EXPECT_EQ(AuSrvcChgWordN2H(0x1234), 0x3412);
    EXPECT_EQ(AuSrvcChgDWordN2H(0x12345678u), 0x78563412u);
    EXPECT_EQ(AuSrvcChgDWordH2N(0x12345678u), 0x78563412u);
}

TEST(ByteOrderTest, RoundTripsGiveTheValueBack) {
    // The counter is wider than a word: a uint16_t would wrap from 0xFFFF to 0 and the loop would
    // not end.
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        const auto word = static_cast<uint16_t>(v);
        ASSERT_EQ(AuSrvcChgWordN2H(AuSrvcChgWordH2N(word)), word);
        ASSERT_EQ(AuSrvcChgWordH2N(AuSrvcChgWordN2H(word)), word);
    }
    std::mt19937 random(20240601);
    for (int i = 0; i < 100000; ++i) {
        // The first 32 rounds test each bit alone, from 1 up to 0x80000000; the fixed seed makes
        // the later values the same in each run.
        const uint32_t dword = i < 32 ? 1u << i : static_cast<uint32_t>(random());
        ASSERT_EQ(AuSrvcChgDWordN2H(AuSrvcChgDWordH2N(dword)), dword) << std::hex << dword;
        ASSERT_EQ(AuSrvcChgDWordH2N(AuSrvcChgDWordN2H(dword)), dword) << std::hex << dword;
    }
}
