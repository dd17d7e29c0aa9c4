// Reused thread identifiers: two threads keep destroying workers and starting new ones,
// each new worker bound to two instances (one binding made by its creator, one by the
// worker itself), until thread identifiers have come around many times (Wine hands a
// destroyed thread's identifier out again a few hundred threads later). Two probers keep
// handing work through the bindings of the live workers, racing their destroys, and through
// the bindings of destroyed workers whose identifier a live worker has now.
//
// Each worker learns which one it is from a message its creator sends before it is used,
// so every run tells on which worker it happened. Checked: right after each destroy, and
// again when a new worker has got the same identifier, hand-overs through the destroyed
// worker's bindings fail and its instances cannot be bound again; a hand-over through a
// live binding ran once on that worker or was released unrun by its stop; no hand-over ran
// on a worker it was not bound to; every work item was released exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ausrvc.h"
#include "figures.h"
#include "released_items.h"
#include "resources.h"

namespace {

constexpr int kChurners = 2;
constexpr int kSlots = 3;  // live workers per churner
constexpr int kProbers = 2;
constexpr uint32_t kMostGenerations = 40000;
constexpr uint32_t kMostPerChurner = 400000;  // hand-overs a churner makes in the scenario
constexpr uint32_t kMostPerProber = 400000;
constexpr int kStaleKept = 4;  // destroyed workers with the same identifier a worker knows
constexpr long long kMinReuses = 100;
constexpr uint32_t kFirstInstance = 0x200000;  // clear of the other scenarios' instances
constexpr UINT kIdentify = WM_USER + 0x91;
const char kScenario[] = "9 reused thread ids";

struct Generation {
    uint32_t context = 0;
    uint32_t byCreator = 0;  // instance bound by the creating thread
    uint32_t bySelf = 0;     // instance the worker bound to itself
    bool selfBound = false;
    std::atomic<bool> stopping{false};
    // Destroyed workers that had this identifier before: set before the worker is used.
    uint32_t stale[kStaleKept] = {};
    int staleCount = 0;
};

enum Kind : uint8_t {
    kLive,          // through a binding of a worker that was live when it was looked up
    kAfterDestroy,  // through a binding of a worker just destroyed
    kReusedId,      // through a binding of a destroyed worker whose identifier is live again
};

struct Hand {
    uint32_t generation = 0;  // the bound worker's index + 1
    Kind kind = kLive;
    int32_t result = 0;
    bool refusedWhileLive = false;
    std::atomic<uint32_t> runs{0};
    std::atomic<uint32_t> releases{0};
    std::atomic<uint32_t> ranOn{0};  // the running worker's index + 1
};

Generation* generations = nullptr;
Hand* churnerHands = nullptr;  // kChurners * kMostPerChurner
Hand* proberHands = nullptr;   // kProbers * kMostPerProber
std::atomic<uint32_t> generationCount{0};
uint32_t nextInstance = kFirstInstance;  // the churners take pairs under historyLock

// The worker's index + 1, on each worker thread.
thread_local uint32_t running = 0;

Hand& HandAt(uint64_t index) {
    return index < uint64_t{kChurners} * kMostPerChurner
               ? churnerHands[index]
               : proberHands[index - uint64_t{kChurners} * kMostPerChurner];
}
constexpr uint64_t kHands =
    uint64_t{kChurners} * kMostPerChurner + uint64_t{kProbers} * kMostPerProber;

void RunHand(uint64_t index, uint64_t) {
    Hand& h = HandAt(index);
    h.runs.fetch_add(1);
    h.ranOn = running;
}

void Released(WorkItemCallback callback, uint64_t index) {
    if (callback != RunHand || !churnerHands || index >= kHands) return;
    HandAt(index).releases.fetch_add(1);
}

LRESULT CALLBACK Identify(HWND, UINT message, WPARAM generation, LPARAM) {
    if (message != kIdentify) return 0;
    running = static_cast<uint32_t>(generation);
    Generation& g = generations[generation - 1];
    g.selfBound = AuSrvcBindInstanceToContext(g.bySelf, 0) == AUSRVC_OK;
    return 1;
}

// A hand-over through `instance`, accounted for in `h`.
void HandOver(Hand& h, uint64_t index, uint32_t generation, Kind kind, uint32_t instance) {
    h.generation = generation;
    h.kind = kind;
    h.refusedWhileLive = false;
    h.runs = h.releases = h.ranOn = 0;
    h.result = stress::ChangeContextByInstance(instance, RunHand, static_cast<uint32_t>(index));
    // A live worker's binding is refused only once its destroy has begun, which sets
    // `stopping` first.
    if (kind == kLive && h.result != AUSRVC_OK) {
        h.refusedWhileLive = !generations[generation - 1].stopping.load();
    }
}

struct Shared {
    std::atomic<uint32_t> slots[kChurners * kSlots] = {};  // generation index + 1, 0: none
    std::atomic<bool> done{false};
    std::mutex historyLock;
    std::unordered_map<uint32_t, std::vector<uint32_t>> history;  // id -> generations + 1
    std::atomic<long long> cycles{0}, finalDestroys{0}, reuses{0}, startFailures{0};
    std::atomic<long long> bindFailures{0};
    std::atomic<long long> reboundOld{0}, generationsFull{0};
    std::atomic<uint32_t> churnerUsed[kChurners] = {};
    std::atomic<uint32_t> proberUsed[kProbers] = {};
};

// One churner: replaces its workers one after the other until told to stop.
void Churn(Shared& s, int churner) {
    uint32_t n = 0;
    const uint64_t base = uint64_t{static_cast<uint32_t>(churner)} * kMostPerChurner;
    auto probe = [&](uint32_t generation, Kind kind, uint32_t instance) {
        if (n >= kMostPerChurner) return;
        HandOver(churnerHands[base + n], base + n, generation, kind, instance);
        s.churnerUsed[churner].store(++n);
    };
    for (int step = 0; !s.done; ++step) {
        std::atomic<uint32_t>& slot = s.slots[churner * kSlots + step % kSlots];
        if (const uint32_t old = slot.load()) {
            Generation& g = generations[old - 1];
            g.stopping = true;
            AuSrvcThreadDestroy(g.context);
            slot = 0;
            probe(old, kAfterDestroy, g.byCreator);
            probe(old, kAfterDestroy, g.bySelf);
            ++s.cycles;
        }
        if (n + 16 > kMostPerChurner) break;
        const uint32_t index = generationCount.fetch_add(1);
        if (index >= kMostGenerations) {
            ++s.generationsFull;
            break;
        }
        Generation& g = generations[index];
        const uint32_t generation = index + 1;
        uint64_t context = 0;
        HWND window = nullptr;
        if (AuSrvcThreadCreate(&context, &window, Identify) != AUSRVC_OK) {
            ++s.startFailures;
            continue;
        }
        g.context = static_cast<uint32_t>(context);
        std::vector<uint32_t> earlier;
        {
            std::lock_guard<std::mutex> guard(s.historyLock);
            g.byCreator = nextInstance++;
            g.bySelf = nextInstance++;
            auto& ids = s.history[g.context];
            earlier = ids;
            ids.push_back(generation);
        }
        if (AuSrvcBindInstanceToContext(g.byCreator, context) != AUSRVC_OK) ++s.bindFailures;
        AuSrvcSendMessage(g.context, kIdentify, generation, 0);
        if (!g.selfBound) ++s.bindFailures;
        if (!earlier.empty()) ++s.reuses;
        // Every earlier worker with this identifier has been destroyed: its bindings name
        // nothing, not even the new worker, and its instances stay taken. The latest few
        // are tried here and kept for the probers.
        for (size_t i = earlier.size() > kStaleKept ? earlier.size() - kStaleKept : 0;
             i < earlier.size(); ++i) {
            const uint32_t e = earlier[i];
            const Generation& old = generations[e - 1];
            probe(e, kReusedId, old.byCreator);
            probe(e, kReusedId, old.bySelf);
            s.reboundOld += AuSrvcBindInstanceToContext(old.byCreator, context) == AUSRVC_OK;
            s.reboundOld += AuSrvcBindInstanceToContext(old.bySelf, 0) == AUSRVC_OK;
            g.stale[g.staleCount++] = e;
        }
        slot = generation;
    }
}

void Probe(Shared& s, int prober) {
    std::minstd_rand random(static_cast<DWORD>(0xB0B + prober));
    const uint64_t base = uint64_t{kChurners} * kMostPerChurner +
                          uint64_t{static_cast<uint32_t>(prober)} * kMostPerProber;
    uint32_t n = 0;
    while (!s.done && n < kMostPerProber) {
        const uint32_t generation = s.slots[random() % (kChurners * kSlots)].load();
        if (generation == 0) {
            SwitchToThread();
            continue;
        }
        const Generation& g = generations[generation - 1];
        const uint32_t choice = random() % 4;
        if (choice < 2 || g.staleCount == 0) {
            HandOver(HandAt(base + n), base + n, generation, kLive,
                     choice % 2 ? g.bySelf : g.byCreator);
        } else {
            const uint32_t e = g.stale[random() % g.staleCount];
            const Generation& old = generations[e - 1];
            HandOver(HandAt(base + n), base + n, e, kReusedId,
                     choice % 2 ? old.bySelf : old.byCreator);
        }
        s.proberUsed[prober].store(++n);
        if (n % 16 == 0) SwitchToThread();
    }
}

struct Totals {
    long long liveAccepted = 0, liveRunOnce = 0, liveReleasedByStop = 0, liveNeither = 0;
    long long liveRefused = 0, refusedWhileLive = 0, afterDestroyMade = 0, afterDestroyAccepted = 0;
    long long reusedMade = 0, reusedAccepted = 0, wrongWorker = 0, twice = 0, ranWhenRefused = 0;
    long long notReleased = 0, releasedTwice = 0;
};

void Settle(Totals& t, const Hand& h) {
    const uint32_t runs = h.runs.load(), releases = h.releases.load();
    t.releasedTwice += releases > 1;
    t.twice += runs > 1;
    if (runs != 0 && h.ranOn.load() != h.generation) ++t.wrongWorker;
    if (h.result == AUSRVC_OK) t.notReleased += releases == 0;
    switch (h.kind) {
        case kAfterDestroy:
            ++t.afterDestroyMade;
            t.afterDestroyAccepted += h.result == AUSRVC_OK;
            break;
        case kReusedId:
            ++t.reusedMade;
            t.reusedAccepted += h.result == AUSRVC_OK;
            break;
        default:
            if (h.result != AUSRVC_OK) {
                ++t.liveRefused;
                t.refusedWhileLive += h.refusedWhileLive;
                break;
            }
            ++t.liveAccepted;
            if (runs == 1 && releases == 1 && h.ranOn.load() == h.generation) {
                ++t.liveRunOnce;
            } else if (runs == 0 && releases == 1 &&
                       generations[h.generation - 1].stopping.load()) {
                ++t.liveReleasedByStop;
            } else {
                ++t.liveNeither;
            }
            break;
    }
    if (h.result != AUSRVC_OK) t.ranWhenRefused += runs != 0;
}

// Runs the churn until `enough` says so; returns the shared counts.
template <class Enough>
void RunChurn(Shared& s, Enough enough) {
    std::vector<std::thread> threads;
    for (int c = 0; c < kChurners; ++c) threads.emplace_back(Churn, std::ref(s), c);
    for (int p = 0; p < kProbers; ++p) threads.emplace_back(Probe, std::ref(s), p);
    while (!enough()) Sleep(5);  // only watches: the threads do the work
    s.done = true;
    for (auto& th : threads) th.join();
    for (auto& slot : s.slots) {
        if (const uint32_t g = slot.load()) {
            generations[g - 1].stopping = true;
            AuSrvcThreadDestroy(generations[g - 1].context);
            slot = 0;
            ++s.finalDestroys;
        }
    }
}

}  // namespace

TEST(StressTest, ReusedIds) {
    std::unique_ptr<Generation[]> generationStorage(new Generation[kMostGenerations]);
    std::unique_ptr<Hand[]> churnerStorage(new Hand[kChurners * kMostPerChurner]);
    std::unique_ptr<Hand[]> proberStorage(new Hand[kProbers * kMostPerProber]);
    generations = generationStorage.get();
    churnerHands = churnerStorage.get();
    proberHands = proberStorage.get();
    const stress::ReleasedItems watch(Released);
    {  // warm: registries and bindings get their storage
        Shared warm;
        RunChurn(warm, [&] { return warm.cycles.load() >= 20; });
    }
    const stress::Resources before = stress::Measure();

    Totals t;
    long long cycles = 0, finalDestroys = 0, reuses = 0, startFailures = 0, bindFailures = 0;
    long long reboundOld = 0;
    long long full = 0;
    {
        Shared s;
        const stress::Deadline deadline(stress::ScenarioMs(0.06));
        const stress::Deadline hang(stress::ScenarioMs(0.06) + 120000);
        RunChurn(s, [&] {
            return (deadline.Passed() && s.reuses.load() >= kMinReuses) || hang.Passed() ||
                   s.generationsFull.load() != 0;
        });
        for (int c = 0; c < kChurners; ++c) {
            for (uint32_t n = 0; n < s.churnerUsed[c].load(); ++n) {
                Settle(t, churnerHands[c * kMostPerChurner + n]);
            }
        }
        for (int p = 0; p < kProbers; ++p) {
            for (uint32_t n = 0; n < s.proberUsed[p].load(); ++n) {
                Settle(t, proberHands[p * kMostPerProber + n]);
            }
        }
        cycles = s.cycles.load();
        finalDestroys = s.finalDestroys.load();
        reuses = s.reuses.load();
        startFailures = s.startFailures.load();
        bindFailures = s.bindFailures.load();
        reboundOld = s.reboundOld.load();
        full = s.generationsFull.load();
    }
    const stress::Resources after = stress::Measure();
    generations = nullptr;
    churnerHands = proberHands = nullptr;

    using C = stress::Check;
    stress::Report(
        kScenario,
        {
            {"workers started and destroyed", cycles + finalDestroys, C::kAboveZero},
            {"worker starts failed", startFailures, C::kZero},
            {"bindings refused (by the creator or the worker itself)", bindFailures, C::kZero},
            {"workers that got the identifier of a destroyed one", reuses, C::kAtLeast, kMinReuses},
            {"hand-overs through a worker's bindings right after its destroy", t.afterDestroyMade,
             C::kEqual, 2 * cycles},
            {"right after the destroy: accepted", t.afterDestroyAccepted, C::kZero},
            {"hand-overs through bindings of destroyed workers whose identifier is live again",
             t.reusedMade, C::kAboveZero},
            {"identifier live again: accepted", t.reusedAccepted, C::kZero},
            {"instances of destroyed workers bound again to the new one", reboundOld, C::kZero},
            {"hand-overs through live bindings accepted", t.liveAccepted, C::kAboveZero},
            {"run once on their bound worker", t.liveRunOnce, C::kAboveZero},
            {"released unrun by their worker's stop", t.liveReleasedByStop, C::kAtMost,
             t.liveAccepted},
            {"accepted, neither run once on their worker nor released by its stop", t.liveNeither,
             C::kZero},
            {"hand-overs through live bindings refused", t.liveRefused, C::kAny},
            {"refused before their worker's destroy began", t.refusedWhileLive, C::kZero},
            {"run on a worker they were not bound to", t.wrongWorker, C::kZero},
            {"run twice", t.twice, C::kZero},
            {"run although refused", t.ranWhenRefused, C::kZero},
            {"accepted, never released", t.notReleased, C::kZero},
            {"released twice", t.releasedTwice, C::kZero},
            {"worker records used up", full, C::kZero},
        });
    stress::ExpectNoGrowth(kScenario, before, after);
}
