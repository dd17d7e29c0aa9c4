// The port number carried in a port's name. Platform-free.
#ifndef AUSRVC_ADDR_PORT_NAME_H
#define AUSRVC_ADDR_PORT_NAME_H

#include <cstddef>
#include <cstdint>

namespace ausrvc {

constexpr uint32_t kPortNumberMax = 2147483647;

// The value of the first run of ASCII digits among the first `length` characters of
// `name` (fewer if a NUL comes first), read in base 10 and capped at kPortNumberMax as a
// 32-bit strtol caps it. Bytes of 0x80 and above are never digits. 0 for a null name or
// a name without a digit. Reads nothing past the run, the NUL or `length`.
uint32_t PortNumber(const char* name, size_t length) noexcept;

}  // namespace ausrvc

#endif
