// The debug hooks read nothing and change nothing, through the real DLL.
#include <gtest/gtest.h>

#include "ausrvc.h"

namespace {

const char* const kBad = reinterpret_cast<const char*>(static_cast<uintptr_t>(1));

}  // namespace

// Invalid pointers and format strings that would fault if read or formatted; afterwards the
// level is still 0 and the thread's last error untouched.
TEST(DebugHooksTest, AcceptAnyArgumentsAndChangeNothing) {
    SetLastError(0xC0FFEE);
    AuSrvcAssert(nullptr, nullptr, 0);
    AuSrvcAssert(kBad, kBad, -1);
    AuSrvcDebugSetModuleName(nullptr);
    AuSrvcDebugSetModuleName(kBad);
    AuSrvcDebugSetModuleID(0);
    AuSrvcDebugSetModuleID(0xFFFFFFFF);
    AuSrvcDebugTraceX(0, nullptr);
    AuSrvcDebugTraceX(0xFFFFFFFF, "%s %s %n", kBad, kBad, nullptr);
    AuSrvcDebugTraceX(5, kBad, 1, 2.5, kBad);
    EXPECT_EQ(GetLastError(), 0xC0FFEEu);
    EXPECT_EQ(AuSrvcGetDebugLevel(), 0);
}

// Callers written against other parameter lists: fewer or more arguments than declared.
TEST(DebugHooksTest, AcceptOtherParameterLists) {
    HMODULE dll = GetModuleHandleA("ausrvc.dll");
    ASSERT_NE(dll, nullptr);
    using None = void (*)();
    using Many = void (*)(const char*, const char*, const char*, const char*, const char*,
                          const char*);
    for (const char* name : {"AuSrvcAssert", "AuSrvcDebugSetModuleName", "AuSrvcDebugSetModuleID",
                             "AuSrvcDebugTraceX"}) {
        FARPROC hook = GetProcAddress(dll, name);
        ASSERT_NE(hook, nullptr) << name;
        reinterpret_cast<None>(reinterpret_cast<void*>(hook))();
        reinterpret_cast<Many>(reinterpret_cast<void*>(hook))(kBad, kBad, kBad, kBad, kBad, kBad);
    }
    EXPECT_EQ(AuSrvcGetDebugLevel(), 0);
}
