// Faults that a layer which guesses from outside which work the library dropped cannot
// avoid, each driven through the real DLL: null callables, plug-ins freed while their code
// runs or after the start-up that loaded them, work that crosses modules, stalls and costs
// that grow with unrelated state, a refused hand-over whose callable is still being
// destroyed elsewhere, and a timer callable that faults.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "ausrvc.hpp"
#include "import_hook.h"
#include "layer_fixture.h"
#include "support/alloc_counter.h"
#include "support/import_patch.h"
#include "support/pump.h"

using layer_fixture::Count;
using layer_fixture::Event;
using layer_fixture::LayerPlugIn;
using layer_fixture::NewCount;
using layer_fixture::Tracked;
using testing_support::ImportHook;
using testing_support::LiveAllocations;
using testing_support::PumpUntil;
using namespace std::chrono_literals;

namespace {

void DoNothing() {}

ULONGLONG Since(ULONGLONG start) { return GetTickCount64() - start; }

}  // namespace

// A null function pointer or an empty std::function queues nothing, for any context and for
// a timer, and allocates nothing: the work queued after them is the first to run.
TEST(CppHandOverTest, NullCallablesAreRefusedAndQueueNothing) {
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    auto worker = ausrvc::WorkerContext::Create();
    ASSERT_TRUE(worker);
    void (*nullFunction)() = nullptr;
    const std::function<void()> empty;
    const long before = LiveAllocations();
    for (const ausrvc::Context& target :
         {ausrvc::MainContext(), ausrvc::ThisContext(), worker.context()}) {
        EXPECT_FALSE(target.Post(nullFunction));
        EXPECT_FALSE(target.Post(empty));
    }
    EXPECT_FALSE(ausrvc::Timer::Start(1ms, nullFunction));
    EXPECT_FALSE(ausrvc::Timer::StartRepeating(1ms, empty));
    EXPECT_EQ(LiveAllocations(), before);
    EXPECT_TRUE(ausrvc::MainContext().Post(&DoNothing));  // a non-null pointer is work

    std::atomic<int> markers{0};
    ASSERT_TRUE(ausrvc::MainContext().Post([&markers] { ++markers; }));
    ASSERT_TRUE(worker.Post([&markers] { ++markers; }));
    ausrvc::Timer later = ausrvc::Timer::Start(20ms, [&markers] { ++markers; });
    ASSERT_TRUE(later);
    EXPECT_TRUE(PumpUntil([&] { return markers.load() == 3; }));
}

namespace {

LayerPlugIn* freedFromCallback = nullptr;
void FreeThePlugIn() { freedFromCallback->owner.reset(); }

}  // namespace

// Freeing a plug-in while one of its callables runs, on a worker or inside a timer callable
// that frees it itself: the module goes only once that callable has returned.
TEST(CppPlugInTest, FreedWhileItsCallableRunsItGoesOnlyAfterTheCallableReturns) {
    for (const bool fromItsTimer : {false, true}) {
        SCOPED_TRACE(fromItsTimer ? "freed from its own timer callable" : "its work on a worker");
        ausrvc::Startup library;
        ASSERT_TRUE(library);
        LayerPlugIn plugIn;
        ASSERT_TRUE(plugIn.Ready());
        std::atomic<int> finished{0};
        if (fromItsTimer) {
            freedFromCallback = &plugIn;
            ASSERT_EQ(plugIn.startCallingTimer(&FreeThePlugIn, &finished), 1);
        } else {
            auto worker = ausrvc::WorkerContext::Create();
            ASSERT_TRUE(worker);
            Event entered;
            Event proceed;
            ASSERT_EQ(plugIn.postHeld(worker.id(), entered.handle, proceed.handle, &finished), 1);
            ASSERT_TRUE(entered.Wait());
            plugIn.owner.reset();
            EXPECT_TRUE(plugIn.Loaded()) << "unloaded under its running callable";
            proceed.Set();
        }
        EXPECT_TRUE(PumpUntil([&] { return finished.load() == 1 && !plugIn.Loaded(); }));
        EXPECT_EQ(finished.load(), 1);
        freedFromCallback = nullptr;
    }
}

// A worker's end releases what it never ran, whichever module handed it over: the plug-in's
// callables on the host's worker and the host's callables on the plug-in's worker are
// destroyed once, unrun, on that worker's thread.
TEST(CppWorkerContextTest, ItsEndReleasesWorkHandedOverByOtherModules) {
    constexpr int kItems = 1000;
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    LayerPlugIn plugIn;
    ASSERT_TRUE(plugIn.Ready());

    {
        SCOPED_TRACE("the plug-in's callables on the host's worker");
        auto worker = ausrvc::WorkerContext::Create();
        ASSERT_TRUE(worker);
        Event gate, holding;
        ASSERT_TRUE(layer_fixture::HoldWorker(worker, gate, holding, true));
        ASSERT_TRUE(holding.Wait());
        std::atomic<int> alive{0};
        std::atomic<int> ran{0};
        EXPECT_EQ(plugIn.post(worker.id(), kItems, &alive, &ran), kItems);
        EXPECT_EQ(alive.load(), kItems);
        gate.Set();
        worker.reset();
        EXPECT_EQ(alive.load(), 0);
        EXPECT_EQ(ran.load(), 0);
    }
    {
        SCOPED_TRACE("the host's callables on the plug-in's worker");
        const ausrvc::Context worker(plugIn.createWorker());
        ASSERT_TRUE(worker);
        Count count = NewCount();
        count->watched = worker.id();
        Event gate, holding;
        ASSERT_TRUE(layer_fixture::HoldWorker(worker, gate, holding, true));
        ASSERT_TRUE(holding.Wait());
        int accepted = 0;
        for (int i = 0; i < kItems; ++i) accepted += worker.Post(Tracked(count)) ? 1 : 0;
        EXPECT_EQ(accepted, kItems);
        gate.Set();
        plugIn.destroyWorker();
        EXPECT_EQ(count->alive.load(), 0);
        EXPECT_EQ(count->destroyedOnWatched.load(), kItems);
        EXPECT_EQ(count->runs.load(), 0);
    }
}

namespace {

// A last shut-down that takes long (as one freeing a plug-in with a slow unload does):
// it signals `inside` and waits for `release`.
struct SlowShutdown {
    Event inside;
    Event release;
    ImportHook* hook = nullptr;
};
SlowShutdown* slowShutdown = nullptr;

int32_t ShutdownSlowly() {
    slowShutdown->inside.Set();
    slowShutdown->release.Wait();
    return slowShutdown->hook->Original<int32_t (*)()>()();
}

// A hand-over held inside the library, as a thread suspended there would be.
struct HeldHandOver {
    Event entered;
    Event proceed;
    ImportHook* hook = nullptr;
};
HeldHandOver* heldHandOver = nullptr;

int32_t HeldChangeContextEx(uint32_t context, WorkItemCallback callback, WorkItemRelease release,
                            uint64_t first, uint64_t second) {
    heldHandOver->entered.Set();
    heldHandOver->proceed.Wait();
    using Fn = int32_t (*)(uint32_t, WorkItemCallback, WorkItemRelease, uint64_t, uint64_t);
    return heldHandOver->hook->Original<Fn>()(context, callback, release, first, second);
}

}  // namespace

// A last shut-down under way (one that takes long, as one freeing a plug-in with a slow
// unload does) holds back no hand-over to another context.
TEST(CppStartupTest, AShutdownUnderWayHoldsBackNoHandOver) {
    auto worker = ausrvc::WorkerContext::Create();
    ASSERT_TRUE(worker);
    auto library = std::make_unique<ausrvc::Startup>();
    ASSERT_TRUE(*library);
    SlowShutdown slow;
    ImportHook hook("AuSrvcShutdown", reinterpret_cast<void*>(&ShutdownSlowly));
    ASSERT_TRUE(hook.Installed());
    slow.hook = &hook;
    slowShutdown = &slow;
    std::atomic<bool> posted{false};
    std::atomic<ULONGLONG> took{0};
    std::thread producer([&] {
        slow.inside.Wait();
        const ULONGLONG start = GetTickCount64();
        posted = worker.Post([] {});
        took = Since(start);
        slow.release.Set();
    });
    library.reset();
    producer.join();
    slowShutdown = nullptr;
    EXPECT_TRUE(posted.load());
    EXPECT_LT(took.load(), 1000u) << "the hand-over waited for the shut-down";
}

// A hand-over held inside the library (as a thread suspended there would be) does not hold
// back the last shut-down.
TEST(CppStartupTest, AHandOverUnderWayHoldsBackNoShutdown) {
    auto worker = ausrvc::WorkerContext::Create();
    ASSERT_TRUE(worker);
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    HeldHandOver held;
    ImportHook hook("AuSrvcChangeContextEx", reinterpret_cast<void*>(&HeldChangeContextEx));
    ASSERT_TRUE(hook.Installed());
    held.hook = &hook;
    heldHandOver = &held;
    std::atomic<bool> posted{false};
    std::thread producer([&] { posted = worker.Post([] {}); });
    ASSERT_TRUE(held.entered.Wait());
    const ULONGLONG start = GetTickCount64();
    library.reset();
    const ULONGLONG took = Since(start);
    held.proceed.Set();
    producer.join();
    heldHandOver = nullptr;
    EXPECT_FALSE(library);
    EXPECT_LT(took, 1000u) << "the shut-down waited for the hand-over";
    EXPECT_TRUE(posted.load());
}

namespace {

// Counts the calls this program makes to the platform's window lookups.
std::atomic<int> windowLookups{0};
testing_support::ImportPatch* threadOfWindow = nullptr;
testing_support::ImportPatch* classOfWindow = nullptr;

DWORD WINAPI CountedGetWindowThreadProcessId(HWND window, LPDWORD process) {
    ++windowLookups;
    return threadOfWindow->Original<decltype(&GetWindowThreadProcessId)>()(window, process);
}
int WINAPI CountedGetClassNameA(HWND window, LPSTR name, int size) {
    ++windowLookups;
    return classOfWindow->Original<decltype(&GetClassNameA)>()(window, name, size);
}

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// The window lookups a last shut-down and a worker's reset make, with `extra` message-only
// windows of another class on the desktop; -1 when the lookups cannot be counted.
int LookupsWithWindows(int extra) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PlainWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "CppLayerTestPlain";
    RegisterClassA(&wc);
    std::vector<HWND> windows;
    for (int i = 0; i < extra; ++i) {
        windows.push_back(CreateWindowExA(0, wc.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                          nullptr, wc.hInstance, nullptr));
    }
    // Taken by address, so that this program imports both whatever the layer calls.
    static decltype(&GetWindowThreadProcessId) volatile const importThread =
        &GetWindowThreadProcessId;
    static decltype(&GetClassNameA) volatile const importClass = &GetClassNameA;
    (void)importThread;
    (void)importClass;
    testing_support::ImportPatch a(GetModuleHandleA(nullptr), "user32.dll",
                                   "GetWindowThreadProcessId",
                                   reinterpret_cast<void*>(&CountedGetWindowThreadProcessId));
    testing_support::ImportPatch b(GetModuleHandleA(nullptr), "user32.dll", "GetClassNameA",
                                   reinterpret_cast<void*>(&CountedGetClassNameA));
    threadOfWindow = &a;
    classOfWindow = &b;
    windowLookups = 0;
    {
        ausrvc::Startup library;
        auto worker = ausrvc::WorkerContext::Create();
        worker.reset();
        library.reset();
    }
    const int counted = a.Applied() && b.Applied() ? windowLookups.load() : -1;
    threadOfWindow = classOfWindow = nullptr;
    for (HWND window : windows) DestroyWindow(window);
    return counted;
}

}  // namespace

// What a last shut-down and a worker's reset cost does not grow with the windows on the
// desktop: they look at none of them.
TEST(CppStartupTest, ResetsCostNothingPerWindowOnTheDesktop) {
    const int without = LookupsWithWindows(0);
    const int with = LookupsWithWindows(300);
    ASSERT_NE(without, -1);
    EXPECT_EQ(with, without);
}

// A worker's create and reset takes as long with many callables pending for the main
// context as with none: nothing scans the work of other contexts.
TEST(CppWorkerContextTest, ResetDoesNotGrowWithWorkPendingElsewhere) {
    constexpr int kPending = 200000;
    constexpr int kRounds = 9;
    ausrvc::Startup library;
    ASSERT_TRUE(library);
    auto fastest = [] {
        LARGE_INTEGER best = {};
        best.QuadPart = LLONG_MAX;
        for (int i = 0; i < kRounds; ++i) {
            auto worker = ausrvc::WorkerContext::Create();
            LARGE_INTEGER start, end;
            QueryPerformanceCounter(&start);
            worker.reset();
            QueryPerformanceCounter(&end);
            if (end.QuadPart - start.QuadPart < best.QuadPart) {
                best.QuadPart = end.QuadPart - start.QuadPart;
            }
        }
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(best.QuadPart) * 1000.0 /
               static_cast<double>(frequency.QuadPart);
    };
    (void)fastest();  // the first workers of a process start slower
    const double idle = fastest();
    Count count = NewCount();
    int accepted = 0;
    for (int i = 0; i < kPending; ++i) accepted += ausrvc::MainContext().Post(Tracked(count));
    ASSERT_EQ(accepted, kPending);
    const double loaded = fastest();
    std::printf("worker reset: %.2f ms idle, %.2f ms with %d callables pending for main\n", idle,
                loaded, kPending);
    EXPECT_LT(loaded, idle * 2 + 2.0);
    library.reset();
    EXPECT_EQ(count->alive.load(), 0);
}

namespace {

// The interleaving in which a refused hand-over returned while its callable was still being
// destroyed on another thread: the worker ends while the hand-over is held inside the
// library, and the callable's destructor, should it run elsewhere, lets the hand-over go on
// and waits for it to return.
struct RefusedRace {
    DWORD producer = 0;
    Event returned;
    std::atomic<bool> destroyed{false};
};
RefusedRace* refusedRace = nullptr;

struct WaitingProbe {
    explicit WaitingProbe(bool a) : armed(a) {}
    WaitingProbe(WaitingProbe&& other) noexcept : armed(std::exchange(other.armed, false)) {}
    WaitingProbe(const WaitingProbe&) = delete;
    ~WaitingProbe() {
        if (!armed) return;
        if (GetCurrentThreadId() != refusedRace->producer) {
            heldHandOver->proceed.Set();
            refusedRace->returned.Wait();
        }
        refusedRace->destroyed = true;
    }
    void operator()() const {}
    bool armed;
};

}  // namespace

// A refused hand-over has destroyed its callable, on the calling thread, before it returns.
TEST(CppHandOverTest, ARefusedHandOverHasDestroyedItsCallableBeforeItReturns) {
    auto worker = ausrvc::WorkerContext::Create();
    ASSERT_TRUE(worker);
    HeldHandOver held;
    RefusedRace race;
    ImportHook hook("AuSrvcChangeContextEx", reinterpret_cast<void*>(&HeldChangeContextEx));
    ASSERT_TRUE(hook.Installed());
    held.hook = &hook;
    heldHandOver = &held;
    refusedRace = &race;
    std::atomic<bool> posted{true};
    std::atomic<bool> destroyedWhenReturned{false};
    std::thread producer([&] {
        race.producer = GetCurrentThreadId();
        posted = worker.Post(WaitingProbe(true));
        destroyedWhenReturned = race.destroyed.load();
        race.returned.Set();
    });
    ASSERT_TRUE(held.entered.Wait());
    worker.reset();  // the hand-over, let go now, finds no worker
    held.proceed.Set();
    producer.join();
    heldHandOver = nullptr;
    refusedRace = nullptr;
    EXPECT_FALSE(posted.load());
    EXPECT_TRUE(destroyedWhenReturned.load()) << "refused while its callable was still alive";
}

namespace {

std::atomic<bool> faultEntered{false};
void Fault() {
    faultEntered = true;
    *static_cast<volatile int*>(nullptr) = 1;
}

DWORD WINAPI StopOnOtherThread(void* timer) {
    static_cast<ausrvc::Timer*>(timer)->Stop();
    return 0;
}

}  // namespace

// A timer callable that faults (the platform's timer dispatch swallows the fault) leaves
// nothing behind: its owner destroys it, on its own thread at once, from another thread once
// a later timer of the same thread has run.
TEST(CppTimerTest, ACallableThatFaultsLeavesNothingBehind) {
    for (const bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "stopped on another thread" : "stopped on its own thread");
        Count count = NewCount();
        const long before = LiveAllocations();
        faultEntered = false;
        ausrvc::Timer timer = ausrvc::Timer::Start(1ms, [t = Tracked(count)] { Fault(); });
        ASSERT_TRUE(timer);
        ASSERT_TRUE(PumpUntil([] { return faultEntered.load(); }));
        EXPECT_EQ(count->alive.load(), 1);
        if (otherThread) {
            std::atomic<bool> later{false};
            ausrvc::Timer marker = ausrvc::Timer::Start(1ms, [&later] { later = true; });
            ASSERT_TRUE(PumpUntil([&] { return later.load(); }));
            HANDLE stopper = CreateThread(nullptr, 0, &StopOnOtherThread, &timer, 0, nullptr);
            ASSERT_NE(stopper, nullptr);
            EXPECT_EQ(WaitForSingleObject(stopper, 10000), WAIT_OBJECT_0) << "the stop hangs";
            CloseHandle(stopper);
        } else {
            timer.Stop();
        }
        EXPECT_FALSE(timer);
        EXPECT_EQ(count->alive.load(), 0);
        EXPECT_EQ(LiveAllocations(), before);
    }
}

// A PlugIn owner that outlives the Startup owner whose last shut-down released its slot:
// its reset still calls the drop export of an older plug-in, safely, and the module goes.
TEST(CppPlugInTest, AnOwnerThatOutlivesTheLastShutdownFreesSafely) {
    auto library = std::make_unique<ausrvc::Startup>();
    ASSERT_TRUE(*library);
    LayerPlugIn plugIn;
    ASSERT_TRUE(plugIn.Ready());
    std::atomic<int> dropCalls{0};
    plugIn.countDropsIn(&dropCalls);
    library.reset();  // releases the slot
    plugIn.owner.reset();
    EXPECT_EQ(dropCalls.load(), 1);
    EXPECT_FALSE(plugIn.Loaded());
}
