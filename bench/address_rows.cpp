// Address conversion both ways (Auaddr to Nsaddr and back) against memset + memcpy of the
// same bytes: each record cleared, then the compact form's 34 bytes copied.
#include <cstring>

#include "ausrvc_addr.h"
#include "bench/portable_rows.h"

namespace bench {

// In their own translation unit, so that they are calls as the conversions are.
void CopyToCompact(const Auaddr* source, Nsaddr* result);
void CopyToFull(const Nsaddr* source, Auaddr* result);

namespace {

constexpr long kRounds = 2000000;
constexpr int kRecords = 8;

enum Kind { Inet, Port };

struct Records {
    Auaddr full[kRecords];
};

Records Make(Kind kind) {
    static const char* const kPortNames[kRecords] = {"LPT1",     "LPT2", "USB001",   "USB002",
                                                     "LPT_USB3", "COM1", "LPT.USB4", "USB010"};
    Records r;
    std::memset(&r, 0, sizeof r);
    for (int i = 0; i < kRecords; ++i) {
        Auaddr& a = r.full[i];
        if (kind == Inet) {
            a.protocol = AUSRVC_PROTO_TCP;
            a.addr1.inet.family = AUSRVC_AF_INET;
            a.addr1.inet.port = static_cast<uint16_t>(0x2300 + i);
            a.addr1.inet.address[0] = 192;
            a.addr1.inet.address[1] = 168;
            a.addr1.inet.address[3] = static_cast<uint8_t>(10 + i);
            a.addr2 = a.addr1;
        } else {
            a.protocol = i % 2 ? AUSRVC_PROTO_PORT_CLASS1 : AUSRVC_PROTO_PORT_CLASS2;
            a.addr1.port.family = AUSRVC_AF_PORT;
            a.addr1.port.servicePort = static_cast<uint16_t>(i);
            std::strcpy(a.addr1.port.portName, kPortNames[i]);
        }
    }
    return r;
}

// Nanoseconds per round trip, or kFailed when a conversion fails.
double RoundTrips(Side side, int kind) {
    const Records records = Make(static_cast<Kind>(kind));
    Nsaddr compact;
    Auaddr back;
    bool ok = true;
    const double start = Now();
    for (long i = 0; i < kRounds; ++i) {
        const Auaddr& source = records.full[i % kRecords];
        if (side == Side::Library) {
            ok &= AuSrvcAuaddrToNsaddr(&source, &compact) == AUSRVC_OK;
            ok &= AuSrvcNsaddrToAuaddr(&compact, &back) == AUSRVC_OK;
        } else {
            CopyToCompact(&source, &compact);
            CopyToFull(&compact, &back);
        }
        Consume(&back);
    }
    const double elapsed = Now() - start;
    return ok ? elapsed * 1e9 / kRounds : kFailed;
}

constexpr const char kCopies[] = "memset + memcpy, both ways";

}  // namespace

std::vector<Row> AddressRows() {
    return {
        {"address conversion both ways, IPv4",
         "ns/op",
         kCopies,
         RoundTrips,
         Inet,
         {Goal::CostAtMost, 3.0}},
        {"address conversion both ways, local port",
         "ns/op",
         kCopies,
         RoundTrips,
         Port,
         {Goal::CostAtMost, 3.0}},
    };
}

}  // namespace bench
