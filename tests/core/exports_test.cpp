// The DLL's export table and imports, read from the loaded image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include <windows.h>

#include "ausrvc_export_list.h"
#include "support/export_table.h"

namespace {

struct Export {
    const char* name;
    WORD ordinal;
};

// Every export of ausrvc.def and every function the public headers declare
// (ausrvc_export_list.h is made from them at build time).
#define AUSRVC_EXPORT_ROW(name, ordinal) {#name, ordinal},
const Export kExports[] = {AUSRVC_DEF_EXPORTS(AUSRVC_EXPORT_ROW)};
#undef AUSRVC_EXPORT_ROW
#define AUSRVC_DECLARED_NAME(name) #name,
const char* const kDeclared[] = {AUSRVC_DECLARED_FUNCTIONS(AUSRVC_DECLARED_NAME)};
#undef AUSRVC_DECLARED_NAME

// Ordinals above the highest listed that must be empty too.
constexpr WORD kOrdinalMargin = 64;

// Each call takes another reference that is not given back, so pointers into the image stay valid
// after a test ends. The result is null when loading fails, which callers must check before
// reading headers.
HMODULE Dll() {
    HMODULE module = LoadLibraryA("ausrvc.dll");
    return module;
}

// A module handle is the address the image is mapped at, so base 0x180000000 with rva 0x1000 gives
// 0x180001000. This holds for a loaded image, not for the raw file, where sections lie at other
// offsets.
template <typename T>
const T* At(HMODULE module, DWORD rva) {
    return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(module) + rva);
}

// The 64-bit header layout is assumed; in a 32-bit image the data directories would sit at a
// different offset.
const IMAGE_NT_HEADERS64* Headers(HMODULE module) {
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    return At<IMAGE_NT_HEADERS64>(module, dos->e_lfanew);
}

// What `a` has that `b` has not, for a message.
std::string Without(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::string text;
    for (const std::string& s : a) {
        if (!b.count(s)) text += " " + s;
    }
    return text.empty() ? " (none)" : text;
}

std::string Lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

TEST(ExportsTest, EveryFunctionAtItsOrdinalByNameAndNumber) {
    HMODULE dll = Dll();
    ASSERT_NE(dll, nullptr);
    for (const Export& e : kExports) {
        FARPROC byName = GetProcAddress(dll, e.name);
        FARPROC byOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(e.ordinal));
        // Needed beside the comparison below, which two failed lookups would also pass as equal
        // nulls.
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(byName, byOrdinal) << e.name << " @" << e.ordinal;
    }
}

// The table holds the .def's exports and nothing else, and the loader finds no function at
// any other ordinal up to past the highest listed.
TEST(ExportsTest, NoOtherOrdinalOrNameIsUsed) {
    HMODULE dll = Dll();
    ASSERT_NE(dll, nullptr);
    auto row = [](const std::string& name, WORD ordinal) {
        return (name.empty() ? "(no name)" : name) + " @" + std::to_string(ordinal);
    };
    std::set<std::string> expected;
    std::set<WORD> listed;
    for (const Export& e : kExports) {
        expected.insert(row(e.name, e.ordinal));
        listed.insert(e.ordinal);
    }
    const std::vector<testing_support::ModuleExport> table = testing_support::ExportTable(dll);
    ASSERT_FALSE(table.empty());
    std::set<std::string> found;
    for (const testing_support::ModuleExport& e : table) found.insert(row(e.name, e.ordinal));
    EXPECT_EQ(found, expected) << "exported, not in ausrvc.def:" << Without(found, expected)
                               << "\nin ausrvc.def, not exported:" << Without(expected, found);
    EXPECT_EQ(table.size(), expected.size());  // no ordinal exported under two names

    for (int n = 1; n <= *listed.rbegin() + kOrdinalMargin; ++n) {
        const auto ordinal = static_cast<WORD>(n);
        if (listed.count(ordinal)) continue;
        EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(ordinal)), nullptr) << "@" << ordinal;
    }
}

// What the public headers declare is exported, so a program that calls it links and loads.
TEST(ExportsTest, EveryDeclaredFunctionIsExported) {
    std::set<std::string> listed, declared;
    for (const Export& e : kExports) listed.insert(e.name);
    for (const char* name : kDeclared) {
        EXPECT_TRUE(declared.insert(name).second) << name << " is declared twice";
    }
    EXPECT_EQ(declared, listed) << "declared, not in ausrvc.def:" << Without(declared, listed)
                                << "\nin ausrvc.def, not declared:" << Without(listed, declared);
}

// A host needs nothing but Windows itself: no GCC runtime DLLs.
TEST(ExportsTest, ImportsOnlySystemDlls) {
    const std::set<std::string> system = {"kernel32.dll", "user32.dll", "advapi32.dll",
                                          "msvcrt.dll",   "ws2_32.dll", "version.dll"};
    HMODULE dll = Dll();
    ASSERT_NE(dll, nullptr);
    const auto& dir = Headers(dll)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    int count = 0;
    // The descriptor array carries no length; a zeroed entry ends it.
    for (auto d = At<IMAGE_IMPORT_DESCRIPTOR>(dll, dir.VirtualAddress); d->Name != 0; ++d) {
        std::string name = Lower(At<char>(dll, d->Name));
        // A rfind from position 0 that returns 0 is a prefix test, admitting the API set names
        // Windows resolves itself.
        EXPECT_TRUE(system.count(name) || name.rfind("api-ms-win-", 0) == 0) << name;
        ++count;
    }
    // Without this, an empty import table would pass unexamined.
    EXPECT_GT(count, 0);
}
