// How the context paths grow with the number of live workers: hand-over to a random live
// worker with N library workers live against raw posts to a random one of N raw threads
// (both pools live through the row, each side posting to its own), and starting and
// stopping one more worker beside many. The workers idle in their message loops; the pools
// change only between repetitions. The rows that hold a side against itself with one live
// are information: under Wine both sides grow alike with the threads the wineserver wakes.
#include <memory>
#include <random>
#include <vector>

#include "bench/raw_context.h"
#include "bench/windows_rows.h"

namespace bench {

namespace {

constexpr long kItems = 8000;
constexpr int kCycles = 20;
constexpr int kBigPoolRepetitions = 7;  // each changes the pool by up to 999 workers twice

// Live workers of each side: library worker contexts, raw threads.
std::vector<std::unique_ptr<Worker>> pools[2];

bool EnsureLive(Side side, size_t count) {
    auto& pool = pools[side == Side::Library ? 0 : 1];
    if (pool.size() > count) pool.resize(count);
    while (pool.size() < count) {
        pool.emplace_back(new Worker(side));
        if (!pool.back()->ok()) return false;
    }
    return true;
}

void ReleasePools() {
    EnsureLive(Side::Library, 0);
    EnsureLive(Side::Baseline, 0);
}

// Items to random members of one pool; microseconds per item.
double HandOverToRandom(Side pool) {
    const auto& live = pools[pool == Side::Library ? 0 : 1];
    std::mt19937 random(12345);
    std::uniform_int_distribution<size_t> pick(0, live.size() - 1);
    std::vector<const Worker*> targets(kItems);
    for (const Worker*& t : targets) t = live[pick(random)].get();
    ExpectItems(kItems);
    const double start = Now();
    for (const Worker* worker : targets) worker->HandOver(CountItem);
    const bool finished = AwaitItems();
    const double elapsed = Now() - start;
    return finished ? elapsed * 1e6 / kItems : kFailed;
}

// The library side with `workers` live against the library with one; the same for the
// platform's threads.
double LibraryGrowth(Side side, int workers) {
    if (!EnsureLive(Side::Library, side == Side::Library ? workers : 1)) return kFailed;
    return HandOverToRandom(Side::Library);
}

double RawGrowth(Side side, int workers) {
    if (!EnsureLive(Side::Baseline, side == Side::Library ? workers : 1)) return kFailed;
    return HandOverToRandom(Side::Baseline);
}

// Both pools live at once: the library against the platform under the same load.
double AgainstRawUnderLoad(Side side, int workers) {
    if (!EnsureLive(Side::Library, workers) || !EnsureLive(Side::Baseline, workers)) return kFailed;
    return HandOverToRandom(side);
}

double StartAndStopBesideLive(Side side, int workers) {
    if (!EnsureLive(Side::Library, side == Side::Library ? workers : 1)) return kFailed;
    const double start = Now();
    for (int i = 0; i < kCycles; ++i) {
        Worker worker(Side::Library);
        if (!worker.ok()) return kFailed;
    }
    return (Now() - start) * 1e6 / kCycles;
}

constexpr const char kOneLive[] = "the same with 1 live worker";
constexpr const char kOneRaw[] = "the same with 1 raw thread";
constexpr const char kRandomRaw[] = "raw PostMessageA to a random raw thread";
constexpr Goal kInformation{Goal::None, 0};

}  // namespace

std::vector<Row> LoadRows() {
    return {
        {"hand-over to a random worker, 10 live each", "us/item", kRandomRaw, AgainstRawUnderLoad,
         10, kPlatformSpeed, 0, ReleasePools},
        {"hand-over to a random worker, 100 live each", "us/item", kRandomRaw, AgainstRawUnderLoad,
         100, kPlatformSpeed, 0, ReleasePools},
        {"hand-over to a random worker, 1,000 live each", "us/item", kRandomRaw,
         AgainstRawUnderLoad, 1000, kPlatformSpeed, 0, ReleasePools},
        {"hand-over to a random worker, 10 live against 1", "us/item", kOneLive, LibraryGrowth, 10,
         kInformation, 0, ReleasePools},
        {"hand-over to a random worker, 100 live against 1", "us/item", kOneLive, LibraryGrowth,
         100, kInformation, kBigPoolRepetitions, ReleasePools},
        {"hand-over to a random worker, 1,000 live against 1", "us/item", kOneLive, LibraryGrowth,
         1000, kInformation, kBigPoolRepetitions, ReleasePools},
        {"raw hand-over to a random thread, 10 live", "us/item", kOneRaw, RawGrowth, 10,
         kInformation, 0, ReleasePools},
        {"raw hand-over to a random thread, 100 live", "us/item", kOneRaw, RawGrowth, 100,
         kInformation, kBigPoolRepetitions, ReleasePools},
        {"raw hand-over to a random thread, 1,000 live", "us/item", kOneRaw, RawGrowth, 1000,
         kInformation, kBigPoolRepetitions, ReleasePools},
        {"worker start and stop, 1,000 live against 1", "us/worker", kOneLive,
         StartAndStopBesideLive, 1000, kInformation, kBigPoolRepetitions, ReleasePools},
    };
}

}  // namespace bench
