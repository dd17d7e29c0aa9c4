/* The address interface from a C caller: the header compiles as C, and the field names
 * reach the same bytes as from C++. In Windows builds the whole ausrvc.h is used. */
#ifdef _WIN32
#include "ausrvc.h"
#else
#include "ausrvc_addr.h"
#endif

#include <string.h>

int32_t CMakeSnmpTrapAddress(Auaddr* result) {
    Auaddr device;
    memset(&device, 0, sizeof device);
    device.addr1.inet.family = AUSRVC_AF_INET;
    device.addr1.inet.address[0] = 192;
    device.addr1.inet.address[1] = 168;
    device.addr1.inet.address[2] = 1;
    device.addr1.inet.address[3] = 20;
    return AuSrvcMakeAddrByService(AUSRVC_TRANSPORT_DATAGRAM, AUSRVC_SERVICE_SNMP_TRAP, &device,
                                   result);
}

int32_t CCompactUsbPort(Nsaddr* result) {
    Auaddr port;
    memset(&port, 0, sizeof port);
    port.protocol = AUSRVC_PROTO_PORT_CLASS2;
    port.addr1.port.family = AUSRVC_AF_PORT;
    port.addr1.port.servicePort = 0x0203;
    strcpy(port.addr1.port.portName, "USB042");
    return AuSrvcAuaddrToNsaddr(&port, result);
}
