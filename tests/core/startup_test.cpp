// Start-up and shut-down through the real DLL, observed from outside: the main context's
// message-only window and the registration of its class.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ausrvc.h"
#include "support/pump.h"

namespace {

HINSTANCE Dll() { return GetModuleHandleA("ausrvc.dll"); }

// Message-only windows of every process on the desktop are visible: keep our own. A walk
// is cut short when the window it stands on is destroyed by another process meanwhile;
// such a walk is started again.
HWND WalkForContextWindow(HWND after) {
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

// Under the load of many test processes a walk now and then misses a window that exists
// (seen once in several hundred walks); a walk that finds nothing is made again.
HWND FindContextWindow(HWND after = nullptr) {
    for (int walk = 0; walk < 3; ++walk) {
        if (HWND found = WalkForContextWindow(after)) return found;
        Sleep(20);
    }
    return nullptr;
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

namespace {

std::atomic<int> mainRuns{0};
void CountMainRun(uint64_t, uint64_t) { ++mainRuns; }

int32_t ShutdownOnAnotherThread() {
    int32_t result = 0;
    std::thread([&result] { result = AuSrvcShutdown(); }).join();
    return result;
}

}  // namespace

// The last shut-down belongs to the main context's thread. Made anywhere else it is
// refused and changes nothing, so the host can still shut down properly; shut-downs that
// only lower the count are allowed from any thread.
TEST(StartupTest, LastShutdownOnAnotherThreadIsRefusedAndChangesNothing) {
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    HWND main = FindContextWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(ShutdownOnAnotherThread(), AUSRVC_OK);  // 2 -> 1: only counts
    EXPECT_EQ(ShutdownOnAnotherThread(), AUSRVC_FAILED);
    EXPECT_EQ(ShutdownOnAnotherThread(), AUSRVC_FAILED);
    EXPECT_TRUE(IsWindow(main));

    // Still started, once: work handed to main runs, a start-up only counts, and a single
    // shut-down on this thread would not be the last one after it.
    mainRuns = 0;
    ASSERT_EQ(AuSrvcYieldToMain(CountMainRun, 0, 0), AUSRVC_OK);
    EXPECT_TRUE(testing_support::PumpUntil([] { return mainRuns.load() == 1; }));
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    EXPECT_EQ(FindContextWindow(), main);
    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    EXPECT_TRUE(IsWindow(main));

    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    EXPECT_FALSE(IsWindow(main));
    EXPECT_FALSE(ClassRegistered());
    EXPECT_EQ(AuSrvcYieldToMain(CountMainRun, 0, 0), AUSRVC_FAILED);
    // And the library starts again, on whichever thread asks first.
    std::thread([] {
        EXPECT_EQ(AuSrvcStartup(), AUSRVC_OK);
        EXPECT_NE(FindContextWindow(), nullptr);
        EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
        EXPECT_EQ(FindContextWindow(), nullptr);
    }).join();
}

namespace {

HWND hostWindow = nullptr;
std::atomic<bool> insideShutdown{false};
std::atomic<int> hostCalls{0}, hostCallsInsideShutdown{0};

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 7) {
        ++hostCalls;
        if (insideShutdown) ++hostCallsInsideShutdown;
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// A message that another thread is sending to a host window of the main thread is handled
// when the host next retrieves messages, not inside the last shut-down, which retrieves no
// message at all.
TEST(StartupTest, LastShutdownHandlesNoMessageSentByAnotherThread) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "StartupTestHost";
    ASSERT_NE(RegisterClassA(&wc), 0);
    hostWindow = CreateWindowExA(0, wc.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 wc.hInstance, nullptr);
    ASSERT_NE(hostWindow, nullptr);

    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    ASSERT_EQ(AuSrvcYieldToMain(CountMainRun, 0, 0), AUSRVC_OK);  // work queued for the end
    LRESULT answer = 0;
    std::thread sender([&answer] { answer = SendMessageA(hostWindow, WM_USER + 7, 0, 0); });
    // The send is waiting in this thread's queue once the queue says so.
    const ULONGLONG deadline = GetTickCount64() + 5000;
    while (!(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE)) {
        ASSERT_LT(GetTickCount64(), deadline) << "the send never arrived";
        SwitchToThread();
    }
    insideShutdown = true;
    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    insideShutdown = false;
    EXPECT_EQ(hostCallsInsideShutdown.load(), 0);
    EXPECT_TRUE(testing_support::PumpUntil([] { return hostCalls.load() == 1; }));
    sender.join();
    EXPECT_EQ(answer, 1);
    DestroyWindow(hostWindow);
    UnregisterClassA(wc.lpszClassName, wc.hInstance);
}
