// Who owns work handed over: every accepted item, and every timer started, ends with
// exactly one call of its callback or of its release function, on the thread the interface
// names; a refused one with neither. The callbacks are a plug-in's (tests/plugins/busy.c),
// so that the same table covers the module being freed under them.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "ausrvc.h"
#include "context_calls.h"
#include "support/event_log.h"
#include "support/pump.h"

using namespace context_calls;
using testing_support::PumpUntil;

namespace {

enum What { kRan = 1, kReleased = 2, kBlocking = 3, kFreedSelf = 4, kWorkerDestroyed = 5 };

struct Seen {
    int what;
    uint64_t first;
    DWORD thread;
};
testing_support::EventLog<Seen> seen;

void Recorder(int what, uint64_t first, uint64_t) { seen.Add({what, first, GetCurrentThreadId()}); }

const char kPlugIn[] = "test_plugin_busy.dll";

template <class F>
F Proc(HMODULE module, const char* name) {
    // Through the generic function type, which the compiler takes as "any function".
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The plug-in's entry points, from one load of it.
struct Busy {
    HMODULE module = nullptr;
    WorkItemCallback run = nullptr;
    WorkItemRelease release = nullptr;
    WorkItemCallback block = nullptr;
    WorkItemCallback freeSelf = nullptr;
    uint64_t (*startWorker)() = nullptr;

    bool Load() {
        module = LoadLibraryA(kPlugIn);
        if (!module) return false;
        auto set = Proc<void (*)(void (*)(int, uint64_t, uint64_t))>(module, "BusySetRecorder");
        run = Proc<WorkItemCallback>(module, "BusyRun");
        release = Proc<WorkItemRelease>(module, "BusyRelease");
        block = Proc<WorkItemCallback>(module, "BusyBlock");
        freeSelf = Proc<WorkItemCallback>(module, "BusyFreeSelf");
        startWorker = Proc<uint64_t (*)()>(module, "BusyStartWorker");
        if (!set || !run || !release || !block || !freeSelf || !startWorker) return false;
        set(Recorder);
        return true;
    }
};

bool PlugInLoaded() { return GetModuleHandleA(kPlugIn) != nullptr; }

// The calls seen for item `first`.
std::vector<Seen> For(uint64_t first) {
    std::vector<Seen> out;
    for (const Seen& s : seen.Snapshot()) {
        if (s.first == first && (s.what == kRan || s.what == kReleased)) out.push_back(s);
    }
    return out;
}

struct Result {
    std::atomic<int32_t> value{1};
    std::atomic<uint32_t> timer{0};
};

// What a worker does first, from a host item: the hand-over when it must be made on the
// worker itself, then it waits for the test, or takes the stop's quit message in a nested
// loop so that the worker's loop ends with what was queued behind it still there.
struct Prelude {
    std::function<void()> handOver;
    HANDLE release = nullptr;
    bool takeQuit = false;
    std::atomic<bool> inside{false};
};

void RunPrelude(uint64_t prelude, uint64_t) {
    auto* p = reinterpret_cast<Prelude*>(prelude);
    if (p->handOver) p->handOver();
    p->inside = true;
    if (p->release) WaitForSingleObject(p->release, 10000);
    if (!p->takeQuit) return;
    MSG msg;
    while (!PeekMessageA(&msg, reinterpret_cast<HWND>(-1), WM_AVSRVC_QUIT, WM_AVSRVC_QUIT,
                         PM_REMOVE)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_POSTMESSAGE);
    }
}

// Until the worker has dispatched what was queued for it before.
bool Drained(uint32_t worker) {
    static std::atomic<int> done{0};
    done = 0;
    if (AuSrvcChangeContext(
            worker, [](uint64_t, uint64_t) { done = 1; }, 0, 0) != AUSRVC_OK) {
        return false;
    }
    return PumpUntil([] { return done.load() == 1; });
}

enum Entry { kYieldEx, kToMainEx, kChangeEx, kByInstanceEx, kTimerEx };
enum Ending {
    kRun,
    kRefused,
    kWorkerEnd,
    kLastShutdown,
    kTimerStop,
    kTimersWorkerEnd,
    kModuleFree,
    kModuleFreeInside,
};

struct Case {
    const char* name;
    Entry entry;
    Ending ending;
};

const Case kCases[] = {
    {"YieldEx, run", kYieldEx, kRun},
    {"YieldEx, refused", kYieldEx, kRefused},
    {"YieldEx, worker end", kYieldEx, kWorkerEnd},
    {"YieldEx, last shut-down", kYieldEx, kLastShutdown},
    {"YieldEx, module free", kYieldEx, kModuleFree},
    {"YieldEx, module free from its own callback", kYieldEx, kModuleFreeInside},
    {"YieldToMainEx, run", kToMainEx, kRun},
    {"YieldToMainEx, refused", kToMainEx, kRefused},
    {"YieldToMainEx, last shut-down", kToMainEx, kLastShutdown},
    {"YieldToMainEx, module free", kToMainEx, kModuleFree},
    {"YieldToMainEx, module free from its own callback", kToMainEx, kModuleFreeInside},
    {"ChangeContextEx, run", kChangeEx, kRun},
    {"ChangeContextEx, refused", kChangeEx, kRefused},
    {"ChangeContextEx, worker end", kChangeEx, kWorkerEnd},
    {"ChangeContextEx, last shut-down", kChangeEx, kLastShutdown},
    {"ChangeContextEx, module free", kChangeEx, kModuleFree},
    {"ChangeContextEx, module free from its own callback", kChangeEx, kModuleFreeInside},
    {"ChangeContextByInstanceEx, run", kByInstanceEx, kRun},
    {"ChangeContextByInstanceEx, refused", kByInstanceEx, kRefused},
    {"ChangeContextByInstanceEx, worker end", kByInstanceEx, kWorkerEnd},
    {"ChangeContextByInstanceEx, last shut-down", kByInstanceEx, kLastShutdown},
    {"ChangeContextByInstanceEx, module free", kByInstanceEx, kModuleFree},
    {"TimerStartEx, expiry", kTimerEx, kRun},
    {"TimerStartEx, refused", kTimerEx, kRefused},
    {"TimerStartEx, stop", kTimerEx, kTimerStop},
    {"TimerStartEx, its worker's end", kTimerEx, kTimersWorkerEnd},
    {"TimerStartEx, module free", kTimerEx, kModuleFree},
};

class ReleaseTest : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(ReleaseTest, EachAcceptedItemEndsInExactlyOneCallOnTheNamedThread) {
    const Case& c = GetParam();
    seen.Clear(64);
    Busy busy;
    ASSERT_TRUE(busy.Load());
    const DWORD self = GetCurrentThreadId();
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    bool started = true;

    // The main context is this thread; it runs nothing while it does not pump.
    const bool toMain = c.entry == kToMainEx || c.ending == kLastShutdown ||
                        (c.ending == kModuleFreeInside && c.entry != kChangeEx);
    Worker w;
    if (!toMain) {
        w = StartWorkerContext();
        ASSERT_NE(w.context, 0u);
    }
    const uint32_t target = toMain ? self : w.id();
    static uint32_t nextInstance = 7000;
    const uint32_t instance = nextInstance++;
    ASSERT_EQ(AuSrvcBindInstanceToContext(instance, target), AUSRVC_OK);

    constexpr uint64_t kItem = 0x1234;
    Result result;
    auto handOver = [&] {
        switch (c.entry) {
            case kYieldEx: result.value = AuSrvcYieldEx(busy.run, busy.release, kItem, 0); break;
            case kToMainEx:
                result.value = AuSrvcYieldToMainEx(busy.run, busy.release, kItem, 0);
                break;
            case kChangeEx:
                result.value = AuSrvcChangeContextEx(c.ending == kRefused ? 0x7FFFFFF0u : target,
                                                     busy.run, busy.release, kItem, 0);
                break;
            case kByInstanceEx:
                result.value =
                    AuSrvcChangeContextByInstanceEx(c.ending == kRefused ? 0xFFFFFFF0u : instance,
                                                    busy.run, busy.release, kItem, 0);
                break;
            case kTimerEx: {
                uint32_t id = 0;
                const uint32_t elapse = c.ending == kRun ? 10 : 3600000;
                result.value = AuSrvcTimerStartEx(c.ending == kRefused ? nullptr : &id, elapse,
                                                  busy.run, busy.release, kItem, 0);
                result.timer = id;
                break;
            }
        }
    };
    const bool madeOnTarget = c.entry == kYieldEx || c.entry == kTimerEx;

    Prelude prelude;
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (c.ending == kRefused && c.entry == kYieldEx) {
        std::thread([&] { handOver(); }).join();  // on a thread that is no context
    } else if (c.ending == kRefused && c.entry == kToMainEx) {
        ASSERT_EQ(AuSrvcShutdown(), AUSRVC_OK);  // no main context
        started = false;
        handOver();
    } else if (toMain) {
        if (c.ending == kModuleFreeInside) {
            // The module's own callback comes first and frees it; the item waits behind.
            ASSERT_EQ(AuSrvcYieldToMain(busy.freeSelf, 0x99, 0), AUSRVC_OK);
        }
        handOver();
    } else {
        if (madeOnTarget) prelude.handOver = handOver;
        prelude.takeQuit = c.ending == kWorkerEnd;
        if (c.ending == kModuleFree || c.ending == kModuleFreeInside) prelude.release = release;
        ASSERT_EQ(AuSrvcChangeContext(w.id(), RunPrelude, reinterpret_cast<uint64_t>(&prelude), 0),
                  AUSRVC_OK);
        ASSERT_TRUE(PumpUntil([&] { return prelude.inside.load(); }));
        if (c.ending == kModuleFreeInside) {
            ASSERT_EQ(AuSrvcChangeContext(w.id(), busy.freeSelf, 0x99, 0), AUSRVC_OK);
        }
        if (!madeOnTarget) handOver();
    }
    if (c.ending == kRefused) {
        EXPECT_EQ(result.value.load(), AUSRVC_FAILED);
    } else {
        ASSERT_EQ(result.value.load(), AUSRVC_OK);
    }

    DWORD expectedThread = target;
    switch (c.ending) {
        case kRun:
        case kRefused: break;
        case kWorkerEnd:
        case kTimersWorkerEnd:
            AuSrvcThreadDestroy(w.id());
            w = Worker{};
            break;
        case kLastShutdown:
            ASSERT_EQ(AuSrvcShutdown(), AUSRVC_OK);
            started = false;
            break;
        case kTimerStop: {
            // Stopped from another thread: released there, before the stop returns.
            DWORD stopper = 0;
            std::thread([&] {
                stopper = GetCurrentThreadId();
                EXPECT_EQ(AuSrvcTimerStop(result.timer.load()), AUSRVC_OK);
                EXPECT_EQ(For(kItem).size(), 1u) << "not released before the stop returned";
            }).join();
            expectedThread = stopper;
            break;
        }
        case kModuleFree:
            ASSERT_EQ(AuSrvcFreeModule(busy.module), AUSRVC_OK);
            EXPECT_FALSE(PlugInLoaded()) << "the module is still loaded";
            EXPECT_EQ(For(kItem).size(), 1u) << "not released before the free returned";
            expectedThread = self;
            break;
        case kModuleFreeInside:
            SetEvent(release);
            ASSERT_TRUE(PumpUntil([] { return !PlugInLoaded(); }));
            break;
    }
    SetEvent(release);

    // Whatever is left to run gets its chance: nothing more must come.
    if (c.ending == kRun) {
        ASSERT_TRUE(PumpUntil([] { return !For(kItem).empty(); }));
    }
    if (w.context) {
        EXPECT_TRUE(Drained(w.id()));
    }
    testing_support::PumpPending();
    const std::vector<Seen> calls = For(kItem);
    if (c.ending == kRefused) {
        EXPECT_TRUE(calls.empty()) << "a refused item was called";
    } else {
        ASSERT_EQ(calls.size(), 1u) << "callback and release calls of an accepted item";
        EXPECT_EQ(calls[0].what, c.ending == kRun ? kRan : kReleased);
        EXPECT_EQ(calls[0].thread, expectedThread);
    }
    if (c.ending == kModuleFreeInside) {
        bool freedOk = false;
        for (const Seen& s : seen.Snapshot()) freedOk |= s.what == kFreedSelf && s.first == 0;
        EXPECT_TRUE(freedOk) << "the free from inside did not return AUSRVC_OK";
    }

    if (w.context) AuSrvcThreadDestroy(w.id());
    if (started) AuSrvcShutdown();
    if (PlugInLoaded()) FreeLibrary(busy.module);
    CloseHandle(release);
}

INSTANTIATE_TEST_SUITE_P(Table, ReleaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });
