#include <gtest/gtest.h>

#include "ausrvc_addr.h"
#include "tests/addr/record_bytes.h"

using namespace addr_test;

extern "C" int32_t CMakeSnmpTrapAddress(Auaddr* result);
extern "C" int32_t CCompactUsbPort(Nsaddr* result);

// Built into the portable suite and into the DLL suite (there through the DLL and the
// whole ausrvc.h), under a suite name of each.
#ifndef C_CALLER_SUITE
#define C_CALLER_SUITE AddressCCallerTest
#endif

TEST(C_CALLER_SUITE, CFieldNamesReachTheDocumentedBytes) {
    Auaddr service;
    ASSERT_EQ(CMakeSnmpTrapAddress(&service), AUSRVC_OK);
    Bytes expected(sizeof(Auaddr), 0);
    Put16(expected, 0, AUSRVC_PROTO_UDP);
    Put16(expected, 2, AUSRVC_AF_INET);
    expected[4] = 0x00;  // port 162, network order
    expected[5] = 0xA2;
    expected[6] = 192;
    expected[7] = 168;
    expected[8] = 1;
    expected[9] = 20;
    EXPECT_EQ(BytesOf(service), expected);

    Nsaddr compact;
    ASSERT_EQ(CCompactUsbPort(&compact), AUSRVC_OK);
    Bytes expectedCompact(sizeof(Nsaddr), 0);
    Put16(expectedCompact, 0, AUSRVC_PROTO_PORT_CLASS2);
    Put16(expectedCompact, 2, AUSRVC_AF_PORT);
    expectedCompact[4] = 42;
    expectedCompact[5] = 0x03;
    Put16(expectedCompact, 6, 2);
    Put16(expectedCompact, 18, AUSRVC_AF_PORT);
    PutText(expectedCompact, 20, "USB042");
    EXPECT_EQ(BytesOf(compact), expectedCompact);
}
