#include "core/context_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/context_switch.h"
#include "core/module_state.h"
#include "core/work_item.h"
#include "support/alloc_counter.h"
#include "support/pump.h"

using namespace ausrvc;
using testing_support::LiveAllocations;
using testing_support::PumpPending;
using testing_support::PumpUntil;

namespace {

std::vector<UINT> seen;

LRESULT CALLBACK Recorder(HWND, UINT message, WPARAM, LPARAM) {
    seen.push_back(message);
    return message == WM_USER + 2 ? 42 : 0;
}

bool ClassRegistered() {
    WNDCLASSA wc;
    return GetClassInfoA(ModuleInstance, AUSRVC_WINDOW_CLASS, &wc) != FALSE;
}

class ContextWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleInstance = GetModuleHandleA(nullptr);
        seen.clear();
    }
};

int ran = 0;
std::vector<uint64_t> order;
std::vector<DWORD> threads;
void Count(uint64_t, uint64_t) { ++ran; }
void Record(uint64_t first, uint64_t) {
    order.push_back(first);
    threads.push_back(GetCurrentThreadId());
}

}  // namespace

// A, B, destroy A, destroy B: registered with A, kept while B lives, gone with B, and
// registered again by the next window.
TEST_F(ContextWindowTest, ClassLivesAsLongAsItsWindows) {
    ContextWindow a, b, c;
    EXPECT_FALSE(ClassRegistered());
    ASSERT_NE(CreateContextWindow(a, ModuleInstance), nullptr);
    EXPECT_TRUE(ClassRegistered());
    ASSERT_NE(CreateContextWindow(b, ModuleInstance), nullptr);
    DestroyContextWindow(a, ModuleInstance);
    EXPECT_TRUE(ClassRegistered());
    DestroyContextWindow(b, ModuleInstance);
    EXPECT_FALSE(ClassRegistered());
    EXPECT_EQ(WindowClassCount, 0);
    ASSERT_NE(CreateContextWindow(c, ModuleInstance), nullptr);
    EXPECT_TRUE(ClassRegistered());
    DestroyContextWindow(c, ModuleInstance);
    EXPECT_FALSE(ClassRegistered());
}

// A class registered by someone else makes creation fail and gives the count back.
TEST_F(ContextWindowTest, FailedRegistrationRestoresCount) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = ModuleInstance;
    wc.lpszClassName = AUSRVC_WINDOW_CLASS;
    ASSERT_NE(RegisterClassA(&wc), 0);
    ContextWindow record;
    EXPECT_EQ(CreateContextWindow(record, ModuleInstance), nullptr);
    EXPECT_EQ(record.window, nullptr);
    EXPECT_EQ(WindowClassCount, 0);
    ASSERT_TRUE(UnregisterClassA(AUSRVC_WINDOW_CLASS, ModuleInstance));
}

TEST_F(ContextWindowTest, HandlerSeesNeitherCreationNorDestructionMessages) {
    ContextWindow record;
    record.handler = Recorder;  // present from the start, so creation messages would show
    HWND w = CreateContextWindow(record, ModuleInstance);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(record.window, w);
    EXPECT_EQ(GetWindowLongPtrA(w, 0), reinterpret_cast<LONG_PTR>(&record));
    SendMessageA(w, WM_USER + 1, 0, 0);
    DestroyContextWindow(record, ModuleInstance);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(seen, std::vector<UINT>{WM_USER + 1});
}

// Non-zero handler results are returned; 0 falls through to DefWindowProcA; WM_DESTROY
// and the work message never reach the handler.
TEST_F(ContextWindowTest, HandlerResultsAndDefaultProcessing) {
    ContextWindow record;
    HWND w = CreateContextWindow(record, ModuleInstance);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(SetContextHandler(record, Recorder));

    EXPECT_EQ(SendMessageA(w, WM_USER + 2, 0, 0), 42);
    LRESULT byDefault = DefWindowProcA(w, WM_QUERYOPEN, 0, 0);
    ASSERT_NE(byDefault, 0);
    EXPECT_EQ(SendMessageA(w, WM_QUERYOPEN, 0, 0), byDefault);

    seen.clear();
    EXPECT_EQ(SendMessageA(w, WM_DESTROY, 0, 0), 0);
    EXPECT_TRUE(IsWindow(w));
    ran = 0;
    SendMessageA(w, WM_AVSRVC_WORK, 0, reinterpret_cast<LPARAM>(NewWorkItem(Count, 0, 0)));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(seen.empty());
    DestroyContextWindow(record, ModuleInstance);
}

TEST_F(ContextWindowTest, WindowWithoutHandlerUsesDefaultProcessing) {
    ContextWindow record;
    HWND w = CreateContextWindow(record, ModuleInstance);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(SendMessageA(w, WM_QUERYOPEN, 0, 0), DefWindowProcA(w, WM_QUERYOPEN, 0, 0));
    EXPECT_EQ(SendMessageA(w, WM_USER + 2, 0, 0), 0);
    DestroyContextWindow(record, ModuleInstance);
}

TEST_F(ContextWindowTest, HandlerIsStoredOnce) {
    ContextWindow record;
    EXPECT_TRUE(SetContextHandler(record, Recorder));
    EXPECT_FALSE(SetContextHandler(record, DefWindowProcA));
    EXPECT_EQ(record.handler.load(), Recorder);
}

TEST_F(ContextWindowTest, NullCallbackItemIsReleasedWithoutCall) {
    ContextWindow record;
    HWND w = CreateContextWindow(record, ModuleInstance);
    ASSERT_NE(w, nullptr);
    const long before = LiveAllocations();
    ASSERT_TRUE(
        PostMessageA(w, WM_AVSRVC_WORK, 0, reinterpret_cast<LPARAM>(NewWorkItem(nullptr, 1, 2))));
    EXPECT_EQ(LiveAllocations(), before + 1);
    PumpPending();
    EXPECT_EQ(LiveAllocations(), before);
    // A bare work message with no item is ignored.
    EXPECT_EQ(SendMessageA(w, WM_AVSRVC_WORK, 0, 0), 0);
    DestroyContextWindow(record, ModuleInstance);
}

TEST_F(ContextWindowTest, QueuedWorkIsReleasedUnrunWhenWindowIsDestroyed) {
    ContextWindow record;
    HWND w = CreateContextWindow(record, ModuleInstance);
    ASSERT_NE(w, nullptr);
    const long before = LiveAllocations();
    ran = 0;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(PostWorkItem(w, Count, 0, 0), AUSRVC_OK);
    DestroyContextWindow(record, ModuleInstance);
    EXPECT_EQ(LiveAllocations(), before);
    PumpPending();
    EXPECT_EQ(ran, 0);
}

// The end of a context window takes only its own work: the window's other messages reach
// no handler, and the thread's other messages - for another window, for the thread itself
// - stay queued, in their order, for the thread's own loop.
TEST_F(ContextWindowTest, WindowsEndLeavesTheThreadsOtherMessagesQueued) {
    ContextWindow ending, staying;
    ending.handler = Recorder;
    HWND w = CreateContextWindow(ending, ModuleInstance);
    HWND other = CreateContextWindow(staying, ModuleInstance);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(PostMessageA(other, WM_USER + 3, 3, 0));
    ASSERT_EQ(PostWorkItem(w, Count, 0, 0), AUSRVC_OK);
    ASSERT_TRUE(PostMessageA(w, WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER + 4, 4, 0));
    ASSERT_TRUE(PostMessageA(other, WM_USER + 5, 5, 0));
    ran = 0;
    DestroyContextWindow(ending, ModuleInstance);
    EXPECT_TRUE(seen.empty()) << "a message of the ending window reached its handler";

    std::vector<WPARAM> left;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_USER, WM_USER + 5, PM_REMOVE)) {
        EXPECT_TRUE(msg.hwnd == other || msg.hwnd == nullptr) << msg.message;
        left.push_back(msg.wParam);
    }
    EXPECT_EQ(left, (std::vector<WPARAM>{3, 4, 5}));
    EXPECT_EQ(ran, 0);
    DestroyContextWindow(staying, ModuleInstance);
}

// Items posted from another thread run on the window's thread, one by one, in post order.
TEST_F(ContextWindowTest, WorkRunsOnOwnerThreadInPostOrder) {
    ContextWindow record;
    HWND w = CreateContextWindow(record, ModuleInstance);
    ASSERT_NE(w, nullptr);
    order.clear();
    threads.clear();
    constexpr uint64_t kItems = 200;
    std::thread producer([w] {
        for (uint64_t i = 0; i < kItems; ++i) {
            PostMessageA(w, WM_AVSRVC_WORK, 0, reinterpret_cast<LPARAM>(NewWorkItem(Record, i, 0)));
        }
    });
    producer.join();
    ASSERT_TRUE(PumpUntil([] { return order.size() == kItems; }));
    for (uint64_t i = 0; i < kItems; ++i) {
        ASSERT_EQ(order[i], i);
        ASSERT_EQ(threads[i], GetCurrentThreadId());
    }
    DestroyContextWindow(record, ModuleInstance);
}

// Windows whose handles fall on one work stripe share its lock, not their items: the end
// of one releases only its own, and the other's still run.
TEST_F(ContextWindowTest, WindowsOnOneStripeKeepTheirOwnWork) {
    std::vector<std::unique_ptr<ContextWindow>> records;
    ContextWindow* first = nullptr;
    ContextWindow* second = nullptr;
    while (!second && records.size() <= kWorkStripeCount) {
        records.push_back(std::make_unique<ContextWindow>());
        ASSERT_NE(CreateContextWindow(*records.back(), ModuleInstance), nullptr);
        for (size_t i = 0; i + 1 < records.size() && !second; ++i) {
            if (&WorkStripeOf(records[i]->window) == &WorkStripeOf(records.back()->window)) {
                first = records[i].get();
                second = records.back().get();
            }
        }
    }
    ASSERT_NE(second, nullptr) << "more windows than stripes, and none shared one";

    const long before = LiveAllocations();
    ran = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(PostWorkItem(first->window, Count, 0, 0), AUSRVC_OK);
        ASSERT_EQ(PostWorkItem(second->window, Count, 0, 0), AUSRVC_OK);
    }
    EXPECT_EQ(LiveAllocations(), before + 6);
    const HWND gone = second->window;
    DestroyContextWindow(*second, ModuleInstance);
    EXPECT_EQ(LiveAllocations(), before + 3);
    // Nothing more can be listed for the window that has gone.
    EXPECT_EQ(PostWorkItem(gone, Count, 0, 0), AUSRVC_FAILED);
    EXPECT_TRUE(PumpUntil([] { return ran == 3; }));
    EXPECT_EQ(LiveAllocations(), before);
    for (auto& record : records) {
        if (record.get() != second) DestroyContextWindow(*record, ModuleInstance);
    }
}
