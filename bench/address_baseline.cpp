// The baseline of the address rows: the bytes that the compact form holds, copied as they
// are into a cleared record each way.
#include <cstring>

#include "ausrvc_addr.h"

namespace bench {

void CopyToCompact(const Auaddr* source, Nsaddr* result) {
    std::memset(result, 0, sizeof *result);
    std::memcpy(result, source, sizeof *result);
}

void CopyToFull(const Nsaddr* source, Auaddr* result) {
    std::memset(result, 0, sizeof *result);
    std::memcpy(result, source, sizeof *source);
}

}  // namespace bench
