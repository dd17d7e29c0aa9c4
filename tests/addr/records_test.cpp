/*
 * Checks the record layout from both directions: one test plants raw bytes and reads the family
 * through AuSrvcGetAddrID, the other sets named fields and looks at the raw bytes they land in.
 */
#include <gtest/gtest.h>

#include "ausrvc_addr.h"
#include "tests/addr/record_bytes.h"

using namespace addr_test;

// The family of addr1 exactly as stored; addr2 and the rest of the record do not count.
TEST(AddressRecordTest, GetAddrIdGivesFamilyOfFirstArea) {
    const struct {
        uint8_t low, high;
        uint16_t id;
    } cases[] = {
        {0x02, 0x00, AUSRVC_AF_INET},
        {0x06, 0x00, AUSRVC_AF_IPX},
        {0x10, 0x00, AUSRVC_AF_APPLETALK},
        {0x07, 0x97, AUSRVC_AF_PORT},
        {0x77, 0x97, 0x9777},
        {0x01, 0x99, AUSRVC_AF_PORT_USB},
        {0x34, 0x12, 0x1234},
        {0x00, 0x02, 0x0200},  // undefined codes unchanged
        {0x00, 0x00, 0x0000},
        {0xFF, 0xFF, 0xFFFF},
    };
    for (const auto& c : cases) {
        Bytes bytes = Patterned<Auaddr>(3);
        bytes[2] = c.low;
        bytes[3] = c.high;
        // addr2 starts at offset 130. Its family differs from the one expected in all rows but the
        // first, so an answer taken from the wrong area shows.
        Put16(bytes, 130, AUSRVC_AF_INET);
        const Auaddr addr = FromBytes<Auaddr>(bytes);
        EXPECT_EQ(AuSrvcGetAddrID(&addr), c.id) << std::hex << c.id;
    }
    // Null answers 0, the same as a stored family of 0, so the result alone cannot tell the two
    // apart.
    EXPECT_EQ(AuSrvcGetAddrID(nullptr), 0);
}

// Host-order fields are little-endian and network-order ones big-endian at their offsets.
TEST(AddressRecordTest, FieldsLieAtTheirOffsetsInTheirByteOrder) {
    Auaddr a{};
    a.protocol = AUSRVC_PROTO_IPX;
    // 161 is 0x00A1, so network order puts 00 at offset 4 and A1 at offset 5.
    a.addr1.inet.port = AuSrvcChgWordH2N(161);
    Bytes bytes = BytesOf(a);
    EXPECT_EQ(bytes[0], 0xE8);
    EXPECT_EQ(bytes[1], 0x03);
    EXPECT_EQ(bytes[4], 0x00);
    EXPECT_EQ(bytes[5], 0xA1);

    a.addr1.ipx.socketNumber = AuSrvcChgWordH2N(0x900F);
    a.addr2.port.servicePort = 0x0105;
    bytes = BytesOf(a);
    EXPECT_EQ(bytes[14], 0x90);
    EXPECT_EQ(bytes[15], 0x0F);
    EXPECT_EQ(bytes[132], 0x05);
    EXPECT_EQ(bytes[133], 0x01);

    Nsaddr n{};
    n.addr1.port.protocolClass = 2;
    n.addr2.port.family = AUSRVC_AF_PORT;
    bytes = BytesOf(n);
    EXPECT_EQ(bytes[6], 2);
    EXPECT_EQ(bytes[7], 0);
    EXPECT_EQ(bytes[18], 0x07);
    EXPECT_EQ(bytes[19], 0x97);
}
