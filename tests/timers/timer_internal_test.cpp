// Timer records and the two tables, seen from inside: who releases a record, when the system
// timer dies, how identifiers are chosen and how records sharing a system number are chained.
#include "timers/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../core/context_internal.h"
#include "core/module_state.h"
#include "fired_timers.h"
#include "support/alloc_counter.h"
#include "timers/timer_state.h"

using namespace ausrvc;
using namespace timer_testing;
using testing_support::LiveAllocations;
using testing_support::PumpUntil;

namespace {

constexpr uint32_t kElapse = 30;

class TimerInternalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearFired();
        // The tables keep their storage once they had any: give it to the one a stop from
        // another thread uses before a test counts.
        {
            LockGuard guard(TimerLock);
            TimerSweeps.Insert(0xFFFFFFF0u, 1);
            TimerSweeps.Erase(0xFFFFFFF0u);
        }
        ContextInternalTest::WarmThreadStates();
    }

    static size_t Pending() {
        LockGuard guard(TimerLock);
        return PendingTimers.Size();
    }
    static size_t Chains() {
        LockGuard guard(TimerLock);
        return TimerSystemIds.Size();
    }
    static TimerRecord* PendingRecord(uint32_t id) {
        LockGuard guard(TimerLock);
        return reinterpret_cast<TimerRecord*>(PendingTimers.Find(id));
    }
};

TimerRecord Fake(uint32_t timerId, DWORD owner, UINT_PTR systemId, int32_t active = 0) {
    TimerRecord record;
    record.active = active;
    record.callback = Record;
    record.timerId = timerId;
    record.systemId = systemId;
    record.ownerThread = owner;
    return record;
}

}  // namespace

// Expiry, a stop on the owner and a stop elsewhere all end with the record released and no
// system timer left; after a stop elsewhere the record lives until the owner's next expiry.
TEST_F(TimerInternalTest, EveryEndReleasesTheRecordAndKillsTheSystemTimer) {
    // Both tables keep their storage once used: fill it before counting.
    uint32_t warm = 0;
    ASSERT_EQ(AuSrvcTimerStart(&warm, kElapse, Record, 0), AUSRVC_OK);
    ASSERT_EQ(AuSrvcTimerStop(warm), AUSRVC_OK);

    enum End { Expire, StopOnOwner, StopElsewhere };
    for (End end : {Expire, StopOnOwner, StopElsewhere}) {
        ClearFired();
        const long before = LiveAllocations();
        uint32_t id = 0;
        ASSERT_EQ(AuSrvcTimerStart(&id, kElapse, Record, 3), AUSRVC_OK);
        TimerRecord* record = PendingRecord(id);
        ASSERT_NE(record, nullptr) << end;
        EXPECT_EQ(record->timerId, id);
        EXPECT_EQ(record->ownerThread, GetCurrentThreadId());
        EXPECT_EQ(record->active, 1);
        const UINT_PTR systemId = record->systemId;
        EXPECT_EQ(LiveAllocations(), before + 1) << end;

        switch (end) {
            case Expire: ASSERT_TRUE(PumpUntil([] { return FiredCount() == 1; })); break;
            case StopOnOwner: ASSERT_EQ(AuSrvcTimerStop(id), AUSRVC_OK); break;
            case StopElsewhere: {
                int32_t result = 0;
                std::thread([&] { result = AuSrvcTimerStop(id); }).join();
                EXPECT_EQ(result, AUSRVC_OK);
            }
                EXPECT_EQ(Pending(), 0u);
                EXPECT_EQ(Chains(), 1u);
                EXPECT_EQ(LiveAllocations(), before + 1);
                ASSERT_TRUE(PumpUntil([] { return Chains() == 0; }));
                EXPECT_EQ(FiredCount(), 0u);
                break;
        }
        EXPECT_EQ(Pending(), 0u) << end;
        EXPECT_EQ(Chains(), 0u) << end;
        EXPECT_EQ(LiveAllocations(), before) << end;
        EXPECT_FALSE(KillTimer(nullptr, systemId)) << end << ": system timer still alive";
    }
}

// The counter wraps past 0 and steps over identifiers that are still pending.
TEST_F(TimerInternalTest, IdentifiersSkipZeroAndPendingOnes) {
    TimerRecord last = Fake(0xFFFFFFFF, 1, 1), first = Fake(1, 1, 2);
    {
        LockGuard guard(TimerLock);
        LastTimerId = 0xFFFFFFFD;
        ASSERT_TRUE(PendingTimers.Insert(0xFFFFFFFF, reinterpret_cast<uint64_t>(&last)));
        ASSERT_TRUE(PendingTimers.Insert(1, reinterpret_cast<uint64_t>(&first)));
    }
    const uint32_t expected[] = {0xFFFFFFFE, 2, 3};
    for (uint32_t want : expected) {
        uint32_t id = 0;
        ASSERT_EQ(AuSrvcTimerStart(&id, 1000, Record, 0), AUSRVC_OK);
        EXPECT_EQ(id, want);
        EXPECT_EQ(AuSrvcTimerStop(id), AUSRVC_OK);
    }
    LockGuard guard(TimerLock);
    PendingTimers.Erase(0xFFFFFFFF);
    PendingTimers.Erase(1);
}

// Records of three threads share one system number: each is found by its owner alone, and
// taking out the first, a middle or the last keeps the others.
TEST_F(TimerInternalTest, RecordsSharingASystemNumberAreChained) {
    const DWORD owners[] = {10, 20, 30};
    for (DWORD removed : owners) {
        TimerRecord records[] = {Fake(1, 10, 0x7FFF), Fake(2, 20, 0x7FFF), Fake(3, 30, 0x7FFF)};
        LockGuard guard(TimerLock);
        for (TimerRecord& r : records) {
            TimerRecord* stale = &r;
            ASSERT_TRUE(AttachTimer(&r, &stale));
            EXPECT_EQ(stale, nullptr);
        }
        EXPECT_EQ(TimerSystemIds.Size(), 1u);
        EXPECT_EQ(DetachTimer(removed, 0x7FFF), &records[removed / 10 - 1]);
        EXPECT_EQ(DetachTimer(removed, 0x7FFF), nullptr);
        EXPECT_EQ(DetachTimer(10, 0x7FFE), nullptr);
        for (DWORD owner : owners) {
            if (owner == removed) continue;
            EXPECT_EQ(DetachTimer(owner, 0x7FFF), &records[owner / 10 - 1]) << removed;
        }
        EXPECT_EQ(TimerSystemIds.Size(), 0u);
    }
}

// A record left under the same thread and system number (its thread ended, the identifier
// was reused, the system timer is gone) is handed back for release and is no longer pending.
TEST_F(TimerInternalTest, LeftOverRecordOfTheSameThreadAndNumberIsDisplaced) {
    TimerRecord old = Fake(100, 10, 0x7FFF, 1), other = Fake(101, 20, 0x7FFF, 1);
    TimerRecord fresh = Fake(102, 10, 0x7FFF, 1);
    LockGuard guard(TimerLock);
    for (TimerRecord* r : {&old, &other}) {
        ASSERT_TRUE(PendingTimers.Insert(r->timerId, reinterpret_cast<uint64_t>(r)));
        TimerRecord* stale = nullptr;
        ASSERT_TRUE(AttachTimer(r, &stale));
        EXPECT_EQ(stale, nullptr);
    }
    TimerRecord* stale = nullptr;
    ASSERT_TRUE(AttachTimer(&fresh, &stale));
    EXPECT_EQ(stale, &old);
    EXPECT_EQ(old.active, 0);
    EXPECT_EQ(PendingTimers.Find(100), 0u);
    EXPECT_EQ(PendingTimers.Find(101), reinterpret_cast<uint64_t>(&other));
    EXPECT_EQ(DetachTimer(10, 0x7FFF), &fresh);
    EXPECT_EQ(DetachTimer(20, 0x7FFF), &other);
    PendingTimers.Erase(101);
}

namespace {

LRESULT CALLBACK Unhandled(HWND, UINT, WPARAM, LPARAM) { return 0; }

struct LongTimer {
    uint32_t id = 0;
    UINT_PTR systemId = 0;
    std::atomic<int> started{0};
    std::atomic<int> killedAgain{-1};  // KillTimer of the system timer, tried on the owner
};

// On the worker: a one-hour timer, as a watchdog would start one.
void StartHourTimer(uint64_t timer, uint64_t) {
    auto* t = reinterpret_cast<LongTimer*>(timer);
    if (AuSrvcTimerStart(&t->id, 3600 * 1000, Record, 0) == AUSRVC_OK) {
        LockGuard guard(TimerLock);
        t->systemId = reinterpret_cast<TimerRecord*>(PendingTimers.Find(t->id))->systemId;
    }
    t->started = 1;
}

// On the worker, behind what a stop elsewhere has queued: FALSE when the system timer is
// already gone.
void TryKillingAgain(uint64_t timer, uint64_t) {
    auto* t = reinterpret_cast<LongTimer*>(timer);
    t->killedAgain = KillTimer(nullptr, t->systemId) ? 1 : 0;
}

}  // namespace

// A stop from another thread has a context owner kill its system timer at the next
// dispatch: a cancelled one-hour timer does not hold a system timer for an hour.
TEST_F(TimerInternalTest, StopElsewhereHasAContextOwnerKillTheSystemTimerPromptly) {
    uint64_t worker = 0;
    HWND window = nullptr;
    ASSERT_EQ(AuSrvcThreadCreate(&worker, &window, Unhandled), AUSRVC_OK);
    const auto context = static_cast<uint32_t>(worker);
    LongTimer timer;
    ASSERT_EQ(AuSrvcChangeContext(context, StartHourTimer, reinterpret_cast<uint64_t>(&timer), 0),
              AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([&timer] { return timer.started.load() == 1; }));
    ASSERT_NE(timer.systemId, 0u);
    const long before = LiveAllocations();

    EXPECT_EQ(AuSrvcTimerStop(timer.id), AUSRVC_OK);
    ASSERT_EQ(AuSrvcChangeContext(context, TryKillingAgain, reinterpret_cast<uint64_t>(&timer), 0),
              AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([&timer] { return timer.killedAgain.load() != -1; }));
    EXPECT_EQ(timer.killedAgain.load(), 0) << "the system timer was still alive";
    EXPECT_EQ(Chains(), 0u);
    EXPECT_EQ(LiveAllocations(), before - 1);  // the record
    AuSrvcThreadDestroy(context);
}

namespace {

std::atomic<int> faults{0};

void Faults(uint32_t, uint32_t) {
    ++faults;
    volatile uintptr_t bad = 16;
    *reinterpret_cast<volatile int*>(bad) = 1;
}

}  // namespace

// The platform's timer dispatch swallows a fault in the callback; the record was released
// before the callback ran, so nothing is left behind.
TEST_F(TimerInternalTest, FaultingCallbackLeavesNoRecord) {
    uint32_t warm = 0;
    ASSERT_EQ(AuSrvcTimerStart(&warm, kElapse, Record, 0), AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([] { return FiredCount() == 1; }));
    const long before = LiveAllocations();
    uint32_t id = 0;
    ASSERT_EQ(AuSrvcTimerStart(&id, 0, Faults, 0), AUSRVC_OK);
    ASSERT_TRUE(PumpUntil([] { return faults.load() == 1; }));
    EXPECT_EQ(Pending(), 0u);
    EXPECT_EQ(Chains(), 0u);
    EXPECT_EQ(LiveAllocations(), before);
    EXPECT_EQ(AuSrvcTimerStop(id), AUSRVC_FAILED);
}

// A worker's end releases the records of the timers it started, pending or stopped from
// elsewhere, and leaves no chain behind.
TEST_F(TimerInternalTest, WorkerEndReleasesItsTimerRecords) {
    // The first round fills the tables' storage, which they keep; the second is counted.
    for (int round = 0; round < 2; ++round) {
        uint64_t worker = 0;
        HWND window = nullptr;
        const long before = LiveAllocations();
        ASSERT_EQ(AuSrvcThreadCreate(&worker, &window, Unhandled), AUSRVC_OK);
        const auto context = static_cast<uint32_t>(worker);
        LongTimer first, second;
        for (LongTimer* t : {&first, &second}) {
            ASSERT_EQ(AuSrvcChangeContext(context, StartHourTimer, reinterpret_cast<uint64_t>(t),
                                          0),
                      AUSRVC_OK);
            ASSERT_TRUE(PumpUntil([t] { return t->started.load() == 1; }));
        }
        EXPECT_EQ(Pending(), 2u);
        ASSERT_EQ(AuSrvcTimerStop(first.id), AUSRVC_OK);
        AuSrvcThreadDestroy(context);
        EXPECT_EQ(Pending(), 0u);
        EXPECT_EQ(Chains(), 0u);
        if (round == 1) {
            EXPECT_EQ(LiveAllocations(), before);
        }
    }
}

// A stop from another thread has the main context kill the system timer through a work
// item. Dropped unrun at the last shut-down, the item's release does that job on the main
// thread instead, so no record or system timer outlives the main context.
TEST_F(TimerInternalTest, LastShutdownFinishesAStopFromElsewhere) {
    ModuleInstance = GetModuleHandleA(nullptr);
    // The main context's queue and its storage are kept once used: use them once first.
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    uint32_t warm = 0;
    ASSERT_EQ(AuSrvcTimerStart(&warm, 3600000, Record, 0), AUSRVC_OK);
    std::thread([warm] { EXPECT_EQ(AuSrvcTimerStop(warm), AUSRVC_OK); }).join();
    ASSERT_TRUE(PumpUntil([] { return Chains() == 0; }));
    ASSERT_EQ(AuSrvcShutdown(), AUSRVC_OK);

    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    const long before = LiveAllocations();
    uint32_t id = 0;
    ASSERT_EQ(AuSrvcTimerStart(&id, 3600000, Record, 0), AUSRVC_OK);
    const UINT_PTR systemId = PendingRecord(id)->systemId;
    std::thread([id] { EXPECT_EQ(AuSrvcTimerStop(id), AUSRVC_OK); }).join();
    EXPECT_EQ(Chains(), 1u);  // the kill waits for the main thread's loop
    ASSERT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    EXPECT_EQ(Chains(), 0u);
    EXPECT_EQ(LiveAllocations(), before);
    EXPECT_FALSE(KillTimer(nullptr, systemId)) << "the system timer is still alive";
    EXPECT_EQ(FiredCount(), 0u);
}
