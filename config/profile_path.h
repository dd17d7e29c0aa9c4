// Composing profile paths: the default profile beside a module, other files beside the
// default profile. Platform-free.
#ifndef AUSRVC_CONFIG_PROFILE_PATH_H
#define AUSRVC_CONFIG_PROFILE_PATH_H

#include <cstddef>

namespace ausrvc {

constexpr char kProfileFileName[] = "auvdc.dat";

// Writes the directory of `modulePath` (through its last backslash) followed by
// "auvdc.dat" into `out`. A path without a backslash gives the bare name. When the
// result would not fit `out` (terminator included), `out` is left as it is and false
// is returned.
bool BuildProfilePath(const char* modulePath, size_t length, char (&out)[260]) noexcept;

// Writes the directory of `path` (through its last backslash, none when it has none)
// followed by `fileName` into `out`, under the same rule: false and `out` unchanged when
// the result would not fit.
bool BuildPathBeside(const char* path, size_t length, const char* fileName,
                     char (&out)[260]) noexcept;

}  // namespace ausrvc

#endif
