// Whether a profile path fits the platform's path buffers. Platform-free.
#ifndef AUSRVC_CONFIG_PATH_FIT_H
#define AUSRVC_CONFIG_PATH_FIT_H

#include <cstddef>

namespace ausrvc {

constexpr size_t kProfilePathSize = 260;  // MAX_PATH: 259 characters and the terminator

// False for a path of 260 characters or more; looks at no more than 260 bytes. Such a
// path never reaches the platform's profile functions: some of them resolve it into a
// fixed buffer and then open or create a file of another name. A null path fits (the
// readers hand it on with the platform's meaning; the writers refuse it themselves).
inline bool ProfilePathFits(const char* path) noexcept {
    if (!path) return true;
    for (size_t i = 0; i < kProfilePathSize; ++i) {
        if (path[i] == '\0') return true;
    }
    return false;
}

}  // namespace ausrvc

#endif
