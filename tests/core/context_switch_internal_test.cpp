// Failed hand-overs seen from inside: each failure result, and that a failure leaves no
// work item behind (the allocation count covers the library's own allocations here).
#include <gtest/gtest.h>

#include <functional>

#include "ausrvc.h"
#include "context_calls.h"
#include "context_internal.h"
#include "core/context_switch.h"
#include "core/module_state.h"
#include "support/alloc_counter.h"
#include "support/pump.h"

using namespace ausrvc;
using namespace context_calls;
using testing_support::LiveAllocations;
using testing_support::PumpPending;

namespace {

constexpr uint32_t kLive = 0x7FFFFF00;      // no thread has such identifiers
constexpr uint32_t kDead = 0x7FFFFF04;      // registered with a destroyed window
constexpr uint32_t kNoWindow = 0x7FFFFF08;  // bound to, never registered

void Register(uint32_t context, HWND window) {
    LockGuard guard(ContextLock);
    ContextWindows.Erase(context);
    ContextWindows.Insert(context, reinterpret_cast<uint64_t>(window));
}

HWND DeadWindow() {
    HWND w = CreateWindowExA(0, "STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                             nullptr);
    DestroyWindow(w);
    return w;
}

struct Row {
    const char* name;
    std::function<int32_t()> call;
};

// Every row fails and changes nothing on the heap.
void ExpectFailsLeavingNothing(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const long before = LiveAllocations();
        const int32_t result = row.call();
        const long after = LiveAllocations();
        EXPECT_EQ(result, AUSRVC_FAILED);
        EXPECT_EQ(after, before);
    }
}

using ContextSwitchInternalTest = ContextInternalTest;

}  // namespace

TEST_F(ContextSwitchInternalTest, FailuresLeaveNoWorkItemBehind) {
    const DWORD self = GetCurrentThreadId();
    ASSERT_EQ(AuSrvcBindInstanceToContext(20, kLive), AUSRVC_OK);
    ASSERT_EQ(AuSrvcBindInstanceToContext(21, kDead), AUSRVC_OK);
    ASSERT_EQ(AuSrvcBindInstanceToContext(22, kNoWindow), AUSRVC_OK);
    ASSERT_EQ(AuSrvcBindInstanceToContext(23, 1ull << 32), AUSRVC_OK);  // low half 0

    // Nothing to hand over to: not started, this thread no context, unknown contexts.
    ExpectFailsLeavingNothing({
        {"Yield on a thread that is no context", [] { return AuSrvcYield(RecordCall, 1, 2); }},
        {"YieldToMain before start-up", [] { return AuSrvcYieldToMain(RecordCall, 1, 2); }},
        {"ChangeContext to an unknown context",
         [] { return AuSrvcChangeContext(kNoWindow, RecordCall, 1, 2); }},
        {"ChangeContext to context 0", [] { return AuSrvcChangeContext(0, RecordCall, 1, 2); }},
        {"ChangeContextByInstance, instance not bound",
         [] { return AuSrvcChangeContextByInstance(99, RecordCall, 1, 2); }},
        {"ChangeContextByInstance, instance 0",
         [] { return AuSrvcChangeContextByInstance(0, RecordCall, 1, 2); }},
        {"ChangeContextByInstance, bound context has no window",
         [] { return AuSrvcChangeContextByInstance(22, RecordCall, 1, 2); }},
        {"ChangeContextByInstance, bound to context 0",
         [] { return AuSrvcChangeContextByInstance(23, RecordCall, 1, 2); }},
        {"SendMessage to an unknown context",
         [] { return AuSrvcSendMessage(kNoWindow, WM_USER, 0, 0); }},
        {"PostMessage to an unknown context",
         [] { return AuSrvcPostMessage(kNoWindow, WM_USER, 0, 0); }},
        {"PostWorkItem to no window", [] { return PostWorkItem(nullptr, RecordCall, 1, 2); }},
    });

    // Live targets everywhere: only the null callback, handler or reserved number stops
    // the call, which would otherwise queue something.
    ContextWindow live;
    ASSERT_NE(CreateContextWindow(live, ModuleInstance), nullptr);
    Register(self, live.window);
    Register(kLive, live.window);
    MainWindow.store(live.window);
    ExpectFailsLeavingNothing({
        {"Yield, null callback", [] { return AuSrvcYield(nullptr, 1, 2); }},
        {"YieldToMain, null callback", [] { return AuSrvcYieldToMain(nullptr, 1, 2); }},
        {"ChangeContext, null callback", [] { return AuSrvcChangeContext(kLive, nullptr, 1, 2); }},
        {"ChangeContextByInstance, null callback",
         [] { return AuSrvcChangeContextByInstance(20, nullptr, 1, 2); }},
        {"PostMessage of the work number",
         [] { return AuSrvcPostMessage(kLive, WM_AVSRVC_WORK, 0, 0); }},
        {"PostMessage of the quit number",
         [] { return AuSrvcPostMessage(kLive, WM_AVSRVC_QUIT, 0, 0); }},
        {"ThreadCreate, null handler",
         [] {
             uint64_t context;
             HWND window;
             return AuSrvcThreadCreate(&context, &window, nullptr);
         }},
    });

    // The counter sees the library's items: a successful hand-over holds one until it ran.
    const long before = LiveAllocations();
    ASSERT_EQ(AuSrvcYield(RecordCall, 1, 2), AUSRVC_OK);
    EXPECT_EQ(LiveAllocations(), before + 1);
    PumpPending();
    EXPECT_EQ(LiveAllocations(), before);
    EXPECT_EQ(Calls().size(), 1u);

    // Registered windows that are gone: the post fails and the item is released at once.
    HWND dead = DeadWindow();
    ASSERT_FALSE(IsWindow(dead));
    Register(self, dead);
    Register(kDead, dead);
    MainWindow.store(dead);
    ExpectFailsLeavingNothing({
        {"Yield, post fails", [] { return AuSrvcYield(RecordCall, 1, 2); }},
        {"YieldToMain, post fails", [] { return AuSrvcYieldToMain(RecordCall, 1, 2); }},
        {"ChangeContext, post fails", [] { return AuSrvcChangeContext(kDead, RecordCall, 1, 2); }},
        {"ChangeContextByInstance, post fails",
         [] { return AuSrvcChangeContextByInstance(21, RecordCall, 1, 2); }},
    });
    // A post the platform refuses is a failure; a send has no such answer to give.
    EXPECT_EQ(AuSrvcPostMessage(kDead, WM_USER, 0, 0), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcSendMessage(kDead, WM_USER, 0, 0), AUSRVC_OK);

    PumpPending();
    EXPECT_EQ(Calls().size(), 1u);
    MainWindow.store(nullptr);
    DestroyContextWindow(live, ModuleInstance);
}

namespace {

HWND endingWindow = nullptr;
int32_t latePost = 1;

// Posts to the window as DestroyWindow is about to destroy it: after its owner emptied its
// queue, before the window is gone.
LRESULT CALLBACK PostAsTheWindowEnds(int code, WPARAM wParam, LPARAM) {
    if (code == HCBT_DESTROYWND && reinterpret_cast<HWND>(wParam) == endingWindow) {
        latePost = PostWorkItem(endingWindow, RecordCall, 7, 0);
    }
    return 0;
}

}  // namespace

// The window's end swallows a post that came after its queue was emptied; the item was
// accepted, so it must be released all the same, not lost.
TEST_F(ContextSwitchInternalTest, WorkPostedAsTheWindowEndsIsReleased) {
    ContextWindow w;
    ASSERT_NE(CreateContextWindow(w, ModuleInstance), nullptr);
    endingWindow = w.window;
    const long before = LiveAllocations();
    HHOOK hook = SetWindowsHookExA(WH_CBT, PostAsTheWindowEnds, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    DestroyContextWindow(w, ModuleInstance);
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(latePost, AUSRVC_OK);
    EXPECT_EQ(LiveAllocations(), before);
    PumpPending();
    EXPECT_TRUE(Calls().empty());
}
