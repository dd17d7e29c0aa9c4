#include "config/numbered_name.h"

#include <cstring>

namespace ausrvc {

bool FormatNumberedName(const char* prefix, int32_t number,
                        char (&out)[kNumberedNameSize]) noexcept {
    out[0] = '\0';
    if (!prefix) return false;

    // Digits in reverse; widened so that INT32_MIN negates safely. As with "%02d" the
    // sign counts towards the two places: 3 gives 03, -3 stays -3.
    char digits[12];
    size_t count = 0;
    int64_t magnitude = number < 0 ? -static_cast<int64_t>(number) : number;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (count < 2 && number >= 0) digits[count++] = '0';

    size_t prefixLength = std::strlen(prefix);
    size_t length = prefixLength + (number < 0 ? 1 : 0) + count;
    if (length >= kNumberedNameSize) return false;

    char* p = out;
    std::memcpy(p, prefix, prefixLength);
    p += prefixLength;
    if (number < 0) *p++ = '-';
    while (count > 0) *p++ = digits[--count];
    *p = '\0';
    return true;
}

}  // namespace ausrvc
