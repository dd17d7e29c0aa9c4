// Start-up and shut-down through the real DLL, observed from outside: the main context's
// message-only window and the registration of its class.
#include <gtest/gtest.h>

#include "ausrvc.h"

namespace {

HINSTANCE Dll() { return GetModuleHandleA("ausrvc.dll"); }

// Message-only windows of every process on the desktop are visible: keep our own. A walk
// is cut short when the window it stands on is destroyed by another process meanwhile;
// such a walk is started again.
HWND FindContextWindow(HWND after = nullptr) {
    for (;;) {
        HWND w = after;
        HWND previous = after;
        while ((w = FindWindowExA(HWND_MESSAGE, w, AUSRVC_WINDOW_CLASS, nullptr)) != nullptr) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == GetCurrentProcessId()) return w;
            previous = w;
        }
        if (previous == after || IsWindow(previous)) return nullptr;
    }
}

bool ClassRegistered() {
    WNDCLASSA wc;
    return GetClassInfoA(Dll(), AUSRVC_WINDOW_CLASS, &wc) != FALSE;
}

}  // namespace

TEST(StartupTest, TwoStartupsTwoShutdownsMakeOneMainWindow) {
    ASSERT_EQ(FindContextWindow(), nullptr);
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    HWND main = FindContextWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(main, nullptr), GetCurrentThreadId());

    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    EXPECT_EQ(FindContextWindow(), main);
    EXPECT_EQ(FindContextWindow(main), nullptr);

    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    EXPECT_TRUE(IsWindow(main));
    EXPECT_TRUE(ClassRegistered());

    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(FindContextWindow(), nullptr);
    EXPECT_FALSE(ClassRegistered());
}

TEST(StartupTest, RestartCreatesAFreshWindow) {
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    ASSERT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    EXPECT_FALSE(ClassRegistered());
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    EXPECT_NE(FindContextWindow(), nullptr);
    EXPECT_TRUE(ClassRegistered());
    AuSrvcShutdown();
    EXPECT_EQ(FindContextWindow(), nullptr);
}

TEST(StartupTest, StrayShutdownThenStartupGivesMainContext) {
    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    HWND main = FindContextWindow();
    EXPECT_NE(main, nullptr);
    // One shut-down undoes it: the stray one was not counted.
    AuSrvcShutdown();
    EXPECT_FALSE(IsWindow(main));
}

TEST(StartupTest, FailedFirstStartupIsRetried) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = Dll();
    wc.lpszClassName = AUSRVC_WINDOW_CLASS;
    ASSERT_NE(RegisterClassA(&wc), 0);
    EXPECT_EQ(AuSrvcStartup(), AUSRVC_FAILED);
    EXPECT_EQ(FindContextWindow(), nullptr);
    ASSERT_TRUE(UnregisterClassA(AUSRVC_WINDOW_CLASS, Dll()));

    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    HWND main = FindContextWindow();
    EXPECT_NE(main, nullptr);
    // The failure left the count at "not started", so one shut-down is the last.
    AuSrvcShutdown();
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(ClassRegistered());
}
