// Life cycle: start-up/shut-down pairs (sometimes nested) on the main thread while three
// threads keep handing work to the main context, and a fourth loads and frees plug-ins,
// one thread at a time with the start-up and shut-down calls, as the rules require:
// 10,000 load/free rounds at least (--plugin-rounds). Work handed over while the library was started runs
// exactly once on the main thread or is released unrun by the shut-down that ended that
// main context; work handed over while it was not started is refused. Plug-ins left loaded
// at a last shut-down are released by it.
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
#include "resources.h"
#include "support/pump.h"

namespace {

constexpr int kYielders = 3;
constexpr uint32_t kPerYielder = 400000;  // most a yielder hands over in one scenario
const char kScenario[] = "3 life cycle";
const char* const kEntryPoints[] = {"PlugInOpen", "PlugInClose", "PlugInQuery"};

struct Hand {
    int32_t result = 0;
    std::atomic<uint32_t> runs{0};
    std::atomic<uint32_t> wrongThread{0};
};

Hand* hands = nullptr;
uint32_t handed[kYielders];
DWORD mainThread = 0;

void RunHand(uint64_t index, uint64_t) {
    Hand& h = hands[index];
    h.runs.fetch_add(1);
    if (GetCurrentThreadId() != mainThread) h.wrongThread.fetch_add(1);
}

std::string PlugInPath() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.rfind('\\') + 1) + "test_plugin_full.dll";
}

}  // namespace

TEST(StressTest, LifeCycle) {
    std::unique_ptr<Hand[]> storage(new Hand[kYielders * kPerYielder]);
    hands = storage.get();
    mainThread = GetCurrentThreadId();
    const std::string plugIn = PlugInPath();
    const long plugInTarget = stress::PlugInRounds();
    ASSERT_EQ(GetModuleHandleA(plugIn.c_str()), nullptr);

    // Warm: the registries' storage, and one pair.
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    ASSERT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    const stress::Resources before = stress::Measure();

    std::mutex oneAtATime;  // loads and frees, first start-ups and last shut-downs
    bool started = false;   // under oneAtATime
    bool leftOne = false;   // under oneAtATime: a plug-in waits for this start's shut-down
    std::atomic<bool> mainWaits{false};  // the loader stands back while the main thread waits
    std::atomic<bool> done{false};
    std::atomic<bool> mainStarted{false};  // a hint for the yielders, not a rule
    std::atomic<long> plugInRounds{0}, leftLoaded{0}, plugInFailures{0};

    std::vector<std::thread> yielders;
    for (int y = 0; y < kYielders; ++y) {
        yielders.emplace_back([&done, &mainStarted, y] {
            uint32_t n = 0;
            for (; n < kPerYielder && !done; ++n) {
                const uint64_t index = static_cast<uint64_t>(y) * kPerYielder + n;
                hands[index].runs = 0;
                hands[index].wrongThread = 0;
                hands[index].result = AuSrvcYieldToMain(RunHand, index, 0);
                // Refusals are quick: wait for the next start rather than pile them up.
                if (hands[index].result != AUSRVC_OK) {
                    while (!mainStarted && !done) SwitchToThread();
                }
            }
            handed[y] = n;
        });
    }
    std::thread loader([&] {
        PlugInRecord record = {};
        std::memcpy(record.path, plugIn.c_str(), plugIn.size() + 1);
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
            if (started && !leftOne && round % 100 == 99) {
                leftOne = true;
                ++leftLoaded;
            } else if (AuSrvcFreePlugIn(record.slot) != AUSRVC_OK) {
                ++plugInFailures;
            }
            ++plugInRounds;
        }
    });

    long long pairs = 0, nested = 0, startFailures = 0;
    const stress::Deadline deadline(stress::ScenarioMs(0.25));
    while (!deadline.Passed() || plugInRounds.load() < plugInTarget) {
        const int depth = pairs % 4 == 3 ? 2 : 1;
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
        mainStarted = true;
        // Runs the main context's share of the work for the whole moment, waiting for
        // messages whenever the queue is empty: the yielders need a moment to see the
        // start-up before their work arrives.
        const ULONGLONG momentEnd = GetTickCount64() + 10;
        for (ULONGLONG now; (now = GetTickCount64()) < momentEnd;) {
            MSG msg;
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageA(&msg);
            } else {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(momentEnd - now),
                                          QS_ALLINPUT);
            }
        }
        mainStarted = false;
        mainWaits = true;
        {
            std::lock_guard<std::mutex> guard(oneAtATime);
            mainWaits = false;
            for (int i = 0; i < depth; ++i) AuSrvcShutdown();
            started = false;
        }
        ++pairs;
        nested += depth > 1;
    }
    done = true;
    for (auto& y : yielders) y.join();
    loader.join();
    std::vector<std::thread>().swap(yielders);
    testing_support::PumpPending();

    long long accepted = 0, run = 0, refused = 0, twice = 0, ranWhenRefused = 0, wrongThread = 0;
    for (int y = 0; y < kYielders; ++y) {
        for (uint32_t n = 0; n < handed[y]; ++n) {
            const Hand& h = hands[y * kPerYielder + n];
            const uint32_t runs = h.runs.load();
            wrongThread += h.wrongThread.load();
            if (h.result == AUSRVC_OK) {
                ++accepted;
                run += runs >= 1;
                twice += runs > 1;
            } else {
                ++refused;
                ranWhenRefused += runs != 0;
            }
        }
    }
    EXPECT_EQ(GetModuleHandleA(plugIn.c_str()), nullptr) << "a plug-in is still loaded";
    long occupied = 0;
    for (HMODULE slot : ausrvc::PlugInSlots) occupied += slot != nullptr;
    const stress::Resources after = stress::Measure();
    hands = nullptr;

    using C = stress::Check;
    stress::Report(kScenario, {
        {"start-up/shut-down pairs", pairs, C::kAboveZero},
        {"of them nested", nested, C::kAboveZero},
        {"start-up failures", startFailures, C::kZero},
        {"hand-overs to main accepted", accepted, C::kAboveZero},
        {"run", run, C::kAboveZero},
        {"refused (not started)", refused, C::kAny},
        {"released unrun by a shut-down", accepted - run, C::kAny},
        {"run twice", twice, C::kZero},
        {"run although refused", ranWhenRefused, C::kZero},
        {"run on a wrong thread", wrongThread, C::kZero},
        {"plug-in load/free rounds", plugInRounds.load(), C::kAboveZero},
        {"plug-ins left to the last shut-down", leftLoaded.load(), C::kAny},
        {"plug-in failures", plugInFailures.load(), C::kZero},
        {"slots occupied afterwards", occupied, C::kZero},
    });
    EXPECT_GE(plugInRounds.load(), plugInTarget);
    // Every accepted item that did not run was released: nothing is left on the heap.
    stress::ExpectNoGrowth(kScenario, before, after);
}
