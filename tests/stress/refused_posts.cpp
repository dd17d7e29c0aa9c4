// Refused posts: a hand-over whose post the platform refuses fails with AUSRVC_FAILED and
// releases its item. Provoked for real with a worker whose handler ends its loop with
// WM_QUIT: it stays registered while its window is gone, so every hand-over to it reaches
// a failing post. Also while the handler quits, with hand-overs racing the window's end,
// and against a full queue (Windows refuses posts beyond 10,000 queued messages; Wine
// does not, and the same accounting covers both). Accounting is per hand-over: each one's
// result, its runs, and the library's release of its work item (released_items.h).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ausrvc.h"
#include "figures.h"
#include "released_items.h"
#include "resources.h"
#include "support/alloc_counter.h"
#include "support/pump.h"
#include "tally.h"

namespace {

constexpr int kThreads = 4;
constexpr int kQueueLimitProbe = 10500;
constexpr long kMostPerThread = 20000;  // hand-overs one thread makes in one section at most
const char kScenario[] = "6 refused posts";

// One hand-over: written by the thread that made it, then by its run and its release.
struct Hand {
    int32_t result = 0;
    std::atomic<uint32_t> runs{0};
    std::atomic<uint32_t> releases{0};
};
Hand hands[kThreads * kMostPerThread];
constexpr uint64_t kHands = sizeof hands / sizeof hands[0];

std::atomic<long> ran{0};
void Count(uint64_t index, uint64_t) {
    ran.fetch_add(1);
    if (index < kHands) hands[index].runs.fetch_add(1);
}

void Released(WorkItemCallback callback, uint64_t index) {
    if (callback == Count && index < kHands) hands[index].releases.fetch_add(1);
}

using stress::Tally;

// Per hand-over, as Tally counts it.
Tally Account(const long made[kThreads]) {
    Tally t;
    for (int thread = 0; thread < kThreads; ++thread) {
        for (long i = 0; i < made[thread]; ++i) {
            const Hand& h = hands[thread * kMostPerThread + i];
            t.Add(h.result, h.runs.load(), h.releases.load());
        }
    }
    return t;
}

void ClearHands() {
    for (Hand& h : hands) {
        h.result = 0;
        h.runs = 0;
        h.releases = 0;
    }
}

HANDLE release = nullptr;
void Block(uint64_t, uint64_t) { WaitForSingleObject(release, 60000); }

LRESULT CALLBACK QuitOnUser(HWND, UINT message, WPARAM, LPARAM) {
    if (message != WM_USER) return 0;
    PostQuitMessage(0);
    return 1;
}

struct Worker {
    uint32_t context = 0;
    uint32_t instance = 0;
    HANDLE thread = nullptr;
};

uint32_t nextInstance = 0x9000;

Worker StartQuitter() {
    Worker w;
    uint64_t context = 0;
    HWND window = nullptr;
    if (AuSrvcThreadCreate(&context, &window, QuitOnUser) != AUSRVC_OK) return w;
    w.context = static_cast<uint32_t>(context);
    w.instance = nextInstance++;
    if (AuSrvcBindInstanceToContext(w.instance, context) != AUSRVC_OK) w.instance = 0;
    w.thread = OpenThread(SYNCHRONIZE, FALSE, w.context);
    return w;
}

struct Counts {
    std::atomic<long long> accepted{0}, refused{0};
    long made[kThreads] = {};  // hand-overs per thread, each recorded in `hands`
};

// Waits about `us` microseconds without giving up the processor: paces a flood so that
// the target's queue keeps running empty, which a WM_QUIT needs to be retrieved.
void Pace(LONGLONG us) {
    LARGE_INTEGER frequency, now, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&end);
    end.QuadPart += frequency.QuadPart * us / 1000000;
    do {
        QueryPerformanceCounter(&now);
    } while (now.QuadPart < end.QuadPart);
}

// Hands work to `w` from several threads, `each` times per thread (at most kMostPerThread)
// or until `stop`, with `paceUs` between two hand-overs of a thread.
void HandOver(const Worker& w, long each, Counts& counts, const std::atomic<bool>* stop,
              LONGLONG paceUs = 0) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            long i = 0;
            for (; i < each && i < kMostPerThread && !(stop && *stop); ++i) {
                if (paceUs) Pace(paceUs);
                const uint32_t index = static_cast<uint32_t>(t * kMostPerThread + i);
                const int32_t r = (i + t) % 2
                                      ? stress::ChangeContext(w.context, Count, index)
                                      : stress::ChangeContextByInstance(w.instance, Count, index);
                hands[index].result = r;
                (r == AUSRVC_OK ? counts.accepted : counts.refused).fetch_add(1);
            }
            counts.made[t] = i;
        });
    }
    for (auto& t : threads) t.join();
}

}  // namespace

TEST(StressTest, RefusedPosts) {
    release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    {  // warm: registries and bindings get their storage
        Worker w = StartQuitter();
        ASSERT_NE(w.context, 0u);
        AuSrvcPostMessage(w.context, WM_USER, 0, 0);
        WaitForSingleObject(w.thread, 5000);
        CloseHandle(w.thread);
        AuSrvcThreadDestroy(w.context);
    }
    const stress::Resources before = stress::Measure();
    const stress::ReleasedItems watch(Released);

    Tally gone, race, full;
    long long postsToGone = 0, sendsToGone = 0, slowDestroys = 0, raceLeaked = 0, fullLeaked = 0;
    long long rounds = 0;
    const stress::Deadline deadline(stress::ScenarioMs(0.07));
    do {
        // The window is gone, the registration stays: every hand-over is refused.
        {
            Worker w = StartQuitter();
            ASSERT_NE(w.context, 0u);
            ASSERT_NE(w.instance, 0u);
            ASSERT_EQ(AuSrvcPostMessage(w.context, WM_USER, 0, 0), AUSRVC_OK);
            ASSERT_EQ(WaitForSingleObject(w.thread, 5000), WAIT_OBJECT_0);
            CloseHandle(w.thread);
            const long blocks = stress::HeapBlocks();
            ran = 0;
            ClearHands();
            Counts counts;
            HandOver(w, 2500, counts, nullptr);
            gone += Account(counts.made);
            EXPECT_EQ(stress::HeapBlocks(), blocks) << "refused items left behind";
            EXPECT_EQ(ran.load(), 0);
            // A post to the gone window is refused; a send finds the registration and
            // has no way to tell.
            postsToGone += AuSrvcPostMessage(w.context, WM_USER + 1, 0, 0) == AUSRVC_FAILED;
            sendsToGone += AuSrvcSendMessage(w.context, WM_USER + 1, 0, 0) == AUSRVC_OK;
            const stress::Deadline prompt(5000);
            AuSrvcThreadDestroy(w.context);
            slowDestroys += prompt.Passed();
            EXPECT_EQ(AuSrvcChangeContext(w.context, Count, 0, 0), AUSRVC_FAILED);
        }
        // The handler quits while hand-overs pour in: each one runs, is released with the
        // window's queue, or is refused; none is left on the heap.
        {
            const long blocks = stress::HeapBlocks();
            ran = 0;
            ClearHands();
            Worker w = StartQuitter();
            ASSERT_NE(w.context, 0u);
            Counts counts;
            std::atomic<bool> stop{false};
            std::thread pour([&] { HandOver(w, 1L << 30, counts, &stop, 200); });
            const stress::Deadline bounded(10000);
            while (counts.accepted.load() < 200 && !bounded.Passed()) Sleep(0);
            AuSrvcSendMessage(w.context, WM_USER, 0, 0);
            EXPECT_EQ(WaitForSingleObject(w.thread, 10000), WAIT_OBJECT_0);
            // Keep pouring a little beyond the window's end.
            const long long refusedAtEnd = counts.refused.load();
            while (counts.refused.load() < refusedAtEnd + 200 && !bounded.Passed()) Sleep(0);
            stop = true;
            pour.join();
            CloseHandle(w.thread);
            AuSrvcThreadDestroy(w.context);
            race += Account(counts.made);
            const long leaked = stress::HeapBlocks() - blocks;
            raceLeaked += leaked;
            EXPECT_EQ(leaked, 0) << "items accepted while the window ended were lost";
        }
        // A full queue: a blocked worker takes posts until the platform refuses them.
        {
            const long blocks = stress::HeapBlocks();
            ran = 0;
            ClearHands();
            ResetEvent(release);
            uint64_t context = 0;
            HWND window = nullptr;
            ASSERT_EQ(AuSrvcThreadCreate(&context, &window, QuitOnUser), AUSRVC_OK);
            const uint32_t id = static_cast<uint32_t>(context);
            ASSERT_EQ(AuSrvcChangeContext(id, Block, 0, 0), AUSRVC_OK);
            long accepted = 0;
            for (int i = 0; i < kQueueLimitProbe; ++i) {
                hands[i].result = stress::ChangeContext(id, Count, i);
                accepted += hands[i].result == AUSRVC_OK;
            }
            SetEvent(release);
            // Behind the rest; not one of the hand-overs accounted for. Offered until the
            // queue has room, as a host does when a full queue refuses it.
            const stress::Deadline room(10000);
            while (AuSrvcChangeContext(id, Count, kHands, 0) != AUSRVC_OK && !room.Passed()) {
                Sleep(1);
            }
            ASSERT_FALSE(room.Passed()) << "the queue never had room again";
            EXPECT_TRUE(
                testing_support::PumpUntil([&] { return ran.load() == accepted + 1; }, 30000));
            AuSrvcThreadDestroy(id);
            const long made[kThreads] = {kQueueLimitProbe};
            const Tally t = Account(made);
            full += t;
            const long leaked = stress::HeapBlocks() - blocks;
            fullLeaked += leaked;
            EXPECT_EQ(t.run, t.accepted);
            EXPECT_EQ(leaked, 0);
        }
        ++rounds;
    } while (!deadline.Passed() && !HasFailure());
    CloseHandle(release);
    const stress::Resources after = stress::Measure();

    using C = stress::Check;
    stress::Report(kScenario,
                   {
                       {"rounds", rounds, C::kAboveZero},
                       {"window gone: accepted", gone.accepted, C::kZero},
                       {"window gone: refused", gone.refused, C::kEqual, rounds * kThreads * 2500},
                       {"window gone: run although refused", gone.ranWhenRefused, C::kZero},
                       {"window gone: released twice", gone.releasedTwice, C::kZero},
                       {"window gone: posted messages refused", postsToGone, C::kEqual, rounds},
                       {"window gone: sent messages returned", sendsToGone, C::kEqual, rounds},
                       {"window gone: destroys slower than 5 s", slowDestroys, C::kZero},
                       {"window ending: accepted", race.accepted, C::kAboveZero},
                       {"window ending: run once", race.run, C::kAboveZero},
                       {"window ending: released unrun with the window", race.releasedUnrun,
                        C::kAtMost, race.accepted},
                       {"window ending: accepted, neither run once nor released unrun",
                        race.neither, C::kZero},
                       {"window ending: accepted, never released", race.notReleased, C::kZero},
                       {"window ending: run twice", race.twice, C::kZero},
                       {"window ending: refused", race.refused, C::kAboveZero},
                       {"window ending: run although refused", race.ranWhenRefused, C::kZero},
                       {"window ending: released twice", race.releasedTwice, C::kZero},
                       {"window ending: items left on the heap", raceLeaked, C::kZero},
                       {"full queue: accepted", full.accepted, C::kAboveZero},
                       {"full queue: refused", full.refused, C::kAny},
                       {"full queue: run once", full.run, C::kEqual, full.accepted},
                       {"full queue: run although refused", full.ranWhenRefused, C::kZero},
                       {"full queue: released twice", full.releasedTwice, C::kZero},
                       {"full queue: items left on the heap", fullLeaked, C::kZero},
                   });
    stress::ExpectNoGrowth(kScenario, before, after);
}
