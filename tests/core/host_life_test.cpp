// Contexts as real hosts use them, through the real DLL: nested message loops inside work
// items, start-ups racing on several threads, thread identifiers that come around again,
// and WM_CLOSE reaching a context window.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ausrvc.h"
#include "context_calls.h"
#include "support/pump.h"

using namespace context_calls;
using testing_support::PumpUntil;

namespace {

ULONGLONG Since(ULONGLONG start) { return GetTickCount64() - start; }

// A "pump until done" helper of the kind hosts run inside work items: it takes every
// message of the thread, thread messages included, for `ms`.
void NestedLoop(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (ULONGLONG now; (now = GetTickCount64()) < end;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

std::atomic<int> nestedStarted{0}, nestedEnded{0};

void RunNestedLoop(uint64_t ms, uint64_t) {
    ++nestedStarted;
    NestedLoop(static_cast<DWORD>(ms));
    ++nestedEnded;
}

void DestroySelfThenNestedLoop(uint64_t ms, uint64_t) {
    uint64_t self = 0;
    AuSrvcGetContext(&self);
    AuSrvcThreadDestroy(static_cast<uint32_t>(self));
    ++nestedStarted;
    NestedLoop(static_cast<DWORD>(ms));
    ++nestedEnded;
}

bool Ended(HANDLE thread, DWORD ms) { return WaitForSingleObject(thread, ms) == WAIT_OBJECT_0; }

}  // namespace

// A stop whose quit message a nested loop takes still ends the worker as soon as control
// is back in the library's loop: the destroy returns once the work item is done, not after
// its 30 s limit.
TEST(HostLifeTest, DestroyEndsAWorkerWhoseNestedLoopTookTheQuitMessage) {
    nestedStarted = nestedEnded = 0;
    Worker w = StartWorkerContext();
    ASSERT_NE(w.context, 0u);
    HANDLE thread = OpenContextThread(w.context);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(AuSrvcChangeContext(w.id(), RunNestedLoop, 1200, 0), AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([] { return nestedStarted.load() == 1; }));

    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(AuSrvcThreadDestroy(w.id()), AUSRVC_OK);
    const ULONGLONG took = Since(started);
    EXPECT_FALSE(IsWindow(w.window)) << "the worker's context outlived its destroy";
    EXPECT_TRUE(Ended(thread, 5000));
    EXPECT_EQ(nestedEnded.load(), 1);
    // Well inside the limit whatever the machine's load: the nested loop lasts 1.2 s.
    EXPECT_LT(took, 15000u);
    CloseHandle(thread);
}

// A worker that destroys itself and then runs a nested loop ends once the loop is over.
TEST(HostLifeTest, WorkerDestroyedFromItsOwnNestedLoopEnds) {
    nestedStarted = nestedEnded = 0;
    Worker w = StartWorkerContext();
    ASSERT_NE(w.context, 0u);
    HANDLE thread = OpenContextThread(w.context);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(AuSrvcChangeContext(w.id(), DestroySelfThenNestedLoop, 200, 0), AUSRVC_OK);
    EXPECT_TRUE(Ended(thread, 10000)) << "the worker never ended";
    EXPECT_EQ(nestedEnded.load(), 1);
    EXPECT_EQ(AuSrvcChangeContext(w.id(), RecordCall, 0, 0), AUSRVC_FAILED);
    CloseHandle(thread);
}

namespace {

void Nothing(uint64_t, uint64_t) {}

// Two threads start the library at the same moment; each checks the main context right
// after its start-up returned, then both shut down (the main one last).
struct RacingStarts {
    std::atomic<int> ready{0}, go{0}, startsDone{0}, othersStopped{0};
    int32_t results[2] = {};
    int32_t yields[2] = {};
    DWORD threads[2] = {};
};

}  // namespace

// A start-up that returns AUSRVC_OK returns only once the main context exists.
TEST(HostLifeTest, RacingFirstStartupsBothFindTheMainContext) {
    for (int round = 0; round < 100; ++round) {
        RacingStarts race;
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&race, t] {
                race.threads[t] = GetCurrentThreadId();
                ++race.ready;
                while (!race.go) SwitchToThread();
                race.results[t] = AuSrvcStartup();
                race.yields[t] = AuSrvcYieldToMain(Nothing, 0, 0);
                ++race.startsDone;
                while (race.startsDone < 2) SwitchToThread();
                // The thread that owns the main window (the only context of the two) shuts
                // down last.
                if (AuSrvcYield(Nothing, 0, 0) != AUSRVC_OK) {
                    AuSrvcShutdown();
                    ++race.othersStopped;
                } else {
                    while (race.othersStopped < 1) SwitchToThread();
                    AuSrvcShutdown();
                }
            });
        }
        while (race.ready < 2) SwitchToThread();
        race.go = 1;
        for (auto& thread : threads) thread.join();
        ASSERT_EQ(race.results[0], AUSRVC_OK) << round;
        ASSERT_EQ(race.results[1], AUSRVC_OK) << round;
        ASSERT_EQ(race.yields[0], AUSRVC_OK) << "round " << round << ": no main context yet";
        ASSERT_EQ(race.yields[1], AUSRVC_OK) << "round " << round << ": no main context yet";
        ASSERT_EQ(AuSrvcYieldToMain(Nothing, 0, 0), AUSRVC_FAILED) << round;
    }
}

// A first start-up that fails leaves nobody counted on it, also when another thread was
// waiting for it: the next start-up is a real first one.
TEST(HostLifeTest, FailedFirstStartupLeavesNobodyCounted) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA("ausrvc.dll");
    wc.lpszClassName = AUSRVC_WINDOW_CLASS;
    for (int round = 0; round < 50; ++round) {
        ASSERT_NE(RegisterClassA(&wc), 0);  // makes every first start-up fail
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        int32_t results[2] = {0, 0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                ++ready;
                while (!go) SwitchToThread();
                results[t] = AuSrvcStartup();
            });
        }
        while (ready < 2) SwitchToThread();
        go = true;
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(results[0], AUSRVC_FAILED) << round;
        EXPECT_EQ(results[1], AUSRVC_FAILED) << round;
        ASSERT_TRUE(UnregisterClassA(AUSRVC_WINDOW_CLASS, wc.hInstance));

        ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK) << round;
        EXPECT_EQ(AuSrvcYieldToMain(Nothing, 0, 0), AUSRVC_OK) << round;
        EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
        // That one shut-down was the last: nothing was left counted.
        EXPECT_EQ(AuSrvcYieldToMain(Nothing, 0, 0), AUSRVC_FAILED) << round;
    }
}

// A binding keeps its worker's identity: once the worker is destroyed it names no context,
// also after a new worker has got the same thread identifier, and it still cannot be bound
// again.
TEST(HostLifeTest, BindingOfADestroyedWorkerNeverFollowsItsReusedId) {
    constexpr uint32_t kInstance = 4242;
    Worker bound = StartWorkerContext();
    ASSERT_NE(bound.context, 0u);
    ASSERT_EQ(AuSrvcBindInstanceToContext(kInstance, bound.context), AUSRVC_OK);
    ASSERT_EQ(AuSrvcThreadDestroy(bound.id()), AUSRVC_OK);

    // Thread identifiers come around again after a few hundred workers.
    Worker reused;
    for (int i = 0; i < 5000 && !reused.context; ++i) {
        Worker w = StartWorkerContext();
        ASSERT_NE(w.context, 0u);
        if (w.context == bound.context) {
            reused = w;
        } else {
            AuSrvcThreadDestroy(w.id());
        }
    }
    ASSERT_NE(reused.context, 0u) << "no worker got the identifier again";
    ClearCalls();
    EXPECT_EQ(AuSrvcChangeContextByInstance(kInstance, RecordCall, 1, 0), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcBindInstanceToContext(kInstance, reused.context), AUSRVC_FAILED);
    // The new worker itself is reachable by its identifier and by a new binding.
    ASSERT_EQ(AuSrvcBindInstanceToContext(kInstance + 1, reused.context), AUSRVC_OK);
    ASSERT_EQ(AuSrvcChangeContextByInstance(kInstance + 1, RecordCall, 2, 0), AUSRVC_OK);
    ASSERT_TRUE(WaitForCalls(1));
    AuSrvcThreadDestroy(reused.id());
    std::vector<Call> got = Calls();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 2u);
}

namespace {

// Message-only windows of every process on the desktop are visible, and a walk is cut
// short when the window it stands on is destroyed by another process meanwhile: such a
// walk starts again.
HWND MainWindowOfThisThread() {
    for (int walk = 0; walk < 100; ++walk) {
        HWND w = nullptr, previous = nullptr;
        while ((w = FindWindowExA(HWND_MESSAGE, w, AUSRVC_WINDOW_CLASS, nullptr)) != nullptr) {
            if (GetWindowThreadProcessId(w, nullptr) == GetCurrentThreadId()) return w;
            previous = w;
        }
        if (!previous || IsWindow(previous)) return nullptr;
    }
    return nullptr;
}

}  // namespace

// Default processing of WM_CLOSE would destroy a context window behind the library's back;
// it does not: sent or posted, the main window and a worker's window stay, and work still
// reaches them.
TEST(HostLifeTest, CloseMessageLeavesContextWindowsAlone) {
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    uint64_t self = 0;
    AuSrvcGetContext(&self);
    HWND main = MainWindowOfThisThread();
    ASSERT_NE(main, nullptr);
    Worker w = StartWorkerContext();  // a handler that leaves everything to default processing
    ASSERT_NE(w.context, 0u);

    EXPECT_EQ(AuSrvcSendMessage(static_cast<uint32_t>(self), WM_CLOSE, 0, 0), AUSRVC_OK);
    EXPECT_EQ(AuSrvcPostMessage(static_cast<uint32_t>(self), WM_CLOSE, 0, 0), AUSRVC_OK);
    EXPECT_EQ(AuSrvcSendMessage(w.id(), WM_CLOSE, 0, 0), AUSRVC_OK);
    EXPECT_EQ(AuSrvcPostMessage(w.id(), WM_CLOSE, 0, 0), AUSRVC_OK);
    ClearCalls();
    ASSERT_EQ(AuSrvcYieldToMain(RecordCall, 1, 0), AUSRVC_OK);
    ASSERT_EQ(AuSrvcChangeContext(w.id(), RecordCall, 2, 0), AUSRVC_OK);
    EXPECT_TRUE(WaitForCalls(2));
    EXPECT_TRUE(IsWindow(main));
    EXPECT_TRUE(IsWindow(w.window));
    AuSrvcThreadDestroy(w.id());
    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    EXPECT_FALSE(IsWindow(main));
}

// A binding to the main context's thread names the main context while that thread is the
// main context (also after a restart on it), and never a worker that gets the thread's
// identifier once the thread has ended.
TEST(HostLifeTest, BindingOfAnEndedMainContextNeverFollowsItsReusedId) {
    constexpr uint32_t kRestarted = 6100, kEnded = 6101;
    // Restarted on the same thread: the binding still reaches it.
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    ASSERT_EQ(AuSrvcBindInstanceToContext(kRestarted, 0), AUSRVC_OK);
    ASSERT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    EXPECT_EQ(AuSrvcChangeContextByInstance(kRestarted, RecordCall, 1, 0), AUSRVC_FAILED);
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    ClearCalls();
    ASSERT_EQ(AuSrvcChangeContextByInstance(kRestarted, RecordCall, 2, 0), AUSRVC_OK);
    ASSERT_TRUE(WaitForCalls(1));
    EXPECT_EQ(Calls()[0].thread, GetCurrentThreadId());
    ASSERT_EQ(AuSrvcShutdown(), AUSRVC_OK);

    // A main thread that has ended: a worker with its identifier is not reached.
    DWORD ended = 0;
    std::thread([&ended] {
        ended = GetCurrentThreadId();
        ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
        ASSERT_EQ(AuSrvcBindInstanceToContext(kEnded, 0), AUSRVC_OK);
        ASSERT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    }).join();
    Worker reused;
    for (int i = 0; i < 5000 && !reused.context; ++i) {
        Worker w = StartWorkerContext();
        ASSERT_NE(w.context, 0u);
        if (w.id() == ended) {
            reused = w;
        } else {
            AuSrvcThreadDestroy(w.id());
        }
    }
    ASSERT_NE(reused.context, 0u) << "no worker got the identifier again";
    EXPECT_EQ(AuSrvcChangeContextByInstance(kEnded, RecordCall, 3, 0), AUSRVC_FAILED);
    AuSrvcThreadDestroy(reused.id());
}

// A main thread that ends without the last shut-down takes its window with it; the library
// is not stuck: a shut-down on any thread then ends the main context that is gone, and the
// next start-up makes a new one.
TEST(HostLifeTest, MainThreadThatEndedWithoutShuttingDownCanBeShutDownElsewhere) {
    std::thread([] { ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK); }).join();
    EXPECT_EQ(AuSrvcYieldToMain(Nothing, 0, 0), AUSRVC_FAILED);  // its window is gone
    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    ClearCalls();
    ASSERT_EQ(AuSrvcYieldToMain(RecordCall, 4, 0), AUSRVC_OK);
    ASSERT_TRUE(WaitForCalls(1));
    EXPECT_EQ(Calls()[0].thread, GetCurrentThreadId());
    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    EXPECT_EQ(AuSrvcYieldToMain(Nothing, 0, 0), AUSRVC_FAILED);
}
