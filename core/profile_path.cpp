#include "core/profile_path.h"

#include <cstring>

namespace ausrvc {

bool BuildProfilePath(const char* modulePath, size_t length, char (&out)[260]) noexcept {
    size_t directory = length;
    while (directory > 0 && modulePath[directory - 1] != '\\') --directory;
    if (directory + sizeof kProfileFileName > sizeof out) return false;
    // memmove: the caller may pass `out` itself as the module path.
    std::memmove(out, modulePath, directory);
    std::memcpy(out + directory, kProfileFileName, sizeof kProfileFileName);
    return true;
}

}  // namespace ausrvc
