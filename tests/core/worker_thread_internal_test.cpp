// Worker lifetimes seen from inside: late and hung workers, work queued behind the quit
// message, a loop ended by the handler, a stop from the worker itself, and a worker that
// cannot be registered. The allocation count covers the library's records here.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <set>
#include <thread>

#include "ausrvc.h"
#include "context_calls.h"
#include "context_internal.h"
#include "core/context_switch.h"
#include "core/module_state.h"
#include "core/worker_thread.h"
#include "support/alloc_counter.h"
#include "support/pump.h"

using namespace ausrvc;
using namespace context_calls;
using testing_support::LiveAllocations;

namespace {

bool ClassRegistered() {
    WNDCLASSA wc;
    return GetClassInfoA(ModuleInstance, AUSRVC_WINDOW_CLASS, &wc) != FALSE;
}

int LiveWindows() {
    LockGuard guard(WindowClassLock);
    return WindowClassCount;
}

DWORD ExitCode(HANDLE thread) {
    DWORD code = STILL_ACTIVE;
    GetExitCodeThread(thread, &code);
    return code;
}

ULONGLONG Since(ULONGLONG start) { return GetTickCount64() - start; }

using WorkerThreadInternalTest = ContextInternalTest;

}  // namespace

// The creator gives up while the worker cannot make its window yet. The worker keeps its
// own reference, makes the window late, sees that it was given up, destroys the window
// and ends, leaving no context behind.
TEST_F(WorkerThreadInternalTest, WorkerGivenUpOnDestroysItsLateWindow) {
    WorkerThread* record = NewWorkerThread();
    ASSERT_NE(record, nullptr);
    const long before = LiveAllocations();
    HANDLE thread = nullptr;
    {
        LockGuard hold(WindowClassLock);  // the worker's window creation waits for this
        const ULONGLONG started = GetTickCount64();
        EXPECT_EQ(StartWorker(*record, ModuleInstance), 0u);
        EXPECT_GE(Since(started), kWorkerReadyTimeoutMs - 50);
        EXPECT_EQ(record->start.load(), kWorkerAbandoned);
        // The worker still holds the ready event; it closes it once it knows it will
        // never signal.
        EXPECT_EQ(record->eventHolders.load(), 1);
        EXPECT_NE(record->readyEvent, nullptr);
        EXPECT_EQ(record->thread, nullptr);
        EXPECT_EQ(record->references.load(), 2);
        thread = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, record->threadId);
        ASSERT_NE(thread, nullptr);
    }
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(thread), 0u);
    CloseHandle(thread);
    EXPECT_EQ(record->references.load(), 1);
    EXPECT_EQ(record->readyEvent, nullptr);
    EXPECT_EQ(record->windowRecord, nullptr);
    EXPECT_EQ(LiveWindows(), 0);
    EXPECT_FALSE(ClassRegistered());
    ReleaseWorkerThread(record);
    EXPECT_EQ(LiveAllocations(), before - 1);
}

namespace {

HANDLE release = nullptr;

void BlockUntilReleased(uint64_t, uint64_t) { WaitForSingleObject(release, 60000); }

}  // namespace

// A worker that has not ended when the stop wait runs out keeps its record (and its
// window record) until it has really finished; then everything is released once.
TEST_F(WorkerThreadInternalTest, HungWorkerKeepsItsRecordPastTheStopWait) {
    release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const long before = LiveAllocations();
    Worker w = StartWorkerContext();
    ASSERT_NE(w.context, 0u);
    HANDLE thread = OpenContextThread(w.context);
    ASSERT_EQ(AuSrvcChangeContext(w.id(), BlockUntilReleased, 0, 0), AUSRVC_OK);

    const int priority = GetThreadPriority(thread);
    ASSERT_NE(priority, THREAD_PRIORITY_TIME_CRITICAL);
    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(AuSrvcThreadDestroy(w.id()), AUSRVC_OK);
    EXPECT_GE(Since(started), kWorkerStopTimeoutMs - 50);
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Raised for the stop, and put back when the stop gave up on it.
    EXPECT_EQ(GetThreadPriority(thread), priority);
    // Still alive: the record (the window record is part of it) and the item being run.
    EXPECT_EQ(LiveAllocations(), before + 2);
    EXPECT_EQ(AuSrvcChangeContext(w.id(), RecordCall, 0, 0), AUSRVC_FAILED);

    SetEvent(release);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(thread), 1u);
    CloseHandle(thread);
    CloseHandle(release);
    EXPECT_EQ(LiveAllocations(), before);
    EXPECT_EQ(LiveWindows(), 0);
}

namespace {

std::atomic<bool> sawQuit{false};

// On the worker: waits until the stop's quit message is queued, then queues work for
// its own window behind it (unregistered by now, so only the window's record finds it).
void QueueBehindQuit(uint64_t window, uint64_t) {
    const ULONGLONG deadline = GetTickCount64() + 5000;
    MSG msg;
    while (!PeekMessageA(&msg, nullptr, WM_AVSRVC_QUIT, WM_AVSRVC_QUIT, PM_NOREMOVE)) {
        if (GetTickCount64() >= deadline) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_POSTMESSAGE);
    }
    sawQuit = true;
    const auto* record = reinterpret_cast<const ContextWindow*>(
        GetWindowLongPtrA(reinterpret_cast<HWND>(window), 0));
    for (uint64_t i = 100; i < 103; ++i) PostWork(record->Ref(), RecordCall, RecordCall, i, 1);
}

}  // namespace

TEST_F(WorkerThreadInternalTest, WorkBehindQuitIsReleasedUnrun) {
    const long before = LiveAllocations();
    Worker w = StartWorkerContext();
    ASSERT_NE(w.context, 0u);
    ASSERT_EQ(AuSrvcChangeContext(w.id(), QueueBehindQuit, reinterpret_cast<uint64_t>(w.window), 0),
              AUSRVC_OK);
    ASSERT_EQ(AuSrvcChangeContext(w.id(), RecordCall, 1, 0), AUSRVC_OK);
    AuSrvcThreadDestroy(w.id());

    EXPECT_EQ(LiveAllocations(), before);
    EXPECT_TRUE(sawQuit.load());
    // What was queued before the quit ran; what came after it was released at the end, on
    // the worker (the release is the same recorder, told apart by `second`).
    std::vector<Call> got = Calls();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].first, 1u);
    EXPECT_EQ(got[0].second, 0u);
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, 99 + i);
        EXPECT_EQ(got[i].second, 1u);
        EXPECT_EQ(got[i].thread, w.id());
    }
}

namespace {

LRESULT CALLBACK QuitOnUser(HWND, UINT message, WPARAM, LPARAM) {
    if (message != WM_USER) return 0;
    PostQuitMessage(0);
    return 1;
}

}  // namespace

// A handler ends the loop with WM_QUIT: the worker still gives back its window and its
// window record, and the stop that follows finds it ended and returns at once.
TEST_F(WorkerThreadInternalTest, HandlerQuitEndsWorkerAndStopIsPrompt) {
    const long before = LiveAllocations();
    Worker w = StartWorkerContext(QuitOnUser);
    ASSERT_NE(w.context, 0u);
    HANDLE thread = OpenContextThread(w.context);
    ASSERT_EQ(AuSrvcPostMessage(w.id(), WM_USER, 0, 0), AUSRVC_OK);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(thread), 1u);
    CloseHandle(thread);
    EXPECT_FALSE(IsWindow(w.window));
    EXPECT_EQ(LiveWindows(), 0);
    EXPECT_EQ(AuSrvcChangeContext(w.id(), RecordCall, 0, 0), AUSRVC_FAILED);

    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(AuSrvcThreadDestroy(w.id()), AUSRVC_OK);
    EXPECT_LT(Since(started), 5000u);
    EXPECT_EQ(LiveAllocations(), before);
    LockGuard guard(ContextLock);
    EXPECT_EQ(ContextWorkers.Size(), 0u);
}

namespace {

std::atomic<ULONGLONG> selfStopMs{~0ull};
std::atomic<int32_t> afterSelfStop{0};
std::atomic<long> liveAfterSelfStop{0};

void StopSelf(uint64_t context, uint64_t) {
    const ULONGLONG started = GetTickCount64();
    AuSrvcThreadDestroy(static_cast<uint32_t>(context));
    selfStopMs = Since(started);
    liveAfterSelfStop = LiveAllocations();
    afterSelfStop = AuSrvcYield(RecordCall, 0, 0);
}

}  // namespace

// A worker stopping itself is unregistered at once, does not wait for itself, and ends
// when control is back in its loop.
TEST_F(WorkerThreadInternalTest, WorkerStoppingItselfEndsAfterItsCallback) {
    const long before = LiveAllocations();
    Worker w = StartWorkerContext();
    ASSERT_NE(w.context, 0u);
    HANDLE thread = OpenContextThread(w.context);
    ASSERT_EQ(AuSrvcChangeContext(w.id(), StopSelf, w.context, 0), AUSRVC_OK);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(thread), 1u);
    CloseHandle(thread);
    // A wait for itself would take the whole 30 s stop wait.
    EXPECT_LT(selfStopMs.load(), kWorkerStopTimeoutMs / 2);
    // The worker's own reference kept its record (the window record is part of it) and
    // the item running alive past the stop.
    EXPECT_EQ(liveAfterSelfStop.load(), before + 2);
    EXPECT_EQ(afterSelfStop.load(), AUSRVC_FAILED);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(LiveAllocations(), before);
    EXPECT_EQ(LiveWindows(), 0);
}

namespace {

std::set<DWORD> ProcessThreads() {
    std::set<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
    }
    CloseHandle(snapshot);
    return ids;
}

}  // namespace

// Another registration already holds the new worker's identifier (a context whose thread
// ended without giving it up): the worker cannot be registered, so it is stopped and the
// start reports failure, leaving the other entry alone.
TEST_F(WorkerThreadInternalTest, WorkerThatCannotBeRegisteredIsStopped) {
    const std::set<DWORD> existing = ProcessThreads();
    const uint64_t stale = 0x5150;
    std::atomic<DWORD> creatorId{0};
    int32_t result = 0;
    uint64_t context = ~0ull;
    HWND window = reinterpret_cast<HWND>(0x2222);
    DWORD workerId = 0;
    HANDLE worker = nullptr;
    long before = 0;
    std::thread creator;
    {
        LockGuard hold(WindowClassLock);  // keeps the new worker from becoming ready
        before = LiveAllocations();
        creator = std::thread([&] {
            creatorId = GetCurrentThreadId();
            result = AuSrvcThreadCreate(&context, &window, IgnoreAll);
        });
        // The one new thread besides the creator is the worker.
        const ULONGLONG deadline = GetTickCount64() + 3000;
        while (workerId == 0 && GetTickCount64() < deadline) {
            const DWORD skip = creatorId.load();
            if (skip != 0) {
                for (DWORD id : ProcessThreads()) {
                    if (!existing.count(id) && id != skip) workerId = id;
                }
            }
            if (workerId == 0) Sleep(1);
        }
        if (workerId != 0) {
            worker = OpenThread(SYNCHRONIZE, FALSE, workerId);
            LockGuard guard(ContextLock);
            ContextWindows.Insert(workerId, stale);
        }
    }
    creator.join();
    ASSERT_NE(workerId, 0u);
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(LiveWindows(), 0);  // its context closed before the failure
    EXPECT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0);
    CloseHandle(worker);

    EXPECT_EQ(result, AUSRVC_FAILED);
    EXPECT_EQ(context, 0u);
    EXPECT_EQ(window, reinterpret_cast<HWND>(0x2222));
    EXPECT_EQ(LiveAllocations(), before);
    EXPECT_EQ(LiveWindows(), 0);
    LockGuard guard(ContextLock);
    EXPECT_EQ(ContextWorkers.Size(), 0u);
    EXPECT_EQ(ContextWindows.Find(workerId), stale);
}
