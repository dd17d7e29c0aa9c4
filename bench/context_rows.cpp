// Context rows: hand-over to a worker, yield on one thread, sending to a worker, and
// worker start and stop, each against the platform path it is built on: a heap item
// posted to a message-only window whose thread runs GetMessageA / DispatchMessageA.
#include <thread>
#include <vector>

#include "bench/raw_context.h"
#include "bench/windows_rows.h"

namespace bench {

namespace {

constexpr long kItems = 8000;  // per hand-over and yield repetition
constexpr long kSends = 1500;
constexpr int kCycles = 20;  // worker starts and stops per repetition
constexpr int kRepetitions = 21;

void NotReleased(uint64_t, uint64_t) {}

// The library on both sides: the hand-over with a release function against the classic one.
double ExAgainstClassic(Side side, int) {
    Worker worker(Side::Library);
    if (!worker.ok()) return kFailed;
    ExpectItems(kItems);
    const double start = Now();
    for (long i = 0; i < kItems; ++i) {
        if (side == Side::Library) {
            worker.HandOverEx(CountItem, NotReleased);
        } else {
            worker.HandOver(CountItem);
        }
    }
    const bool finished = AwaitItems();
    return finished ? (Now() - start) * 1e6 / kItems : kFailed;
}

double HandOverToWorker(Side side, int producers) {
    Worker worker(side);
    if (!worker.ok()) return kFailed;
    const long perProducer = kItems / producers;
    ExpectItems(perProducer * producers);
    std::atomic<int> waiting{0};
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&] {
            waiting.fetch_add(1);
            WaitForSingleObject(go, INFINITE);
            for (long i = 0; i < perProducer; ++i) worker.HandOver(CountItem);
        });
    }
    while (waiting.load() < producers) Sleep(0);
    const double start = Now();
    SetEvent(go);
    const bool finished = AwaitItems();
    const double elapsed = Now() - start;
    for (std::thread& t : threads) t.join();
    CloseHandle(go);
    return finished ? elapsed * 1e6 / static_cast<double>(perProducer * producers) : kFailed;
}

// Same thread: each item hands the next one to the thread's own context.
HWND ownWindow = nullptr;  // the baseline's window; null on the library side
std::atomic<long> yields{0};

void YieldNext(uint64_t, uint64_t);

void PostNext() {
    if (ownWindow) {
        PostRawItem(ownWindow, YieldNext);
    } else {
        AuSrvcYield(YieldNext, 0, 0);
    }
}

void YieldNext(uint64_t, uint64_t) {
    if (yields.fetch_add(1, std::memory_order_relaxed) + 1 < kItems) PostNext();
}

double YieldOnSameThread(Side side, int) {
    ownWindow = side == Side::Baseline ? CreateRawWindow() : nullptr;
    if (side == Side::Baseline && !ownWindow) return kFailed;
    yields = 0;
    const double start = Now();
    PostNext();
    MSG msg;
    while (yields.load(std::memory_order_relaxed) < kItems &&
           GetMessageA(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageA(&msg);
    }
    const double elapsed = Now() - start;
    if (ownWindow) DestroyWindow(ownWindow);
    ownWindow = nullptr;
    return elapsed * 1e6 / kItems;
}

double SendToWorker(Side side, int) {
    Worker worker(side);
    if (!worker.ok()) return kFailed;
    Pings = 0;
    const double start = Now();
    for (long i = 0; i < kSends; ++i) worker.Send();
    const double elapsed = Now() - start;
    return Pings.load() == kSends ? elapsed * 1e6 / kSends : kFailed;
}

// asLibrary: the raw thread makes the library worker's further platform calls too.
double StartAndStop(Side side, bool asLibrary) {
    const double start = Now();
    for (int i = 0; i < kCycles; ++i) {
        Worker worker(side, asLibrary);
        if (!worker.ok()) return kFailed;
    }
    return (Now() - start) * 1e6 / kCycles;
}

double StartAndStopWorker(Side side, int asLibrary) { return StartAndStop(side, asLibrary != 0); }

constexpr const char kRawPost[] = "raw PostMessageA of a heap item";

}  // namespace

std::vector<Row> ContextRows() {
    return {
        {"hand-over to a worker, 1 producer", "us/item", kRawPost, HandOverToWorker, 1,
         kPlatformSpeed, kRepetitions},
        {"hand-over to a worker, 4 producers", "us/item", kRawPost, HandOverToWorker, 4,
         kPlatformSpeed, kRepetitions},
        {"hand-over to a worker, 8 producers", "us/item", kRawPost, HandOverToWorker, 8,
         kPlatformSpeed, kRepetitions},
        {"hand-over with a release function, 1 producer",
         "us/item",
         "the classic hand-over of the library",
         ExAgainstClassic,
         0,
         {Goal::SpeedAtLeast, 0.97},
         kRepetitions},
        {"yield on the same thread", "us/item", kRawPost, YieldOnSameThread, 0, kPlatformSpeed,
         kRepetitions},
        {"send to a worker", "us/msg", "raw SendMessageA", SendToWorker, 0, kPlatformSpeed,
         kRepetitions},
        {"worker start and stop", "us/worker", "raw thread with a window", StartAndStopWorker, 0,
         kPlatformSpeed, kRepetitions},
        {"worker start and stop, same platform calls", "us/worker",
         "raw thread making the library's calls", StartAndStopWorker, 1, kPlatformSpeed,
         kRepetitions},
    };
}

}  // namespace bench
