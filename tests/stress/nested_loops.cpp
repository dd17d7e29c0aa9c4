// Nested loops: workers destroyed while a work item or their handler runs a message loop of
// its own (a "pump until done" helper, a modal loop ended by a timer) that takes every
// message of the thread, the stop's quit message included. Destroyed from another thread
// (a destroyer thread, or the main one) and from the worker itself, from inside the loop,
// while two feeders keep handing work to every worker of the round.
//
// Checked: every destroy made on another thread returns well inside its 30 s limit and
// only once its worker thread has ended; every worker that destroyed itself ends once its
// loop is over; nothing the library's loop would take after the quit message runs there
// (a nested loop may run it, the library's loop may not); each hand-over is accounted for
// on its own (ran once on its worker, or released unrun with the worker's queue, or refused
// and never ran, its item released exactly once); nothing is left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "ausrvc.h"
#include "core/module_state.h"
#include "core/worker_thread.h"
#include "figures.h"
#include "released_items.h"
#include "resources.h"
#include "support/pump.h"
#include "tally.h"

namespace {

constexpr int kWorkers = 6;  // per round
constexpr int kFeeders = 2;
constexpr uint32_t kMostPerFeeder = 400000;  // hand-overs a feeder makes in the scenario
constexpr UINT kNestInHandler = WM_USER + 0x71;
constexpr UINT kDestroySelfInHandler = WM_USER + 0x72;
constexpr UINT kBehindQuit = WM_USER + 0x73;  // posted by a nested loop as it takes the quit
// Bounds of waits for what takes milliseconds; reaching one is a failure.
constexpr DWORD kNestedLoopLimitMs = 8000;
constexpr DWORD kEndLimitMs = 10000;
constexpr DWORD kScenarioRoundLimitMs = 60000;
const char kScenario[] = "7 nested loops";

enum Mode : int {
    kItemLoop,             // a work item pumps until it has taken the quit; destroyed elsewhere
    kModalLoop,            // a work item's GetMessage loop ended by a timer; destroyed elsewhere
    kHandlerLoop,          // the handler of a posted message pumps; destroyed elsewhere
    kItemDestroysSelf,     // a work item destroys its worker, then pumps
    kHandlerDestroysSelf,  // a handler pumps; an item it dispatches destroys the worker
    kModes
};

bool DestroyedElsewhere(Mode mode) {
    return mode == kItemLoop || mode == kModalLoop || mode == kHandlerLoop;
}

struct Worker {
    uint32_t context = 0;
    HWND window = nullptr;
    HANDLE thread = nullptr;
    Mode mode = kItemLoop;
    std::atomic<bool> inside{false};    // its nested loop runs
    std::atomic<bool> loopDone{false};  // its nested loop is over
    std::atomic<int> quitsTaken{0};     // quit messages its nested loops took
    ULONGLONG kicked = 0;
};

// One hand-over of a feeder.
struct Hand {
    Worker* target = nullptr;
    int32_t result = 0;
    std::atomic<uint32_t> runs{0};
    std::atomic<uint32_t> releases{0};
    std::atomic<bool> wrongThread{false};
    std::atomic<bool> insideNested{false};
    std::atomic<bool> afterQuitInLibraryLoop{false};
    std::atomic<bool> afterQuitBeforeMark{false};
};

Hand* hands = nullptr;
std::atomic<uint32_t> used[kFeeders];
std::atomic<long> postedBehindQuit{0}, behindQuitInLibraryLoop{0}, behindQuitBeforeMark{0};
std::atomic<long> returnsBeforeMark{0};

// Per worker thread.
thread_local int nesting = 0;
thread_local bool quitTaken = false;
// The worker's record, read while it is registered; it lives as long as the thread.
thread_local ausrvc::WorkerThread* record = nullptr;
// A nested loop took the quit and returned before the stopping thread had marked the stop
// (it does so right after posting the quit message): the library's loop cannot tell yet
// that a nested loop took it.
thread_local bool returnedBeforeMark = false;

void KnowRecord() {
    if (record) return;
    ausrvc::LockGuard guard(ausrvc::ContextLock);
    record =
        reinterpret_cast<ausrvc::WorkerThread*>(ausrvc::ContextWorkers.Find(GetCurrentThreadId()));
}

// Control goes back towards the library's loop.
void LeaveNested() {
    if (--nesting != 0 || !quitTaken) return;
    returnedBeforeMark =
        record && record->stop.load(std::memory_order_acquire) != ausrvc::kWorkerQuitPosted;
    returnsBeforeMark += returnedBeforeMark;
}

// Something the library's loop handled after a nested loop took the quit.
bool InLibraryLoopAfterQuit() { return nesting == 0 && quitTaken; }

void RunHand(uint64_t index, uint64_t) {
    Hand& h = hands[index];
    h.runs.fetch_add(1);
    if (!h.target || GetCurrentThreadId() != h.target->context) h.wrongThread = true;
    if (nesting > 0) h.insideNested = true;
    // The library's own loop, after a nested loop took the stop's quit message.
    if (InLibraryLoopAfterQuit()) {
        (returnedBeforeMark ? h.afterQuitBeforeMark : h.afterQuitInLibraryLoop) = true;
    }
}

void Released(WorkItemCallback callback, uint64_t index) {
    if (callback != RunHand || !hands || index >= uint64_t{kFeeders} * kMostPerFeeder) return;
    hands[index].releases.fetch_add(1);
}

// A message queued behind the quit: the library's loop must not handle it any more.
void TookQuit(Worker& w) {
    quitTaken = true;
    ++w.quitsTaken;
    if (PostMessageA(w.window, kBehindQuit, 0, 0)) ++postedBehindQuit;
}

// A "pump until done" helper: takes every message of the thread, thread messages included,
// until it has taken a quit message and `extraMs` more have passed, or its bound.
void PumpUntilQuitTaken(Worker& w, DWORD extraMs) {
    ++nesting;
    w.inside = true;
    const ULONGLONG limit = GetTickCount64() + kNestedLoopLimitMs;
    ULONGLONG end = limit;
    for (ULONGLONG now; (now = GetTickCount64()) < end;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_AVSRVC_QUIT && msg.hwnd == nullptr) {
                TookQuit(w);
                const ULONGLONG extra = GetTickCount64() + extraMs;
                end = extra < end ? extra : end;
            }
            DispatchMessageA(&msg);
            if (GetTickCount64() >= end) break;  // what is still queued stays there
        }
        now = GetTickCount64();
        if (now >= end) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
    LeaveNested();
    w.loopDone = true;
}

// A modal loop as a dialog runs it: GetMessage until it is closed, here by a timer of the
// library's dispatched inside the loop.
std::vector<Worker*> workerTable;  // index -> worker, for the timer's 32-bit value

void ModalClosed(uint32_t, uint32_t index) { workerTable[index]->loopDone = true; }

void RunModal(Worker& w, uint32_t index, DWORD ms) {
    ++nesting;
    uint32_t timer = 0;
    if (AuSrvcTimerStart(&timer, ms, ModalClosed, index) != AUSRVC_OK) {
        LeaveNested();
        w.loopDone = true;
        return;
    }
    // A backstop that wakes GetMessage should the timer never come.
    const UINT_PTR backstop = SetTimer(nullptr, 0, kNestedLoopLimitMs, nullptr);
    const ULONGLONG limit = GetTickCount64() + kNestedLoopLimitMs;
    w.inside = true;
    MSG msg;
    while (!w.loopDone && GetTickCount64() < limit && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_AVSRVC_QUIT && msg.hwnd == nullptr) TookQuit(w);
        DispatchMessageA(&msg);
    }
    if (backstop) KillTimer(nullptr, backstop);
    LeaveNested();
    w.loopDone = true;
}

void ItemLoop(uint64_t index, uint64_t extraMs) {
    Worker& w = *workerTable[index];
    KnowRecord();
    PumpUntilQuitTaken(w, static_cast<DWORD>(extraMs));
}

void ModalItem(uint64_t index, uint64_t ms) {
    Worker& w = *workerTable[index];
    KnowRecord();
    RunModal(w, static_cast<uint32_t>(index), static_cast<DWORD>(ms));
}

void DestroyOwnWorker() {
    uint64_t context = 0;
    AuSrvcGetContext(&context);
    AuSrvcThreadDestroy(static_cast<uint32_t>(context));
}

void ItemDestroysSelf(uint64_t index, uint64_t extraMs) {
    Worker& w = *workerTable[index];
    KnowRecord();
    DestroyOwnWorker();
    PumpUntilQuitTaken(w, static_cast<DWORD>(extraMs));
}

void DestroySelfItem(uint64_t, uint64_t) { DestroyOwnWorker(); }

LRESULT CALLBACK NestingHandler(HWND, UINT message, WPARAM index, LPARAM extraMs) {
    if (message == kBehindQuit) {
        if (InLibraryLoopAfterQuit()) {
            ++(returnedBeforeMark ? behindQuitBeforeMark : behindQuitInLibraryLoop);
        }
        return 1;
    }
    if (message != kNestInHandler && message != kDestroySelfInHandler) return 0;
    Worker& w = *workerTable[index];
    KnowRecord();
    // The destroy comes from an item that the nested loop itself dispatches.
    if (message == kDestroySelfInHandler && AuSrvcYield(DestroySelfItem, 0, 0) != AUSRVC_OK) {
        DestroyOwnWorker();
    }
    PumpUntilQuitTaken(w, static_cast<DWORD>(extraMs));
    return 1;
}

struct Totals {
    long long workers = 0, destroyedElsewhere = 0, destroyedByMain = 0, selfDestroyed = 0;
    long long quitsTakenByNestedLoops = 0, quitsExpected = 0, loopsNeverStarted = 0;
    long long longestDestroyMs = 0, destroysBeforeEnd = 0, selfNotEnded = 0, alive = 0;
    stress::Tally hands;
    long long wrongThread = 0, insideNested = 0, afterQuit = 0, afterQuitBeforeMark = 0;
    long long createFailures = 0;
    long long kickFailures = 0;
};

// Waits for the worker's nested loop to run, destroys the worker, and times the destroy.
void DestroyInside(Totals& t, Worker& w, bool onMain) {
    const stress::Deadline started(kEndLimitMs);
    while (!w.inside && !started.Passed()) Sleep(1);
    if (!w.inside) ++t.loopsNeverStarted;
    const ULONGLONG begin = GetTickCount64();
    AuSrvcThreadDestroy(w.context);
    const long long took = static_cast<long long>(GetTickCount64() - begin);
    if (took > t.longestDestroyMs) t.longestDestroyMs = took;
    // The destroy returns only once the worker's context has closed (its window gone with
    // its work); its thread ends right after.
    if (IsWindow(w.window) || WaitForSingleObject(w.thread, 5000) != WAIT_OBJECT_0) {
        ++t.destroysBeforeEnd;
    }
    ++t.destroyedElsewhere;
    t.destroyedByMain += onMain;
}

void Account(Totals& t) {
    for (int f = 0; f < kFeeders; ++f) {
        for (uint32_t n = 0; n < used[f].load(); ++n) {
            Hand& h = hands[f * kMostPerFeeder + n];
            t.wrongThread += h.wrongThread.load();
            t.insideNested += h.insideNested.load();
            t.afterQuit += h.afterQuitInLibraryLoop.load();
            t.afterQuitBeforeMark += h.afterQuitBeforeMark.load();
            t.hands.Add(h.result, h.runs.load(), h.releases.load());
        }
    }
}

void RunRound(Totals& t, DWORD seed) {
    std::minstd_rand random(seed);
    std::vector<std::unique_ptr<Worker>> workers;
    workerTable.clear();
    for (int i = 0; i < kWorkers; ++i) {
        auto w = std::make_unique<Worker>();
        uint64_t context = 0;
        HWND window = nullptr;
        if (AuSrvcThreadCreate(&context, &window, NestingHandler) != AUSRVC_OK) {
            ++t.createFailures;
            continue;
        }
        w->context = static_cast<uint32_t>(context);
        w->window = window;
        w->thread = OpenThread(SYNCHRONIZE, FALSE, w->context);
        w->mode = static_cast<Mode>((seed + i) % kModes);
        workerTable.push_back(w.get());
        workers.push_back(std::move(w));
    }
    t.workers += static_cast<long long>(workers.size());

    // A feeder hands work to a worker until the first refusal: no worker of the round
    // comes back once unregistered.
    std::vector<std::thread> feeders;
    for (int f = 0; f < kFeeders; ++f) {
        feeders.emplace_back([&, f] {
            std::minstd_rand pick(seed * 31 + f);
            std::vector<Worker*> live;
            for (auto& w : workers) live.push_back(w.get());
            const stress::Deadline bound(kScenarioRoundLimitMs);
            uint32_t n = used[f].load();
            while (!live.empty() && n < kMostPerFeeder && !bound.Passed()) {
                const size_t k = pick() % live.size();
                Worker* w = live[k];
                const uint64_t index = uint64_t{static_cast<uint32_t>(f)} * kMostPerFeeder + n;
                Hand& h = hands[index];
                h.target = w;
                h.runs = h.releases = 0;
                h.wrongThread = h.insideNested = false;
                h.afterQuitInLibraryLoop = h.afterQuitBeforeMark = false;
                h.result = stress::ChangeContext(w->context, RunHand, index);
                used[f].store(++n);
                if (h.result != AUSRVC_OK) {
                    live[k] = live.back();
                    live.pop_back();
                }
                if (n % 64 == 0) SwitchToThread();
            }
        });
    }

    // Every worker enters its nested loop.
    for (size_t i = 0; i < workers.size(); ++i) {
        Worker& w = *workers[i];
        // Often none: the nested loop returns with what came behind the quit still queued.
        const DWORD extra = random() % 3 == 0 ? 0 : static_cast<DWORD>(random() % 21);
        w.kicked = GetTickCount64();
        int32_t r = AUSRVC_FAILED;
        switch (w.mode) {
            case kItemLoop: r = AuSrvcChangeContext(w.context, ItemLoop, i, extra); break;
            case kModalLoop:
                r = AuSrvcChangeContext(w.context, ModalItem, i, 40 + random() % 160);
                break;
            case kHandlerLoop: r = AuSrvcPostMessage(w.context, kNestInHandler, i, extra); break;
            case kItemDestroysSelf:
                r = AuSrvcChangeContext(w.context, ItemDestroysSelf, i, extra);
                break;
            default: r = AuSrvcPostMessage(w.context, kDestroySelfInHandler, i, extra); break;
        }
        if (r != AUSRVC_OK) ++t.kickFailures;
    }

    // Half of the destroys on a thread of their own, half on the main thread.
    Totals byDestroyer;
    std::thread destroyer([&] {
        for (size_t i = 0; i < workers.size(); i += 2) {
            if (DestroyedElsewhere(workers[i]->mode)) {
                DestroyInside(byDestroyer, *workers[i], false);
            }
        }
    });
    for (size_t i = 1; i < workers.size(); i += 2) {
        if (DestroyedElsewhere(workers[i]->mode)) DestroyInside(t, *workers[i], true);
    }
    destroyer.join();
    t.destroyedElsewhere += byDestroyer.destroyedElsewhere;
    t.loopsNeverStarted += byDestroyer.loopsNeverStarted;
    t.destroysBeforeEnd += byDestroyer.destroysBeforeEnd;
    if (byDestroyer.longestDestroyMs > t.longestDestroyMs) {
        t.longestDestroyMs = byDestroyer.longestDestroyMs;
    }

    for (auto& w : workers) {
        if (DestroyedElsewhere(w->mode)) continue;
        ++t.selfDestroyed;
        if (WaitForSingleObject(w->thread, kEndLimitMs) != WAIT_OBJECT_0) ++t.selfNotEnded;
    }
    for (auto& f : feeders) f.join();
    for (auto& w : workers) {
        if (WaitForSingleObject(w->thread, kEndLimitMs) != WAIT_OBJECT_0) ++t.alive;
        CloseHandle(w->thread);
        t.quitsTakenByNestedLoops += w->quitsTaken.load();
        // The loops that wait for the quit message take it.
        t.quitsExpected += w->mode != kModalLoop;
        // Already gone: changes nothing, and must not wait.
        AuSrvcThreadDestroy(w->context);
    }
    workerTable.clear();
}

bool OutOfHands() {
    for (auto& u : used) {
        if (u.load() + kMostPerFeeder / 8 > kMostPerFeeder) return true;
    }
    return false;
}

}  // namespace

TEST(StressTest, NestedLoops) {
    std::unique_ptr<Hand[]> storage(new Hand[kFeeders * kMostPerFeeder]);
    hands = storage.get();
    for (auto& u : used) u = 0;
    const stress::ReleasedItems watch(Released);
    Totals warm;
    RunRound(warm, 1);  // registries, the class and the timer tables get their storage
    const stress::Resources before = stress::Measure();
    for (auto& u : used) u = 0;
    postedBehindQuit = behindQuitInLibraryLoop = behindQuitBeforeMark = returnsBeforeMark = 0;

    Totals t;
    long long rounds = 0;
    const stress::Deadline deadline(stress::ScenarioMs(0.07));
    do {
        RunRound(t, static_cast<DWORD>(11 + rounds * 7));
        ++rounds;
    } while (!deadline.Passed() && !HasFailure() && !OutOfHands());
    Account(t);
    const stress::Resources after = stress::Measure();
    hands = nullptr;

    using C = stress::Check;
    stress::Report(
        kScenario,
        {
            {"rounds", rounds, C::kAboveZero},
            {"workers", t.workers, C::kAboveZero},
            {"worker starts failed", t.createFailures + t.kickFailures, C::kZero},
            {"destroyed from another thread inside a nested loop", t.destroyedElsewhere,
             C::kAboveZero},
            {"of them by the main thread", t.destroyedByMain, C::kAboveZero},
            {"destroyed by themselves inside a nested loop", t.selfDestroyed, C::kAboveZero},
            {"quit messages taken by a nested loop", t.quitsTakenByNestedLoops, C::kAtLeast,
             t.quitsExpected},
            {"nested loops that never started", t.loopsNeverStarted, C::kZero},
            {"longest destroy from another thread (ms)", t.longestDestroyMs, C::kAtMost, 10000},
            {"destroys that returned before their worker's context closed", t.destroysBeforeEnd,
             C::kZero},
            {"self-destroyed workers not ended within 10 s", t.selfNotEnded, C::kZero},
            {"worker threads alive after the round", t.alive, C::kZero},
            {"accepted", t.hands.accepted, C::kAboveZero},
            {"run inside a nested loop", t.insideNested, C::kAboveZero},
            {"run once", t.hands.run, C::kAboveZero},
            {"released unrun with their worker's queue", t.hands.releasedUnrun, C::kAtMost,
             t.hands.accepted},
            {"accepted, neither run once nor released unrun", t.hands.neither, C::kZero},
            {"accepted, never released", t.hands.notReleased, C::kZero},
            {"run twice", t.hands.twice, C::kZero},
            {"messages posted behind a quit that a nested loop took", postedBehindQuit.load(),
             C::kAboveZero},
            {"messages or work handled by the library's loop after a nested loop took the quit",
             behindQuitInLibraryLoop.load() + t.afterQuit, C::kZero},
            {"nested loops back before the stopping thread had marked the stop",
             returnsBeforeMark.load(), C::kAny},
            {"messages or work the library's loop then handled behind the quit",
             behindQuitBeforeMark.load() + t.afterQuitBeforeMark, C::kZero},
            {"run on a wrong thread", t.wrongThread, C::kZero},
            {"refused (each feeder stops at a worker's first refusal)", t.hands.refused, C::kEqual,
             kFeeders * t.workers},
            {"run although refused", t.hands.ranWhenRefused, C::kZero},
            {"released twice", t.hands.releasedTwice, C::kZero},
        });
    stress::ExpectNoGrowth(kScenario, before, after);
}
