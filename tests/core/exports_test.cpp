// The DLL's export table and imports, read from the loaded image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include <windows.h>

namespace {

struct Export {
    const char* name;
    WORD ordinal;
};

// Every exported function and its ordinal, in ordinal order.
const Export kExports[] = {
    {"AuSrvcStartup", 300},
    {"AuSrvcShutdown", 301},
    {"AuSrvcMemAlloc", 310},
    {"AuSrvcMemFree", 311},
    {"AuSrvcMemReAlloc", 312},
    {"AuSrvcTimerStart", 321},
    {"AuSrvcTimerStop", 322},
    {"AuSrvcThreadCreate", 330},
    {"AuSrvcThreadDestroy", 331},
    {"AuSrvcYieldToMain", 332},
    {"AuSrvcSendMessage", 333},
    {"AuSrvcPostMessage", 334},
    {"AuSrvcGetContext", 335},
    {"AuSrvcBindInstanceToContext", 336},
    {"AuSrvcChangeContext", 337},
    {"AuSrvcChangeContextByInstance", 338},
    {"AuSrvcYield", 339},
    {"AuSrvcCSCreate", 340},
    {"AuSrvcCSDelete", 341},
    {"AuSrvcCSEnter", 342},
    {"AuSrvcCSLeave", 343},
    {"AuSrvcInitializeProfile", 350},
    {"AuSrvcWriteProfileInt", 351},
    {"AuSrvcWriteProfileString", 352},
    {"AuSrvcGetProfileInt", 353},
    {"AuSrvcGetProfileString", 354},
    {"AuSrvcGetProfileIntEx", 355},
    {"AuSrvcGetProfileStringEx", 356},
    {"AuSrvcFindPlugIn", 360},
    {"AuSrvcFindPlugInClose", 361},
    {"AuSrvcLoadPlugIn", 362},
    {"AuSrvcFreePlugIn", 363},
    {"AuSrvcPrivateIntializeProfile", 364},
    {"AuSrvcGetPrivateProfileInt", 365},
    {"AuSrvcGetPrivateProfileString", 366},
    {"AuSrvcGetPrivateProfileIntCf", 367},
    {"AuSrvcGetPrivateProfileStringCf", 368},
    {"AuSrvcFindPlugInEx", 370},
    {"AuSrvcAssert", 390},
    {"AuSrvcDebugTraceX", 391},
    {"AuSrvcDebugSetModuleID", 392},
    {"AuSrvcDebugSetModuleName", 393},
    {"AuSrvcGetDebugLevel", 394},
    {"AuSrvcIsBadWritePtr", 410},
    {"AuSrvcMakeAddrByService", 420},
    {"AuSrvcChgWordH2N", 421},
    {"AuSrvcChgWordN2H", 422},
    {"AuSrvcChgDWordH2N", 423},
    {"AuSrvcChgDWordN2H", 424},
    {"AuSrvcGetAddrID", 425},
    {"AuSrvcAuaddrToNsaddr", 427},
    {"AuSrvcNsaddrToAuaddr", 428},
    {"AuSrvcWritePrivateProfileString", 430},
    {"AuSrvcWritePrivateProfileInt", 431},
    {"AuSrvcGetOsVersion", 433},
    {"AuSrvcGetRegValue", 434},
    {"AuSrvcGetTickCount", 435},
    {"AuSrvcSleep", 436},
    {"AuSrvcGetPrivateProfileStruct", 440},
    {"AuSrvcWritePrivateProfileStruct", 441},
    {"AuSrvcRegOpenKey", 450},
    {"AuSrvcRegQueryValue", 451},
    {"AuSrvcRegCloseKey", 452},
    {"AuSrvcYieldEx", 460},
    {"AuSrvcYieldToMainEx", 461},
    {"AuSrvcChangeContextEx", 462},
    {"AuSrvcChangeContextByInstanceEx", 463},
    {"AuSrvcTimerStartEx", 464},
    {"AuSrvcSendMessageEx", 465},
    {"AuSrvcFreeModule", 466},
};
// The interface has 70 exports; a row lost from the table would go unnoticed otherwise.
static_assert(sizeof kExports / sizeof kExports[0] == 70, "every export has its row");

HMODULE Dll() {
    HMODULE module = LoadLibraryA("ausrvc.dll");
    return module;
}

template <typename T>
const T* At(HMODULE module, DWORD rva) {
    return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(module) + rva);
}

const IMAGE_NT_HEADERS64* Headers(HMODULE module) {
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    return At<IMAGE_NT_HEADERS64>(module, dos->e_lfanew);
}

std::string Lower(std::string s) {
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
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(byName, byOrdinal) << e.name << " @" << e.ordinal;
    }
}

TEST(ExportsTest, NoOtherOrdinalOrNameIsUsed) {
    HMODULE dll = Dll();
    ASSERT_NE(dll, nullptr);
    std::set<WORD> expected;
    std::set<std::string> names;
    for (const Export& e : kExports) {
        expected.insert(e.ordinal);
        names.insert(e.name);
    }
    for (WORD ordinal = 300; ordinal <= 480; ++ordinal) {
        if (expected.count(ordinal)) continue;
        EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(ordinal)), nullptr) << "@" << ordinal;
    }

    const auto& dir = Headers(dll)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(dir.VirtualAddress, 0u);
    auto exports = At<IMAGE_EXPORT_DIRECTORY>(dll, dir.VirtualAddress);
    auto nameRvas = At<DWORD>(dll, exports->AddressOfNames);
    auto functions = At<DWORD>(dll, exports->AddressOfFunctions);
    std::set<std::string> found;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) found.insert(At<char>(dll, nameRvas[i]));
    EXPECT_EQ(found, names);
    DWORD used = 0;
    for (DWORD i = 0; i < exports->NumberOfFunctions; ++i) used += functions[i] != 0;
    EXPECT_EQ(used, expected.size());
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
    for (auto d = At<IMAGE_IMPORT_DESCRIPTOR>(dll, dir.VirtualAddress); d->Name != 0; ++d) {
        std::string name = Lower(At<char>(dll, d->Name));
        EXPECT_TRUE(system.count(name) || name.rfind("api-ms-win-", 0) == 0) << name;
        ++count;
    }
    EXPECT_GT(count, 0);
}
