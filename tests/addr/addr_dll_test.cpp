// The address functions through the real DLL. No AuSrvcStartup: they need none.
#include <gtest/gtest.h>

#include <cstring>

#include "ausrvc.h"

TEST(AddressDllTest, ExportedFunctionsWorkWithoutStartup) {
    EXPECT_EQ(AuSrvcChgWordH2N(0x1234), 0x3412);
    EXPECT_EQ(AuSrvcChgWordN2H(0x3412), 0x1234);
    EXPECT_EQ(AuSrvcChgDWordH2N(0x12345678u), 0x78563412u);
    EXPECT_EQ(AuSrvcChgDWordN2H(0x78563412u), 0x12345678u);

    Auaddr device{};
    // Only the family and one node byte are set; the protocol stays 0, and the id is still
    // expected from the family.
    device.addr1.ipx.family = AUSRVC_AF_IPX;
    device.addr1.ipx.node[5] = 0x42;
    EXPECT_EQ(AuSrvcGetAddrID(&device), AUSRVC_AF_IPX);
    Auaddr service;
    ASSERT_EQ(AuSrvcMakeAddrByService(AUSRVC_TRANSPORT_DATAGRAM, AUSRVC_SERVICE_SNMP, &device,
                                      &service),
              AUSRVC_OK);
    EXPECT_EQ(service.protocol, AUSRVC_PROTO_IPX);
    // The socket number is held in network order: bytes 90 0F in memory, which a little-endian
    // host reads as 0x0F90.
    EXPECT_EQ(service.addr1.ipx.socketNumber, AuSrvcChgWordH2N(0x900F));
    EXPECT_EQ(service.addr1.ipx.node[5], 0x42);
    EXPECT_EQ(AuSrvcMakeAddrByService(AUSRVC_TRANSPORT_STREAM, AUSRVC_SERVICE_SNMP, &device,
                                      &service),
              AUSRVC_FAILED);

    Auaddr port{};
    port.protocol = AUSRVC_PROTO_PORT_CLASS2;
    port.addr1.port.family = AUSRVC_AF_PORT_1394;
    // Only the low byte survives the trip through the compact form: 0x0105 comes back as 5.
    port.addr1.port.servicePort = 0x0105;
    std::strcpy(port.addr1.port.portName, "ZRGA1394_1");
    Nsaddr compact;
    ASSERT_EQ(AuSrvcAuaddrToNsaddr(&port, &compact), AUSRVC_OK);
    EXPECT_EQ(compact.addr1.port.portNumber, 114);
    EXPECT_EQ(compact.addr1.port.protocolClass, 2);
    Auaddr back;
    ASSERT_EQ(AuSrvcNsaddrToAuaddr(&compact, &back), AUSRVC_OK);
    EXPECT_EQ(back.protocol, AUSRVC_PROTO_PORT_CLASS2);
    // The 1394 family is not restored: the way back gives AUSRVC_AF_PORT, while the name returns
    // whole.
    EXPECT_EQ(back.addr1.port.family, AUSRVC_AF_PORT);
    EXPECT_EQ(back.addr1.port.servicePort, 5);
    EXPECT_STREQ(back.addr1.port.portName, "ZRGA1394_1");

    // Filled to its last byte, the name has no terminator, and the conversion has to refuse it.
    std::memset(port.addr1.port.portName, 'N', sizeof port.addr1.port.portName);
    EXPECT_EQ(AuSrvcAuaddrToNsaddr(&port, &compact), AUSRVC_FAILED);
}
