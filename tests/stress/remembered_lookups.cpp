// Remembered lookups: every thread keeps its recent lookups of contexts and bindings,
// valid while the registries stay as they were. Producers hand work over again and again
// to the same few workers, by identifier and by instance, while a churner keeps destroying
// and starting them until identifiers come around. A hand-over made while its worker was
// live from its start to its return must be accepted and run once on that worker; one
// that raced the worker's end is run or released once, or refused; a refused one is never
// called. Reused identifiers are where a lookup remembered past a change would go wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "ausrvc.h"
#include "figures.h"
#include "resources.h"

namespace {

const char kScenario[] = "12 remembered lookups";
constexpr int kSlots = 4;
constexpr int kProducers = 4;
constexpr uint32_t kMostPerProducer = 400000;
constexpr long kMinReuses = 2;
constexpr long kMostOutstanding = 32;  // items a producer has queued and not yet seen end

struct Hand {
    DWORD target = 0;
    bool liveThroughout = false;
    int32_t result = 1;
    std::atomic<uint8_t> runs{0}, releases{0}, wrongThread{0};
};
Hand* hands = nullptr;

// Items of each producer run or released, so that a producer keeps its workers' queues
// short: a stop lets a worker handle what was queued before it, for at most 30 s.
std::atomic<long> ended[kProducers];

void RunHand(uint64_t index, uint64_t) {
    Hand& h = hands[index];
    if (GetCurrentThreadId() != h.target) h.wrongThread.fetch_add(1);
    h.runs.fetch_add(1);
    ended[index / kMostPerProducer].fetch_add(1);
}
void ReleaseHand(uint64_t index, uint64_t) {
    hands[index].releases.fetch_add(1);
    ended[index / kMostPerProducer].fetch_add(1);
}

LRESULT CALLBACK Ignore(HWND, UINT, WPARAM, LPARAM) { return 0; }

struct Slot {
    // Both 0 from the moment a destroy begins until the next worker is in.
    DWORD context = 0;
    uint32_t instance = 0;
    uint64_t life = 0;  // advanced as a destroy of the slot's worker begins
};

struct Totals {
    long long total = 0, accepted = 0, refused = 0, liveRefused = 0, notOnce = 0;
    long long refusedCalled = 0, wrongThread = 0, startFailures = 0, reuses = 0, replaced = 0;
};

// One round: the workers, the churner and the producers, until the round's time is up and
// identifiers came around `minReuses` times (or far past the time).
Totals Round(DWORD ms, long minReuses, std::vector<DWORD>& seen) {
    std::mutex lock;
    Slot slots[kSlots];
    static uint32_t nextInstance = 0xC000;
    std::atomic<long> startFailures{0}, reuses{0}, replaced{0};
    auto start = [&](Slot& slot) {
        uint64_t context = 0;
        HWND window = nullptr;
        if (AuSrvcThreadCreate(&context, &window, Ignore) != AUSRVC_OK ||
            AuSrvcBindInstanceToContext(nextInstance, context) != AUSRVC_OK) {
            ++startFailures;
            return;
        }
        const auto id = static_cast<DWORD>(context);
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) {
            ++reuses;
        } else if (seen.size() < seen.capacity()) {
            seen.push_back(id);
        }
        std::lock_guard<std::mutex> guard(lock);
        slot.context = id;
        slot.instance = nextInstance++;
    };
    for (Slot& slot : slots) start(slot);

    std::atomic<bool> stop{false};
    const stress::Deadline deadline(ms);
    const stress::Deadline hang(ms + 120000);
    std::thread churner([&] {
        for (int i = 0; !stop.load(); ++i) {
            Slot& slot = slots[i % kSlots];
            DWORD old;
            {
                std::lock_guard<std::mutex> guard(lock);
                old = slot.context;
                slot.context = 0;
                slot.instance = 0;
                ++slot.life;
            }
            AuSrvcThreadDestroy(old);
            start(slot);
            ++replaced;
        }
    });
    uint32_t made[kProducers] = {};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            std::minstd_rand random(static_cast<unsigned>(p) * 7 + 1);
            uint32_t n = 0;
            long acceptedCount = 0;
            ended[p] = 0;
            while (!stop.load() && n < kMostPerProducer) {
                while (acceptedCount - ended[p].load() > kMostOutstanding && !stop.load()) {
                    Sleep(0);
                }
                const uint64_t index = static_cast<uint64_t>(p) * kMostPerProducer + n++;
                Hand& h = hands[index];
                h.runs = h.releases = h.wrongThread = 0;
                const int s = static_cast<int>(random() % kSlots);
                Slot snapshot;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    snapshot = slots[s];
                }
                h.target = snapshot.context;
                h.result =
                    random() % 2
                        ? AuSrvcChangeContextEx(snapshot.context, RunHand, ReleaseHand, index, 0)
                        : AuSrvcChangeContextByInstanceEx(snapshot.instance, RunHand, ReleaseHand,
                                                          index, 0);
                acceptedCount += h.result == AUSRVC_OK;
                std::lock_guard<std::mutex> guard(lock);
                h.liveThroughout = snapshot.context != 0 && slots[s].life == snapshot.life;
            }
            made[p] = n;
        });
    }
    while (!(deadline.Passed() && reuses.load() >= minReuses) && !hang.Passed()) Sleep(10);
    stop = true;
    for (auto& t : producers) t.join();
    churner.join();
    for (const Slot& slot : slots) AuSrvcThreadDestroy(slot.context);

    Totals t;
    for (int p = 0; p < kProducers; ++p) {
        for (uint32_t n = 0; n < made[p]; ++n) {
            const Hand& h = hands[static_cast<uint64_t>(p) * kMostPerProducer + n];
            const int calls = h.runs.load() + h.releases.load();
            ++t.total;
            if (h.result == AUSRVC_OK) {
                ++t.accepted;
                t.notOnce += calls != 1;
            } else {
                ++t.refused;
                t.liveRefused += h.liveThroughout;
                t.refusedCalled += calls != 0;
            }
            t.wrongThread += h.wrongThread.load();
        }
    }
    t.startFailures = startFailures.load();
    t.reuses = reuses.load();
    t.replaced = replaced.load();
    return t;
}

}  // namespace

TEST(StressTest, RememberedLookups) {
    std::unique_ptr<Hand[]> storage(new Hand[kProducers * kMostPerProducer]);
    hands = storage.get();
    // Identifiers seen, in storage made before the measurement.
    std::vector<DWORD> seen;
    seen.reserve(1 << 16);
    Round(100, 0, seen);  // the library's pools and tables get their storage
    const stress::Resources before = stress::Measure();
    const Totals t = Round(stress::ScenarioMs(0.06), kMinReuses, seen);
    const stress::Resources after = stress::Measure();
    hands = nullptr;

    using C = stress::Check;
    stress::Report(kScenario,
                   {
                       {"hand-overs", t.total, C::kAboveZero},
                       {"workers replaced", t.replaced, C::kAboveZero},
                       {"worker starts or bindings failed", t.startFailures, C::kZero},
                       {"workers that got the identifier of a destroyed one", t.reuses, C::kAtLeast,
                        kMinReuses},
                       {"accepted", t.accepted, C::kAboveZero},
                       {"refused (their worker's destroy had begun)", t.refused, C::kAny},
                       {"refused though their worker was live throughout", t.liveRefused, C::kZero},
                       {"accepted, not run or released exactly once", t.notOnce, C::kZero},
                       {"refused, and called all the same", t.refusedCalled, C::kZero},
                       {"run on another thread than their worker's", t.wrongThread, C::kZero},
                   });
    stress::ExpectNoGrowth(kScenario, before, after);
}
