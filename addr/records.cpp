// Queries on the address records.
#include "ausrvc_addr.h"

extern "C" uint16_t AuSrvcGetAddrID(const Auaddr* addr) { return addr ? addr->addr1.family : 0; }
