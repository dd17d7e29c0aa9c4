// The debug hooks accept any input and do nothing, through the real DLL: arguments that
// would fault if read, formats that would write if formatted, other parameter lists.
#include <gtest/gtest.h>

#include <cstring>

#include "ausrvc.h"

namespace {

// Reading through it faults.
const char* const kBad = reinterpret_cast<const char*>(static_cast<uintptr_t>(1));

}  // namespace

// Pointers that would fault if read, and "%n" formats whose targets would be written if
// the trace were formatted: nothing faults, no target changes, the thread's last error
// stays as it was.
TEST(DebugHooksTest, AcceptAnyInputAndDoNothing) {
    int written = 0x5A5A5A5A;
    char name[16];
    std::memcpy(name, "module-name-xyz", sizeof name);
    SetLastError(0xC0FFEE);
    AuSrvcAssert(nullptr, nullptr, 0);
    AuSrvcAssert(kBad, kBad, -1);
    AuSrvcDebugSetModuleName(nullptr);
    AuSrvcDebugSetModuleName(kBad);
    AuSrvcDebugSetModuleName(name);
    AuSrvcDebugSetModuleID(0);
    AuSrvcDebugSetModuleID(0xFFFFFFFF);
    AuSrvcDebugTraceX(0, nullptr);
    AuSrvcDebugTraceX(0, "%n", &written);
    AuSrvcDebugTraceX(0xFFFFFFFF, "%s %s %n", kBad, kBad, &written);
    AuSrvcDebugTraceX(5, kBad, 1, 2.5, kBad);
    EXPECT_EQ(GetLastError(), 0xC0FFEEu);
    EXPECT_EQ(written, 0x5A5A5A5A) << "a trace was formatted";
    EXPECT_EQ(std::memcmp(name, "module-name-xyz", sizeof name), 0);
}

// Callers written against other parameter lists: fewer or more arguments than declared,
// every one of them a pointer that faults if read.
TEST(DebugHooksTest, AcceptOtherParameterLists) {
    HMODULE dll = GetModuleHandleA("ausrvc.dll");
    ASSERT_NE(dll, nullptr);
    using None = void (*)();
    using Many =
        void (*)(const char*, const char*, const char*, const char*, const char*, const char*);
    int written = 7;
    for (const char* name : {"AuSrvcAssert", "AuSrvcDebugSetModuleName", "AuSrvcDebugSetModuleID",
                             "AuSrvcDebugTraceX"}) {
        FARPROC hook = GetProcAddress(dll, name);
        ASSERT_NE(hook, nullptr) << name;
        reinterpret_cast<None>(reinterpret_cast<void*>(hook))();
        reinterpret_cast<Many>(reinterpret_cast<void*>(hook))(kBad, kBad, kBad, kBad, kBad, kBad);
        reinterpret_cast<Many>(reinterpret_cast<void*>(
            hook))("%n%n", reinterpret_cast<const char*>(&written), kBad, kBad, kBad, kBad);
    }
    EXPECT_EQ(written, 7);
}

// The documented answer: no trace level is ever set, so the level is always 0.
TEST(DebugHooksTest, GetDebugLevelGivesTheDocumentedZero) { EXPECT_EQ(AuSrvcGetDebugLevel(), 0); }
