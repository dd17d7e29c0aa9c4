// The library's own cost per operation: the seam build of the library over the in-process
// stand-in of the platform (bench/inprocess_platform.h), each row against the raw path over
// the same stand-in. The raw path of a hand-over is a heap item posted to a window whose
// procedure runs and frees it: allocate, append, take, call, free.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ausrvc.h"
#include "bench/inprocess_platform.h"
#include "bench/inprocess_rows.h"
#include "bench/raw_item.h"
#include "core/allocation.h"
#include "core/platform.h"

namespace bench {

namespace {

using ausrvc::platform::Calls;

constexpr long kItems = 20000;  // per producer and repetition
// A repetition takes a few milliseconds: many of them keep the medians steady.
constexpr int kHandOverRepetitions = 41;
constexpr int kShortRepetitions = 41;
constexpr int kMostTargets = 8;
constexpr UINT kNeverDue = 3600000;
constexpr double kDeadline = 5;  // seconds a repetition may take before it counts as failed

// A post and its retrieval on Windows, which every hand-over adds to.
constexpr double kWindowsHandOver = 1300;

// Sleeps on `word` while it holds `value`.
void SleepWhile(std::atomic<long>& word, long value) {
    while (word.load(std::memory_order_acquire) == value) {
        WaitOnAddress(reinterpret_cast<volatile long*>(&word), &value, sizeof value, 100);
    }
}

void WakeOn(std::atomic<long>& word) {
    WakeByAddressAll(const_cast<long*>(reinterpret_cast<volatile long*>(&word)));
}

// Items run for one context, counted by that context's thread alone, which notes when the
// last expected one ran.
struct alignas(64) Counter {
    std::atomic<long> ran{0};
    long expected = 0;
    std::atomic<double> finishedAt{0};
    std::atomic<long> done{0};  // 1 once the expected items ran: the waiter is woken
};

void CountItem(uint64_t, uint64_t counter) {
    auto* c = reinterpret_cast<Counter*>(counter);
    const long n = c->ran.load(std::memory_order_relaxed) + 1;
    c->ran.store(n, std::memory_order_relaxed);
    if (n == c->expected) {
        c->finishedAt.store(Now(), std::memory_order_relaxed);
        c->done.store(1, std::memory_order_release);
        WakeOn(c->done);
    }
}

// The first item of a batch: holds its context's thread, asleep, until the batch is queued
// behind it, then notes when the context starts on it.
struct alignas(64) Gate {
    std::atomic<long> reached{0};
    std::atomic<long> open{0};
    std::atomic<double> openedAt{0};
};

void GateItem(uint64_t, uint64_t gate) {
    auto* g = reinterpret_cast<Gate*>(gate);
    g->reached.store(1, std::memory_order_release);
    WakeOn(g->reached);
    long closed = 0;
    while (g->open.load(std::memory_order_acquire) == 0) {
        WaitOnAddress(reinterpret_cast<volatile long*>(&g->open), &closed, sizeof closed, 100);
    }
    g->openedAt.store(Now(), std::memory_order_relaxed);
}

LRESULT CALLBACK RawProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (RunRawItem(message, lParam)) return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK IgnoringHandler(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Context t runs on processor t, and in batches its producers too: the two ends of a
// hand-over then meet in one processor's caches, and only what contexts share crosses
// between processors; batches never run both ends at once, so sharing the processor costs
// nothing. Concurrent producers run on the processors after the contexts'.
DWORD_PTR ProcessorOf(int t) {
    DWORD_PTR process = 0, system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
    int seen = 0;
    for (int bit = 0; bit < 64; ++bit) {
        if (!(process & (DWORD_PTR{1} << bit))) continue;
        if (seen++ == t) return DWORD_PTR{1} << bit;
    }
    return process;
}

void PinItem(uint64_t, uint64_t t) {
    SetThreadAffinityMask(GetCurrentThread(), ProcessorOf(static_cast<int>(t)));
}

// A message-only window of the raw path on the calling thread, known to the stand-in.
HWND CreateRawWindow() {
    static const bool registered = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = RawProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "AusrvcBenchInProcessRaw";
        return RegisterClassA(&wc) != 0;
    }();
    if (!registered) return nullptr;
    HWND window = CreateWindowExA(0, "AusrvcBenchInProcessRaw", nullptr, 0, 0, 0, 0, 0,
                                  HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window && !inprocess::AddWindow(window, RawProc)) {
        DestroyWindow(window);
        return nullptr;
    }
    return window;
}

void DestroyRawWindow(HWND window) {
    inprocess::RemoveWindow(window);
    DestroyWindow(window);
}

// A context of either side: a library worker, or a raw thread pumping its raw window.
class Target {
public:
    Target(Side side, int index) : side_(side) {
        if (side == Side::Library) {
            HWND window;
            if (AuSrvcThreadCreate(&context_, &window, IgnoringHandler) != AUSRVC_OK) context_ = 0;
            ok_ = context_ != 0 && AuSrvcChangeContext(static_cast<uint32_t>(context_), PinItem, 0,
                                                       index) == AUSRVC_OK;
            return;
        }
        thread_ = std::thread([this, index] {
            PinItem(0, index);
            HWND window = CreateRawWindow();
            threadId_ = GetCurrentThreadId();
            window_.store(window);
            started_.store(true);
            if (!window) return;
            MSG msg;
            while (Calls.GetMessageA(&msg, nullptr, 0, 0) > 0) Calls.DispatchMessageA(&msg);
            DestroyRawWindow(window);
        });
        while (!started_.load()) SwitchToThread();
        ok_ = window_.load() != nullptr;
    }
    ~Target() {
        if (side_ == Side::Library) {
            if (context_) AuSrvcThreadDestroy(static_cast<uint32_t>(context_));
            return;
        }
        if (ok_) Calls.PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    bool ok() const { return ok_; }
    uint32_t context() const { return static_cast<uint32_t>(context_); }
    HWND window() const { return window_.load(); }
    Counter counter;
    Gate gate;

private:
    Side side_;
    bool ok_ = false;
    uint64_t context_ = 0;
    std::atomic<HWND> window_{nullptr};
    std::atomic<bool> started_{false};
    DWORD threadId_ = 0;
    std::thread thread_;
};

// A thread that hands items over when told to; live through a row, so that its heap and
// its place in the machine stay the same from one batch to the next.
class Producer {
public:
    Producer() : thread_([this] { Serve(); }) {}
    ~Producer() {
        Wait();
        quit_ = true;
        busy_.store(1, std::memory_order_release);
        WakeOn(busy_);
        thread_.join();
    }
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    // Runs `job` on the producer's thread once the previous one is done.
    void Run(std::function<void()> job) {
        Wait();
        job_ = std::move(job);
        busy_.store(1, std::memory_order_release);
        WakeOn(busy_);
    }
    void Wait() { SleepWhile(busy_, 1); }

private:
    void Serve() {
        for (;;) {
            SleepWhile(busy_, 0);
            if (quit_) return;
            job_();
            busy_.store(0, std::memory_order_release);
            WakeOn(busy_);
        }
    }

    std::function<void()> job_;
    bool quit_ = false;          // written before busy_ is raised, read after it is seen
    std::atomic<long> busy_{0};  // 1 while a job is given and not done
    std::thread thread_;
};

std::vector<std::unique_ptr<Producer>> producerPool;

// The targets of both sides, live through a row.
std::vector<std::unique_ptr<Target>> targets[2];

std::vector<std::unique_ptr<Target>>& TargetsOf(Side side) {
    return targets[side == Side::Library ? 0 : 1];
}

bool EnsureTargets(Side side, size_t count) {
    auto& pool = TargetsOf(side);
    while (pool.size() < count) {
        pool.emplace_back(new Target(side, static_cast<int>(pool.size())));
        if (!pool.back()->ok()) return false;
    }
    return true;
}

// How an item is handed over: the classic forms, and the one with a release function.
enum class Path { Context, Instance, ContextEx };

void NotReleased(uint64_t, uint64_t) {}

// An instance is bound once and for good: each first library target gets a new one.
uint32_t nextInstance = 0x10000;
uint32_t boundInstance = 0;
const Target* boundTarget = nullptr;

void ReleaseTargets() {
    producerPool.clear();
    targets[0].clear();
    targets[1].clear();
    boundTarget = nullptr;
}

bool HandOverOne(Side side, Path path, const Target& target, WorkItemCallback callback,
                 const void* argument) {
    const auto second = reinterpret_cast<uint64_t>(argument);
    if (side == Side::Library) {
        int32_t result;
        switch (path) {
            case Path::Instance:
                result = AuSrvcChangeContextByInstance(boundInstance, callback, 0, second);
                break;
            case Path::ContextEx:
                result = AuSrvcChangeContextEx(target.context(), callback, NotReleased, 0, second);
                break;
            default: result = AuSrvcChangeContext(target.context(), callback, 0, second); break;
        }
        return result == AUSRVC_OK;
    }
    auto* item = new RawItem{callback, 0, second};
    if (Calls.PostMessageA(target.window(), kRawWork, 0, reinterpret_cast<LPARAM>(item)))
        return true;
    delete item;
    return false;
}

// Posts `count` items; a refused post (a full queue) is made again once the context had a
// chance to run. False when posts keep failing.
bool Produce(Side side, Path path, const Target& target, long count, double deadline) {
    for (long i = 0; i < count; ++i) {
        while (!HandOverOne(side, path, target, CountItem, &target.counter)) {
            if (Now() > deadline) return false;
            SwitchToThread();
        }
    }
    return true;
}

// Waits, asleep, until `word` holds `value`; false past the deadline.
bool AwaitValue(std::atomic<long>& word, long value, double deadline) {
    for (long seen; (seen = word.load(std::memory_order_acquire)) != value;) {
        if (Now() > deadline) return false;
        WaitOnAddress(reinterpret_cast<volatile long*>(&word), &seen, sizeof seen, 10);
    }
    return true;
}

// How the producers and the contexts meet.
enum class Timing {
    // Each context is held at a gate while the producers queue a batch behind it, then
    // drains it: the cost per item is the producers' time plus the longest drain, the work
    // of both ends with no more threads busy at once than producers or contexts.
    Batches,
    // Producers and contexts run at once: the work and what the processors' caches add
    // when both ends touch the same lines item by item.
    Concurrent,
};

constexpr int kBatches = 4;         // per repetition
constexpr long kBatchItems = 2400;  // per context and batch

// `producers` threads (this one among them) hand items over, producer p to target p
// modulo `contexts`. Nanoseconds per item of one context, the mean over the contexts: a
// context's time is its producers' (the last of them to finish) and its own drain, so one
// thread that the machine's other work held up weighs for its own context only, while a
// lock that all of them share slows every one.
double HandOver(Side side, int producers, int contexts, Path path = Path::Context,
                Timing timing = Timing::Batches) {
    if (!EnsureTargets(side, contexts)) return kFailed;
    auto& pool = TargetsOf(side);
    if (path == Path::Instance && side == Side::Library && boundTarget != pool[0].get()) {
        boundInstance = nextInstance++;
        if (AuSrvcBindInstanceToContext(boundInstance, pool[0]->context()) != AUSRVC_OK)
            return kFailed;
        boundTarget = pool[0].get();
    }
    const bool gated = timing == Timing::Batches;
    const long perContext = gated ? kBatchItems : kItems;
    const long perProducer = perContext * contexts / producers;
    const int rounds = gated ? kBatches : 1;
    const double deadline = Now() + kDeadline;
    double total = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int t = 0; t < contexts; ++t) {
            Target& target = *pool[t];
            target.counter.ran.store(0);
            target.counter.done.store(0);
            target.counter.expected = perContext;
            if (!gated) continue;
            target.gate.reached.store(0);
            target.gate.open.store(0);
            if (!HandOverOne(side, path, target, GateItem, &target.gate)) return kFailed;
        }
        for (int t = 0; gated && t < contexts; ++t) {
            if (!AwaitValue(pool[t]->gate.reached, 1, deadline)) return kFailed;
        }

        std::atomic<int> waiting{0};
        std::atomic<long> producing{producers};
        std::atomic<bool> go{false}, ok{true};
        while (producerPool.size() + 1 < static_cast<size_t>(producers)) {
            producerPool.emplace_back(new Producer);
        }
        std::vector<double> producedAt(producers);
        auto produce = [&](int p) {
            if (!Produce(side, path, *pool[p % contexts], perProducer, deadline)) ok = false;
            producedAt[p] = Now();
            if (producing.fetch_sub(1, std::memory_order_acq_rel) == 1) WakeOn(producing);
        };
        for (int p = 1; p < producers; ++p) {
            producerPool[p - 1]->Run([&, p] {
                PinItem(0, gated ? p : contexts + p);
                waiting.fetch_add(1);
                while (!go.load(std::memory_order_acquire)) YieldProcessor();
                produce(p);
            });
        }
        const DWORD_PTR mainProcessors =
            SetThreadAffinityMask(GetCurrentThread(), ProcessorOf(gated ? 0 : contexts));
        while (waiting.load() < producers - 1) SwitchToThread();
        const double start = Now();
        go.store(true, std::memory_order_release);
        produce(0);
        ok = AwaitValue(producing, 0, deadline) && ok;
        for (int t = 0; gated && t < contexts; ++t) {
            pool[t]->gate.open.store(1, std::memory_order_release);
            WakeOn(pool[t]->gate.open);
        }
        for (int t = 0; t < contexts; ++t)
            ok = AwaitValue(pool[t]->counter.done, 1, deadline) && ok;
        for (int p = 1; p < producers; ++p) producerPool[p - 1]->Wait();
        SetThreadAffinityMask(GetCurrentThread(), mainProcessors);
        if (!ok) return kFailed;
        // Batches: the producers' time and the drain, which starts when the context passes
        // its gate. Concurrent: from the start to the context's last item.
        for (int t = 0; t < contexts; ++t) {
            const Target& target = *pool[t];
            const double finished = target.counter.finishedAt.load();
            double produced = start;
            for (int p = t; p < producers; p += contexts)
                produced = std::max(produced, producedAt[p]);
            total += (gated ? (produced - start) + (finished - target.gate.openedAt.load())
                            : finished - start) /
                     contexts;
        }
    }
    return total * 1e9 / static_cast<double>(perContext * rounds);
}

double OneToOne(Side side, int) { return HandOver(side, 1, 1); }
double OneToOneConcurrent(Side side, int) {
    return HandOver(side, 1, 1, Path::Context, Timing::Concurrent);
}
double ManyToOne(Side side, int producers) { return HandOver(side, producers, 1); }
double ManyToMany(Side side, int producers) { return HandOver(side, producers, producers); }
double ByInstance(Side side, int) { return HandOver(side, 1, 1, Path::Instance); }
// The library on both sides: with a release function against the classic hand-over.
double ExAgainstClassic(Side side, int) {
    return HandOver(Side::Library, 1, 1, side == Side::Library ? Path::ContextEx : Path::Context);
}

// One side alone: many producers, each to a context of its own, against one to one.
double ManyToManyAgainstOne(Side side, int producers) {
    return side == Side::Library ? HandOver(Side::Library, producers, producers)
                                 : HandOver(Side::Library, 1, 1);
}
double RawManyToManyAgainstOne(Side side, int producers) {
    return side == Side::Library ? HandOver(Side::Baseline, producers, producers)
                                 : HandOver(Side::Baseline, 1, 1);
}

// The library alone, with the seam counting its calls against without: what the count adds.
double Counted(Side side, int producers) {
    ausrvc::SeamCounting.store(side == Side::Library);
    const double cost = HandOver(Side::Library, producers, producers);
    ausrvc::SeamCounting.store(false);
    return cost;
}

// Yield on this thread: each item hands the next one to the thread's own context, as a
// chain, while this thread pumps.
HWND ownRawWindow = nullptr;
long chained = 0;

void YieldNext(uint64_t, uint64_t) {
    if (++chained >= kItems) return;
    if (ownRawWindow) {
        Calls.PostMessageA(ownRawWindow, kRawWork, 0,
                           reinterpret_cast<LPARAM>(new RawItem{YieldNext, 0, 0}));
    } else {
        AuSrvcYield(YieldNext, 0, 0);
    }
}

double YieldOnSameThread(Side side, int) {
    if (side == Side::Baseline && !ownRawWindow) ownRawWindow = CreateRawWindow();
    if (side == Side::Baseline && !ownRawWindow) return kFailed;
    HWND window = side == Side::Baseline ? ownRawWindow : nullptr;
    HWND saved = ownRawWindow;
    ownRawWindow = window;
    chained = 0;
    const double start = Now();
    bool ok = window ? Calls.PostMessageA(window, kRawWork, 0,
                                          reinterpret_cast<LPARAM>(new RawItem{YieldNext, 0, 0}))
                     : AuSrvcYield(YieldNext, 0, 0) == AUSRVC_OK;
    const double deadline = start + kDeadline;
    MSG msg;
    while (ok && chained < kItems) {
        if (Calls.PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            Calls.DispatchMessageA(&msg);
        } else {
            ok = Now() < deadline;
        }
    }
    const double elapsed = Now() - start;
    ownRawWindow = saved;
    return ok && chained == kItems ? elapsed * 1e9 / kItems : kFailed;
}

void ReleaseOwnWindow() {
    if (ownRawWindow) DestroyRawWindow(ownRawWindow);
    ownRawWindow = nullptr;
}

// The locking that every hand-over of the library does, alone: the registry's critical
// section for the lookup, the item list's twice (listed at the post, taken off at the run),
// and the two holds of the item given back. Against the raw yield item of the same run.
double LockingOfOneHandOver(Side side, int) {
    if (side == Side::Baseline) return YieldOnSameThread(Side::Baseline, 0);
    static CRITICAL_SECTION* const locks = [] {
        static CRITICAL_SECTION made[3];
        for (CRITICAL_SECTION& lock : made) InitializeCriticalSection(&lock);
        return made;
    }();
    std::atomic<int> holds{0};
    const double start = Now();
    for (long i = 0; i < kItems; ++i) {
        for (int l = 0; l < 3; ++l) {
            EnterCriticalSection(&locks[l]);
            LeaveCriticalSection(&locks[l]);
        }
        holds.store(2, std::memory_order_relaxed);
        holds.fetch_sub(1, std::memory_order_acq_rel);
        holds.fetch_sub(1, std::memory_order_acq_rel);
    }
    const double elapsed = Now() - start;
    return holds.load() == 0 ? elapsed * 1e9 / kItems : kFailed;
}

void CALLBACK NeverProc(HWND, UINT, UINT_PTR, DWORD) {}
void LibraryNever(uint32_t, uint32_t) {}

// Timer start + stop on this thread.
double TimerPairs(Side side, int) {
    const double start = Now();
    for (long i = 0; i < kItems; ++i) {
        if (side == Side::Library) {
            uint32_t id;
            if (AuSrvcTimerStart(&id, kNeverDue, LibraryNever, 0) != AUSRVC_OK ||
                AuSrvcTimerStop(id) != AUSRVC_OK) {
                return kFailed;
            }
        } else {
            UINT_PTR id = Calls.SetTimer(nullptr, 0, kNeverDue, NeverProc);
            if (id == 0 || !Calls.KillTimer(nullptr, id)) return kFailed;
        }
    }
    return (Now() - start) * 1e9 / kItems;
}

// Profile reads against the stand-in's fixed answer; every value read is checked.
enum Form { PlainFile, ScrambledFile };

double ProfileReads(Side side, int form) {
    static const char* const kSections[] = {"Section0", "Section1", "Section2", "Section3"};
    static const char* const kKeys[] = {"Key0", "Key1", "Key2", "Key3", "Key4"};
    const char* file =
        form == ScrambledFile ? inprocess::kScrambledProfile : inprocess::kPlainProfile;
    const size_t expected = std::strlen(inprocess::kProfileValue);
    char buffer[256];
    bool ok = true;
    const double start = Now();
    for (long i = 0; i < kItems; ++i) {
        const char* section = kSections[i % 4];
        const char* key = kKeys[i % 5];
        const uint32_t n =
            side == Side::Library
                ? AuSrvcGetPrivateProfileString(section, key, "", buffer, sizeof buffer, file)
                : Calls.GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer,
                                                 inprocess::kPlainProfile);
        ok &= n == expected && std::memcmp(buffer, inprocess::kProfileValue, n) == 0;
    }
    const double elapsed = Now() - start;
    return ok ? elapsed * 1e9 / kItems : kFailed;
}

constexpr const char kRawItem[] = "raw heap item, same queue";
constexpr Goal kCheapHandOver{Goal::CostAtMost, 1.5};
constexpr Goal kLittleAbove{Goal::AboveAtMost, 100};
constexpr Goal kInformation{Goal::None, 0};

Row InProcess(const char* name, const char* unit, const char* baseline,
              double (*measure)(Side, int), int arg, Goal goal, Goal also, int repetitions,
              void (*finish)()) {
    Row row{name, unit, baseline, measure, arg, goal, repetitions, finish};
    row.also = also;
    row.windowsCost = kWindowsHandOver;
    return row;
}

}  // namespace

std::vector<Row> InProcessRows() {
    return {
        InProcess("in-process hand-over to a worker, 1 producer", "ns/item", kRawItem, OneToOne, 0,
                  kCheapHandOver, kLittleAbove, kHandOverRepetitions, ReleaseTargets),
        InProcess("in-process hand-over to a worker, 1 producer, concurrent", "ns/item", kRawItem,
                  OneToOneConcurrent, 0, kInformation, kInformation, kHandOverRepetitions,
                  ReleaseTargets),
        InProcess("in-process hand-over to a worker, 8 producers", "ns/item", kRawItem, ManyToOne,
                  kMostTargets, kCheapHandOver, kLittleAbove, kHandOverRepetitions, ReleaseTargets),
        InProcess("in-process hand-over, 8 producers to 8 workers", "ns/item", kRawItem, ManyToMany,
                  kMostTargets, kCheapHandOver, kLittleAbove, kHandOverRepetitions, ReleaseTargets),
        InProcess("in-process hand-over, 8 to 8 against 1 to 1", "ns/item",
                  "the library, 1 producer to 1 worker", ManyToManyAgainstOne, kMostTargets,
                  {Goal::CostAtMost, 1.2}, kInformation, kHandOverRepetitions, ReleaseTargets),
        InProcess("in-process raw hand-over, 8 to 8 against 1 to 1", "ns/item",
                  "the raw path, 1 producer to 1 thread", RawManyToManyAgainstOne, kMostTargets,
                  kInformation, kInformation, kHandOverRepetitions, ReleaseTargets),
        InProcess("in-process yield on the same thread", "ns/item", kRawItem, YieldOnSameThread, 0,
                  kCheapHandOver, kLittleAbove, kShortRepetitions, ReleaseOwnWindow),
        InProcess("in-process locking of one hand-over, alone", "ns/item",
                  "raw heap item, same queue, same thread", LockingOfOneHandOver, 0, kInformation,
                  kInformation, kShortRepetitions, ReleaseOwnWindow),
        InProcess("in-process hand-over by instance", "ns/item", kRawItem, ByInstance, 0,
                  kCheapHandOver, kLittleAbove, kHandOverRepetitions, ReleaseTargets),
        InProcess("in-process hand-over with a release function", "ns/item",
                  "the classic hand-over of the library", ExAgainstClassic, 0,
                  {Goal::SpeedAtLeast, 0.97}, kInformation, kHandOverRepetitions, ReleaseTargets),
        InProcess("in-process timer start + stop", "ns/pair", "raw SetTimer + KillTimer",
                  TimerPairs, 0, kLittleAbove, kInformation, kShortRepetitions, nullptr),
        InProcess("in-process profile read, plain", "ns/read", "raw lookup", ProfileReads,
                  PlainFile, kInformation, kInformation, kShortRepetitions, nullptr),
        InProcess("in-process profile read, scrambled", "ns/read", "raw lookup of the plain form",
                  ProfileReads, ScrambledFile, kInformation, kInformation, kShortRepetitions,
                  nullptr),
        InProcess("seam counting, hand-over to a worker, 1 producer", "ns/item",
                  "the same not counted", Counted, 1, kInformation, kInformation,
                  kHandOverRepetitions, ReleaseTargets),
        InProcess("seam counting, 8 producers to 8 workers", "ns/item", "the same not counted",
                  Counted, kMostTargets, kInformation, kInformation, kHandOverRepetitions,
                  ReleaseTargets),
    };
}

}  // namespace bench
