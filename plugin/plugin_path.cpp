/*
 * Joins strings into a fixed-size path and finds where the directory part of a module path ends.
 */
#include "plugin/plugin_path.h"

#include <cstring>

namespace ausrvc {

bool JoinPath(char (&out)[kPlugInPathSize], std::initializer_list<const char*> parts) noexcept {
    char joined[kPlugInPathSize];
    size_t used = 0;
    for (const char* part : parts) {
        for (; *part != '\0'; ++part) {
            // One place stays kept for the terminator: the 259th character fits, a 260th fails.
            if (used == kPlugInPathSize - 1) return false;
            joined[used++] = *part;
        }
    }
    joined[used] = '\0';
    std::memcpy(out, joined, used + 1);
    return true;
}

size_t ModuleDirectoryLength(const char* path, size_t length) noexcept {
    for (size_t i = length; i-- > 1;) {
        if (path[i] == '\\') return i;
    }
    return length;
}

}  // namespace ausrvc
