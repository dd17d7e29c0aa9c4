#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "ausrvc_addr.h"
#include "tests/addr/record_bytes.h"
#include "tests/support/guarded.h"

using namespace addr_test;
using testing_support::Guarded;

namespace {

// Auaddr offsets
constexpr size_t kServicePort = 4;
constexpr size_t kPortName = 6;
constexpr size_t kPortNameSize = 124;
constexpr size_t kAddr2 = 130;
// Nsaddr offsets
constexpr size_t kPortNumber = 4;
constexpr size_t kCompactServicePort = 5;
constexpr size_t kProtocolClass = 6;
constexpr size_t kCompactFamily2 = 18;
constexpr size_t kCompactName = 20;
constexpr size_t kCompactNameSize = 14;

// The full port address that converting a compact one gives: every byte not named is 0.
Bytes FullPortAddress(uint16_t protocol, uint8_t servicePort, const std::string& name) {
    Bytes bytes(sizeof(Auaddr), 0);
    Put16(bytes, 0, protocol);
    Put16(bytes, 2, AUSRVC_AF_PORT);
    bytes[kServicePort] = servicePort;
    PutText(bytes, kPortName, name);
    Copy(bytes, kAddr2, bytes, 2, 26);
    return bytes;
}

}  // namespace

// Socket addresses keep bytes 0-17 and 130-145 both ways; the other bytes of the full
// record are lost.
TEST(AddressConversionTest, SocketAddressesTravelByteForByte) {
    for (uint16_t family : {AUSRVC_AF_INET, AUSRVC_AF_IPX, AUSRVC_AF_APPLETALK}) {
        SCOPED_TRACE(family);
        Bytes source = Patterned<Auaddr>(static_cast<uint8_t>(family));
        Put16(source, 2, family);
        const Auaddr full = FromBytes<Auaddr>(source);

        Guarded<Nsaddr> compact;
        ASSERT_EQ(AuSrvcAuaddrToNsaddr(&full, &compact.record), AUSRVC_OK);
        Bytes expectedCompact(sizeof(Nsaddr));
        Copy(expectedCompact, 0, source, 0, 18);
        Copy(expectedCompact, 18, source, kAddr2, 16);
        EXPECT_EQ(BytesOf(compact.record), expectedCompact);
        EXPECT_TRUE(compact.GuardsIntact());

        Guarded<Auaddr> back;
        ASSERT_EQ(AuSrvcNsaddrToAuaddr(&compact.record, &back.record), AUSRVC_OK);
        Bytes expectedBack(sizeof(Auaddr), 0);
        Copy(expectedBack, 0, source, 0, 18);
        Copy(expectedBack, kAddr2, source, kAddr2, 16);
        EXPECT_EQ(BytesOf(back.record), expectedBack);
        EXPECT_TRUE(back.GuardsIntact());

        // From the compact side every byte survives the round trip.
        Bytes compactSource = Patterned<Nsaddr>(static_cast<uint8_t>(family + 1));
        Put16(compactSource, 2, family);
        const Nsaddr original = FromBytes<Nsaddr>(compactSource);
        Guarded<Auaddr> widened;
        ASSERT_EQ(AuSrvcNsaddrToAuaddr(&original, &widened.record), AUSRVC_OK);
        Guarded<Nsaddr> again;
        ASSERT_EQ(AuSrvcAuaddrToNsaddr(&widened.record, &again.record), AUSRVC_OK);
        EXPECT_EQ(BytesOf(again.record), compactSource);
        EXPECT_TRUE(widened.GuardsIntact());
        EXPECT_TRUE(again.GuardsIntact());
    }
}

// A port address keeps protocol, name and the low service-port byte, gains a port number
// and a protocol class, and comes back with family 0x9707. Bytes after the name's
// terminator, the high service-port byte and addr2 of the source are junk here and must
// not travel.
TEST(AddressConversionTest, PortAddressToCompactAndBack) {
    const struct {
        uint16_t family;
        uint16_t protocol;
        uint16_t servicePort;
        const char* name;
        uint8_t portNumber;
        uint16_t protocolClass;
    } cases[] = {
        {AUSRVC_AF_PORT_1394, 270, 0x0105, "ZRGA1394-0001", 114, 2},  // 1394, low 8 bits
        {AUSRVC_AF_PORT, 262, 0x0000, "LPT1:", 1, 1},
        {AUSRVC_AF_PORT, 273, 0x12FF, "USB001", 1, 1},
        {AUSRVC_AF_PORT, 6, 0x0003, "LPT_USB12:", 12, 0},
        {AUSRVC_AF_PORT, 17, 0x0007, "NET300-2", 44, 0},  // first digits 300
        {AUSRVC_AF_PORT_1394, 1000, 0x0100, "PRINTER", 0, 0},
        {AUSRVC_AF_PORT, 0, 0x0000, "", 0, 0},
        {AUSRVC_AF_PORT, 271, 0x00FE, "LPT.USB4:", 4, 0},
        {AUSRVC_AF_PORT, 269, 0x0009, "USBPRN", 0, 0},
        {AUSRVC_AF_PORT, 270, 0x0009, "ABCDEFGHIJK12", 12, 2},  // 13 characters: fits exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes source = Patterned<Auaddr>(static_cast<uint8_t>(c.protocol));
        Put16(source, 0, c.protocol);
        Put16(source, 2, c.family);
        Put16(source, kServicePort, c.servicePort);
        PutText(source, kPortName, c.name);
        const Auaddr full = FromBytes<Auaddr>(source);

        Bytes expected(sizeof(Nsaddr), 0);
        Put16(expected, 0, c.protocol);
        Put16(expected, 2, AUSRVC_AF_PORT);
        expected[kPortNumber] = c.portNumber;
        expected[kCompactServicePort] = static_cast<uint8_t>(c.servicePort & 0xFF);
        Put16(expected, kProtocolClass, c.protocolClass);
        Put16(expected, kCompactFamily2, AUSRVC_AF_PORT);
        PutText(expected, kCompactName, c.name);

        Guarded<Nsaddr> compact;
        ASSERT_EQ(AuSrvcAuaddrToNsaddr(&full, &compact.record), AUSRVC_OK);
        EXPECT_EQ(BytesOf(compact.record), expected);
        EXPECT_TRUE(compact.GuardsIntact());
        EXPECT_EQ(BytesOf(full), source);

        Guarded<Auaddr> back;
        ASSERT_EQ(AuSrvcNsaddrToAuaddr(&compact.record, &back.record), AUSRVC_OK);
        EXPECT_EQ(BytesOf(back.record),
                  FullPortAddress(c.protocol, static_cast<uint8_t>(c.servicePort), c.name));
        EXPECT_TRUE(back.GuardsIntact());
    }
}

// Every port family of the compact form becomes 0x9707; the name is copied up to its
// terminator and portNumber, protocolClass, reserved bytes and addr2's family are not read.
TEST(AddressConversionTest, CompactPortAddressToFull) {
    const struct {
        uint16_t family;
        uint16_t protocol;
        uint8_t servicePort;
        const char* name;
    } cases[] = {
        {AUSRVC_AF_PORT_USB, 262, 3, "USB007"},
        {AUSRVC_AF_PORT, 270, 0, "LPT1:"},
        {AUSRVC_AF_PORT_LPT_USB, 6, 0xFF, "LPT_USB2:"},
        {AUSRVC_AF_PORT_LPT_DOT_USB, 1000, 1, "LPT.USB3:"},
        {AUSRVC_AF_PORT, 0, 0, ""},
        {AUSRVC_AF_PORT, 273, 5, "ABCDEFGHIJKLM"},  // terminator in the record's last byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes source = Patterned<Nsaddr>(c.servicePort);
        Put16(source, 0, c.protocol);
        Put16(source, 2, c.family);
        source[kCompactServicePort] = c.servicePort;
        Put16(source, kCompactFamily2, 0x1234);
        PutText(source, kCompactName, c.name);
        const Nsaddr compact = FromBytes<Nsaddr>(source);

        Guarded<Auaddr> full;
        ASSERT_EQ(AuSrvcNsaddrToAuaddr(&compact, &full.record), AUSRVC_OK);
        EXPECT_EQ(BytesOf(full.record), FullPortAddress(c.protocol, c.servicePort, c.name));
        EXPECT_TRUE(full.GuardsIntact());
        EXPECT_EQ(BytesOf(compact), source);
    }
}

// Each refusal answers 0x80000000 and leaves an all-zero result and the guards as they
// were. Sources sit on the heap at their exact size, so a read past them is caught by
// AddressSanitizer in the native build.
TEST(AddressConversionTest, FullFormRefusalsLeaveAllZeroResult) {
    const std::string longest(kPortNameSize - 1, 'N');
    const struct {
        const char* what;
        uint16_t family;
        std::string name;
        bool terminated;
    } cases[] = {
        {"LPT_USB family", AUSRVC_AF_PORT_LPT_USB, "LPT_USB1:", true},
        {"LPT.USB family", AUSRVC_AF_PORT_LPT_DOT_USB, "LPT.USB1:", true},
        {"USB family", AUSRVC_AF_PORT_USB, "USB001", true},
        {"family 0", 0x0000, "LPT1:", true},
        {"byte-swapped IPv4", 0x0200, "", true},
        {"unknown family", 0x1234, "LPT1:", true},
        {"family 0xFFFF", 0xFFFF, "LPT1:", true},
        {"14 characters", AUSRVC_AF_PORT, "ABCDEFGHIJKLMN", true},
        {"123 characters", AUSRVC_AF_PORT_1394, longest, true},
        {"no terminator", AUSRVC_AF_PORT, longest + "N", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes source = Patterned<Auaddr>(7);
        Put16(source, 2, c.family);
        if (c.terminated) {
            PutText(source, kPortName, c.name);
        } else {
            std::memcpy(&source[kPortName], c.name.data(), kPortNameSize);
        }
        auto full = std::make_unique<Auaddr>(FromBytes<Auaddr>(source));

        Guarded<Nsaddr> compact;
        EXPECT_EQ(AuSrvcAuaddrToNsaddr(full.get(), &compact.record), AUSRVC_FAILED);
        EXPECT_TRUE(compact.RecordIsAll(0));
        EXPECT_TRUE(compact.GuardsIntact());
    }
}

TEST(AddressConversionTest, CompactFormRefusalsLeaveAllZeroResult) {
    const struct {
        const char* what;
        uint16_t family;
        const char* name;  // null: the whole 14-byte field without a terminator
    } cases[] = {
        {"1394 family", AUSRVC_AF_PORT_1394, "ZRGA1394"},
        {"family 0", 0x0000, "LPT1:"},
        {"byte-swapped port family", 0x0797, "LPT1:"},
        {"unknown family", 0x1234, "LPT1:"},
        {"no terminator", AUSRVC_AF_PORT, nullptr},
        {"USB, no terminator", AUSRVC_AF_PORT_USB, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes source = Patterned<Nsaddr>(5);
        Put16(source, 2, c.family);
        if (c.name) {
            PutText(source, kCompactName, c.name);
        } else {
            std::memset(&source[kCompactName], 'U', kCompactNameSize);
        }
        auto compact = std::make_unique<Nsaddr>(FromBytes<Nsaddr>(source));

        Guarded<Auaddr> full;
        EXPECT_EQ(AuSrvcNsaddrToAuaddr(compact.get(), &full.record), AUSRVC_FAILED);
        EXPECT_TRUE(full.RecordIsAll(0));
        EXPECT_TRUE(full.GuardsIntact());
    }
}

TEST(AddressConversionTest, NullPointerWritesNothing) {
    Guarded<Nsaddr> compact;
    EXPECT_EQ(AuSrvcAuaddrToNsaddr(nullptr, &compact.record), AUSRVC_FAILED);
    EXPECT_TRUE(compact.Untouched());
    Guarded<Auaddr> full;
    EXPECT_EQ(AuSrvcNsaddrToAuaddr(nullptr, &full.record), AUSRVC_FAILED);
    EXPECT_TRUE(full.Untouched());

    // Sources that would convert: only the missing result makes the calls fail.
    Bytes fullSource = FullPortAddress(262, 1, "LPT1:");
    const Auaddr validFull = FromBytes<Auaddr>(fullSource);
    EXPECT_EQ(AuSrvcAuaddrToNsaddr(&validFull, nullptr), AUSRVC_FAILED);
    EXPECT_EQ(BytesOf(validFull), fullSource);
    Nsaddr validCompact{};
    validCompact.addr1.family = AUSRVC_AF_INET;
    EXPECT_EQ(AuSrvcNsaddrToAuaddr(&validCompact, nullptr), AUSRVC_FAILED);
}
