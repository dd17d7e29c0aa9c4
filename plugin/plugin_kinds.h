// PlugInKinds: which file extension marks each kind of plug-in. Platform-free.
#ifndef AUSRVC_PLUGIN_PLUGIN_KINDS_H
#define AUSRVC_PLUGIN_PLUGIN_KINDS_H

#include <cstddef>
#include <cstdint>

namespace ausrvc {

struct PlugInKind {
    int32_t kind;
    const char* extension;  // without the dot
};

constexpr size_t kPlugInKindCount = 15;
extern const PlugInKind PlugInKinds[kPlugInKindCount];

// The extension of the first entry with `kind`, or null for a kind not in the table
// (kind 0 never is).
const char* PlugInExtension(int32_t kind) noexcept;

}  // namespace ausrvc

#endif
