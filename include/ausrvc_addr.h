/*
 * ausrvc_addr.h: device addresses. The two caller-owned address records, their family
 * codes and protocol numbers, the byte-order helpers, service addresses and the
 * conversions between the records.
 *
 * ausrvc.h includes this header; it needs no <windows.h>, so code that only handles
 * addresses may include it on its own.
 *
 * Both records are packed byte layouts with fixed offsets, identical for every compiler
 * (checked below). Multi-byte fields are in host byte order (little-endian on x86-64),
 * except those marked network order. Text is single-byte and NUL-terminated.
 *
 * None of these functions keeps state or takes a lock: any thread may call them at any
 * time, also before the first AuSrvcStartup and after the last AuSrvcShutdown. A caller
 * must not change a record while a call reads or writes it.
 */
#ifndef AUSRVC_ADDR_H
#define AUSRVC_ADDR_H

#include "ausrvc_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Address family codes: the first 16-bit field of every address area. Socket addresses
 * use the sockets library's codes; the local-port codes are this framework's own.
 */
#define AUSRVC_AF_INET             0x0002 /* IPv4 (AF_INET) */
#define AUSRVC_AF_IPX              0x0006 /* IPX (AF_IPX) */
#define AUSRVC_AF_APPLETALK        0x0010 /* AppleTalk (AF_APPLETALK) */
#define AUSRVC_AF_PORT             0x9707 /* local port in general; also names beginning "LPT" */
#define AUSRVC_AF_PORT_1394        0x9777 /* IEEE 1394 port, name beginning "ZRGA1394" */
#define AUSRVC_AF_PORT_LPT_USB     0x9807 /* name beginning "LPT_USB" */
#define AUSRVC_AF_PORT_LPT_DOT_USB 0x980A /* name beginning "LPT.USB" */
#define AUSRVC_AF_PORT_USB         0x9901 /* name beginning "USB" but not "USBPRN" */

/* Protocol numbers (the protocol field of both records, host order). */
#define AUSRVC_PROTO_TCP             6    /* IPv4 stream services */
#define AUSRVC_PROTO_UDP             17   /* IPv4 datagram services */
#define AUSRVC_PROTO_IPX             1000 /* IPX services (NSPROTO_IPX) */
#define AUSRVC_PROTO_PORT_CLASS1     262  /* port protocol of class 1 */
#define AUSRVC_PROTO_PORT_CLASS1_ALT 273  /* port protocol of class 1 */
#define AUSRVC_PROTO_PORT_CLASS2     270  /* port protocol of class 2 */

/* Service kinds and transports for AuSrvcMakeAddrByService. */
#define AUSRVC_SERVICE_SNMP       1  /* SNMP agent: IPv4 port 161, IPX socket 0x900F */
#define AUSRVC_SERVICE_SNMP_TRAP  2  /* SNMP trap: IPv4 port 162, IPX socket 0x9010 */
#define AUSRVC_SERVICE_PORT_47545 11 /* IPv4 port and IPX socket 47545 (0xB9B9) */
#define AUSRVC_SERVICE_NO_PORT    12 /* no fixed port: port and socket 0 */
#define AUSRVC_TRANSPORT_STREAM   1  /* SOCK_STREAM; any value but 2 means stream */
#define AUSRVC_TRANSPORT_DATAGRAM 2  /* SOCK_DGRAM */

#pragma pack(push, 1)

/* The start of an IPv4 socket address, laid out as sockaddr_in (16 bytes). */
typedef struct AuaddrInet {
    uint16_t family;    /* AUSRVC_AF_INET */
    uint16_t port;      /* network order */
    uint8_t address[4]; /* network order */
    uint8_t zero[8];
} AuaddrInet;

/* An IPX socket address, laid out as sockaddr_ipx (14 bytes). */
typedef struct AuaddrIpx {
    uint16_t family; /* AUSRVC_AF_IPX */
    uint8_t network[4];
    uint8_t node[6];
    uint16_t socketNumber; /* network order */
} AuaddrIpx;

/* An AppleTalk socket address, laid out as sockaddr_at (6 bytes). */
typedef struct AuaddrAppleTalk {
    uint16_t family; /* AUSRVC_AF_APPLETALK */
    uint16_t network;
    uint8_t node;
    uint8_t socketNumber;
} AuaddrAppleTalk;

/* A local port in an Auaddr area (families AUSRVC_AF_PORT and AUSRVC_AF_PORT_1394). */
typedef struct AuaddrPort {
    uint16_t family;
    uint16_t servicePort; /* host order; only its low byte survives in an Nsaddr */
    char portName[124];   /* NUL-terminated; at most 13 characters to fit an Nsaddr */
} AuaddrPort;

/* One 128-byte address area of an Auaddr; every form begins with its family code. */
typedef union AuaddrArea {
    uint16_t family;
    AuaddrInet inet;
    AuaddrIpx ipx;
    AuaddrAppleTalk appleTalk;
    AuaddrPort port;
    uint8_t bytes[128]; /* a socket address structure is stored here as it is */
} AuaddrArea;

/*
 * The full address record (258 bytes). addr1 classifies the record by its family; addr2
 * takes the same forms and is carried along.
 */
typedef struct Auaddr {
    uint16_t protocol;
    AuaddrArea addr1;
    AuaddrArea addr2;
} Auaddr;

/* The port part of an Nsaddr's first area. */
typedef struct NsaddrPortInfo {
    uint16_t family;        /* AUSRVC_AF_PORT when written by the library */
    uint8_t portNumber;     /* first run of digits in the name, low 8 bits */
    uint8_t servicePort;    /* low byte of the Auaddr's servicePort */
    uint16_t protocolClass; /* 1 for protocols 262 and 273, 2 for 270, otherwise 0 */
    uint8_t reserved[10];   /* zero */
} NsaddrPortInfo;

/* The port part of an Nsaddr's second area. */
typedef struct NsaddrPortName {
    uint16_t family;   /* AUSRVC_AF_PORT */
    char portName[14]; /* at most 13 characters, NUL-terminated within the field */
} NsaddrPortName;

/* A 16-byte area of an Nsaddr: the first 16 bytes of a socket address, or a port form. */
typedef union NsaddrArea1 {
    uint16_t family;
    AuaddrInet inet;
    AuaddrIpx ipx;
    AuaddrAppleTalk appleTalk;
    NsaddrPortInfo port;
    uint8_t bytes[16];
} NsaddrArea1;

typedef union NsaddrArea2 {
    uint16_t family;
    AuaddrInet inet;
    AuaddrIpx ipx;
    AuaddrAppleTalk appleTalk;
    NsaddrPortName port;
    uint8_t bytes[16];
} NsaddrArea2;

/* The compact address record (34 bytes). */
typedef struct Nsaddr {
    uint16_t protocol;
    NsaddrArea1 addr1;
    NsaddrArea2 addr2;
} Nsaddr;

#pragma pack(pop)

AUSRVC_STATIC_ASSERT(sizeof(AuaddrInet) == 16, "AuaddrInet is 16 bytes");
AUSRVC_STATIC_ASSERT(sizeof(AuaddrIpx) == 14, "AuaddrIpx is 14 bytes");
AUSRVC_STATIC_ASSERT(sizeof(AuaddrAppleTalk) == 6, "AuaddrAppleTalk is 6 bytes");
AUSRVC_STATIC_ASSERT(sizeof(AuaddrArea) == 128, "AuaddrArea is 128 bytes");
AUSRVC_STATIC_ASSERT(sizeof(Auaddr) == 258, "Auaddr is 258 bytes");
AUSRVC_STATIC_ASSERT(sizeof(NsaddrArea1) == 16, "NsaddrArea1 is 16 bytes");
AUSRVC_STATIC_ASSERT(sizeof(NsaddrArea2) == 16, "NsaddrArea2 is 16 bytes");
AUSRVC_STATIC_ASSERT(sizeof(Nsaddr) == 34, "Nsaddr is 34 bytes");

AUSRVC_ASSERT_FIELD(Auaddr, protocol, 0);
AUSRVC_ASSERT_FIELD(Auaddr, addr1, 2);
AUSRVC_ASSERT_FIELD(Auaddr, addr1.family, 2);
AUSRVC_ASSERT_FIELD(Auaddr, addr1.inet.port, 4);
AUSRVC_ASSERT_FIELD(Auaddr, addr1.inet.address, 6);
AUSRVC_ASSERT_FIELD(Auaddr, addr1.inet.zero, 10);
AUSRVC_ASSERT_FIELD(Auaddr, addr1.ipx.network, 4);
AUSRVC_ASSERT_FIELD(Auaddr, addr1.ipx.node, 8);
AUSRVC_ASSERT_FIELD(Auaddr, addr1.ipx.socketNumber, 14);
AUSRVC_ASSERT_FIELD(Auaddr, addr1.appleTalk.network, 4);
AUSRVC_ASSERT_FIELD(Auaddr, addr1.appleTalk.node, 6);
AUSRVC_ASSERT_FIELD(Auaddr, addr1.appleTalk.socketNumber, 7);
AUSRVC_ASSERT_FIELD(Auaddr, addr1.port.servicePort, 4);
AUSRVC_ASSERT_FIELD(Auaddr, addr1.port.portName, 6);
AUSRVC_ASSERT_FIELD(Auaddr, addr2, 130);
AUSRVC_ASSERT_FIELD(Auaddr, addr2.family, 130);
AUSRVC_ASSERT_FIELD(Auaddr, addr2.port.servicePort, 132);
AUSRVC_ASSERT_FIELD(Auaddr, addr2.port.portName, 134);

AUSRVC_ASSERT_FIELD(Nsaddr, protocol, 0);
AUSRVC_ASSERT_FIELD(Nsaddr, addr1, 2);
AUSRVC_ASSERT_FIELD(Nsaddr, addr1.family, 2);
AUSRVC_ASSERT_FIELD(Nsaddr, addr1.inet.port, 4);
AUSRVC_ASSERT_FIELD(Nsaddr, addr1.ipx.socketNumber, 14);
AUSRVC_ASSERT_FIELD(Nsaddr, addr1.port.portNumber, 4);
AUSRVC_ASSERT_FIELD(Nsaddr, addr1.port.servicePort, 5);
AUSRVC_ASSERT_FIELD(Nsaddr, addr1.port.protocolClass, 6);
AUSRVC_ASSERT_FIELD(Nsaddr, addr1.port.reserved, 8);
AUSRVC_ASSERT_FIELD(Nsaddr, addr2, 18);
AUSRVC_ASSERT_FIELD(Nsaddr, addr2.family, 18);
AUSRVC_ASSERT_FIELD(Nsaddr, addr2.port.portName, 20);

/*
 * The family code of the record's first area (offset 2), exactly as stored, whatever its
 * value; 0 for a null pointer. The record is only read. Any thread.
 */
AUSRVC_API uint16_t AuSrvcGetAddrID(const Auaddr* addr);

/*
 * Byte order of the fields kept in network order, as the sockets library's htons, ntohs,
 * htonl and ntohl. On the little-endian host each reverses the bytes of its argument, so
 * the H2N and N2H forms give the same result. They cannot fail. Any thread.
 */
AUSRVC_API uint16_t AuSrvcChgWordH2N(uint16_t value);
AUSRVC_API uint16_t AuSrvcChgWordN2H(uint16_t value);
AUSRVC_API uint32_t AuSrvcChgDWordH2N(uint32_t value);
AUSRVC_API uint32_t AuSrvcChgDWordN2H(uint32_t value);

/*
 * Builds the address of a device's well-known service: copies the 258-byte template into
 * the result, then sets the fields that the template's family and the service call for.
 * transport 2 (datagram) or any other value (stream); kind one of AUSRVC_SERVICE_*.
 *   IPv4: protocol 17 (datagram) or 6 (stream) and the port in inet.port. SNMP and SNMP
 *         trap have no stream form.
 *   IPX:  protocol 1000 and the socket in ipx.socketNumber; datagram only.
 *   Ports (AUSRVC_AF_PORT, AUSRVC_AF_PORT_1394): servicePort becomes 0 for any kind and
 *         transport; nothing else changes.
 * Returns AUSRVC_OK, or AUSRVC_FAILED for a null pointer (nothing written), for AppleTalk,
 * any other family or a refused kind or transport (the result then equals the template).
 * The template and the result may be the same record. Any thread.
 */
AUSRVC_API int32_t AuSrvcMakeAddrByService(uint16_t transport, uint16_t kind,
                                           const Auaddr* templateAddr, Auaddr* result);

/*
 * Converts a full address to the compact form. The result is cleared first. Socket
 * addresses (IPv4, IPX, AppleTalk) keep the protocol and the first 16 bytes of each area,
 * byte for byte. Ports (AUSRVC_AF_PORT, AUSRVC_AF_PORT_1394) keep the protocol, the name,
 * the low byte of servicePort, the port number read from the name's first run of digits
 * and the protocol class; both families become AUSRVC_AF_PORT.
 * Returns AUSRVC_OK, or AUSRVC_FAILED for a null pointer (nothing written), for any other
 * family, or for a port name that does not fit the compact form with its terminator (14 or
 * more characters, or no terminator within the name area): a shortened name would name
 * another port. After a failure with a result the result is all zero. The source is only read and
 * must not overlap the result. Any thread.
 */
AUSRVC_API int32_t AuSrvcAuaddrToNsaddr(const Auaddr* source, Nsaddr* result);

/*
 * Converts a compact address to the full form. The result is cleared first. Socket
 * addresses copy the protocol and both 16-byte areas into the start of addr1 and addr2.
 * Ports (AUSRVC_AF_PORT, _LPT_USB, _LPT_DOT_USB, _USB; not _1394) give protocol, family
 * AUSRVC_AF_PORT, servicePort widened from its byte and the name; addr2 then repeats the
 * first 26 bytes of addr1 (family, servicePort and the start of the name). portNumber and
 * protocolClass are not read.
 * Returns AUSRVC_OK, or AUSRVC_FAILED for a null pointer (nothing written), for any other
 * family, or for a name field without a terminator. After a failure with a result the
 * result is all zero. The source is only read and must not overlap the result. Any
 * thread.
 */
AUSRVC_API int32_t AuSrvcNsaddrToAuaddr(const Nsaddr* source, Auaddr* result);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* AUSRVC_ADDR_H */
