// Life cycle: start-up/shut-down pairs (sometimes nested) on the main thread while three
// threads keep handing work to the main context, and a fourth loads and frees plug-ins,
// one thread at a time with the start-up and shut-down calls, as the rules require:
// 10,000 load/free rounds at least (--plugin-rounds). Between a start-up and its shut-down
// the main thread runs its message loop for a moment, waiting for messages whenever its
// queue is empty.
//
// Accounting, per item: the main thread numbers its starts, and a phase says where it is
// (2g: start g is being made or its loop runs; 2g + 1: its shut-down is being made or has
// been). A yielder reads the phase before and after each hand-over, so an accepted item went
// to the main context of one of the starts in between. It must have run exactly once, on
// the main thread, in the loop of such a start, or have been released unrun by the
// shut-down that ended it - seen through the library's release of the work item itself
// (released_items.h). Work handed over while the library was not started is refused and
// never runs. Plug-ins left loaded at a last shut-down are released by it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ausrvc.h"
#include "core/module_state.h"
#include "figures.h"
#include "plugin/plugin_slots.h"
#include "released_items.h"
#include "resources.h"
#include "support/pump.h"

namespace {

constexpr int kYielders = 3;
constexpr uint32_t kPerYielder = 600000;  // most a yielder hands over in one scenario
constexpr DWORD kMomentMs = 10;           // the main loop's share of a start, at least
// Bounds of the waits for something that takes microseconds; reaching one is a failure.
constexpr DWORD kHandshakeMs = 10000;
const char kScenario[] = "3 life cycle";
const char* const kEntryPoints[] = {"PlugInOpen", "PlugInClose", "PlugInQuery"};

struct Hand {
    int32_t result = 0;
    uint32_t phaseBefore = 0;  // written by the yielder around its hand-over
    uint32_t phaseAfter = 0;
    std::atomic<uint32_t> runs{0};
    std::atomic<uint32_t> runPhase{0};
    std::atomic<uint32_t> releases{0};
    std::atomic<uint32_t> releasePhase{0};
    std::atomic<bool> wrongThread{false};
    std::atomic<bool> releasedOnMain{false};
};

Hand* hands = nullptr;
uint32_t handed[kYielders];
DWORD mainThread = 0;
std::atomic<uint32_t> phase{1};  // written by the main thread only
uint32_t ranThisStart = 0;       // main thread only

void RunHand(uint64_t index, uint64_t) {
    Hand& h = hands[index];
    h.runs.fetch_add(1);
    h.runPhase = phase.load();
    if (GetCurrentThreadId() != mainThread) h.wrongThread = true;
    ++ranThisStart;
}

void Released(WorkItemCallback callback, uint64_t index) {
    if (callback != RunHand || !hands || index >= uint64_t{kYielders} * kPerYielder) return;
    Hand& h = hands[index];
    h.releasePhase = phase.load();
    h.releasedOnMain = GetCurrentThreadId() == mainThread;
    h.releases.fetch_add(1);
}

std::string PlugInPath() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.rfind('\\') + 1) + "test_plugin_full.dll";
}

struct Totals {
    long long accepted = 0, run = 0, releasedByItsShutdown = 0, neither = 0, twice = 0;
    long long ranOutsideItsStart = 0, releasedOutsideItsShutdown = 0, notReleased = 0;
    long long releasedTwice = 0, refused = 0, ranWhenRefused = 0, wrongThread = 0;
    long long straddling = 0;
};

void Account(Totals& t) {
    for (int y = 0; y < kYielders; ++y) {
        for (uint32_t n = 0; n < handed[y]; ++n) {
            const Hand& h = hands[y * kPerYielder + n];
            const uint32_t runs = h.runs.load();
            const uint32_t releases = h.releases.load();
            t.wrongThread += h.wrongThread.load();
            t.releasedTwice += releases > 1;
            if (h.result != AUSRVC_OK) {
                // Never queued; released at once, or not even made.
                ++t.refused;
                t.ranWhenRefused += runs != 0;
                continue;
            }
            ++t.accepted;
            t.notReleased += releases == 0;
            t.twice += runs > 1;
            // The starts whose main context could have taken the item.
            const uint32_t first = h.phaseBefore / 2, last = h.phaseAfter / 2;
            t.straddling += first != last;
            auto ofItsStarts = [first, last](uint32_t start) {
                return start >= first && start <= last;
            };
            bool accounted = false;
            if (runs == 1) {
                const uint32_t p = h.runPhase.load();
                accounted = p % 2 == 0 && ofItsStarts(p / 2);
                t.ranOutsideItsStart += !accounted;
                t.run += accounted;
            } else if (runs == 0 && releases == 1) {
                const uint32_t p = h.releasePhase.load();
                if (h.releasedOnMain.load()) {
                    // The main thread releases work only inside the shut-downs of a start.
                    accounted = p % 2 == 1 && ofItsStarts(p / 2);
                } else {
                    // The yielder gave back the last hold, after the window's end had
                    // taken the queue's: no earlier than that start's shut-down.
                    accounted = p >= 2 * first + 1;
                }
                t.releasedOutsideItsShutdown += !accounted;
                t.releasedByItsShutdown += accounted;
            }
            t.neither += !accounted;
        }
    }
}

}  // namespace

TEST(StressTest, LifeCycle) {
    std::unique_ptr<Hand[]> storage(new Hand[kYielders * kPerYielder]);
    hands = storage.get();
    mainThread = GetCurrentThreadId();
    phase = 1;
    const std::string plugIn = PlugInPath();
    const long plugInTarget = stress::PlugInRounds();
    ASSERT_EQ(GetModuleHandleA(plugIn.c_str()), nullptr);
    // Manual-reset events: a start is up (set after its start-ups, reset before its
    // shut-downs), and a yielder was refused since the last reset.
    HANDLE startUp = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE refusal = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(startUp, nullptr);
    ASSERT_NE(refusal, nullptr);

    // Warm: the registries' storage, and one pair.
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    ASSERT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    const stress::Resources before = stress::Measure();
    const stress::ReleasedItems watch(Released);

    std::mutex oneAtATime;  // loads and frees, first start-ups and last shut-downs
    bool started = false;   // under oneAtATime
    bool leftOne = false;   // under oneAtATime: a plug-in waits for this start's shut-down
    std::atomic<bool> mainWaits{false};  // the loader stands back while the main thread waits
    std::atomic<bool> done{false};
    std::atomic<int> yielding{kYielders};  // yielders that still have items to hand over
    std::atomic<long> plugInRounds{0}, leftLoaded{0}, plugInFailures{0};

    std::vector<std::thread> yielders;
    for (int y = 0; y < kYielders; ++y) {
        yielders.emplace_back([&, y] {
            uint32_t n = 0;
            for (; n < kPerYielder && !done; ++n) {
                const uint64_t index = static_cast<uint64_t>(y) * kPerYielder + n;
                Hand& h = hands[index];
                h.phaseBefore = phase.load();
                h.result = stress::YieldToMain(RunHand, index);
                h.phaseAfter = phase.load();
                if (h.result != AUSRVC_OK) {
                    // One refusal is enough: wait for the next start.
                    SetEvent(refusal);
                    WaitForSingleObject(startUp, INFINITE);
                }
            }
            handed[y] = n;
            --yielding;
        });
    }
    std::thread loader([&] {
        PlugInRecord record = {};
        std::memcpy(record.path, plugIn.c_str(), plugIn.size() + 1);
        bool leaveOne = false;
        for (long round = 0; !done || round < plugInTarget; ++round) {
            while (mainWaits) SwitchToThread();
            std::lock_guard<std::mutex> guard(oneAtATime);
            FARPROC procedures[3] = {};
            if (AuSrvcLoadPlugIn(&record, 3, kEntryPoints, procedures) != AUSRVC_OK ||
                record.slot < 1 || !procedures[0] || !procedures[1] || !procedures[2]) {
                ++plugInFailures;
                continue;
            }
            // Now and then one stays loaded for the last shut-down to release.
            leaveOne = leaveOne || round % 100 == 99;
            if (started && !leftOne && leaveOne) {
                leftOne = true;
                leaveOne = false;
                ++leftLoaded;
            } else if (AuSrvcFreePlugIn(record.slot) != AUSRVC_OK) {
                ++plugInFailures;
            }
            ++plugInRounds;
        }
    });

    long long pairs = 0, nested = 0, startFailures = 0, leftStillLoaded = 0;
    long long momentsWithoutRun = 0, gapsWithoutRefusal = 0, momentsWaitedFor = 0;
    const DWORD scenarioMs = stress::ScenarioMs(0.20);
    const stress::Deadline deadline(scenarioMs);
    const stress::Deadline hang(scenarioMs + 120000);
    while ((!deadline.Passed() && yielding.load() == kYielders) ||
           plugInRounds.load() < plugInTarget || leftLoaded.load() == 0) {
        if (hang.Passed()) {
            ADD_FAILURE() << "the life cycle did not reach its plug-in rounds";
            break;
        }
        const uint32_t start = static_cast<uint32_t>(pairs) + 1;
        const int depth = pairs % 4 == 3 ? 2 : 1;
        phase = 2 * start;
        mainWaits = true;
        {
            std::lock_guard<std::mutex> guard(oneAtATime);
            mainWaits = false;
            for (int i = 0; i < depth; ++i) {
                if (AuSrvcStartup() != AUSRVC_OK) ++startFailures;
            }
            started = true;
            leftOne = false;
        }
        ranThisStart = 0;
        SetEvent(startUp);

        // The main context's loop, for the moment and until it has run a hand-over: the
        // yielders need a round trip to the server to post after they see the start.
        const bool expectRun = yielding.load() == kYielders;
        momentsWaitedFor += expectRun;
        const ULONGLONG momentEnd = GetTickCount64() + kMomentMs;
        const ULONGLONG giveUp = momentEnd + kHandshakeMs;
        auto over = [&] {
            return GetTickCount64() >= momentEnd && (ranThisStart > 0 || !expectRun);
        };
        for (;;) {
            // The yielders can keep the queue from ever running empty: look at the time
            // after every message.
            MSG msg;
            bool ended = false;
            while (!(ended = over()) && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageA(&msg);
            }
            if (ended) break;
            const ULONGLONG now = GetTickCount64();
            const bool momentOver = now >= momentEnd;
            if (now >= giveUp) {
                ++momentsWithoutRun;
                break;
            }
            const ULONGLONG until = momentOver ? giveUp : momentEnd;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now),
                                      QS_ALLINPUT);
        }

        phase = 2 * start + 1;
        ResetEvent(startUp);
        ResetEvent(refusal);
        mainWaits = true;
        {
            std::lock_guard<std::mutex> guard(oneAtATime);
            mainWaits = false;
            for (int i = 0; i < depth; ++i) AuSrvcShutdown();
            started = false;
            if (leftOne && GetModuleHandleA(plugIn.c_str())) ++leftStillLoaded;
        }
        // Not started now: the yielders' next hand-overs must be refused.
        if (yielding.load() == kYielders &&
            WaitForSingleObject(refusal, kHandshakeMs) != WAIT_OBJECT_0) {
            ++gapsWithoutRefusal;
        }
        ++pairs;
        nested += depth > 1;
    }
    done = true;
    SetEvent(startUp);
    for (auto& y : yielders) y.join();
    loader.join();
    std::vector<std::thread>().swap(yielders);
    testing_support::PumpPending();

    Totals t;
    Account(t);
    EXPECT_EQ(GetModuleHandleA(plugIn.c_str()), nullptr) << "a plug-in is still loaded";
    long occupied = 0;
    for (HMODULE slot : ausrvc::PlugInSlots) occupied += slot != nullptr;
    long outOfItems = 0;
    for (uint32_t n : handed) outOfItems += n == kPerYielder;
    CloseHandle(startUp);
    CloseHandle(refusal);
    const stress::Resources after = stress::Measure();
    hands = nullptr;

    using C = stress::Check;
    stress::Report(
        kScenario,
        {
            {"start-up/shut-down pairs", pairs, C::kAboveZero},
            {"of them nested", nested, C::kAboveZero},
            {"start-up failures", startFailures, C::kZero},
            {"hand-overs to main accepted", t.accepted, C::kAboveZero},
            {"run once on the main thread in the loop of their start", t.run, C::kAtLeast,
             momentsWaitedFor},
            {"released unrun by the shut-down that ended their start", t.releasedByItsShutdown,
             C::kAtMost, t.accepted},
            {"accepted, neither run nor released by their shut-down", t.neither, C::kZero},
            {"of them run outside the loop of their start", t.ranOutsideItsStart, C::kZero},
            {"of them released outside their start's shut-down", t.releasedOutsideItsShutdown,
             C::kZero},
            {"accepted, never released", t.notReleased, C::kZero},
            {"released twice", t.releasedTwice, C::kZero},
            {"run twice", t.twice, C::kZero},
            {"accepted across a start or shut-down (checked against either)", t.straddling,
             C::kAtMost, t.accepted},
            {"refused (not started)", t.refused, C::kAboveZero},
            {"gaps between starts with no refusal", gapsWithoutRefusal, C::kZero},
            {"starts whose loop ran no hand-over", momentsWithoutRun, C::kZero},
            {"run although refused", t.ranWhenRefused, C::kZero},
            {"run on a wrong thread", t.wrongThread, C::kZero},
            {"yielders out of items", outOfItems, C::kAny},
            {"plug-in load/free rounds", plugInRounds.load(), C::kAtLeast, plugInTarget},
            {"plug-ins left to the last shut-down", leftLoaded.load(), C::kAboveZero},
            {"left plug-ins still loaded after that shut-down", leftStillLoaded, C::kZero},
            {"plug-in failures", plugInFailures.load(), C::kZero},
            {"slots occupied afterwards", occupied, C::kZero},
        });
    stress::ExpectNoGrowth(kScenario, before, after);
}
