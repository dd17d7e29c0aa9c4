// AuSrvcAuaddrToNsaddr on arbitrary full records: refusals leave an all-zero result,
// nothing outside the result is written, nothing beyond the source is read, and an
// address that converts comes back with its protocol, name and low service-port byte, and a
// port address's number is that of PortNumber, the plain reading of its name.
#include "addr/port_name.h"
#include "fuzz/fuzz_support.h"

using namespace fuzz_support;

// Converts an Auaddr built from the input to an Nsaddr, compares it with the rules spelled out
// here, then converts it back to see what survives. The accept-or-refuse check has to come first:
// the port branch runs strlen and strcmp on the source name, which is known to be terminated
// because the call returned AUSRVC_OK.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto source = RecordFrom<Auaddr>(data, size);
    const Auaddr original = *source;
    const auto compact = GuardedResult<Nsaddr>();

    const int32_t code = AuSrvcAuaddrToNsaddr(source.get(), &compact->record);
    FUZZ_CHECK(compact->GuardsIntact());
    FUZZ_CHECK(SameBytes(*source, original));

    const uint16_t family = original.addr1.family;
    const bool socket = IsSocketFamily(family);
    const bool port = family == AUSRVC_AF_PORT || family == AUSRVC_AF_PORT_1394;
    // At most 13 characters and a terminator fit, since the compact name occupies bytes 20 to 33
    // of a 34-byte record.
    const bool nameFits = Terminated(original.addr1.port.portName, 14);
    FUZZ_CHECK(code == AUSRVC_OK || code == AUSRVC_FAILED);
    FUZZ_CHECK((code == AUSRVC_OK) == (socket || (port && nameFits)));
    if (code != AUSRVC_OK) {
        FUZZ_CHECK(compact->RecordIsAll(0));
        return 0;
    }

    const Nsaddr& n = compact->record;
    if (socket) {
        FUZZ_CHECK(SameRange(&n, 0, &original, 0, 18));
        // The second address moves from offset 130 to 18. Source bytes 18 to 129 have no place in
        // the compact form, so they may hold anything.
        FUZZ_CHECK(SameRange(&n, 18, &original, 130, 16));
    } else {
        FUZZ_CHECK(n.protocol == original.protocol);
        FUZZ_CHECK(n.addr1.port.family == AUSRVC_AF_PORT);
        // A source value of 0x1234 must arrive as 0x34.
        FUZZ_CHECK(n.addr1.port.servicePort == (original.addr1.port.servicePort & 0xFF));
        const char* name = original.addr1.port.portName;
        FUZZ_CHECK(n.addr1.port.portNumber ==
                   static_cast<uint8_t>(ausrvc::PortNumber(name, std::strlen(name))));
        FUZZ_CHECK(n.addr1.port.protocolClass == ExpectedProtocolClass(original.protocol));
        FUZZ_CHECK(AllZero(&n, 8, 18));
        FUZZ_CHECK(n.addr2.port.family == AUSRVC_AF_PORT);
        FUZZ_CHECK(std::strcmp(n.addr2.port.portName, original.addr1.port.portName) == 0);
        // For "COM1" the zeros run from byte 24, its terminator, to byte 33.
        FUZZ_CHECK(AllZero(&n, 20 + std::strlen(n.addr2.port.portName), sizeof(Nsaddr)));
    }

    const auto back = GuardedResult<Auaddr>();
    FUZZ_CHECK(AuSrvcNsaddrToAuaddr(&n, &back->record) == AUSRVC_OK);
    FUZZ_CHECK(back->GuardsIntact());
    const Auaddr& b = back->record;
    if (socket) {
        FUZZ_CHECK(SameRange(&b, 0, &original, 0, 18));
        // These bytes were dropped on the way out, so they return as zeros whatever the source
        // held.
        FUZZ_CHECK(AllZero(&b, 18, 130));
        FUZZ_CHECK(SameRange(&b, 130, &original, 130, 16));
        FUZZ_CHECK(AllZero(&b, 146, sizeof(Auaddr)));
    } else {
        FUZZ_CHECK(b.protocol == original.protocol);
        FUZZ_CHECK(std::strcmp(b.addr1.port.portName, original.addr1.port.portName) == 0);
        FUZZ_CHECK(b.addr1.port.servicePort == (original.addr1.port.servicePort & 0xFF));
        CheckRebuiltPortAddress(b);
    }
    return 0;
}
