// Failed hand-overs seen from inside: each failure result, and that a failure leaves no
// work item behind (the allocation count covers the library's own allocations here, and
// each queue tells how many items it lists).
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
        {"PostWork to no queue", [] { return PostWork({}, RecordCall, nullptr, 1, 2); }},
    });

    // Live targets everywhere: only the null callback, handler or reserved number stops
    // the call, which would otherwise queue something. The main context's record is the
    // live one.
    ContextWindow& live = MainContextWindow;
    ASSERT_NE(CreateContextWindow(live, ModuleInstance), nullptr);
    RegisterContext(self, live);
    RegisterContext(kLive, live);
    MainWindow.store(live.window);
    // Its queue's storage, made by the first item and kept while it lives.
    ASSERT_EQ(AuSrvcYield(RecordCall, 0, 0), AUSRVC_OK);
    PumpPending();
    ClearCalls();
    ExpectFailsLeavingNothing({
        {"Yield, null callback", [] { return AuSrvcYield(nullptr, 1, 2); }},
        {"YieldToMain, null callback", [] { return AuSrvcYieldToMain(nullptr, 1, 2); }},
        {"ChangeContext, null callback", [] { return AuSrvcChangeContext(kLive, nullptr, 1, 2); }},
        {"ChangeContextByInstance, null callback",
         [] { return AuSrvcChangeContextByInstance(20, nullptr, 1, 2); }},
        {"YieldEx, null callback", [] { return AuSrvcYieldEx(nullptr, RecordCall, 1, 2); }},
        {"YieldToMainEx, null callback",
         [] { return AuSrvcYieldToMainEx(nullptr, RecordCall, 1, 2); }},
        {"ChangeContextEx, null callback",
         [] { return AuSrvcChangeContextEx(kLive, nullptr, RecordCall, 1, 2); }},
        {"ChangeContextByInstanceEx, null callback",
         [] { return AuSrvcChangeContextByInstanceEx(20, nullptr, RecordCall, 1, 2); }},
        {"SendMessageEx of the work number",
         [] { return AuSrvcSendMessageEx(kLive, WM_AVSRVC_WORK, 0, 0, nullptr); }},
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

    EXPECT_EQ(ListedItems(live), 0u);

    // The queue sees the library's items: a successful hand-over is listed until it ran.
    ASSERT_EQ(AuSrvcYield(RecordCall, 1, 2), AUSRVC_OK);
    EXPECT_EQ(ListedItems(live), 1u);
    PumpPending();
    EXPECT_EQ(ListedItems(live), 0u);
    EXPECT_EQ(Calls().size(), 1u);

    // Registered windows that are gone behind the library's back: the post fails and the
    // item is taken off the queue at once.
    const HWND liveWindow = live.window;
    ASSERT_TRUE(DestroyWindow(liveWindow));
    RegisterContext(kDead, live);
    ExpectFailsLeavingNothing({
        {"Yield, post fails", [] { return AuSrvcYield(RecordCall, 1, 2); }},
        {"YieldToMain, post fails", [] { return AuSrvcYieldToMain(RecordCall, 1, 2); }},
        {"ChangeContext, post fails", [] { return AuSrvcChangeContext(kDead, RecordCall, 1, 2); }},
        {"ChangeContextByInstance, post fails",
         [] { return AuSrvcChangeContextByInstance(21, RecordCall, 1, 2); }},
    });
    EXPECT_EQ(ListedItems(live), 0u);
    // A post the platform refuses is a failure; a send has no such answer to give.
    EXPECT_EQ(AuSrvcPostMessage(kDead, WM_USER, 0, 0), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcSendMessage(kDead, WM_USER, 0, 0), AUSRVC_OK);

    PumpPending();
    EXPECT_EQ(Calls().size(), 1u);
    MainWindow.store(nullptr);
    {
        LockGuard guard(ContextLock);
        for (uint32_t id : {uint32_t{self}, kLive, kDead}) ContextWindows.Erase(id);
    }
    AbandonContextWindow(live, ModuleInstance);
}

namespace {

ContextWindow* ending = nullptr;
int32_t latePost = 1;
int lateRuns = 0;

void CountLate(uint64_t, uint64_t) { ++lateRuns; }

// Posts to the window as DestroyWindow is about to destroy it.
LRESULT CALLBACK PostAsTheWindowEnds(int code, WPARAM wParam, LPARAM) {
    if (code == HCBT_DESTROYWND && reinterpret_cast<HWND>(wParam) == ending->window) {
        latePost = PostWork(ending->Ref(), CountLate, CountLate, 7, 0);
    }
    return 0;
}

}  // namespace

// A context that is ending takes no more work: a hand-over made while its window goes
// (here from a hook inside its destruction) is refused, so neither the item nor its
// release is ever called.
TEST_F(ContextSwitchInternalTest, WorkHandedOverAsTheWindowEndsIsRefused) {
    ContextWindow w;
    ASSERT_NE(CreateContextWindow(w, ModuleInstance), nullptr);
    ending = &w;
    HHOOK hook = SetWindowsHookExA(WH_CBT, PostAsTheWindowEnds, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    DestroyContextWindow(w, ModuleInstance);
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(latePost, AUSRVC_FAILED);
    PumpPending();
    EXPECT_EQ(lateRuns, 0);
}
