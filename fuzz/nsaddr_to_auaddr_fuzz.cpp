// AuSrvcNsaddrToAuaddr on arbitrary compact records: refusals leave an all-zero result,
// nothing outside the result is written, nothing beyond the 34-byte source is read, and
// the full address converts back to the same protocol, name and service-port byte.
#include "fuzz/fuzz_support.h"

using namespace fuzz_support;

// Takes the opposite direction first: a compact record is widened to an Auaddr, checked, and
// narrowed again. Socket addresses must survive the round trip byte for byte, port addresses just
// in the fields compared at the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto source = RecordFrom<Nsaddr>(data, size);
    const Nsaddr original = *source;
    const auto full = GuardedResult<Auaddr>();

    const int32_t code = AuSrvcNsaddrToAuaddr(source.get(), &full->record);
    FUZZ_CHECK(full->GuardsIntact());
    FUZZ_CHECK(SameBytes(*source, original));

    const uint16_t family = original.addr1.family;
    const bool socket = IsSocketFamily(family);
    const bool port = family == AUSRVC_AF_PORT || family == AUSRVC_AF_PORT_LPT_USB ||
                      family == AUSRVC_AF_PORT_LPT_DOT_USB || family == AUSRVC_AF_PORT_USB;
    // The compact form keeps the port name in its second address, so the terminator is looked for
    // there and not in addr1.
    const bool terminated = Terminated(original.addr2.port.portName, 14);
    FUZZ_CHECK(code == AUSRVC_OK || code == AUSRVC_FAILED);
    // Tests both directions: an unknown family or an unterminated port name must be refused, and
    // anything else must be accepted.
    FUZZ_CHECK((code == AUSRVC_OK) == (socket || (port && terminated)));
    if (code != AUSRVC_OK) {
        FUZZ_CHECK(full->RecordIsAll(0));
        return 0;
    }

    const Auaddr& a = full->record;
    if (socket) {
        FUZZ_CHECK(SameRange(&a, 0, &original, 0, 18));
        FUZZ_CHECK(AllZero(&a, 18, 130));
        // Compact bytes 18 to 33 land at 130 to 145, where the full record's second address
        // begins.
        FUZZ_CHECK(SameRange(&a, 130, &original, 18, 16));
        FUZZ_CHECK(AllZero(&a, 146, sizeof(Auaddr)));
    } else {
        FUZZ_CHECK(a.protocol == original.protocol);
        FUZZ_CHECK(a.addr1.port.servicePort == original.addr1.port.servicePort);
        FUZZ_CHECK(std::strcmp(a.addr1.port.portName, original.addr2.port.portName) == 0);
        CheckRebuiltPortAddress(a);
    }

    const auto again = GuardedResult<Nsaddr>();
    FUZZ_CHECK(AuSrvcAuaddrToNsaddr(&a, &again->record) == AUSRVC_OK);
    FUZZ_CHECK(again->GuardsIntact());
    const Nsaddr& n = again->record;
    if (socket) {
        FUZZ_CHECK(SameBytes(n, original));
    } else {
        // A whole-record comparison would fail here: the USB and LPT family variants come back as
        // AUSRVC_AF_PORT, the port number is worked out anew from the name, and bytes after the
        // name's terminator become zero.
        FUZZ_CHECK(n.protocol == original.protocol);
        FUZZ_CHECK(n.addr1.port.family == AUSRVC_AF_PORT && n.addr2.port.family == AUSRVC_AF_PORT);
        FUZZ_CHECK(n.addr1.port.servicePort == original.addr1.port.servicePort);
        FUZZ_CHECK(std::strcmp(n.addr2.port.portName, original.addr2.port.portName) == 0);
    }
    return 0;
}
