// Cancelled long timers, the watchdog pattern: three workers and the main context each
// start a batch of one-hour timers, and two other threads stop every one of them. Each
// owner then looks at its own system timers, behind the stops' requests in its queue: none
// may be alive and no record of the library's may still be chained for them. Then each
// owner starts a second batch, which must succeed; the workers are destroyed with theirs
// pending (while a fifth thread stops some of them), and afterwards every stop of those
// fails and no record of theirs is left; the main context stops its own. A thread holds at
// most a few thousand system timers at a time, far below Wine's 32,511 per thread.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "ausrvc.h"
#include "core/module_state.h"
#include "figures.h"
#include "resources.h"
#include "support/pump.h"
#include "timers/timer.h"
#include "timers/timer_state.h"

namespace {

constexpr int kWorkers = 3;
constexpr int kOwners = kWorkers + 1;  // owner kWorkers is the main context
constexpr uint32_t kPerBatch = 1000;   // timers per owner and batch
constexpr uint32_t kHourMs = 3600000;
constexpr int kStoppers = 2;
constexpr DWORD kHandshakeMs = 30000;  // bound of a wait for work that takes milliseconds
const char kScenario[] = "10 cancelled long timers";

struct Timer {
    uint32_t id = 0;  // 0: its start failed
    UINT_PTR systemId = 0;
};

void NeverFires(uint32_t, uint32_t) {}

// One owner's part of a round. Written on the owner thread, read by the others once the
// owner has said it is done.
struct Owner {
    uint32_t context = 0;
    DWORD thread = 0;
    Timer first[kPerBatch];
    Timer second[kPerBatch];
    std::atomic<int> stage{0};  // 1: first batch started, 2: checked and second batch started
    long startFailures = 0;
    long aliveAtCheck = 0;    // system timers KillTimer still found
    long chainedAtCheck = 0;  // records still chained for this thread's system timers
};

struct Round {
    Owner owners[kOwners];
};

Round* round_ = nullptr;

UINT_PTR SystemIdOf(uint32_t id) {
    ausrvc::LockGuard guard(ausrvc::TimerLock);
    auto* record = reinterpret_cast<ausrvc::TimerRecord*>(ausrvc::PendingTimers.Find(id));
    return record ? record->systemId : 0;
}

// Records chained for (owner, systemId), the chain the owner's expiry would look in.
bool Chained(DWORD owner, UINT_PTR systemId) {
    ausrvc::LockGuard guard(ausrvc::TimerLock);
    auto* r = reinterpret_cast<ausrvc::TimerRecord*>(
        ausrvc::TimerSystemIds.Find(static_cast<uint32_t>(systemId)));
    for (; r; r = r->nextSameSystemId) {
        if (r->ownerThread == owner && r->systemId == systemId) return true;
    }
    return false;
}

// Records of any timer this thread started, pending or not.
long RecordsOf(DWORD owner) {
    long n = 0;
    ausrvc::LockGuard guard(ausrvc::TimerLock);
    ausrvc::TimerSystemIds.ForEach([&](uint32_t, uint64_t head) {
        for (auto* r = reinterpret_cast<ausrvc::TimerRecord*>(head); r; r = r->nextSameSystemId) {
            n += r->ownerThread == owner;
        }
    });
    return n;
}

void StartBatch(Owner& o, Timer (&batch)[kPerBatch]) {
    for (uint32_t i = 0; i < kPerBatch; ++i) {
        Timer& t = batch[i];
        t = Timer{};
        uint32_t id = 0;
        if (AuSrvcTimerStart(&id, kHourMs, NeverFires, i) != AUSRVC_OK) {
            ++o.startFailures;
            continue;
        }
        t.systemId = SystemIdOf(id);
        t.id = id;
    }
}

// On the owner thread.
void StartFirstBatch(uint64_t owner, uint64_t) {
    Owner& o = round_->owners[owner];
    o.thread = GetCurrentThreadId();
    StartBatch(o, o.first);
    o.stage = 1;
}

// On the owner thread, queued behind every request the stops made: the system timers of
// the first batch are gone, and no record is chained for them. KillTimer would end one that
// is still alive; the record left chained is counted too.
void CheckThenStartSecond(uint64_t owner, uint64_t) {
    Owner& o = round_->owners[owner];
    for (const Timer& t : o.first) {
        if (t.id == 0) continue;
        o.chainedAtCheck += Chained(o.thread, t.systemId);
        o.aliveAtCheck += KillTimer(nullptr, t.systemId) != FALSE;
    }
    StartBatch(o, o.second);
    o.stage = 2;
}

LRESULT CALLBACK Unhandled(HWND, UINT, WPARAM, LPARAM) { return 0; }

struct Totals {
    long long rounds = 0, started = 0, startFailures = 0, stopped = 0, stopsRefused = 0;
    long long stoppedAgain = 0, aliveAtCheck = 0, chainedAtCheck = 0, secondStarted = 0;
    long long stoppedDuringEnd = 0, triedAfterEnd = 0, stoppedAfterEnd = 0, recordsAfterEnd = 0;
    long long mainAlive = 0, mainRecords = 0, handshakeFailures = 0, createFailures = 0;
    long long slowestCheckMs = 0;
};

bool AllAt(Round& r, int stage) {
    for (const Owner& o : r.owners) {
        if (o.stage.load() < stage) return false;
    }
    return true;
}

void RunRound(Totals& t, DWORD seed) {
    auto round = std::make_unique<Round>();
    round_ = round.get();
    for (int w = 0; w < kWorkers; ++w) {
        uint64_t context = 0;
        HWND window = nullptr;
        if (AuSrvcThreadCreate(&context, &window, Unhandled) != AUSRVC_OK) {
            ++t.createFailures;
            round_ = nullptr;
            return;
        }
        round->owners[w].context = static_cast<uint32_t>(context);
    }
    uint64_t self = 0;
    AuSrvcGetContext(&self);
    round->owners[kWorkers].context = static_cast<uint32_t>(self);

    // The first batch, on every owner.
    for (int w = 0; w < kWorkers; ++w) {
        if (AuSrvcChangeContext(round->owners[w].context, StartFirstBatch, w, 0) != AUSRVC_OK) {
            ++t.handshakeFailures;
        }
    }
    StartFirstBatch(kWorkers, 0);
    if (!testing_support::PumpUntil([&] { return AllAt(*round, 1); }, kHandshakeMs)) {
        ++t.handshakeFailures;
    }

    // Every timer stopped from a thread that does not own it; the main context keeps
    // pumping meanwhile, as a host's main thread does.
    std::atomic<long long> stopped{0}, refused{0}, again{0};
    std::atomic<int> stoppersDone{0};
    std::vector<std::thread> stoppers;
    for (int s = 0; s < kStoppers; ++s) {
        stoppers.emplace_back([&, s] {
            std::minstd_rand random(seed + s);
            for (int o = 0; o < kOwners; ++o) {
                for (uint32_t i = s; i < kPerBatch; i += kStoppers) {
                    const uint32_t id = round->owners[o].first[i].id;
                    if (id == 0) continue;
                    (AuSrvcTimerStop(id) == AUSRVC_OK ? stopped : refused).fetch_add(1);
                    // Now and then once more: a stopped timer is no longer pending.
                    if (random() % 16 == 0) again += AuSrvcTimerStop(id) == AUSRVC_OK;
                }
            }
            ++stoppersDone;
        });
    }
    testing_support::PumpUntil([&] { return stoppersDone.load() == kStoppers; }, kHandshakeMs);
    for (auto& s : stoppers) s.join();
    const ULONGLONG stopsEnded = GetTickCount64();

    // Each owner looks behind the requests of the stops, then starts its second batch.
    for (int w = 0; w < kWorkers; ++w) {
        if (AuSrvcChangeContext(round->owners[w].context, CheckThenStartSecond, w, 0) !=
            AUSRVC_OK) {
            ++t.handshakeFailures;
        }
    }
    if (AuSrvcYieldToMain(CheckThenStartSecond, kWorkers, 0) != AUSRVC_OK) ++t.handshakeFailures;
    if (!testing_support::PumpUntil([&] { return AllAt(*round, 2); }, kHandshakeMs)) {
        ++t.handshakeFailures;
    }
    const long long checkMs = static_cast<long long>(GetTickCount64() - stopsEnded);
    if (checkMs > t.slowestCheckMs) t.slowestCheckMs = checkMs;

    // The workers end with their second batch pending, while a thread stops some of it:
    // only the even ones, so that the odd ones are still pending when their worker ends.
    std::atomic<bool> ending{true};
    std::atomic<long long> duringEnd{0};
    std::thread racer([&] {
        std::minstd_rand random(seed ^ 0xD1E);
        while (ending) {
            const Owner& o = round->owners[random() % kWorkers];
            const uint32_t id = o.second[(random() % (kPerBatch / 2)) * 2].id;
            if (id != 0) duringEnd += AuSrvcTimerStop(id) == AUSRVC_OK;
            if (random() % 8 == 0) SwitchToThread();
        }
    });
    for (int w = 0; w < kWorkers; ++w) AuSrvcThreadDestroy(round->owners[w].context);
    ending = false;
    racer.join();
    for (int w = 0; w < kWorkers; ++w) {
        const Owner& o = round->owners[w];
        for (uint32_t i = 1; i < kPerBatch; i += 2) {
            if (o.second[i].id == 0) continue;
            ++t.triedAfterEnd;
            t.stoppedAfterEnd += AuSrvcTimerStop(o.second[i].id) == AUSRVC_OK;
        }
        t.recordsAfterEnd += RecordsOf(o.thread);
    }
    // The main context stops its own: on the owner thread the system timer goes at once.
    Owner& main = round->owners[kWorkers];
    for (const Timer& timer : main.second) {
        if (timer.id == 0) continue;
        AuSrvcTimerStop(timer.id);
        t.mainAlive += KillTimer(nullptr, timer.systemId) != FALSE;
    }
    t.mainRecords += RecordsOf(main.thread);

    ++t.rounds;
    for (const Owner& o : round->owners) {
        t.startFailures += o.startFailures;
        t.aliveAtCheck += o.aliveAtCheck;
        t.chainedAtCheck += o.chainedAtCheck;
        for (const Timer& timer : o.first) t.started += timer.id != 0;
        for (const Timer& timer : o.second) t.secondStarted += timer.id != 0;
    }
    t.stopped += stopped.load();
    t.stopsRefused += refused.load();
    t.stoppedAgain += again.load();
    t.stoppedDuringEnd += duringEnd.load();
    round_ = nullptr;
}

}  // namespace

TEST(StressTest, CancelledLongTimers) {
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    Totals warm;
    RunRound(warm, 1);  // the timer tables and registries get their storage
    AuSrvcShutdown();
    const stress::Resources before = stress::Measure();
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);

    Totals t;
    const stress::Deadline deadline(stress::ScenarioMs(0.06));
    do {
        RunRound(t, static_cast<DWORD>(77 + t.rounds * 5));
    } while (!deadline.Passed() && !HasFailure());
    AuSrvcShutdown();
    const stress::Resources after = stress::Measure();

    using C = stress::Check;
    stress::Report(
        kScenario,
        {
            {"rounds", t.rounds, C::kAboveZero},
            {"one-hour timers started", t.started, C::kEqual, t.rounds * kOwners * kPerBatch},
            {"stopped from another thread", t.stopped, C::kEqual, t.started},
            {"stops refused", t.stopsRefused, C::kZero},
            {"second stops accepted", t.stoppedAgain, C::kZero},
            {"system timers alive when their owner looked", t.aliveAtCheck, C::kZero},
            {"records still chained when their owner looked", t.chainedAtCheck, C::kZero},
            {"from the last stop until every owner had looked and started again (ms)",
             t.slowestCheckMs, C::kAny},
            {"timers started after the stops", t.secondStarted, C::kEqual,
             t.rounds * kOwners * kPerBatch},
            {"start failures", t.startFailures, C::kZero},
            {"stopped while their worker ended", t.stoppedDuringEnd, C::kAny},
            {"pending when their worker ended, stopped afterwards", t.triedAfterEnd, C::kEqual,
             t.rounds * kWorkers * kPerBatch / 2},
            {"of them accepted", t.stoppedAfterEnd, C::kZero},
            {"records of ended workers left", t.recordsAfterEnd, C::kZero},
            {"main context's system timers alive after its own stops", t.mainAlive, C::kZero},
            {"main context's records left", t.mainRecords, C::kZero},
            {"worker starts or hand-overs failed", t.createFailures + t.handshakeFailures,
             C::kZero},
        });
    stress::ExpectNoGrowth(kScenario, before, after);
}
