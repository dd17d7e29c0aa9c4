// Timers on worker contexts, through the real DLL: the worker's own loop dispatches them.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "ausrvc.h"
#include "fired_timers.h"

using namespace timer_testing;
using testing_support::PumpUntil;

namespace {

constexpr uint32_t kElapse = 30;
constexpr int kBatch = 10;
// Long enough that the main thread's stop comes first even on a loaded machine.
constexpr uint32_t kLongElapse = 300;

LRESULT CALLBACK Unhandled(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Started on the worker by a work item: `count` timers with `value`, their identifiers
// written to `ids` (a uint32_t array), then `started` raised.
std::atomic<int> started{0};
void StartTimers(uint64_t ids, uint64_t countAndValue) {
    auto* out = reinterpret_cast<uint32_t*>(ids);
    uint32_t count = static_cast<uint32_t>(countAndValue >> 32);
    uint32_t value = static_cast<uint32_t>(countAndValue);
    for (uint32_t i = 0; i < count; ++i) {
        if (AuSrvcTimerStart(&out[i], kElapse * (i + 1), Record, value) != AUSRVC_OK) out[i] = 0;
    }
    started.store(1);
}

void StartLongTimer(uint64_t id, uint64_t) {
    auto* out = reinterpret_cast<uint32_t*>(id);
    if (AuSrvcTimerStart(out, kLongElapse, Record, 77) != AUSRVC_OK) *out = 0;
    started.store(1);
}

class TimerWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearFired();
        started.store(0);
        ASSERT_EQ(AuSrvcThreadCreate(&worker_, &window_, Unhandled), AUSRVC_OK);
    }
    void TearDown() override { AuSrvcThreadDestroy(static_cast<uint32_t>(worker_)); }

    uint64_t worker_ = 0;
    HWND window_ = nullptr;
};

}  // namespace

// Main and a worker each start a batch: every identifier differs, and every timer fires
// once, on the thread that started it.
TEST_F(TimerWorkerTest, MainAndWorkerTimersFireOnTheirOwnThreads) {
    uint32_t workerIds[kBatch] = {};
    ASSERT_EQ(AuSrvcChangeContext(static_cast<uint32_t>(worker_), StartTimers,
                                  reinterpret_cast<uint64_t>(workerIds),
                                  (uint64_t{kBatch} << 32) | 2),
              AUSRVC_OK);
    uint32_t mainIds[kBatch] = {};
    for (int i = 0; i < kBatch; ++i) {
        ASSERT_EQ(AuSrvcTimerStart(&mainIds[i], kElapse * (i + 1), Record, 1), AUSRVC_OK);
    }
    ASSERT_TRUE(PumpUntil([] { return FiredCount() >= 2 * kBatch; }));
    PumpFor(3 * kElapse);
    ASSERT_EQ(started.load(), 1);

    std::map<uint32_t, Expected> expected;
    for (uint32_t id : mainIds) expected[id] = {GetCurrentThreadId(), 1};
    for (uint32_t id : workerIds) expected[id] = {static_cast<DWORD>(worker_), 2};
    EXPECT_EQ(expected.size(), 2u * kBatch);  // every identifier distinct
    EXPECT_EQ(expected.count(0), 0u);
    ExpectFiredExactly(expected);
}

// Stopped from the main thread before it fires: 0, and the worker never calls back.
TEST_F(TimerWorkerTest, StopFromMainOfAWorkersTimer) {
    uint32_t id = 0;
    // The item runs only once the worker's loop gets to it; the stop follows at once.
    ASSERT_EQ(AuSrvcChangeContext(static_cast<uint32_t>(worker_), StartLongTimer,
                                  reinterpret_cast<uint64_t>(&id), 0),
              AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([] { return started.load() == 1; }));
    ASSERT_NE(id, 0u);
    EXPECT_EQ(AuSrvcTimerStop(id), AUSRVC_OK);
    PumpFor(3 * kLongElapse);  // past the due time: the worker's expiry only cleans up
    EXPECT_EQ(FiredCount(), 0u);
    EXPECT_EQ(AuSrvcTimerStop(id), AUSRVC_FAILED);
}

namespace {

constexpr int kHourTimers = 100;

void StartHourTimers(uint64_t ids, uint64_t) {
    auto* out = reinterpret_cast<uint32_t*>(ids);
    for (int i = 0; i < kHourTimers; ++i) {
        if (AuSrvcTimerStart(&out[i], 3600 * 1000, Record, 5) != AUSRVC_OK) out[i] = 0;
    }
    started.store(1);
}

}  // namespace

// The timers of a worker that ended can never fire: they are released with it, and a
// later stop of one of them fails.
TEST_F(TimerWorkerTest, TimersOfAnEndedWorkerAreReleased) {
    uint32_t ids[kHourTimers] = {};
    ASSERT_EQ(AuSrvcChangeContext(static_cast<uint32_t>(worker_), StartHourTimers,
                                  reinterpret_cast<uint64_t>(ids), 0),
              AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([] { return started.load() == 1; }));
    ASSERT_EQ(AuSrvcTimerStop(ids[0]), AUSRVC_OK);  // one stopped from here beforehand
    ASSERT_EQ(AuSrvcThreadDestroy(static_cast<uint32_t>(worker_)), AUSRVC_OK);
    for (int i = 0; i < kHourTimers; ++i) {
        ASSERT_NE(ids[i], 0u) << i;
        EXPECT_EQ(AuSrvcTimerStop(ids[i]), AUSRVC_FAILED) << i;
    }
    EXPECT_EQ(FiredCount(), 0u);
}
