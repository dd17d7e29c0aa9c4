// Refused posts: a hand-over whose post the platform refuses fails with AUSRVC_FAILED and
// releases its item. Provoked for real with a worker whose handler ends its loop with
// WM_QUIT: it stays registered while its window is gone, so every hand-over to it reaches
// a failing post. Also while the handler quits, with hand-overs racing the window's end,
// and against a full queue (Windows refuses posts beyond 10,000 queued messages; Wine
// does not, and the same accounting covers both).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ausrvc.h"
#include "figures.h"
#include "resources.h"
#include "support/alloc_counter.h"
#include "support/pump.h"

namespace {

constexpr int kThreads = 4;
constexpr int kQueueLimitProbe = 10500;
const char kScenario[] = "6 refused posts";

std::atomic<long> ran{0};
void Count(uint64_t, uint64_t) { ran.fetch_add(1); }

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

// Hands work to `w` from several threads, `each` times per thread or until `stop`, with
// `paceUs` between two hand-overs of a thread.
void HandOver(const Worker& w, long each, Counts& counts, const std::atomic<bool>* stop,
              LONGLONG paceUs = 0) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (long i = 0; i < each && !(stop && *stop); ++i) {
                if (paceUs) Pace(paceUs);
                const int32_t r = (i + t) % 2 ? AuSrvcChangeContext(w.context, Count, 0, 0)
                                              : AuSrvcChangeContextByInstance(w.instance, Count, 0, 0);
                (r == AUSRVC_OK ? counts.accepted : counts.refused).fetch_add(1);
            }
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

    long long goneAccepted = 0, goneRefused = 0, postsToGone = 0, sendsToGone = 0, slowDestroys = 0;
    long long raceAccepted = 0, raceRun = 0, raceRefused = 0, raceLeaked = 0;
    long long fullAccepted = 0, fullRefused = 0, fullRun = 0, fullLeaked = 0;
    long long rounds = 0;
    const stress::Deadline deadline(stress::ScenarioMs(0.10));
    do {
        // The window is gone, the registration stays: every hand-over is refused.
        {
            Worker w = StartQuitter();
            ASSERT_NE(w.context, 0u);
            ASSERT_NE(w.instance, 0u);
            ASSERT_EQ(AuSrvcPostMessage(w.context, WM_USER, 0, 0), AUSRVC_OK);
            ASSERT_EQ(WaitForSingleObject(w.thread, 5000), WAIT_OBJECT_0);
            CloseHandle(w.thread);
            const long blocks = testing_support::LiveAllocations();
            ran = 0;
            Counts counts;
            HandOver(w, 2500, counts, nullptr);
            goneAccepted += counts.accepted;
            goneRefused += counts.refused;
            EXPECT_EQ(testing_support::LiveAllocations(), blocks) << "refused items left behind";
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
            const long blocks = testing_support::LiveAllocations();
            ran = 0;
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
            raceAccepted += counts.accepted;
            raceRefused += counts.refused;
            raceRun += ran.load();
            const long leaked = testing_support::LiveAllocations() - blocks;
            raceLeaked += leaked;
            EXPECT_EQ(leaked, 0) << "items accepted while the window ended were lost";
        }
        // A full queue: a blocked worker takes posts until the platform refuses them.
        {
            const long blocks = testing_support::LiveAllocations();
            ran = 0;
            ResetEvent(release);
            uint64_t context = 0;
            HWND window = nullptr;
            ASSERT_EQ(AuSrvcThreadCreate(&context, &window, QuitOnUser), AUSRVC_OK);
            const uint32_t id = static_cast<uint32_t>(context);
            ASSERT_EQ(AuSrvcChangeContext(id, Block, 0, 0), AUSRVC_OK);
            long accepted = 0, refused = 0;
            for (int i = 0; i < kQueueLimitProbe; ++i) {
                (AuSrvcChangeContext(id, Count, 0, 0) == AUSRVC_OK ? accepted : refused)++;
            }
            SetEvent(release);
            ASSERT_EQ(AuSrvcChangeContext(id, Count, 0, 0), AUSRVC_OK);  // behind the rest
            EXPECT_TRUE(testing_support::PumpUntil([&] { return ran.load() == accepted + 1; }, 30000));
            AuSrvcThreadDestroy(id);
            fullAccepted += accepted;
            fullRefused += refused;
            fullRun += ran.load() - 1;
            const long leaked = testing_support::LiveAllocations() - blocks;
            fullLeaked += leaked;
            EXPECT_EQ(ran.load(), accepted + 1);
            EXPECT_EQ(leaked, 0);
        }
        ++rounds;
    } while (!deadline.Passed() && !HasFailure());
    CloseHandle(release);
    const stress::Resources after = stress::Measure();

    using C = stress::Check;
    stress::Report(kScenario, {
        {"rounds", rounds, C::kAboveZero},
        {"window gone: accepted", goneAccepted, C::kZero},
        {"window gone: refused", goneRefused, C::kAboveZero},
        {"window gone: posted messages refused", postsToGone, C::kAboveZero},
        {"window gone: sent messages returned", sendsToGone, C::kAboveZero},
        {"window gone: destroys slower than 5 s", slowDestroys, C::kZero},
        {"window ending: accepted", raceAccepted, C::kAboveZero},
        {"window ending: run", raceRun, C::kAboveZero},
        {"window ending: released unrun", raceAccepted - raceRun, C::kAny},
        {"window ending: refused", raceRefused, C::kAboveZero},
        {"window ending: items left on the heap", raceLeaked, C::kZero},
        {"full queue: accepted", fullAccepted, C::kAboveZero},
        {"full queue: refused", fullRefused, C::kAny},
        {"full queue: run", fullRun, C::kAboveZero},
        {"full queue: items left on the heap", fullLeaked, C::kZero},
    });
    EXPECT_EQ(postsToGone, rounds);
    EXPECT_EQ(sendsToGone, rounds);
    EXPECT_EQ(fullRun, fullAccepted);
    stress::ExpectNoGrowth(kScenario, before, after);
}
