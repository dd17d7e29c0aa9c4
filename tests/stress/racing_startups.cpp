// Racing start-ups: four threads (the main one among them) start the library at the same
// moment, as a host does that starts it from several threads. The one whose first start-up
// made the main context runs its loop; every other one hands work to main right after its
// start-up returned. Then they shut down: the others first and the main context last, or
// all at once (a last shut-down made off the main context is refused, and the main context
// makes it). Every fourth round the main context's window cannot be made (its class is
// taken), so every start-up fails; afterwards nobody may be counted: the next start-up is
// a first one again.
//
// Checked: a start-up that returned AUSRVC_OK found the main context (its hand-over to main
// was accepted and ran there, once); exactly one racer is the main context; after every
// start-up was undone the library is stopped; a failed round leaves nothing counted.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ausrvc.h"
#include "core/module_state.h"
#include "figures.h"
#include "released_items.h"
#include "resources.h"
#include "support/pump.h"

namespace {

constexpr int kRacers = 4;             // racer 0 is the test's own thread
constexpr DWORD kHandshakeMs = 10000;  // bound of a wait for what takes microseconds
const char kScenario[] = "8 racing start-ups";

enum ShutdownOrder { kMainLast, kAllAtOnce, kWindowRefused };

// One racer's part of a round, and its hand-over to main.
struct Racer {
    DWORD thread = 0;
    int32_t startup = 0;
    LONGLONG began = 0, returned = 0;  // around the start-up, on the performance counter
    int32_t toMain = AUSRVC_FAILED;
    bool isMain = false;
    int refusedShutdowns = 0;
    std::atomic<uint32_t> runs{0};
    std::atomic<uint32_t> releases{0};
    std::atomic<DWORD> ranOn{0};
};

struct Round {
    ShutdownOrder order = kMainLast;
    Racer racers[kRacers];
    std::atomic<int> ready{0}, startsDone{0}, othersStopped{0};
    std::atomic<bool> go{false}, itemsRan{false};
    std::atomic<int> failedRendezvous{0};
};

Round* current = nullptr;

void RunHand(uint64_t racer, uint64_t) {
    Racer& r = current->racers[racer];
    r.runs.fetch_add(1);
    r.ranOn = GetCurrentThreadId();
}

void Released(WorkItemCallback callback, uint64_t racer) {
    if (callback != RunHand || !current || racer >= kRacers) return;
    current->racers[racer].releases.fetch_add(1);
}

// Until `done` or the bound; a failed rendezvous is counted and lets the round go on.
template <class Done>
void Await(Round& round, Done done) {
    const stress::Deadline bound(kHandshakeMs);
    while (!done()) {
        if (bound.Passed()) {
            ++round.failedRendezvous;
            return;
        }
        SwitchToThread();
    }
}

int AcceptedToMain(const Round& round) {
    int n = 0;
    for (const Racer& r : round.racers) n += r.toMain == AUSRVC_OK;
    return n;
}

void Race(Round& round, int index) {
    Racer& me = round.racers[index];
    me.thread = GetCurrentThreadId();
    ++round.ready;
    Await(round, [&] { return round.go.load(); });
    LARGE_INTEGER at;
    QueryPerformanceCounter(&at);
    me.began = at.QuadPart;
    me.startup = AuSrvcStartup();
    QueryPerformanceCounter(&at);
    me.returned = at.QuadPart;
    if (me.startup == AUSRVC_OK) {
        me.toMain = stress::YieldToMain(RunHand, index);
        // Only the main context's thread is a context among the racers.
        uint64_t self = 0;
        AuSrvcGetContext(&self);
        me.isMain = AuSrvcPostMessage(static_cast<uint32_t>(self), WM_NULL, 0, 0) == AUSRVC_OK;
    }
    ++round.startsDone;
    Await(round, [&] { return round.startsDone.load() == kRacers; });
    if (round.order == kWindowRefused || me.startup != AUSRVC_OK) return;

    if (me.isMain) {
        // Every hand-over the others made runs here before anyone shuts down.
        const int expected = AcceptedToMain(round);
        auto ran = [&] {
            int n = 0;
            for (const Racer& r : round.racers) n += r.runs.load() != 0;
            return n >= expected;
        };
        if (!testing_support::PumpUntil(ran, kHandshakeMs)) ++round.failedRendezvous;
        round.itemsRan = true;
    } else {
        Await(round, [&] { return round.itemsRan.load(); });
    }

    int others = 0;
    for (const Racer& r : round.racers) others += r.startup == AUSRVC_OK && !r.isMain;
    if (round.order == kMainLast && me.isMain) {
        Await(round, [&] { return round.othersStopped.load() == others; });
    }
    if (AuSrvcShutdown() != AUSRVC_OK) ++me.refusedShutdowns;
    if (!me.isMain) {
        ++round.othersStopped;
        return;
    }
    // A last shut-down that another racer made was refused and left its start-up counted:
    // the main context makes it now.
    Await(round, [&] { return round.othersStopped.load() == others; });
    int refused = 0;
    for (const Racer& r : round.racers) refused += r.refusedShutdowns;
    for (int i = 0; i < refused; ++i) {
        if (AuSrvcShutdown() != AUSRVC_OK) ++me.refusedShutdowns;
    }
}

struct Totals {
    long long rounds = 0, failingRounds = 0, startups = 0, startupFailures = 0;
    long long failedWhenRefused = 0, okWhenRefused = 0, toMainAccepted = 0, toMainRefused = 0;
    long long ranOnMain = 0, notRun = 0, runTwice = 0, ranElsewhere = 0, releasedTwice = 0;
    long long roundsWithoutOneMain = 0, leftStarted = 0, refusedOffMain = 0, refusedOnMain = 0;
    long long overlapping = 0, failedRendezvous = 0, firstAfterFailureWithoutMain = 0;
    long long leftCountedAfterFailure = 0;
};

void Nothing(uint64_t, uint64_t) {}

void RunRound(Totals& t, ShutdownOrder order) {
    auto round = std::make_unique<Round>();
    round->order = order;
    current = round.get();
    WNDCLASSA taken = {};
    taken.lpfnWndProc = DefWindowProcA;
    taken.hInstance = ausrvc::ModuleInstance;
    taken.lpszClassName = AUSRVC_WINDOW_CLASS;
    if (order == kWindowRefused) {
        ASSERT_NE(RegisterClassA(&taken), 0);
    }

    std::vector<std::thread> threads;
    for (int i = 1; i < kRacers; ++i) threads.emplace_back(Race, std::ref(*round), i);
    while (round->ready.load() < kRacers - 1) SwitchToThread();
    round->go = true;
    Race(*round, 0);
    for (auto& th : threads) th.join();

    ++t.rounds;
    int mains = 0;
    const Racer* main = nullptr;
    for (const Racer& r : round->racers) main = r.isMain ? &r : main;
    for (const Racer& r : round->racers) {
        const uint32_t runs = r.runs.load(), releases = r.releases.load();
        t.releasedTwice += releases > 1;
        mains += r.isMain;
        if (order == kWindowRefused) {
            t.failedWhenRefused += r.startup != AUSRVC_OK;
            t.okWhenRefused += r.startup == AUSRVC_OK;
            continue;
        }
        ++t.startups;
        t.startupFailures += r.startup != AUSRVC_OK;
        if (r.startup != AUSRVC_OK) continue;
        // Made while the first start-up was still under way.
        t.overlapping += main && &r != main && r.began < main->returned;
        (r.isMain ? t.refusedOnMain : t.refusedOffMain) += r.refusedShutdowns;
        (r.toMain == AUSRVC_OK ? t.toMainAccepted : t.toMainRefused) += 1;
        if (r.toMain != AUSRVC_OK) continue;
        t.notRun += runs == 0;
        t.runTwice += runs > 1;
        if (runs == 1) {
            bool onMain = false;
            for (const Racer& m : round->racers) onMain |= m.isMain && m.thread == r.ranOn.load();
            (onMain ? t.ranOnMain : t.ranElsewhere) += 1;
        }
    }
    t.failedRendezvous += round->failedRendezvous.load();
    // Every start-up has been undone: the library is stopped.
    t.leftStarted += AuSrvcYieldToMain(Nothing, 0, 0) == AUSRVC_OK;

    if (order == kWindowRefused) {
        ++t.failingRounds;
        ASSERT_TRUE(UnregisterClassA(AUSRVC_WINDOW_CLASS, ausrvc::ModuleInstance));
        // Nobody is counted on the failed start-ups: this one is a first start-up, and its
        // one shut-down the last.
        if (AuSrvcStartup() == AUSRVC_OK) {
            uint64_t self = 0;
            AuSrvcGetContext(&self);
            t.firstAfterFailureWithoutMain +=
                AuSrvcPostMessage(static_cast<uint32_t>(self), WM_NULL, 0, 0) != AUSRVC_OK;
            testing_support::PumpPending();
            AuSrvcShutdown();
        } else {
            ++t.firstAfterFailureWithoutMain;
        }
        t.leftCountedAfterFailure += AuSrvcYieldToMain(Nothing, 0, 0) == AUSRVC_OK;
    } else {
        t.roundsWithoutOneMain += mains != 1;
    }
    // Whatever a failure left behind must not reach the next round.
    for (int i = 0; i < kRacers && AuSrvcYieldToMain(Nothing, 0, 0) == AUSRVC_OK; ++i) {
        testing_support::PumpPending();
        AuSrvcShutdown();
    }
    testing_support::PumpPending();
    current = nullptr;
}

ShutdownOrder OrderOf(long long round) {
    switch (round % 4) {
        case 3: return kWindowRefused;
        case 1: return kAllAtOnce;
        default: return kMainLast;
    }
}

}  // namespace

TEST(StressTest, RacingStartups) {
    const stress::ReleasedItems watch(Released);
    Totals warm;
    for (int i = 0; i < 4; ++i) RunRound(warm, OrderOf(i));
    const stress::Resources before = stress::Measure();

    Totals t;
    const stress::Deadline deadline(stress::ScenarioMs(0.04));
    do {
        RunRound(t, OrderOf(t.rounds));
    } while ((!deadline.Passed() || t.rounds < 4) && !HasFatalFailure());
    const stress::Resources after = stress::Measure();

    using C = stress::Check;
    stress::Report(
        kScenario,
        {
            {"rounds", t.rounds, C::kAboveZero},
            {"start-ups in rounds that could start", t.startups, C::kAboveZero},
            {"of them failed", t.startupFailures, C::kZero},
            {"of them begun before the first start-up had returned", t.overlapping, C::kAboveZero},
            {"hand-overs to main right after a start-up that returned 0", t.toMainAccepted,
             C::kEqual, t.startups},
            {"start-ups that returned 0 and found no main context", t.toMainRefused, C::kZero},
            {"hand-overs run once on the main context", t.ranOnMain, C::kEqual, t.toMainAccepted},
            {"run on another thread", t.ranElsewhere, C::kZero},
            {"never run", t.notRun, C::kZero},
            {"run twice", t.runTwice, C::kZero},
            {"released twice", t.releasedTwice, C::kZero},
            {"rounds without exactly one main context", t.roundsWithoutOneMain, C::kZero},
            {"last shut-downs refused off the main context", t.refusedOffMain, C::kAny},
            {"shut-downs refused on the main context", t.refusedOnMain, C::kZero},
            {"rounds left started after every start-up was undone", t.leftStarted, C::kZero},
            {"rounds whose main window could not be made", t.failingRounds, C::kAboveZero},
            {"their start-ups that failed", t.failedWhenRefused, C::kEqual,
             t.failingRounds * kRacers},
            {"their start-ups that returned 0", t.okWhenRefused, C::kZero},
            {"next start-ups that made no main context", t.firstAfterFailureWithoutMain, C::kZero},
            {"next start-ups whose one shut-down was not the last", t.leftCountedAfterFailure,
             C::kZero},
            {"rendezvous that ran out of time", t.failedRendezvous, C::kZero},
        });
    stress::ExpectNoGrowth(kScenario, before, after);
}
