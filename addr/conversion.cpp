// Conversion between the full (Auaddr) and the compact (Nsaddr) address record.
#include <cstring>

#include "addr/compact_name.h"
#include "addr/refusal.h"
#include "ausrvc_addr.h"

namespace {

// The part of addr1 that addr2 of a rebuilt port address repeats: family, servicePort and
// the first 22 bytes of the name.
constexpr size_t kPortHeadCopy = 26;

bool IsSocketFamily(uint16_t family) noexcept {
    return family == AUSRVC_AF_INET || family == AUSRVC_AF_IPX || family == AUSRVC_AF_APPLETALK;
}

uint16_t ProtocolClass(uint16_t protocol) noexcept {
    switch (protocol) {
        case AUSRVC_PROTO_PORT_CLASS1:
        case AUSRVC_PROTO_PORT_CLASS1_ALT: return 1;
        case AUSRVC_PROTO_PORT_CLASS2: return 2;
        default: return 0;
    }
}

// Socket addresses travel as the protocol and the first 16 bytes of each area.
template <typename From, typename To>
void CopySocketAddress(const From& from, To& to) noexcept {
    constexpr size_t kTravels = 16;
    to.protocol = from.protocol;
    std::memcpy(to.addr1.bytes, from.addr1.bytes, kTravels);
    std::memcpy(to.addr2.bytes, from.addr2.bytes, kTravels);
}

static_assert(ausrvc::kCompactNameSize == sizeof(NsaddrPortName::portName),
              "the compact name field");

}  // namespace

extern "C" int32_t AuSrvcAuaddrToNsaddr(const Auaddr* source, Nsaddr* result) {
    if (!source || !result) return ausrvc::RefuseAddress(ausrvc::kAddrInvalidArgument);
    std::memset(result, 0, sizeof *result);

    const uint16_t family = source->addr1.family;
    if (IsSocketFamily(family)) {
        CopySocketAddress(*source, *result);
        return AUSRVC_OK;
    }
    if (family != AUSRVC_AF_PORT && family != AUSRVC_AF_PORT_1394) {
        return ausrvc::RefuseAddress(ausrvc::kAddrNotSupported);
    }

    // Only a name that fits the compact field with its terminator converts: a shortened
    // name would name another port. Both name fields are at least 14 bytes long.
    const ausrvc::CompactName name = ausrvc::ReadCompactName(source->addr1.port.portName);
    if (!name.terminated) return ausrvc::RefuseAddress(ausrvc::kAddrTooLong);

    result->protocol = source->protocol;
    result->addr1.port.family = AUSRVC_AF_PORT;
    result->addr1.port.portNumber = static_cast<uint8_t>(ausrvc::CompactPortNumber(name));
    result->addr1.port.servicePort = static_cast<uint8_t>(source->addr1.port.servicePort & 0xFF);
    result->addr1.port.protocolClass = ProtocolClass(source->protocol);
    result->addr2.port.family = AUSRVC_AF_PORT;
    ausrvc::WriteCompactName(name, result->addr2.port.portName);
    return AUSRVC_OK;
}

extern "C" int32_t AuSrvcNsaddrToAuaddr(const Nsaddr* source, Auaddr* result) {
    if (!source || !result) return ausrvc::RefuseAddress(ausrvc::kAddrInvalidArgument);
    std::memset(result, 0, sizeof *result);

    const uint16_t family = source->addr1.family;
    if (IsSocketFamily(family)) {
        CopySocketAddress(*source, *result);
        return AUSRVC_OK;
    }
    // The kind of port travels in its name; a 1394 port never appears in compact form.
    if (family != AUSRVC_AF_PORT && family != AUSRVC_AF_PORT_LPT_USB &&
        family != AUSRVC_AF_PORT_LPT_DOT_USB && family != AUSRVC_AF_PORT_USB) {
        return ausrvc::RefuseAddress(ausrvc::kAddrNotSupported);
    }

    const ausrvc::CompactName name = ausrvc::ReadCompactName(source->addr2.port.portName);
    if (!name.terminated) return ausrvc::RefuseAddress(ausrvc::kAddrTooLong);

    result->protocol = source->protocol;
    result->addr1.port.family = AUSRVC_AF_PORT;
    result->addr1.port.servicePort = source->addr1.port.servicePort;
    ausrvc::WriteCompactName(name, result->addr1.port.portName);
    // addr2 repeats the head of addr1 (family, servicePort, the first 22 bytes of the
    // name: the compact name and zeros), written field by field rather than copied back
    // out of the stores just made.
    static_assert(kPortHeadCopy == 4 + ausrvc::kCompactNameSize + 8,
                  "the repeated head ends in zeros");
    result->addr2.port.family = AUSRVC_AF_PORT;
    result->addr2.port.servicePort = source->addr1.port.servicePort;
    ausrvc::WriteCompactName(name, result->addr2.port.portName);
    return AUSRVC_OK;
}
