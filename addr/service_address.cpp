// Addresses of a device's well-known services, built from a template address.
#include <cstring>

#include "addr/refusal.h"
#include "ausrvc_addr.h"

using namespace ausrvc;

namespace {

struct Service {
    uint16_t kind;
    uint16_t inetPort;
    uint16_t ipxSocket;
    bool inetStream;  // also offered over IPv4 stream transport
};

// The IPX sockets of SNMP and its trap are those RFC 1420 assigns.
constexpr Service kServices[] = {
    {AUSRVC_SERVICE_SNMP, 161, 0x900F, false},
    {AUSRVC_SERVICE_SNMP_TRAP, 162, 0x9010, false},
    {AUSRVC_SERVICE_PORT_47545, 47545, 0xB9B9, true},
    {AUSRVC_SERVICE_NO_PORT, 0, 0, true},
};

const Service* FindService(uint16_t kind) noexcept {
    for (const Service& service : kServices) {
        if (service.kind == kind) return &service;
    }
    return nullptr;
}

}  // namespace

extern "C" int32_t AuSrvcMakeAddrByService(uint16_t transport, uint16_t kind,
                                           const Auaddr* templateAddr, Auaddr* result) {
    if (!templateAddr || !result) return RefuseAddress(kAddrInvalidArgument);
    // memmove: the template may be the result itself. A refusal below leaves this copy.
    std::memmove(result, templateAddr, sizeof(Auaddr));

    const Service* service = FindService(kind);
    const bool datagram = transport == AUSRVC_TRANSPORT_DATAGRAM;
    switch (result->addr1.family) {
        case AUSRVC_AF_INET:
            if (!service) return RefuseAddress(kAddrInvalidArgument);
            if (!datagram && !service->inetStream) return RefuseAddress(kAddrNotSupported);
            result->protocol = datagram ? AUSRVC_PROTO_UDP : AUSRVC_PROTO_TCP;
            result->addr1.inet.port = AuSrvcChgWordH2N(service->inetPort);
            return AUSRVC_OK;
        case AUSRVC_AF_IPX:
            if (!service) return RefuseAddress(kAddrInvalidArgument);
            if (!datagram) return RefuseAddress(kAddrNotSupported);
            result->protocol = AUSRVC_PROTO_IPX;
            result->addr1.ipx.socketNumber = AuSrvcChgWordH2N(service->ipxSocket);
            return AUSRVC_OK;
        case AUSRVC_AF_PORT:
        case AUSRVC_AF_PORT_1394:
            // A local port has no well-known services: any kind and transport clears it.
            result->addr1.port.servicePort = 0;
            return AUSRVC_OK;
        default:  // AppleTalk offers no services; other families are not accepted here
            return RefuseAddress(kAddrNotSupported);
    }
}
