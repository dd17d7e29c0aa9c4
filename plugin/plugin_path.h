// Bounded composition of plug-in search patterns and found paths. Platform-free.
#ifndef AUSRVC_PLUGIN_PLUGIN_PATH_H
#define AUSRVC_PLUGIN_PLUGIN_PATH_H

#include <cstddef>
#include <initializer_list>

namespace ausrvc {

constexpr size_t kPlugInPathSize = 260;  // 259 characters and the terminator

// Writes the concatenation of `parts` into `out`. When it would need more than 259
// characters, returns false and leaves `out` as it was; no part is read further than
// that, so a part need not be terminated within 260 bytes. `out` may be one of the parts.
bool JoinPath(char (&out)[kPlugInPathSize], std::initializer_list<const char*> parts) noexcept;

// Length of the directory part of a module's path: the text before the last backslash
// at positions length - 1 down to 1 (position 0 is not looked at), or the whole length
// when there is none.
size_t ModuleDirectoryLength(const char* path, size_t length) noexcept;

}  // namespace ausrvc

#endif
