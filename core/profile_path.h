// Composing the default profile's path from a module's path. Platform-free.
#ifndef AUSRVC_CORE_PROFILE_PATH_H
#define AUSRVC_CORE_PROFILE_PATH_H

#include <cstddef>

namespace ausrvc {

constexpr char kProfileFileName[] = "auvdc.dat";

// Writes the directory of `modulePath` (through its last backslash) followed by
// "auvdc.dat" into `out`. A path without a backslash gives the bare name. When the
// result would not fit `out` (terminator included), `out` is left as it is and false
// is returned.
bool BuildProfilePath(const char* modulePath, size_t length, char (&out)[260]) noexcept;

}  // namespace ausrvc

#endif
