// Section and key names formed from a prefix and a number. Platform-free.
#ifndef AUSRVC_CONFIG_NUMBERED_NAME_H
#define AUSRVC_CONFIG_NUMBERED_NAME_H

#include <cstddef>
#include <cstdint>

namespace ausrvc {

constexpr size_t kNumberedNameSize = 64;  // 63 characters and the terminator

// Writes the prefix followed by the number as "%s%02d" writes them: signed decimal, at
// least two places (Port + 3 gives Port03, Port + 123 gives Port123, Tray + -3 gives
// Tray-3). A null prefix, or a name longer than 63 characters, gives false and the
// empty text: a name is never cut to a different one.
bool FormatNumberedName(const char* prefix, int32_t number,
                        char (&out)[kNumberedNameSize]) noexcept;

}  // namespace ausrvc

#endif
