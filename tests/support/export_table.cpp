#include "support/export_table.h"

namespace testing_support {

std::vector<ModuleExport> ExportTable(HMODULE module) {
    std::vector<ModuleExport> table;
    if (!module) return table;
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.VirtualAddress == 0) return table;
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    // The name table says, for each name, which slot of the function table it names.
    const auto* slots = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    for (DWORD slot = 0; slot < exports->NumberOfFunctions; ++slot) {
        if (functions[slot] == 0) continue;  // an ordinal in the range that nothing uses
        const auto ordinal = static_cast<WORD>(exports->Base + slot);
        bool named = false;
        for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
            if (slots[i] != slot) continue;
            table.push_back({ordinal, reinterpret_cast<const char*>(base + names[i])});
            named = true;
        }
        if (!named) table.push_back({ordinal, std::string()});
    }
    return table;
}

}  // namespace testing_support
