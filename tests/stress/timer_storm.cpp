// Timer storm: 4 threads start 10,000 one-shot timers with random delays and stop some of
// their own and some of the others'; a fifth thread stops random ones of all four (from
// every fourth timer, so that plenty of them fire). Every
// timer ends exactly once, fired (on its own thread, with its own identifier and value) or
// stopped, never both. Afterwards no record is left in the library's tables or on the heap,
// no WM_TIMER reaches any of the threads, and no system timer is left alive.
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

constexpr int kThreads = 4;
constexpr uint32_t kTimers = 10000;  // per round, shared by the four threads
constexpr uint32_t kMaxDelayMs = 50;
const char kScenario[] = "2 timer storm";

struct Timer {
    std::atomic<uint32_t> id{0};  // published once started
    DWORD owner = 0;
    UINT_PTR systemId = 0;
    std::atomic<int> fired{0};
    std::atomic<int> stopped{0};           // successful stops
    std::atomic<int> badFire{0};           // wrong thread or identifier
    std::atomic<bool> startFailed{false};  // never started: neither fired nor stopped
};

Timer* timers = nullptr;

void Fired(uint32_t id, uint32_t value) {
    Timer& t = timers[value];
    t.fired.fetch_add(1);
    if (GetCurrentThreadId() != t.owner || id != t.id.load()) t.badFire.fetch_add(1);
}

void TryStop(uint32_t index) {
    Timer& t = timers[index];
    const uint32_t id = t.id.load();
    if (id != 0 && AuSrvcTimerStop(id) == AUSRVC_OK) t.stopped.fetch_add(1);
}

UINT_PTR SystemIdOf(uint32_t id) {
    ausrvc::LockGuard guard(ausrvc::TimerLock);
    auto* record = reinterpret_cast<ausrvc::TimerRecord*>(ausrvc::PendingTimers.Find(id));
    return record ? record->systemId : 0;
}

size_t TablesSize() {
    ausrvc::LockGuard guard(ausrvc::TimerLock);
    return ausrvc::PendingTimers.Size() + ausrvc::TimerSystemIds.Size();
}

struct Round {
    uint32_t count = 0;
    std::atomic<int> started{0};  // threads done starting
    std::atomic<bool> clean{false};
    std::atomic<long> startFailures{0};
    std::atomic<long> strayTimerMessages{0};
    std::atomic<long> liveSystemTimers{0};
};

void Owner(Round& round, int thread, DWORD seed) {
    std::minstd_rand random(seed);
    const uint32_t share = round.count / kThreads;
    const uint32_t first = static_cast<uint32_t>(thread) * share;
    for (uint32_t i = first; i < first + share; ++i) {
        Timer& t = timers[i];
        t.owner = GetCurrentThreadId();
        uint32_t id = 0;
        if (AuSrvcTimerStart(&id, random() % (kMaxDelayMs + 1), Fired, i) != AUSRVC_OK) {
            ++round.startFailures;
            t.startFailed = true;  // nothing to wait for, and nothing that may end
            continue;
        }
        t.systemId = SystemIdOf(id);
        t.id = id;
        switch (random() % 8) {
            case 0: TryStop(first + random() % (i - first + 1)); break;  // one of its own
            case 1: TryStop(random() % round.count); break;              // anyone's
            default: break;
        }
        if (i % 16 == 0) testing_support::PumpPending();
    }
    ++round.started;
    testing_support::PumpUntil([&] { return round.clean.load(); }, 60000);

    // Quiet now: nothing of this thread may fire any more, and every system timer it had
    // is gone.
    long stray = 0;
    const stress::Deadline quiet(2 * kMaxDelayMs + 50);
    while (!quiet.Passed()) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TIMER) ++stray;
            DispatchMessageA(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    round.strayTimerMessages += stray;
    for (uint32_t i = first; i < first + share; ++i) {
        if (timers[i].systemId != 0 && KillTimer(nullptr, timers[i].systemId)) {
            ++round.liveSystemTimers;
        }
    }
}

bool AllEnded(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const Timer& t = timers[i];
        if (!t.startFailed.load() && t.fired.load() + t.stopped.load() == 0) return false;
    }
    return true;
}

struct Totals {
    long long started = 0, fired = 0, stopped = 0, endedTwice = 0, never = 0, badFire = 0;
    long long startFailures = 0, stray = 0, liveSystemTimers = 0, failedButEnded = 0;
};

void RunRound(Totals& totals, uint32_t count, DWORD seed) {
    for (uint32_t i = 0; i < count; ++i) {
        Timer& t = timers[i];
        t.id = 0;
        t.owner = 0;
        t.systemId = 0;
        t.fired = t.stopped = t.badFire = 0;
        t.startFailed = false;
    }
    Round round;
    round.count = count;
    std::vector<std::thread> owners;
    for (int i = 0; i < kThreads; ++i) owners.emplace_back(Owner, std::ref(round), i, seed + i);
    std::thread stopper([&round, seed] {
        std::minstd_rand random(seed ^ 0x51);
        // A quarter of the timers are its prey; the rest are left to fire or to their owners.
        while (round.started.load() < kThreads) TryStop((random() % (round.count / 4)) * 4);
    });
    stopper.join();

    const stress::Deadline deadline(30000);
    while (!(AllEnded(count) && TablesSize() == 0) && !deadline.Passed()) {
        Sleep(5);  // the owners' loops do the work; this thread only looks
    }
    EXPECT_TRUE(AllEnded(count)) << "timers neither fired nor stopped";
    EXPECT_EQ(TablesSize(), 0u) << "timer records left";
    round.clean = true;
    for (auto& o : owners) o.join();

    for (uint32_t i = 0; i < count; ++i) {
        const Timer& t = timers[i];
        const int ends = t.fired.load() + t.stopped.load();
        totals.fired += t.fired.load();
        totals.stopped += t.stopped.load();
        totals.badFire += t.badFire.load();
        if (t.startFailed.load()) {
            totals.failedButEnded += ends != 0;
            continue;
        }
        totals.endedTwice += ends > 1;
        totals.never += ends == 0;
    }
    totals.started += count - round.startFailures.load();
    totals.startFailures += round.startFailures.load();
    totals.stray += round.strayTimerMessages.load();
    totals.liveSystemTimers += round.liveSystemTimers.load();
}

}  // namespace

TEST(StressTest, TimerStorm) {
    std::unique_ptr<Timer[]> storage(new Timer[kTimers]);
    timers = storage.get();
    Totals warm;
    RunRound(warm, 64, 7);  // gives the timer tables their storage
    const stress::Resources before = stress::Measure();

    Totals t;
    long long rounds = 0;
    const stress::Deadline deadline(stress::ScenarioMs(0.20));
    do {
        RunRound(t, kTimers, static_cast<DWORD>(300 + rounds * 8));
        ++rounds;
    } while (!deadline.Passed() && !HasFailure());
    const stress::Resources after = stress::Measure();
    timers = nullptr;

    using C = stress::Check;
    stress::Report(kScenario,
                   {
                       {"rounds", rounds, C::kAboveZero},
                       {"timers started", t.started, C::kAboveZero},
                       {"fired", t.fired, C::kAboveZero},
                       {"stopped", t.stopped, C::kAboveZero},
                       {"fired or stopped", t.fired + t.stopped, C::kEqual, t.started},
                       {"ended twice", t.endedTwice, C::kZero},
                       {"never ended", t.never, C::kZero},
                       {"fired on a wrong thread or id", t.badFire, C::kZero},
                       {"start failures", t.startFailures, C::kZero},
                       {"failed starts that fired or were stopped", t.failedButEnded, C::kZero},
                       {"WM_TIMER after the end", t.stray, C::kZero},
                       {"system timers left alive", t.liveSystemTimers, C::kZero},
                   });
    stress::ExpectNoGrowth(kScenario, before, after);
}
