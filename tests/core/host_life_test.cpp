// Contexts as real hosts use them, through the real DLL: nested message loops inside work
// items, start-ups racing on several threads, thread identifiers that come around again,
// and WM_CLOSE reaching a context window.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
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

// While the main context's thread has ended without its last shut-down, a start-up finds
// no main context to count on: it fails and leaves the count as it was. The host shuts
// down as often as it started on that thread (here once, from another thread), then the
// next start-up makes a new main context.
TEST(HostLifeTest, StartupFailsWhileTheMainThreadHasEnded) {
    std::thread([] { ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK); }).join();
    EXPECT_EQ(AuSrvcStartup(), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcStartup(), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcYieldToMain(Nothing, 0, 0), AUSRVC_FAILED);
    // One shut-down matches the one start-up that succeeded: it is the last.
    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    ClearCalls();
    ASSERT_EQ(AuSrvcYieldToMain(RecordCall, 5, 0), AUSRVC_OK);
    ASSERT_TRUE(WaitForCalls(1));
    EXPECT_EQ(Calls()[0].thread, GetCurrentThreadId());
    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    EXPECT_EQ(AuSrvcYieldToMain(Nothing, 0, 0), AUSRVC_FAILED);
}

namespace {

std::atomic<int> endedMainRuns{0}, endedMainReleases{0};
std::atomic<DWORD> endedMainReleaser{0};

void CountRun(uint64_t, uint64_t) { ++endedMainRuns; }
void CountRelease(uint64_t, uint64_t) {
    ++endedMainReleases;
    endedMainReleaser = GetCurrentThreadId();
}

}  // namespace

// A main thread that ends without its last shut-down leaves work queued and timers pending
// that no loop will ever run: the last shut-down, made on another thread, releases both
// there, and the timers' identifiers are no longer pending.
TEST(HostLifeTest, LastShutdownReleasesWhatAnEndedMainThreadLeft) {
    endedMainRuns = endedMainReleases = 0;
    std::vector<uint32_t> timers;
    std::thread([&timers] {
        ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
        for (uint64_t i = 0; i < 3; ++i) {
            uint32_t id = 0;
            ASSERT_EQ(AuSrvcTimerStartEx(&id, 3600000, CountRun, CountRelease, i, 0), AUSRVC_OK);
            timers.push_back(id);
        }
        ASSERT_EQ(AuSrvcYieldEx(CountRun, CountRelease, 10, 0), AUSRVC_OK);
        ASSERT_EQ(AuSrvcYieldToMainEx(CountRun, CountRelease, 11, 0), AUSRVC_OK);
    }).join();
    ASSERT_EQ(timers.size(), 3u);
    EXPECT_EQ(endedMainReleases.load(), 0) << "released before the last shut-down";

    ASSERT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    EXPECT_EQ(endedMainRuns.load(), 0);
    EXPECT_EQ(endedMainReleases.load(), 5) << "2 items and 3 timers";
    EXPECT_EQ(endedMainReleaser.load(), GetCurrentThreadId());
    for (uint32_t id : timers) EXPECT_EQ(AuSrvcTimerStop(id), AUSRVC_FAILED) << id;
    EXPECT_EQ(endedMainReleases.load(), 5) << "a stop released a timer again";
}

// A second destroy of a worker that is still ending waits for it as the first one does,
// so that a caller may free the handler's module once either has returned.
TEST(HostLifeTest, SecondDestroyWaitsForTheWorkersEnd) {
    Worker w = StartWorkerContext();
    ASSERT_NE(w.context, 0u);
    static HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    static std::atomic<bool> blocked{false};
    ResetEvent(release);
    blocked = false;
    ASSERT_EQ(AuSrvcChangeContext(
                  w.id(),
                  [](uint64_t, uint64_t) {
                      blocked = true;
                      WaitForSingleObject(release, 20000);
                  },
                  0, 0),
              AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([] { return blocked.load(); }));

    std::atomic<ULONGLONG> firstDone{0}, secondDone{0};
    std::thread first([&] {
        AuSrvcThreadDestroy(w.id());
        firstDone = GetTickCount64();
    });
    // The first destroy has begun once the worker takes no more work.
    ASSERT_TRUE(PumpUntil([&] { return AuSrvcChangeContext(w.id(), Nothing, 0, 0) != AUSRVC_OK; }));
    std::thread second([&] {
        AuSrvcThreadDestroy(w.id());
        secondDone = GetTickCount64();
    });
    Sleep(300);  // time for a destroy that does not wait to return
    EXPECT_EQ(secondDone.load(), 0u) << "the second destroy returned while the worker ran";
    const ULONGLONG released = GetTickCount64();
    SetEvent(release);
    first.join();
    second.join();
    EXPECT_GE(firstDone.load(), released);
    EXPECT_GE(secondDone.load(), released);
    EXPECT_FALSE(IsWindow(w.window));
}

namespace {

const char kBusyPlugIn[] = "test_plugin_busy.dll";

}  // namespace

// A plug-in that keeps a worker in module state destroys it when it is freed, under the
// loader lock. The destroy returns once the worker's context is closed, without waiting
// for a thread end that the loader lock holds back.
TEST(HostLifeTest, WorkerDestroyedWhileItsModuleIsFreedReturnsPromptly) {
    for (bool throughLibrary : {false, true}) {
        SCOPED_TRACE(throughLibrary ? "AuSrvcFreeModule" : "FreeLibrary");
        HMODULE plugIn = LoadLibraryA(kBusyPlugIn);
        ASSERT_NE(plugIn, nullptr);
        auto start = reinterpret_cast<uint64_t (*)()>(
            reinterpret_cast<void (*)()>(GetProcAddress(plugIn, "BusyStartWorker")));
        ASSERT_NE(start, nullptr);
        const uint64_t worker = start();
        ASSERT_NE(worker, 0u);
        HANDLE thread = OpenContextThread(worker);
        const ULONGLONG began = GetTickCount64();
        if (throughLibrary) {
            ASSERT_EQ(AuSrvcFreeModule(plugIn), AUSRVC_OK);
        } else {
            ASSERT_TRUE(FreeLibrary(plugIn));
        }
        const ULONGLONG took = GetTickCount64() - began;
        EXPECT_EQ(GetModuleHandleA(kBusyPlugIn), nullptr);
        // The 30 s stop limit would show here; a prompt end takes milliseconds.
        EXPECT_LT(took, 10000u);
        EXPECT_EQ(AuSrvcChangeContext(static_cast<uint32_t>(worker), Nothing, 0, 0), AUSRVC_FAILED);
        EXPECT_TRUE(Ended(thread, 10000));
        CloseHandle(thread);
    }
}

namespace {

// As an outsider finds it. Other test processes share the desktop, and a window of theirs
// that goes mid-walk ends the walk: walked again until found.
HWND ContextWindowOf(DWORD thread) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (HWND w = FindWindowExA(HWND_MESSAGE, nullptr, AUSRVC_WINDOW_CLASS, nullptr); w;
             w = FindWindowExA(HWND_MESSAGE, w, AUSRVC_WINDOW_CLASS, nullptr)) {
            if (GetWindowThreadProcessId(w, nullptr) == thread) return w;
        }
    }
    return nullptr;
}

// Runs the outside poster against (window, thread) pairs; its exit code, or -1.
int PostFromAnotherProcess(const std::vector<std::pair<HWND, DWORD>>& targets) {
    std::string command = "outside_poster.exe";
    char part[64];
    for (const auto& t : targets) {
        std::snprintf(part, sizeof part, " %llx %lx",
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(t.first)),
                      t.second);
        command += part;
    }
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        return -1;
    }
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(pi.hProcess, &code);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

}  // namespace

// The window class is public: anyone on the desktop finds the context windows and can post
// the library's numbers to them. A work message the library did not queue runs nothing
// and reads no pointer it carries; a quit message nobody asked for ends no worker. Posted
// from another thread and from another process, to the main context and to a worker, with
// real work queued around them.
TEST(HostLifeTest, ReservedMessagesFromOutsideChangeNothing) {
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    Worker w = StartWorkerContext();
    ASSERT_NE(w.context, 0u);
    const DWORD self = GetCurrentThreadId();
    const HWND main = ContextWindowOf(self);
    ASSERT_NE(main, nullptr);
    ClearCalls();
    ASSERT_EQ(AuSrvcYieldToMain(RecordCall, 1, 0), AUSRVC_OK);
    ASSERT_EQ(AuSrvcChangeContext(w.id(), RecordCall, 2, 0), AUSRVC_OK);

    std::thread([&] {
        for (const auto& t : {std::make_pair(main, self), std::make_pair(w.window, w.id())}) {
            for (LPARAM junk :
                 {LPARAM{0}, LPARAM{0x10}, LPARAM{-1}, reinterpret_cast<LPARAM>(&w)}) {
                for (WPARAM serial = 0; serial < 64; ++serial) {
                    EXPECT_TRUE(PostMessageA(t.first, WM_AVSRVC_WORK, serial, junk));
                }
                // Sent only to the worker: the main thread waits for this one meanwhile.
                if (t.second != self) {
                    EXPECT_EQ(SendMessageA(t.first, WM_AVSRVC_WORK, 1, junk), 0);
                }
            }
            EXPECT_TRUE(PostMessageA(t.first, WM_AVSRVC_QUIT, 0, 0));
            EXPECT_TRUE(PostThreadMessageA(t.second, WM_AVSRVC_QUIT, 0, 0));
        }
    }).join();
    EXPECT_EQ(PostFromAnotherProcess({{main, self}, {w.window, w.id()}}), 0);

    ASSERT_EQ(AuSrvcYieldToMain(RecordCall, 3, 0), AUSRVC_OK);
    ASSERT_EQ(AuSrvcChangeContext(w.id(), RecordCall, 4, 0), AUSRVC_OK);
    ASSERT_TRUE(WaitForCalls(4));
    testing_support::PumpPending();
    std::vector<uint64_t> ran;
    for (const Call& c : Calls()) ran.push_back(c.first);
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (std::vector<uint64_t>{1, 2, 3, 4})) << "only the real work ran, once each";
    EXPECT_TRUE(IsWindow(w.window)) << "the worker ended";
    AuSrvcThreadDestroy(w.id());
    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
}

namespace {

HANDLE forgedGate = nullptr;
std::atomic<bool> atForgedGate{false};

void WaitAtForgedGate(uint64_t, uint64_t) {
    atForgedGate = true;
    WaitForSingleObject(forgedGate, 20000);
}

}  // namespace

// An outsider that knows how the library numbers its queued items (the first slots of a
// queue, their first uses) must still not run one: a work message names an item only with
// the queue's serial, which an outsider cannot guess. Forged messages for the likely slots
// under many serials are queued ahead of the real ones; the real work then runs in the
// order it was handed over, once each.
TEST(HostLifeTest, ForgedKeysOfQueuedItemsRunNothing) {
    Worker w = StartWorkerContext();
    ASSERT_NE(w.context, 0u);
    forgedGate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    atForgedGate = false;
    ClearCalls();
    ASSERT_EQ(AuSrvcChangeContext(w.id(), WaitAtForgedGate, 0, 0), AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([] { return atForgedGate.load(); }));
    std::thread([&] {
        for (WPARAM serial = 0; serial < 1024; ++serial) {
            for (uint64_t generation = 0; generation < 2; ++generation) {
                for (uint64_t slot = 0; slot < 4; ++slot) {
                    const auto key = static_cast<LPARAM>((generation << 32) | slot);
                    ASSERT_TRUE(PostMessageA(w.window, WM_AVSRVC_WORK, serial, key));
                }
            }
        }
    }).join();
    for (uint64_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(AuSrvcChangeContext(w.id(), RecordCall, i, 0), AUSRVC_OK);
    }
    SetEvent(forgedGate);
    ASSERT_TRUE(WaitForCalls(3));
    std::vector<uint64_t> ran;
    for (const Call& c : Calls()) ran.push_back(c.first);
    EXPECT_EQ(ran, (std::vector<uint64_t>{1, 2, 3}));
    AuSrvcThreadDestroy(w.id());
    CloseHandle(forgedGate);
}

// A binding to a main context's thread names the main context only while that thread is
// the main context: once it has shut down and another thread has started the library, a
// hand-over through the binding fails and runs nothing on the new main context.
TEST(HostLifeTest, BindingOfAnEndedMainContextDoesNotFollowTheMainContext) {
    constexpr uint32_t kInstance = 6200;
    std::thread([] {
        ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
        ASSERT_EQ(AuSrvcBindInstanceToContext(kInstance, 0), AUSRVC_OK);
        ASSERT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    }).join();
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    ClearCalls();
    EXPECT_EQ(AuSrvcChangeContextByInstance(kInstance, RecordCall, 1, 0), AUSRVC_FAILED);
    EXPECT_EQ(AuSrvcChangeContextByInstanceEx(kInstance, RecordCall, RecordCall, 2, 0),
              AUSRVC_FAILED);
    ASSERT_EQ(AuSrvcYieldToMain(RecordCall, 3, 0), AUSRVC_OK);
    ASSERT_TRUE(WaitForCalls(1));
    testing_support::PumpPending();
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].first, 3u);
    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
}
