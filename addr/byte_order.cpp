// Host and network byte order, computed without knowing the host's own order.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ausrvc_addr.h"

namespace {

// Lays the value's bytes out most significant first; compilers turn this into a byte
// swap on a little-endian host and into nothing on a big-endian one.
template <typename T>
T HostToNetwork(T value) noexcept {
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
    }
    T out;
    std::memcpy(&out, bytes, sizeof out);
    return out;
}

template <typename T>
T NetworkToHost(T value) noexcept {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof bytes);
    T out = 0;
    for (uint8_t byte : bytes) out = static_cast<T>((out << 8) | byte);
    return out;
}

}  // namespace

extern "C" uint16_t AuSrvcChgWordH2N(uint16_t value) { return HostToNetwork(value); }
extern "C" uint16_t AuSrvcChgWordN2H(uint16_t value) { return NetworkToHost(value); }
extern "C" uint32_t AuSrvcChgDWordH2N(uint32_t value) { return HostToNetwork(value); }
extern "C" uint32_t AuSrvcChgDWordN2H(uint32_t value) { return NetworkToHost(value); }
