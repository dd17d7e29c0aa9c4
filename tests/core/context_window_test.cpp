#include "core/context_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "context_internal.h"
#include "core/context_switch.h"
#include "core/module_state.h"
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
        ContextInternalTest::WarmQueuePool();
    }
};

int ran = 0;
int released = 0;
std::vector<uint64_t> order;
std::vector<DWORD> threads;
void Count(uint64_t, uint64_t) { ++ran; }
void CountRelease(uint64_t, uint64_t) { ++released; }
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
    ASSERT_EQ(PostWork(record.Ref(), Count, nullptr, 0, 0), AUSRVC_OK);
    PumpPending();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(SendMessageA(w, WM_AVSRVC_QUIT, 0, 0), 0);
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

// A work message runs only the item its window's queue lists under that serial and key:
// what anybody else sends or posts with the number is ignored, whatever its parameters,
// and the items that were listed still run once, in order.
TEST_F(ContextWindowTest, WorkMessagesTheQueueDoesNotListRunNothing) {
    ContextWindow record, other;
    record.handler = Recorder;
    HWND w = CreateContextWindow(record, ModuleInstance);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(CreateContextWindow(other, ModuleInstance), nullptr);
    order.clear();
    // An item of the other window's, to borrow its serial and key.
    ASSERT_EQ(PostWork(other.Ref(), Record, nullptr, 99, 0), AUSRVC_OK);
    MSG borrowed;
    ASSERT_TRUE(PeekMessageA(&borrowed, other.window, WM_AVSRVC_WORK, WM_AVSRVC_WORK, PM_REMOVE));
    ASSERT_EQ(PostWork(record.Ref(), Record, nullptr, 1, 0), AUSRVC_OK);
    MSG own;
    ASSERT_TRUE(PeekMessageA(&own, w, WM_AVSRVC_WORK, WM_AVSRVC_WORK, PM_NOREMOVE));
    const WPARAM serial = own.wParam;
    const LPARAM key = own.lParam;
    uint64_t junk[8] = {};
    const struct {
        const char* name;
        WPARAM wParam;
        LPARAM lParam;
    } forged[] = {
        {"nothing", 0, 0},
        {"a pointer to memory of the sender's", serial, reinterpret_cast<LPARAM>(junk)},
        {"an address nobody owns", serial, 0x10},
        {"the key with another serial", serial + 1, key},
        {"the key of the next use of its slot", serial, key + (LPARAM{1} << 32)},
        {"another index", serial, key + 1},
        {"another window's serial and key", borrowed.wParam, borrowed.lParam},
    };
    for (const auto& f : forged) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(SendMessageA(w, WM_AVSRVC_WORK, f.wParam, f.lParam), 0);
    }
    // Posted too, where no later item can have the key.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(PostMessageA(w, WM_AVSRVC_WORK, forged[i].wParam, forged[i].lParam));
    }
    EXPECT_TRUE(order.empty());
    ASSERT_EQ(PostWork(record.Ref(), Record, nullptr, 2, 0), AUSRVC_OK);
    PumpPending();
    EXPECT_EQ(order, (std::vector<uint64_t>{1, 2}));
    // Sent again once run: the key names nothing any more.
    SendMessageA(w, WM_AVSRVC_WORK, serial, key);
    EXPECT_EQ(order.size(), 2u);
    EXPECT_TRUE(seen.empty()) << "a work message reached the handler";
    EXPECT_EQ(ListedItems(record), 0u);
    // The borrowed item is still listed by its own window, and runs there.
    DispatchMessageA(&borrowed);
    EXPECT_EQ(order, (std::vector<uint64_t>{1, 2, 99}));
    DestroyContextWindow(record, ModuleInstance);
    DestroyContextWindow(other, ModuleInstance);
}

// The window's end releases what is still queued, on its thread, without running it, and
// refuses what comes after.
TEST_F(ContextWindowTest, QueuedWorkIsReleasedUnrunWhenWindowIsDestroyed) {
    ContextWindow record;
    HWND w = CreateContextWindow(record, ModuleInstance);
    ASSERT_NE(w, nullptr);
    const long before = LiveAllocations();
    ran = released = 0;
    const QueueRef ref = record.Ref();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(PostWork(ref, Count, CountRelease, 0, 0), AUSRVC_OK);
    ASSERT_EQ(PostWork(ref, Count, nullptr, 0, 0), AUSRVC_OK);
    DestroyContextWindow(record, ModuleInstance);
    EXPECT_EQ(released, 3);
    EXPECT_EQ(LiveAllocations(), before);
    EXPECT_EQ(PostWork(ref, Count, CountRelease, 0, 0), AUSRVC_FAILED);
    PumpPending();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(released, 3);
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
    ASSERT_EQ(PostWork(ending.Ref(), Count, nullptr, 0, 0), AUSRVC_OK);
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
    std::thread producer([&record] {
        for (uint64_t i = 0; i < kItems; ++i) PostWork(record.Ref(), Record, nullptr, i, 0);
    });
    producer.join();
    ASSERT_TRUE(PumpUntil([] { return order.size() == kItems; }));
    for (uint64_t i = 0; i < kItems; ++i) {
        ASSERT_EQ(order[i], i);
        ASSERT_EQ(threads[i], GetCurrentThreadId());
    }
    DestroyContextWindow(record, ModuleInstance);
}

// Two windows of one thread keep their own work: the end of one releases only its own,
// and the other's still run.
TEST_F(ContextWindowTest, EachWindowKeepsItsOwnWork) {
    ContextWindow first, second;
    ASSERT_NE(CreateContextWindow(first, ModuleInstance), nullptr);
    ASSERT_NE(CreateContextWindow(second, ModuleInstance), nullptr);
    ran = released = 0;
    const QueueRef gone = second.Ref();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(PostWork(first.Ref(), Count, CountRelease, 0, 0), AUSRVC_OK);
        ASSERT_EQ(PostWork(gone, Count, CountRelease, 0, 0), AUSRVC_OK);
    }
    DestroyContextWindow(second, ModuleInstance);
    EXPECT_EQ(released, 3);
    EXPECT_EQ(ListedItems(first), 3u);
    EXPECT_EQ(PostWork(gone, Count, nullptr, 0, 0), AUSRVC_FAILED);
    EXPECT_TRUE(PumpUntil([] { return ran == 3; }));
    EXPECT_EQ(released, 3);
    DestroyContextWindow(first, ModuleInstance);
}
