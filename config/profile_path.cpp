#include "config/profile_path.h"

#include <cstring>

namespace ausrvc {

bool BuildProfilePath(const char* modulePath, size_t length, char (&out)[260]) noexcept {
    return BuildPathBeside(modulePath, length, kProfileFileName, out);
}

bool BuildPathBeside(const char* path, size_t length, const char* fileName,
                     char (&out)[260]) noexcept {
    size_t directory = length;
    while (directory > 0 && path[directory - 1] != '\\') --directory;
    size_t nameSize = std::strlen(fileName) + 1;
    if (nameSize > sizeof out || directory > sizeof out - nameSize) return false;
    // memmove: the caller may pass `out` itself as the path.
    std::memmove(out, path, directory);
    std::memcpy(out + directory, fileName, nameSize);
    return true;
}

}  // namespace ausrvc
