// Hand-over storm: 8 producers hand work to 8 worker contexts and to the main context with
// every kind of hand-over, while a ninth thread keeps destroying and recreating workers.
// Thread identifiers come around again after a few hundred workers; before the rounds,
// workers are started and destroyed until they do, so that from the first round on new
// workers get the identifiers of destroyed ones, whose bindings must name nothing.
//
// Accounting, per hand-over: one that returned AUSRVC_FAILED never ran; one that returned
// AUSRVC_OK ran exactly once, on its target's thread, or - only when its target was
// destroyed meanwhile - was released unrun with the rest of that target's queue, which the
// interface documents. The library's release of each work item is seen (released_items.h):
// every accepted one is released exactly once, run or not. Items of one producer to one
// target that went through the queue ran in posting order, and the ones a stop released
// are the tail of that order. Each worker learns which one it is from a message its
// creator sends before it is used, so a run tells the worker it happened on: a hand-over
// by instance runs only on the worker bound to it, and one through the binding of a
// destroyed worker whose identifier a live worker has now is refused. Afterwards no work
// item is left on the heap.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "ausrvc.h"
#include "figures.h"
#include "released_items.h"
#include "resources.h"
#include "support/pump.h"

namespace {

constexpr int kProducers = 8;
constexpr int kWorkers = 8;
constexpr uint32_t kPerProducer = 3000;  // hand-overs per producer and round
constexpr uint32_t kMaxBindings = 2048;  // bindings live as long as the process
constexpr UINT kPostedMessage = WM_USER + 0x51;
constexpr UINT kSentMessage = WM_USER + 0x52;
constexpr UINT kIdentifyMessage = WM_USER + 0x53;
constexpr int kStaleKept = 4;  // bindings of destroyed workers with its identifier a worker knows
const char kScenario[] = "1 hand-over storm";

enum Kind : uint8_t {
    kByContext,        // AuSrvcChangeContext
    kByInstance,       // AuSrvcChangeContextByInstance
    kPosted,           // AuSrvcPostMessage, seen by the worker's handler
    kSent,             // AuSrvcSendMessage, seen by the worker's handler
    kYield,            // AuSrvcChangeContext to a worker whose item yields once more
    kToMain,           // AuSrvcYieldToMain
    kYieldHere,        // AuSrvcYield on the producer, which is no context: always refused
    kByStaleInstance,  // through the binding of a destroyed worker with the target's id
    kKinds
};

// Kinds that carry a work item of the library's; the others are window messages.
bool CarriesWorkItem(Kind kind) {
    return kind == kByContext || kind == kByInstance || kind == kYield || kind == kToMain ||
           kind == kByStaleInstance;
}

// Kinds that enter the target's queue in the producer's order.
bool Queued(Kind kind) {
    return kind == kByContext || kind == kByInstance || kind == kPosted || kind == kYield ||
           kind == kToMain;
}

// One life of a worker slot, or the main context.
struct Generation {
    DWORD context = 0;
    uint32_t instance = 0;  // 0: none bound (the binding cap was reached)
    std::atomic<bool> stopping{false};
    // Instances bound to destroyed workers that had this identifier before.
    uint32_t stale[kStaleKept] = {};
    int staleCount = 0;
    uint32_t lastSeq[kProducers] = {};  // written only on the thread that runs the items
};

// The generation whose thread this is, once its creator has told it.
thread_local Generation* running = nullptr;

struct Item {
    Generation* target = nullptr;
    Kind kind = kKinds;
    uint8_t producer = 0;
    uint32_t seq = 0;
    int32_t result = 0;
    bool sentUnrunWhileLive = false;
    std::atomic<int32_t> yieldResult{1};  // 1: no yield made
    std::atomic<uint32_t> runs{0};
    std::atomic<uint32_t> yieldRuns{0};
    std::atomic<uint32_t> wrongThread{0};
    std::atomic<uint32_t> wrongWorker{0};  // by instance: ran on a worker not bound to it
    std::atomic<Generation*> ranOn{nullptr};
    std::atomic<uint32_t> outOfOrder{0};
    std::atomic<uint32_t> releases{0};       // of its work item, seen on its release
    std::atomic<uint32_t> yieldReleases{0};  // of the work item its run yielded
};

Item* items = nullptr;  // kProducers * kPerProducer
uint32_t used[kProducers];
Generation mainGeneration;
std::atomic<int> drained{0};

Item& ItemAt(uint64_t index) { return items[index]; }

void Mark(Item& item) {
    item.runs.fetch_add(1);
    if (GetCurrentThreadId() != item.target->context) item.wrongThread.fetch_add(1);
    // A context is named by its identifier, which a later worker may have; a binding names
    // the one worker it was made for.
    if ((item.kind == kByInstance && running != item.target) || item.kind == kByStaleInstance) {
        item.wrongWorker.fetch_add(1);
    }
    Generation* queue = running ? running : item.target;
    item.ranOn = queue;
    if (Queued(item.kind)) {
        uint32_t& last = queue->lastSeq[item.producer];
        if (item.seq <= last) {
            item.outOfOrder.fetch_add(1);
        } else {
            last = item.seq;
        }
    }
}

void RunItem(uint64_t index, uint64_t) { Mark(ItemAt(index)); }

void RunYieldedItem(uint64_t index, uint64_t) {
    Item& item = ItemAt(index);
    item.yieldRuns.fetch_add(1);
    if (GetCurrentThreadId() != item.target->context) item.wrongThread.fetch_add(1);
}

void RunItemThenYield(uint64_t index, uint64_t) {
    Item& item = ItemAt(index);
    Mark(item);
    item.yieldResult = stress::YieldToSelf(RunYieldedItem, index);
}

void Released(WorkItemCallback callback, uint64_t index) {
    if (!items || index >= uint64_t{kProducers} * kPerProducer) return;
    if (callback == RunItem || callback == RunItemThenYield) ItemAt(index).releases.fetch_add(1);
    if (callback == RunYieldedItem) ItemAt(index).yieldReleases.fetch_add(1);
}

LRESULT CALLBACK StormHandler(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == kIdentifyMessage) {
        running = reinterpret_cast<Generation*>(wParam);
        return 1;
    }
    if (message != kPostedMessage && message != kSentMessage) return 0;
    Mark(ItemAt(wParam));
    return 1;
}

// Drain markers: the first runs behind everything the producers queued, the second behind
// everything those items yielded.
void DrainSecond(uint64_t, uint64_t) { drained.fetch_add(1); }
void DrainFirst(uint64_t, uint64_t) {
    if (AuSrvcYield(DrainSecond, 0, 0) != AUSRVC_OK) drained.fetch_add(1000);
}

struct Round {
    std::vector<std::unique_ptr<Generation>> generations;  // every one of the round
    std::atomic<Generation*> slots[kWorkers] = {};
    std::atomic<bool> producersDone{false};
    long long replaced = 0;
    long long createFailures = 0;
    long long bindFailures = 0;
};

// Destroyed workers by identifier, for the life of the process (as their bindings last):
// a fixed table, so that it takes no heap block while the scenario counts them.
struct Retired {
    uint32_t context = 0;                 // 0: a free entry
    uint32_t instances[kStaleKept] = {};  // the latest ones bound, oldest overwritten
    uint32_t bound = 0;                   // instances ever recorded
};
constexpr size_t kRetiredEntries = 8192;  // thread identifiers in use stay far fewer
Retired retired[kRetiredEntries];
std::mutex retiredLock;  // the churner, and the starting threads before the rounds

// retiredLock held. The entry of `context`, or the free one where it would go; null when
// the table is full.
Retired* RetiredEntry(uint32_t context) {
    for (size_t n = 0, i = (context >> 2) % kRetiredEntries; n < kRetiredEntries;
         ++n, i = (i + 1) % kRetiredEntries) {
        if (retired[i].context == context || retired[i].context == 0) return &retired[i];
    }
    return nullptr;
}

std::atomic<uint32_t> bindings{0};
std::atomic<uint32_t> nextInstance{0x5000};
std::atomic<long long> reusedIds{0};  // new workers with the identifier of a destroyed one

// Binds a fresh instance while bindings are left; 0 for none.
uint32_t Bind(uint64_t context, long long& failures) {
    if (bindings.fetch_add(1) >= kMaxBindings) return 0;
    const uint32_t instance = nextInstance.fetch_add(1);
    if (AuSrvcBindInstanceToContext(instance, context) == AUSRVC_OK) return instance;
    ++failures;
    return 0;
}

// A new worker's identifier: counts a reuse and hands back the bindings of the destroyed
// workers that had it.
void LookUpRetired(Generation& g) {
    std::lock_guard<std::mutex> guard(retiredLock);
    Retired* r = RetiredEntry(g.context);
    if (!r || r->context == 0) return;
    ++reusedIds;
    const uint32_t kept = r->bound < kStaleKept ? r->bound : kStaleKept;
    for (uint32_t i = 0; i < kept; ++i) g.stale[g.staleCount++] = r->instances[i];
}

// Once its destroy has returned, a worker's binding names nothing.
void Retire(uint32_t context, uint32_t instance) {
    std::lock_guard<std::mutex> guard(retiredLock);
    Retired* r = RetiredEntry(context);
    if (!r) return;
    r->context = context;
    if (instance != 0) r->instances[r->bound++ % kStaleKept] = instance;
}

// On the churning thread (or the main one before the round starts).
Generation* NewGeneration(Round& round) {
    uint64_t context = 0;
    HWND window = nullptr;
    if (AuSrvcThreadCreate(&context, &window, StormHandler) != AUSRVC_OK) {
        ++round.createFailures;
        return nullptr;
    }
    auto g = std::make_unique<Generation>();
    g->context = static_cast<DWORD>(context);
    g->instance = Bind(context, round.bindFailures);
    LookUpRetired(*g);
    // Before anything else reaches it: the send is handled ahead of posted messages.
    AuSrvcSendMessage(g->context, kIdentifyMessage, reinterpret_cast<WPARAM>(g.get()), 0);
    round.generations.push_back(std::move(g));
    return round.generations.back().get();
}

void Stop(Generation* g) {
    g->stopping = true;
    AuSrvcThreadDestroy(g->context);
    Retire(g->context, g->instance);
}

// Starts and destroys bound workers on a few threads at once until one gets the identifier
// of a destroyed one: from then on each new worker takes one that came free a few hundred
// workers earlier. Returns the workers made.
long long BringIdsAround() {
    std::atomic<long long> made{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            long long bindFailures = 0;
            while (reusedIds.load() == 0 && made.load() < 5000) {
                uint64_t context = 0;
                HWND window = nullptr;
                if (AuSrvcThreadCreate(&context, &window, StormHandler) != AUSRVC_OK) {
                    ++failures;
                    continue;
                }
                ++made;
                Generation g;
                g.context = static_cast<DWORD>(context);
                g.instance = Bind(context, bindFailures);
                LookUpRetired(g);
                AuSrvcThreadDestroy(g.context);
                Retire(g.context, g.instance);
            }
            failures += bindFailures;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0) << "worker starts or bindings failed";
    return made.load();
}

void Produce(Round& round, int producer, uint32_t limit, DWORD seed) {
    std::minstd_rand random(seed);
    uint32_t n = 0;
    for (; n < limit; ++n) {
        Kind kind = static_cast<Kind>(random() % kKinds);
        Generation* g = kind == kToMain ? &mainGeneration : round.slots[random() % kWorkers].load();
        if (kind == kByStaleInstance && g->staleCount == 0) kind = kByInstance;
        if (kind == kByInstance && g->instance == 0) kind = kByContext;
        const uint64_t index = static_cast<uint64_t>(producer) * kPerProducer + n;
        Item& item = ItemAt(index);
        item.target = g;
        item.kind = kind;
        item.producer = static_cast<uint8_t>(producer);
        item.seq = n + 1;
        item.sentUnrunWhileLive = false;
        item.yieldResult = 1;
        item.runs = item.yieldRuns = item.wrongThread = item.wrongWorker = item.outOfOrder = 0;
        item.ranOn = nullptr;
        item.releases = item.yieldReleases = 0;
        int32_t r = AUSRVC_FAILED;
        switch (kind) {
            case kByContext: r = stress::ChangeContext(g->context, RunItem, index); break;
            case kByInstance:
                r = stress::ChangeContextByInstance(g->instance, RunItem,
                                                    static_cast<uint32_t>(index));
                break;
            case kByStaleInstance:
                r = stress::ChangeContextByInstance(g->stale[random() % g->staleCount], RunItem,
                                                    static_cast<uint32_t>(index));
                break;
            case kPosted: r = AuSrvcPostMessage(g->context, kPostedMessage, index, 0); break;
            case kSent:
                r = AuSrvcSendMessage(g->context, kSentMessage, index, 0);
                // A send returns once handled; unhandled only if its target was quitting.
                if (r == AUSRVC_OK && item.runs == 0 && !g->stopping)
                    item.sentUnrunWhileLive = true;
                break;
            case kYield: r = stress::ChangeContext(g->context, RunItemThenYield, index); break;
            case kToMain: r = stress::YieldToMain(RunItem, index); break;
            default: r = stress::YieldToSelf(RunItem, index); break;
        }
        item.result = r;
    }
    used[producer] = n;
}

struct Totals {
    long long accepted = 0, run = 0, refused = 0, releasedByStop = 0, droppedByStop = 0;
    long long lost = 0, twice = 0, ranWhenRefused = 0, wrongThread = 0, outOfOrder = 0;
    long long wrongWorker = 0, staleMade = 0, staleAccepted = 0;
    long long releasedOutOfTurn = 0, acceptedItems = 0, releasedOnce = 0, notReleased = 0;
    long long releasedTwice = 0;
};

// One hand-over's end. A work item must be released exactly once whatever became of it
// (refused ones once at most: a refusal may come before any item is made); an unrun one
// counts as released by a stop only when that release was seen.
void Settle(Totals& t, int32_t result, bool workItem, uint32_t runs, uint32_t releases,
            bool stopping) {
    t.releasedTwice += releases > 1;
    if (result != AUSRVC_OK) {
        ++t.refused;
        if (runs != 0) ++t.ranWhenRefused;
        return;
    }
    ++t.accepted;
    if (workItem) {
        ++t.acceptedItems;
        t.releasedOnce += releases == 1;
        t.notReleased += releases == 0;
    }
    if (runs > 1) ++t.twice;
    if (runs >= 1) {
        ++t.run;
    } else if (stopping && workItem && releases == 1) {
        ++t.releasedByStop;
    } else if (stopping && !workItem) {
        ++t.droppedByStop;
    } else {
        ++t.lost;
    }
}

void Account(Totals& t) {
    // Per producer and target: the last queued item that ran, the first released unrun.
    std::map<std::pair<Generation*, int>, std::pair<uint32_t, uint32_t>> order;
    for (int p = 0; p < kProducers; ++p) {
        for (uint32_t n = 0; n < used[p]; ++n) {
            Item& item = items[p * kPerProducer + n];
            const uint32_t runs = item.runs.load();
            t.wrongThread += item.wrongThread.load();
            t.wrongWorker += item.wrongWorker.load();
            t.outOfOrder += item.outOfOrder.load();
            if (item.kind == kByStaleInstance) {
                ++t.staleMade;
                t.staleAccepted += item.result == AUSRVC_OK;
            }
            // A send that came back unhandled from a live target was lost, whatever
            // became of the target later.
            Settle(t, item.result, CarriesWorkItem(item.kind), runs, item.releases.load(),
                   item.target->stopping && !item.sentUnrunWhileLive);
            if (item.result != AUSRVC_OK) continue;
            // Per queue: a run tells whose queue it came from; an unrun item is counted
            // against its target.
            if (Queued(item.kind)) {
                Generation* ranOn = item.ranOn.load();
                Generation* queue = runs >= 1 && ranOn ? ranOn : item.target;
                auto& o = order.try_emplace({queue, p}, 0u, ~0u).first->second;
                if (runs >= 1) o.first = item.seq > o.first ? item.seq : o.first;
                if (runs == 0) o.second = item.seq < o.second ? item.seq : o.second;
            }
            if (item.kind == kYield && runs >= 1) {
                Settle(t, item.yieldResult.load(), true, item.yieldRuns.load(),
                       item.yieldReleases.load(), item.target->stopping);
            }
        }
    }
    for (const auto& [key, o] : order) {
        if (o.second != ~0u && o.first > o.second) ++t.releasedOutOfTurn;
    }
}

// One round: fresh workers, the storm, a drain of every live target, the accounting, the
// workers' end.
void RunRound(Totals& t, long long& replaced, uint32_t limit, DWORD seed) {
    Round round;
    for (auto& slot : round.slots) {
        Generation* g = NewGeneration(round);
        ASSERT_NE(g, nullptr);
        slot = g;
    }
    mainGeneration.stopping = false;
    for (uint32_t& seq : mainGeneration.lastSeq) seq = 0;

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back(Produce, std::ref(round), p, limit, seed + p);
    }
    std::thread churner([&round, seed] {
        std::minstd_rand random(seed ^ 0x9E37);
        while (!round.producersDone) {
            const int s = static_cast<int>(random() % kWorkers);
            Stop(round.slots[s].load());
            Generation* g = NewGeneration(round);
            if (!g) break;
            round.slots[s] = g;
            ++round.replaced;
        }
    });
    std::atomic<int> finished{0};
    std::thread watcher([&] {
        for (auto& p : producers) p.join();
        finished = 1;
    });
    // The main context runs its share while the producers work.
    testing_support::PumpUntil([&] { return finished.load() == 1; }, 120000);
    watcher.join();
    round.producersDone = true;
    churner.join();

    drained = 0;
    for (auto& slot : round.slots) {
        ASSERT_EQ(AuSrvcChangeContext(slot.load()->context, DrainFirst, 0, 0), AUSRVC_OK);
    }
    ASSERT_EQ(AuSrvcYieldToMain(DrainFirst, 0, 0), AUSRVC_OK);
    ASSERT_TRUE(testing_support::PumpUntil([] { return drained.load() >= kWorkers + 1; }, 20000));
    EXPECT_EQ(drained.load(), kWorkers + 1);

    Account(t);
    replaced += round.replaced;
    EXPECT_EQ(round.createFailures, 0);
    EXPECT_EQ(round.bindFailures, 0);
    for (auto& slot : round.slots) Stop(slot.load());
}

}  // namespace

TEST(StressTest, HandOverStorm) {
    std::unique_ptr<Item[]> storage(new Item[kProducers * kPerProducer]);
    items = storage.get();
    const stress::ReleasedItems watch(Released);
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    mainGeneration.context = GetCurrentThreadId();
    running = &mainGeneration;

    const long long madeFirst = BringIdsAround();
    Totals warm;
    long long replaced = 0;
    RunRound(warm, replaced, 50, 1);  // gives the registries their storage
    reusedIds = 0;
    AuSrvcShutdown();
    const stress::Resources before = stress::Measure();
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);

    Totals t;
    replaced = 0;
    long long rounds = 0;
    const stress::Deadline deadline(stress::ScenarioMs(0.30));
    do {
        RunRound(t, replaced, kPerProducer, static_cast<DWORD>(100 + rounds * 16));
        ++rounds;
    } while (!deadline.Passed() && !HasFatalFailure());

    AuSrvcShutdown();
    const stress::Resources after = stress::Measure();
    items = nullptr;

    using C = stress::Check;
    stress::Report(
        kScenario,
        {
            {"workers started and destroyed until identifiers came around", madeFirst, C::kAny},
            {"rounds", rounds, C::kAboveZero},
            {"workers replaced", replaced, C::kAboveZero},
            {"workers that got the identifier of a destroyed one", reusedIds.load(), C::kAboveZero},
            {"accepted", t.accepted, C::kAboveZero},
            {"run", t.run, C::kAboveZero},
            {"refused", t.refused, C::kAboveZero},
            {"work items released unrun by a stop of their target", t.releasedByStop, C::kAtMost,
             t.acceptedItems},
            {"messages dropped by a stop of their target", t.droppedByStop, C::kAtMost,
             t.accepted - t.acceptedItems},
            {"lost (neither run nor ended by a stop)", t.lost, C::kZero},
            {"accepted work items released exactly once", t.releasedOnce, C::kEqual,
             t.acceptedItems},
            {"accepted work items never released", t.notReleased, C::kZero},
            {"work items released twice", t.releasedTwice, C::kZero},
            {"run twice", t.twice, C::kZero},
            {"run although refused", t.ranWhenRefused, C::kZero},
            {"run on a wrong thread", t.wrongThread, C::kZero},
            {"hand-overs through the binding of a destroyed worker whose identifier is live again",
             t.staleMade, C::kAboveZero},
            {"of them accepted", t.staleAccepted, C::kZero},
            {"run on a worker they were not bound to", t.wrongWorker, C::kZero},
            {"run out of order", t.outOfOrder, C::kZero},
            {"released out of turn", t.releasedOutOfTurn, C::kZero},
        });
    stress::ExpectNoGrowth(kScenario, before, after);
}
