// Memory: the private bytes (commit charge) of the process before and after hand-overs to a worker.
// Each repetition is one chunk of hand-overs; the row's total is the growth over all of them. The
// warm-up chunk brings the heap to its working size first.
#include <windows.h>
#include <psapi.h>

#include <memory>

#include "bench/raw_context.h"
#include "bench/windows_rows.h"

namespace bench {

namespace {

constexpr int kChunk = 200000;
constexpr int kChunks = 5;  // 1,000,000 hand-overs in all

std::unique_ptr<Worker> worker;

// The commit charge of the process: its private bytes. PagefileUsage rather than
// PrivateUsage, which holds the same on Windows but stays 0 under Wine.
double PrivateBytes() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ||
        counters.PagefileUsage == 0) {
        return kFailed;
    }
    return static_cast<double>(counters.PagefileUsage);
}

double GrowthOverChunk(Side, int items) {
    if (!worker) worker.reset(new Worker(Side::Library));
    if (!worker->ok()) return kFailed;
    const double before = PrivateBytes();
    ExpectItems(items);
    for (int i = 0; i < items; ++i) worker->HandOver(CountItem);
    if (!AwaitItems(600000)) return kFailed;
    return (PrivateBytes() - before) / 1024;
}

void ReleaseWorker() { worker.reset(); }

}  // namespace

std::vector<Row> MemoryRows() {
    return {
        {"memory over 1,000,000 hand-overs",
         "KiB",
         nullptr,
         GrowthOverChunk,
         kChunk,
         {Goal::TotalBelow, 1024},
         kChunks,
         ReleaseWorker},
    };
}

}  // namespace bench
