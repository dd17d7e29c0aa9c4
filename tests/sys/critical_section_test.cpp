// Callers' locks, through the real DLL.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ausrvc.h"

// The owner enters twice and must leave twice before another thread gets in.
TEST(CriticalSectionTest, RecursiveOnOneThreadExclusiveAcrossThreads) {
    void* lock = nullptr;
    AuSrvcCSCreate(&lock);
    ASSERT_NE(lock, nullptr);
    AuSrvcCSEnter(lock);
    AuSrvcCSEnter(lock);

    HANDLE trying = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread other([&] {
        SetEvent(trying);
        AuSrvcCSEnter(lock);
        SetEvent(entered);
        AuSrvcCSLeave(lock);
    });
    EXPECT_EQ(WaitForSingleObject(trying, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(entered, 100), static_cast<DWORD>(WAIT_TIMEOUT));
    AuSrvcCSLeave(lock);
    EXPECT_EQ(WaitForSingleObject(entered, 100), static_cast<DWORD>(WAIT_TIMEOUT));
    AuSrvcCSLeave(lock);
    EXPECT_EQ(WaitForSingleObject(entered, 5000), WAIT_OBJECT_0);
    other.join();
    CloseHandle(trying);
    CloseHandle(entered);

    // Free again: this thread gets it at once.
    AuSrvcCSEnter(lock);
    AuSrvcCSLeave(lock);
    AuSrvcCSDelete(lock);
}

// Each lock is its own: holding one does not block another.
TEST(CriticalSectionTest, LocksAreIndependent) {
    void* a = nullptr;
    void* b = nullptr;
    AuSrvcCSCreate(&a);
    AuSrvcCSCreate(&b);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    AuSrvcCSEnter(a);
    std::atomic<bool> got{false};
    std::thread([&] {
        AuSrvcCSEnter(b);
        got = true;
        AuSrvcCSLeave(b);
    }).join();
    EXPECT_TRUE(got);
    AuSrvcCSLeave(a);
    AuSrvcCSDelete(a);
    AuSrvcCSDelete(b);
}

// Null handles and a null output address are ignored (the process would die otherwise).
TEST(CriticalSectionTest, NullIsIgnored) {
    AuSrvcCSCreate(nullptr);
    AuSrvcCSEnter(nullptr);
    AuSrvcCSLeave(nullptr);
    AuSrvcCSDelete(nullptr);
    void* lock = nullptr;
    AuSrvcCSCreate(&lock);
    EXPECT_NE(lock, nullptr);
    AuSrvcCSDelete(lock);
}

namespace {

// The blocks in use in every heap of the process: the library's allocations (its C++
// heap is the C runtime's) and the platform's own, such as a critical section's debug
// record, all show here.
long HeapBlocksInUse() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    long blocks = 0;
    for (HANDLE heap : heaps) {
        if (!HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heap, &entry)) blocks += (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0;
        HeapUnlock(heap);
    }
    return blocks;
}

}  // namespace

// A lock takes heap blocks while it lives, and its delete gives back every one of them:
// pairs of create and delete leave the count of blocks in use where it was.
TEST(CriticalSectionTest, DeleteGivesBackWhatCreateTook) {
    constexpr int kLocks = 200;
    std::vector<void*> locks(kLocks, nullptr);
    // A first pair settles whatever the first use sets up once.
    AuSrvcCSCreate(&locks[0]);
    ASSERT_NE(locks[0], nullptr);
    AuSrvcCSDelete(locks[0]);

    const long before = HeapBlocksInUse();
    for (void*& lock : locks) {
        AuSrvcCSCreate(&lock);
        ASSERT_NE(lock, nullptr);
        AuSrvcCSEnter(lock);
        AuSrvcCSLeave(lock);
    }
    const long held = HeapBlocksInUse();
    // The count sees the locks: each takes a block at least.
    EXPECT_GE(held - before, kLocks);
    for (void* lock : locks) AuSrvcCSDelete(lock);
    const long after = HeapBlocksInUse();
    // Exact but for a few blocks that another thread of the platform may take meanwhile;
    // a leak of one block a lock would leave 200.
    EXPECT_LT(after - before, kLocks / 10);
}
