// One-shot timers on the calling thread, through the real DLL.
#include <gtest/gtest.h>

#include "ausrvc.h"
#include "fired_timers.h"

using namespace timer_testing;
using testing_support::PumpUntil;

namespace {

constexpr uint32_t kElapse = 30;

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { ClearFired(); }
};

uint32_t StartOrZero(uint32_t elapse, TimerCallback callback, uint32_t value) {
    uint32_t id = 0;
    if (AuSrvcTimerStart(&id, elapse, callback, value) != AUSRVC_OK) return 0;
    return id;
}

}  // namespace

// Fires once, with its own identifier and value, on the starting thread, and only while that
// thread pumps.
TEST_F(TimerTest, FiresOnceOnItsThreadOnlyWhilePumping) {
    const struct {
        uint32_t elapse;
        uint32_t value;
    } cases[] = {{100, 0}, {kElapse, 0xDEADBEEF}};
    for (const auto& c : cases) {
        ClearFired();
        uint32_t id = StartOrZero(c.elapse, Record, c.value);
        ASSERT_NE(id, 0u) << c.elapse;
        // Due: its WM_TIMER waits in the queue, but nothing has dispatched it.
        MSG due;
        ASSERT_TRUE(WaitForTimerMessage(due, PM_NOREMOVE)) << c.elapse;
        EXPECT_EQ(FiredCount(), 0u);
        ASSERT_TRUE(PumpUntil([] { return FiredCount() > 0; }));
        PumpFor(5 * c.elapse);
        auto seen = FiredSoFar();
        ASSERT_EQ(seen.size(), 1u) << c.elapse;
        EXPECT_EQ(seen[0].id, id);
        EXPECT_EQ(seen[0].value, c.value);
        EXPECT_EQ(seen[0].thread, GetCurrentThreadId());
    }
}

// Timers do not depend on start-up: before it, across the last shut-down and after it.
TEST_F(TimerTest, IndependentOfStartupAndShutdown) {
    ASSERT_NE(StartOrZero(kElapse, Record, 1), 0u);
    ASSERT_TRUE(PumpUntil([] { return FiredCount() == 1; }));

    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    ASSERT_NE(StartOrZero(kElapse, Record, 2), 0u);
    ASSERT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([] { return FiredCount() == 2; }));

    ASSERT_NE(StartOrZero(kElapse, Record, 3), 0u);
    ASSERT_TRUE(PumpUntil([] { return FiredCount() == 3; }));
    PumpFor(3 * kElapse);
    auto seen = FiredSoFar();
    ASSERT_EQ(seen.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(seen[i].value, i + 1);
}

TEST_F(TimerTest, StartRejectsNullArguments) {
    uint32_t id = 0x12345678;
    EXPECT_EQ(AuSrvcTimerStart(&id, kElapse, nullptr, 0), AUSRVC_FAILED);
    EXPECT_EQ(id, 0x12345678u);
    EXPECT_EQ(AuSrvcTimerStart(nullptr, kElapse, Record, 0), AUSRVC_FAILED);
    PumpFor(4 * kElapse);
    EXPECT_EQ(FiredCount(), 0u);
}

// However far the expiry has got, a stop before the callback means it never runs: not due
// yet, WM_TIMER waiting in the queue, or WM_TIMER already fetched and dispatched later.
TEST_F(TimerTest, StoppedTimerNeverCallsBack) {
    enum Stage { NotDue, Queued, Fetched };
    for (Stage stage : {NotDue, Queued, Fetched}) {
        ClearFired();
        uint32_t id = StartOrZero(kElapse, Record, 5);
        ASSERT_NE(id, 0u);
        MSG msg = {};
        if (stage != NotDue) {
            const UINT how = stage == Queued ? PM_NOREMOVE : PM_REMOVE;
            ASSERT_TRUE(WaitForTimerMessage(msg, how)) << stage;
        }
        EXPECT_EQ(AuSrvcTimerStop(id), AUSRVC_OK) << stage;
        if (stage == Fetched) DispatchMessageA(&msg);
        PumpFor(5 * kElapse);
        EXPECT_EQ(FiredCount(), 0u) << stage;
        EXPECT_EQ(AuSrvcTimerStop(id), AUSRVC_FAILED) << stage;
    }
}

// Only a pending timer can be stopped.
TEST_F(TimerTest, StopOfATimerThatIsNotPendingFails) {
    uint32_t stopped = StartOrZero(kElapse, Record, 0);
    uint32_t expired = StartOrZero(kElapse, Record, 0);
    ASSERT_NE(stopped, 0u);
    ASSERT_NE(expired, 0u);
    ASSERT_EQ(AuSrvcTimerStop(stopped), AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([] { return FiredCount() == 1; }));

    const struct {
        const char* what;
        uint32_t id;
    } cases[] = {{"zero", 0},
                 {"second stop", stopped},
                 {"after expiry", expired},
                 {"never handed out", expired + 1000}};
    for (const auto& c : cases) EXPECT_EQ(AuSrvcTimerStop(c.id), AUSRVC_FAILED) << c.what;
}

namespace {

int32_t stopInside = 0;
uint32_t followUp = 0;

// Stops its own timer, then starts a follow-up timer with the recorder.
void StopSelfAndStartAnother(uint32_t id, uint32_t value) {
    Record(id, value);
    stopInside = AuSrvcTimerStop(id);
    AuSrvcTimerStart(&followUp, kElapse, Record, value + 1);
}

}  // namespace

// By the time the callback runs its timer is no longer pending; a timer started there runs.
TEST_F(TimerTest, InsideItsCallback) {
    uint32_t id = StartOrZero(kElapse, StopSelfAndStartAnother, 40);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(PumpUntil([] { return FiredCount() == 2; }));
    PumpFor(4 * kElapse);
    EXPECT_EQ(stopInside, AUSRVC_FAILED);
    auto seen = FiredSoFar();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].id, id);
    EXPECT_NE(followUp, 0u);
    EXPECT_NE(followUp, id);
    EXPECT_EQ(seen[1].id, followUp);
    EXPECT_EQ(seen[1].value, 41u);
}

// Same callback, same value: different identifiers, and stopping one leaves the other.
TEST_F(TimerTest, TimersWithTheSameCallbackAndValueAreIndependent) {
    uint32_t a = StartOrZero(kElapse, Record, 7);
    uint32_t b = StartOrZero(kElapse, Record, 7);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(AuSrvcTimerStop(a), AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([] { return FiredCount() == 1; }));
    PumpFor(4 * kElapse);
    auto seen = FiredSoFar();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, b);
    EXPECT_EQ(AuSrvcTimerStop(b), AUSRVC_FAILED);
}
