/*
 * Checks AuSrvcMakeAddrByService against a table of family, transport and kind. Each row becomes a
 * patterned template record, and the expected bytes are that template patched with the row's
 * protocol and number. The call is made once into a separate record and once with the template as
 * its own result, and both must match the same bytes. A last test covers null pointers.
 */
#include <gtest/gtest.h>

#include "ausrvc_addr.h"
#include "tests/addr/record_bytes.h"
#include "tests/support/guarded.h"

using namespace addr_test;
using testing_support::Guarded;

namespace {

// Doubles as a marker: the test skips the protocol write when it meets this value, so a row cannot
// ask for protocol 0 to be written.
constexpr uint16_t kKeepProtocol = 0;  // an accepted call that leaves the protocol alone
constexpr size_t kInetPort = 4;
constexpr size_t kIpxSocket = 14;
constexpr size_t kServicePort = 4;

// Refused rows stop after the accepted flag; the remaining defaults are read for accepted rows
// only.
struct ServiceCase {
    uint16_t family;
    uint16_t transport;
    uint16_t kind;
    bool accepted;
    uint16_t protocol = kKeepProtocol;  // written at offsets 0-1
    // An accepted row has to set this, because the default 0 would place the number over the
    // protocol bytes.
    size_t numberAt = 0;                // where the 16-bit number goes, high byte first
    uint16_t number = 0;
};

// Rows that expect number 0 still test a write: the template bytes there are non-zero, so a port,
// socket or service port left alone fails the comparison.
const ServiceCase kCases[] = {
    // IPv4: datagram for every kind, stream only for 11 and 12; any transport but 2 is stream.
    {AUSRVC_AF_INET, 2, 1, true, 17, kInetPort, 161},
    {AUSRVC_AF_INET, 1, 1, false},
    {AUSRVC_AF_INET, 0, 1, false},
    {AUSRVC_AF_INET, 2, 2, true, 17, kInetPort, 162},
    {AUSRVC_AF_INET, 1, 2, false},
    {AUSRVC_AF_INET, 7, 2, false},
    {AUSRVC_AF_INET, 2, 11, true, 17, kInetPort, 47545},
    {AUSRVC_AF_INET, 1, 11, true, 6, kInetPort, 47545},
    {AUSRVC_AF_INET, 0xFFFF, 11, true, 6, kInetPort, 47545},
    {AUSRVC_AF_INET, 2, 12, true, 17, kInetPort, 0},
    {AUSRVC_AF_INET, 1, 12, true, 6, kInetPort, 0},
    {AUSRVC_AF_INET, 0, 12, true, 6, kInetPort, 0},
    {AUSRVC_AF_INET, 2, 0, false},
    {AUSRVC_AF_INET, 2, 3, false},
    {AUSRVC_AF_INET, 2, 10, false},
    {AUSRVC_AF_INET, 2, 13, false},
    {AUSRVC_AF_INET, 1, 13, false},
    {AUSRVC_AF_INET, 2, 0xFFFF, false},
    // IPX: datagram only.
    {AUSRVC_AF_IPX, 2, 1, true, 1000, kIpxSocket, 0x900F},
    {AUSRVC_AF_IPX, 2, 2, true, 1000, kIpxSocket, 0x9010},
    {AUSRVC_AF_IPX, 2, 11, true, 1000, kIpxSocket, 0xB9B9},
    {AUSRVC_AF_IPX, 2, 12, true, 1000, kIpxSocket, 0},
    {AUSRVC_AF_IPX, 1, 1, false},
    {AUSRVC_AF_IPX, 1, 2, false},
    {AUSRVC_AF_IPX, 1, 11, false},
    {AUSRVC_AF_IPX, 1, 12, false},
    {AUSRVC_AF_IPX, 0, 12, false},
    {AUSRVC_AF_IPX, 7, 11, false},
    {AUSRVC_AF_IPX, 2, 3, false},
    {AUSRVC_AF_IPX, 2, 10, false},
    {AUSRVC_AF_IPX, 2, 13, false},
    // AppleTalk offers no services.
    {AUSRVC_AF_APPLETALK, 2, 1, false},
    {AUSRVC_AF_APPLETALK, 1, 2, false},
    {AUSRVC_AF_APPLETALK, 2, 11, false},
    {AUSRVC_AF_APPLETALK, 1, 11, false},
    {AUSRVC_AF_APPLETALK, 2, 12, false},
    {AUSRVC_AF_APPLETALK, 7, 99, false},
    // Port addresses: every kind and transport; only servicePort changes, to 0.
    {AUSRVC_AF_PORT, 2, 1, true, kKeepProtocol, kServicePort, 0},
    {AUSRVC_AF_PORT, 1, 2, true, kKeepProtocol, kServicePort, 0},
    {AUSRVC_AF_PORT, 1, 12, true, kKeepProtocol, kServicePort, 0},
    {AUSRVC_AF_PORT, 2, 3, true, kKeepProtocol, kServicePort, 0},
    {AUSRVC_AF_PORT, 0, 0, true, kKeepProtocol, kServicePort, 0},
    {AUSRVC_AF_PORT_1394, 7, 99, true, kKeepProtocol, kServicePort, 0},
    {AUSRVC_AF_PORT_1394, 2, 1, true, kKeepProtocol, kServicePort, 0},
    {AUSRVC_AF_PORT_1394, 1, 11, true, kKeepProtocol, kServicePort, 0},
    // Port families accepted only in an Nsaddr, and unknown families.
    {AUSRVC_AF_PORT_LPT_USB, 2, 1, false},
    {AUSRVC_AF_PORT_LPT_USB, 7, 12, false},
    {AUSRVC_AF_PORT_LPT_DOT_USB, 2, 1, false},
    {AUSRVC_AF_PORT_LPT_DOT_USB, 7, 12, false},
    {AUSRVC_AF_PORT_USB, 2, 1, false},
    {AUSRVC_AF_PORT_USB, 1, 11, false},
    {0x0000, 2, 1, false},
    {0x0200, 2, 1, false},  // IPv4's code stored in the wrong byte order
    {0x1234, 2, 12, false},
    {0xFFFF, 1, 11, false},
};

}  // namespace

// Every result byte matches the template except the named fields of an accepted call; a
// refusal leaves an exact copy. The same call with the template as its own result agrees.
TEST(ServiceAddressTest, WritesOnlyTheNamedFieldsByFamilyKindAndTransport) {
    for (const ServiceCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << "family 0x" << c.family << " transport "
                                        << c.transport << " kind " << c.kind);
        // The seed is cut to 8 bits, so transport 0xFFFF with kind 11 gives 0x0A. The pattern has
        // no zero byte whatever the seed.
        Bytes templateBytes = Patterned<Auaddr>(static_cast<uint8_t>(c.kind + c.transport));
        // Has to follow the pattern, which also fills bytes 2-3 where the family lies.
        Put16(templateBytes, 2, c.family);
        const Auaddr templateAddr = FromBytes<Auaddr>(templateBytes);

        // A refused row keeps this copy unpatched, so a refusal must still fill the result with
        // the template rather than zeros.
        Bytes expected = templateBytes;
        if (c.accepted) {
            if (c.protocol != kKeepProtocol) Put16(expected, 0, c.protocol);
            // High byte first, unlike the protocol above: 162 (0x00A2) gives 00 then A2. The 47545
            // rows cannot reveal swapped bytes, since 0xB9B9 reads the same both ways; 161, 162,
            // 0x900F and 0x9010 can.
            expected.at(c.numberAt) = static_cast<uint8_t>(c.number >> 8);
            expected.at(c.numberAt + 1) = static_cast<uint8_t>(c.number & 0xFF);
        }
        const int32_t code = c.accepted ? AUSRVC_OK : AUSRVC_FAILED;

        Guarded<Auaddr> result;
        EXPECT_EQ(AuSrvcMakeAddrByService(c.transport, c.kind, &templateAddr, &result.record),
                  code);
        EXPECT_EQ(BytesOf(result.record), expected);
        EXPECT_TRUE(result.GuardsIntact());
        EXPECT_EQ(BytesOf(templateAddr), templateBytes);

        // Template and result are now one record. A call that cleared or overwrote the result
        // before it had read the family would pass the separate-record check above and fail here.
        Guarded<Auaddr> inPlace;
        inPlace.record = templateAddr;
        EXPECT_EQ(AuSrvcMakeAddrByService(c.transport, c.kind, &inPlace.record, &inPlace.record),
                  code);
        EXPECT_EQ(BytesOf(inPlace.record), expected);
        EXPECT_TRUE(inPlace.GuardsIntact());
    }
}

// A null template differs from a refused family: there is nothing to copy, so the result must stay
// as the guard object set it up.
TEST(ServiceAddressTest, NullPointerWritesNothing) {
    Guarded<Auaddr> result;
    EXPECT_EQ(AuSrvcMakeAddrByService(2, 1, nullptr, &result.record), AUSRVC_FAILED);
    EXPECT_TRUE(result.Untouched());

    Bytes templateBytes = Patterned<Auaddr>(9);
    // IPv4 with transport 2 and kind 1 is an accepted row of the table, so the null result is the
    // only reason left for the call to fail.
    Put16(templateBytes, 2, AUSRVC_AF_INET);
    const Auaddr templateAddr = FromBytes<Auaddr>(templateBytes);
    EXPECT_EQ(AuSrvcMakeAddrByService(2, 1, &templateAddr, nullptr), AUSRVC_FAILED);
    EXPECT_EQ(BytesOf(templateAddr), templateBytes);
    EXPECT_EQ(AuSrvcMakeAddrByService(2, 1, nullptr, nullptr), AUSRVC_FAILED);
}
