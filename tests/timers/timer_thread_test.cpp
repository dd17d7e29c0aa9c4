// Timers and threads, through the real DLL: stops from other threads, and timers started on
// several threads at once. Under Wine every thread numbers its window-less system timers from
// the same start, so these threads' timers share system numbers.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "ausrvc.h"
#include "fired_timers.h"

using namespace timer_testing;
using testing_support::PumpUntil;

namespace {

constexpr uint32_t kElapse = 30;
constexpr int kPerThread = 20;

class TimerThreadTest : public ::testing::Test {
protected:
    void SetUp() override { ClearFired(); }
};

}  // namespace

// The callback never runs; the owner's next expiry kills the system timer, so exactly one
// WM_TIMER arrives and then no more.
TEST_F(TimerThreadTest, StopFromAnotherThread) {
    uint32_t id = 0;
    ASSERT_EQ(AuSrvcTimerStart(&id, kElapse, Record, 9), AUSRVC_OK);
    int32_t result = 0;
    std::thread([&] { result = AuSrvcTimerStop(id); }).join();
    EXPECT_EQ(result, AUSRVC_OK);

    int timerMessages = 0;
    EXPECT_TRUE(PumpCountingTimers([&] { return timerMessages > 0; }, timerMessages, 5000));
    PumpCountingTimers([] { return false; }, timerMessages, 6 * kElapse);
    EXPECT_EQ(timerMessages, 1);
    EXPECT_EQ(FiredCount(), 0u);
    EXPECT_EQ(AuSrvcTimerStop(id), AUSRVC_FAILED);
}

// B stops A's timer while B has a timer of its own (under Wine, of the same system
// number): A's callback never runs, B's timer still fires once on B.
TEST_F(TimerThreadTest, StopElsewhereLeavesThatThreadsTimerRunning) {
    HANDLE aStarted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE bStopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    uint32_t a = 0, b = 0;
    int32_t stopResult = 0;
    DWORD bThread = 0;

    std::thread ta([&] {
        AuSrvcTimerStart(&a, kElapse, Record, 'A');
        SetEvent(aStarted);
        // No pumping until the stop: A's timer cannot expire first.
        WaitForSingleObject(bStopped, 5000);
        PumpFor(6 * kElapse);
    });
    ASSERT_EQ(WaitForSingleObject(aStarted, 5000), WAIT_OBJECT_0);
    std::thread tb([&] {
        bThread = GetCurrentThreadId();
        AuSrvcTimerStart(&b, kElapse, Record, 'B');
        stopResult = AuSrvcTimerStop(a);
        SetEvent(bStopped);
        PumpUntil([] { return FiredCount() > 0; });
        PumpFor(3 * kElapse);
    });
    tb.join();
    ta.join();
    CloseHandle(aStarted);
    CloseHandle(bStopped);

    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(stopResult, AUSRVC_OK);
    auto seen = FiredSoFar();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, b);
    EXPECT_EQ(seen[0].value, static_cast<uint32_t>('B'));
    EXPECT_EQ(seen[0].thread, bThread);
    EXPECT_EQ(AuSrvcTimerStop(a), AUSRVC_FAILED);
}

// Both threads start a batch at the same moment: every identifier is distinct and every
// timer fires once, on the thread that started it. Assertions wait for the join.
TEST_F(TimerThreadTest, TimersStartedOnTwoThreadsAtOnce) {
    struct Batch {
        std::vector<uint32_t> ids;
        int started = 0;
        bool allFired = false;
    };
    std::atomic<int> arrived{0};
    auto run = [&](Batch& batch, uint32_t value) {
        ++arrived;
        while (arrived.load() < 2) Sleep(0);
        for (int i = 0; i < kPerThread; ++i) {
            uint32_t id = 0;
            batch.started += AuSrvcTimerStart(&id, kElapse, Record, value) == AUSRVC_OK;
            batch.ids.push_back(id);
        }
        DWORD self = GetCurrentThreadId();
        batch.allFired = PumpUntil([self] { return FiredOn(self) >= kPerThread; });
        PumpFor(3 * kElapse);
    };

    Batch onMain, onOther;
    DWORD otherThread = 0;
    std::thread other([&] {
        otherThread = GetCurrentThreadId();
        run(onOther, 2);
    });
    run(onMain, 1);
    other.join();
    EXPECT_EQ(onMain.started, kPerThread);
    EXPECT_EQ(onOther.started, kPerThread);
    EXPECT_TRUE(onMain.allFired);
    EXPECT_TRUE(onOther.allFired);
    std::map<uint32_t, Expected> expected;
    for (uint32_t id : onMain.ids) expected[id] = {GetCurrentThreadId(), 1};
    for (uint32_t id : onOther.ids) expected[id] = {otherThread, 2};
    EXPECT_EQ(expected.size(), 2u * kPerThread);  // every identifier distinct
    EXPECT_EQ(expected.count(0), 0u);
    ExpectFiredExactly(expected);
}
