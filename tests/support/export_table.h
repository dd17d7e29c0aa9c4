// The export table of a loaded module, read from its image as the loader reads it.
#ifndef AUSRVC_TESTS_SUPPORT_EXPORT_TABLE_H
#define AUSRVC_TESTS_SUPPORT_EXPORT_TABLE_H

#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

struct ModuleExport {
    WORD ordinal;
    std::string name;  // empty for a function exported by its ordinal only
};

// Every used ordinal of the module, once for each name it is exported by, in ordinal
// order; empty when the module has no export table.
std::vector<ModuleExport> ExportTable(HMODULE module);

}  // namespace testing_support

#endif
