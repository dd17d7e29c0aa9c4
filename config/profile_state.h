// The configuration's module-wide state: the path of the default profile.
#ifndef AUSRVC_CONFIG_PROFILE_STATE_H
#define AUSRVC_CONFIG_PROFILE_STATE_H

#include <windows.h>

#include <cstddef>

namespace ausrvc {

constexpr size_t kPathSize = MAX_PATH;  // 259 characters and the terminator

// Default profile; read without a lock by the profile functions.
extern char ProfilePath[kPathSize];

// Points ProfilePath at "auvdc.dat" in the directory of `module`.
void SetProfilePath(HMODULE module) noexcept;

}  // namespace ausrvc

#endif
