// Shared pieces of the fuzz targets over the address records.
#ifndef AUSRVC_FUZZ_FUZZ_SUPPORT_H
#define AUSRVC_FUZZ_FUZZ_SUPPORT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ausrvc_addr.h"
#include "tests/support/guarded.h"

// A property that does not hold reports itself and aborts; libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

namespace fuzz_support {

using testing_support::Guarded;

// A source record in a heap block of exactly its size, so that AddressSanitizer sees any
// read beyond it. Short inputs are padded with zeros.
template <typename Record>
std::unique_ptr<Record> RecordFrom(const uint8_t* data, size_t size) {
    auto record = std::make_unique<Record>();
    if (size > 0) std::memcpy(record.get(), data, std::min(size, sizeof(Record)));
    return record;
}

// A result record between guard regions, also on the heap.
template <typename Record>
std::unique_ptr<Guarded<Record>> GuardedResult() {
    return std::make_unique<Guarded<Record>>();
}

template <typename Record>
bool SameBytes(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// n bytes of a from aOffset equal n bytes of b from bOffset (records of any types).
inline bool SameRange(const void* a, size_t aOffset, const void* b, size_t bOffset, size_t n) {
    return std::memcmp(static_cast<const uint8_t*>(a) + aOffset,
                       static_cast<const uint8_t*>(b) + bOffset, n) == 0;
}

inline bool AllZero(const void* data, size_t from, size_t to) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::all_of(bytes + from, bytes + to, [](uint8_t b) { return b == 0; });
}

inline bool IsSocketFamily(uint16_t family) {
    return family == AUSRVC_AF_INET || family == AUSRVC_AF_IPX || family == AUSRVC_AF_APPLETALK;
}

// Whether the name field holds a terminator within its first `size` bytes.
inline bool Terminated(const char* name, size_t size) {
    return std::memchr(name, '\0', size) != nullptr;
}

inline uint16_t ExpectedProtocolClass(uint16_t protocol) {
    if (protocol == AUSRVC_PROTO_PORT_CLASS1 || protocol == AUSRVC_PROTO_PORT_CLASS1_ALT) return 1;
    return protocol == AUSRVC_PROTO_PORT_CLASS2 ? 2 : 0;
}

// What every full port address rebuilt from a compact one looks like, whatever the
// compact form held: family 0x9707, the service-port byte widened, the name and zeros
// after it, addr2 repeating bytes 2-27 and zeros after that.
inline void CheckRebuiltPortAddress(const Auaddr& full) {
    FUZZ_CHECK(full.addr1.port.family == AUSRVC_AF_PORT);
    FUZZ_CHECK(full.addr1.port.servicePort <= 0xFF);
    const size_t length = std::strlen(full.addr1.port.portName);
    FUZZ_CHECK(length <= 13);
    FUZZ_CHECK(AllZero(&full, offsetof(Auaddr, addr1.port.portName) + length, 130));
    FUZZ_CHECK(SameRange(&full, 130, &full, 2, 26));
    FUZZ_CHECK(AllZero(&full, 156, sizeof(Auaddr)));
}

}  // namespace fuzz_support

#endif
