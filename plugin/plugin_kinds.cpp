/*
 * Maps a numeric plug-in kind to its three-letter extension through one fixed table.
 */
#include "plugin/plugin_kinds.h"

namespace ausrvc {

const PlugInKind PlugInKinds[kPlugInKindCount] = {
    {1, "dev"},  {11, "sts"},  {12, "job"},  {13, "ifo"},  {14, "net"},
    {15, "ext"}, {100, "nch"}, {200, "oim"}, {300, "ndh"}, {20, "wdp"},
    {21, "wnp"}, {400, "dif"}, {500, "fsc"}, {600, "dfp"}, {999, "vdp"},
};

const char* PlugInExtension(int32_t kind) noexcept {
    // Rows are not in kind order (20 follows 300), so a binary search would fail.
    for (const PlugInKind& entry : PlugInKinds) {
        if (entry.kind == kind) return entry.extension;
    }
    // An unlisted kind, such as 2, yields null.
    return nullptr;
}

}  // namespace ausrvc
