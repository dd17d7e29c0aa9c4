// Timer records and the two tables, seen from inside: who releases a record, when the system
// timer dies, how identifiers are chosen and how records sharing a system number are chained.
#include "timers/timer.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/module_state.h"
#include "fired_timers.h"
#include "support/alloc_counter.h"

using namespace ausrvc;
using namespace timer_testing;
using testing_support::LiveAllocations;
using testing_support::PumpUntil;

namespace {

constexpr uint32_t kElapse = 30;

class TimerInternalTest : public ::testing::Test {
protected:
    void SetUp() override { ClearFired(); }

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
    return TimerRecord{active, Record, 0, timerId, systemId, owner, nullptr};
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
        case Expire:
            ASSERT_TRUE(PumpUntil([] { return FiredCount() == 1; }));
            break;
        case StopOnOwner:
            ASSERT_EQ(AuSrvcTimerStop(id), AUSRVC_OK);
            break;
        case StopElsewhere:
        {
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
