// Ended main threads: a host's main thread starts the library, binds an instance to itself
// and ends without its last shut-down. Another thread's start-up must not count on that
// main context; its last shut-down, made on another thread, takes it down. Then workers
// are started until one gets the ended thread's identifier: every start succeeds, every
// hand-over to each worker runs once on it, and the ended main context's binding reaches
// none of them. Each round repeats this with a new main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ausrvc.h"
#include "figures.h"
#include "released_items.h"
#include "resources.h"
#include "support/pump.h"

namespace {

const char kScenario[] = "11 ended main threads";
constexpr int kMostWorkersPerRound = 3000;

struct Totals {
    long long rounds = 0, startsCounted = 0, lastShutdownsRefused = 0;
    long long workerStarts = 0, workerStartsFailed = 0, reused = 0, roundsWithoutReuse = 0;
    long long handed = 0, refused = 0, ranOnce = 0, ranElsewhere = 0, neither = 0;
    long long throughEndedBinding = 0, throughEndedBindingRan = 0;
};

std::atomic<long long> runs{0}, wrongRuns{0}, releases{0};
DWORD expectedThread = 0;

void RunOnWorker(uint64_t, uint64_t) {
    runs.fetch_add(1);
    if (GetCurrentThreadId() != expectedThread) wrongRuns.fetch_add(1);
}

void Released(WorkItemCallback callback, uint64_t) {
    if (callback == RunOnWorker) releases.fetch_add(1);
}

LRESULT CALLBACK Ignore(HWND, UINT, WPARAM, LPARAM) { return 0; }

void Round(Totals& t, uint32_t instance) {
    DWORD ended = 0;
    std::thread([&] {
        ended = GetCurrentThreadId();
        if (AuSrvcStartup() != AUSRVC_OK) return;
        AuSrvcBindInstanceToContext(instance, 0);
    }).join();
    // No main context to count on: refused, and the count stays as it was.
    if (AuSrvcStartup() == AUSRVC_OK) {
        ++t.startsCounted;
        AuSrvcShutdown();
    }
    if (AuSrvcShutdown() != AUSRVC_OK) ++t.lastShutdownsRefused;

    bool reused = false;
    for (int i = 0; i < kMostWorkersPerRound && !reused; ++i) {
        uint64_t context = 0;
        HWND window = nullptr;
        ++t.workerStarts;
        if (AuSrvcThreadCreate(&context, &window, Ignore) != AUSRVC_OK) {
            ++t.workerStartsFailed;
            continue;
        }
        const auto id = static_cast<DWORD>(context);
        reused = id == ended;
        t.reused += reused;
        expectedThread = id;
        const long long ranBefore = runs.load(), releasedBefore = releases.load();
        ++t.handed;
        if (stress::ChangeContext(id, RunOnWorker, 0) != AUSRVC_OK) ++t.refused;
        if (reused) {
            ++t.throughEndedBinding;
            if (stress::ChangeContextByInstance(instance, RunOnWorker, 0) == AUSRVC_OK) {
                ++t.throughEndedBindingRan;
            }
        }
        // Work queued before the destroy runs before the worker ends.
        AuSrvcThreadDestroy(id);
        const long long ran = runs.load() - ranBefore;
        const long long released = releases.load() - releasedBefore;
        t.ranOnce += ran == 1;
        t.neither += ran + released == 0;
    }
    t.roundsWithoutReuse += !reused;
    t.ranElsewhere = wrongRuns.load();
}

}  // namespace

TEST(StressTest, EndedMainThreads) {
    const stress::ReleasedItems watch(Released);
    static uint32_t nextInstance = 0xE000;
    Totals warm;
    Round(warm, nextInstance++);  // registries and bindings get their storage
    const stress::Resources before = stress::Measure();

    Totals t;
    const stress::Deadline deadline(stress::ScenarioMs(0.05));
    do {
        Round(t, nextInstance++);
        ++t.rounds;
    } while (!deadline.Passed());
    const stress::Resources after = stress::Measure();

    using C = stress::Check;
    stress::Report(
        kScenario,
        {
            {"rounds (main threads ended without shutting down)", t.rounds, C::kAboveZero},
            {"start-ups that counted on an ended main context", t.startsCounted, C::kZero},
            {"last shut-downs on another thread refused", t.lastShutdownsRefused, C::kZero},
            {"workers started", t.workerStarts, C::kAboveZero},
            {"worker starts failed", t.workerStartsFailed, C::kZero},
            {"workers that got an ended main thread's identifier", t.reused, C::kEqual, t.rounds},
            {"rounds with no such worker", t.roundsWithoutReuse, C::kZero},
            {"hand-overs to the workers", t.handed, C::kEqual, t.workerStarts},
            {"of them refused", t.refused, C::kZero},
            {"run once before their worker's end", t.ranOnce, C::kEqual, t.handed},
            {"run on another thread", t.ranElsewhere, C::kZero},
            {"neither run nor released", t.neither, C::kZero},
            {"hand-overs through the ended main context's binding", t.throughEndedBinding,
             C::kEqual, t.rounds},
            {"of them accepted", t.throughEndedBindingRan, C::kZero},
        });
    stress::ExpectNoGrowth(kScenario, before, after);
}
