// Callers' locks, through the real DLL.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
