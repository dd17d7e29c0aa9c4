#include "addr/port_name.h"

namespace ausrvc {

namespace {
// Not isdigit(): its answer depends on the locale and is undefined for negative chars.
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
}  // namespace

uint32_t PortNumber(const char* name, size_t length) noexcept {
    if (!name) return 0;
    size_t i = 0;
    while (i < length && name[i] != '\0' && !IsDigit(name[i])) ++i;
    uint32_t value = 0;
    for (; i < length && IsDigit(name[i]); ++i) {
        const uint32_t digit = static_cast<uint32_t>(name[i] - '0');
        value = value > (kPortNumberMax - digit) / 10 ? kPortNumberMax : value * 10 + digit;
    }
    return value;
}

}  // namespace ausrvc
