// AuSrvcMakeAddrByService on arbitrary transports, kinds and templates: the result is the
// template except for the fields of the template's family, a refusal leaves an exact
// copy, the call agrees with itself when template and result are one record, and nothing
// outside the 258 bytes is read or written.
// Input: transport (2 bytes), kind (2 bytes), then the template.
#include "fuzz/fuzz_support.h"

using namespace fuzz_support;

namespace {

// Whether a byte of an accepted result may differ from the template.
bool MayChange(uint16_t family, size_t offset) {
    switch (family) {
        case AUSRVC_AF_INET: return offset <= 1 || offset == 4 || offset == 5;
        case AUSRVC_AF_IPX: return offset <= 1 || offset == 14 || offset == 15;
        default:  // port addresses: servicePort only
            return offset == 4 || offset == 5;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint16_t transport = 0;
    uint16_t kind = 0;
    if (size >= 4) {
        std::memcpy(&transport, data, 2);
        std::memcpy(&kind, data + 2, 2);
        data += 4;
        size -= 4;
    }
    const auto templateAddr = RecordFrom<Auaddr>(data, size);
    const Auaddr original = *templateAddr;

    const auto result = GuardedResult<Auaddr>();
    const int32_t code =
        AuSrvcMakeAddrByService(transport, kind, templateAddr.get(), &result->record);
    FUZZ_CHECK(result->GuardsIntact());
    FUZZ_CHECK(SameBytes(*templateAddr, original));
    FUZZ_CHECK(code == AUSRVC_OK || code == AUSRVC_FAILED);

    const Auaddr& r = result->record;
    const uint16_t family = original.addr1.family;
    if (code == AUSRVC_OK) {
        FUZZ_CHECK(family == AUSRVC_AF_INET || family == AUSRVC_AF_IPX ||
                   family == AUSRVC_AF_PORT || family == AUSRVC_AF_PORT_1394);
        const auto* before = reinterpret_cast<const uint8_t*>(&original);
        const auto* after = reinterpret_cast<const uint8_t*>(&r);
        for (size_t i = 0; i < sizeof(Auaddr); ++i) {
            FUZZ_CHECK(before[i] == after[i] || MayChange(family, i));
        }
        const bool datagram = transport == AUSRVC_TRANSPORT_DATAGRAM;
        if (family == AUSRVC_AF_INET) {
            FUZZ_CHECK(r.protocol == (datagram ? AUSRVC_PROTO_UDP : AUSRVC_PROTO_TCP));
        } else if (family == AUSRVC_AF_IPX) {
            FUZZ_CHECK(datagram && r.protocol == AUSRVC_PROTO_IPX);
        } else {
            FUZZ_CHECK(r.addr1.port.servicePort == 0);
        }
    } else {
        FUZZ_CHECK(SameBytes(r, original));
    }

    const auto inPlace = GuardedResult<Auaddr>();
    inPlace->record = original;
    FUZZ_CHECK(AuSrvcMakeAddrByService(transport, kind, &inPlace->record, &inPlace->record) ==
               code);
    FUZZ_CHECK(inPlace->GuardsIntact());
    FUZZ_CHECK(SameBytes(inPlace->record, r));

    const auto untouched = GuardedResult<Auaddr>();
    FUZZ_CHECK(AuSrvcMakeAddrByService(transport, kind, nullptr, &untouched->record) ==
               AUSRVC_FAILED);
    FUZZ_CHECK(untouched->Untouched());
    return 0;
}
