// WorkQueue: the work handed over to one context window and not yet run or released.
//
// A hand-over lists its item in the queue of the target window, under that queue's own
// lock, then posts WM_AVSRVC_WORK carrying the queue's serial (wParam) and the item's key
// (lParam): the slot index and that slot's generation. The window procedure runs an item
// only once it has found that key among the items listed in its own queue, so a message
// the library did not post, or one that reached a window that reused a dead one's handle,
// runs nothing and reads through no pointer of the sender's.
//
// Queues come from a pool that is never given back while the library is loaded: a queue
// address found in a registry stays valid memory, whatever happened to its context since.
// Whether it is still the queue found is told by its serial, which changes each time the
// queue is opened for a new window, and checked under the queue's lock.
//
// A queue's end runs on the thread that ends its context: it refuses new items, waits for
// the posts already listed to know their outcome (one platform call each), destroys the
// window and then releases what is left, one item at a time and with no lock held, so
// every accepted item is run or released exactly once.
#ifndef AUSRVC_CORE_WORK_QUEUE_H
#define AUSRVC_CORE_WORK_QUEUE_H

#include <atomic>
#include <cstdint>

#include "ausrvc.h"
#include "core/lock.h"
#include "core/subsystem_hooks.h"

namespace ausrvc {

// A callback of the host's that the library is running now from a queue: a work item, or
// the release of one. Kept in the queue itself, so that a look from another thread reads
// only the queue's memory: entered under the queue's lock as the item is taken, left by
// the running thread alone, without the lock (the depth is atomic).
struct RunningCall {
    WorkItemCallback callback;
    WorkItemRelease release;
};
constexpr uint32_t kRunningKept = 8;
constexpr DWORD kBriefLockSpins = 4000;  // deeper nesting on one context counts as "anything"

struct WorkSlot {
    WorkItemCallback callback;  // null: free, or dropped while its message is on the way
    WorkItemRelease release;
    uint64_t first;
    uint64_t second;
    uint32_t generation;  // advanced each time the slot is freed: a key is used once
    uint32_t nextFree;
    bool listed;  // taken: its message is queued or being posted
};

struct alignas(64) WorkQueue {
    CriticalSection lock{kBriefLockSpins};
    // Under the lock.
    HWND window = nullptr;
    uint64_t serial = 0;  // 0 while closed
    DWORD ownerThread = 0;
    bool open = false;
    WorkSlot* slots = nullptr;
    uint32_t capacity = 0;
    uint32_t firstFree = 0;  // capacity when none is free
    uint32_t listed = 0;
    RunningCall running[kRunningKept] = {};
    std::atomic<uint32_t> depth{0};   // calls running, the kept ones first
    WorkQueue* nextInPool = nullptr;  // the pool's list of every queue; never changes
    WorkQueue* nextFree = nullptr;    // under the pool's lock
    // Posts listed and still waiting for their outcome. Raised under the lock while open.
    std::atomic<long> posting{0};
};

// Every queue ever made. Queues are only added, never removed or freed while the library is
// loaded, so the list is walked without a lock; the ones given back wait on `free`.
struct QueuePool {
    CriticalSection lock;  // guards `free`
    WorkQueue* free = nullptr;
    std::atomic<WorkQueue*> head{nullptr};
    std::atomic<long> made{0};  // queues in the pool, in use or not
    QueuePool() noexcept = default;
    ~QueuePool();
    QueuePool(const QueuePool&) = delete;
    QueuePool& operator=(const QueuePool&) = delete;
};

// A queue found for a hand-over: valid memory always; the target while its serial holds.
struct QueueRef {
    WorkQueue* queue = nullptr;
    uint64_t serial = 0;
    explicit operator bool() const noexcept { return queue != nullptr; }
};

// Any thread. A queue from the pool, opened for `window` of the calling thread; null when
// memory runs out.
WorkQueue* OpenWorkQueue(HWND window) noexcept;
// The queue's current target, to be stored where hand-overs find it.
QueueRef RefOf(WorkQueue* queue) noexcept;

// The thread that ends the context, before its window is destroyed: refuses new items
// and waits until every listed post knows its outcome.
void CloseWorkQueue(WorkQueue* queue) noexcept;
// After CloseWorkQueue and the window's end: releases every item left, on the calling
// thread with no lock held, and gives the queue back to the pool.
void ReleaseWorkQueue(WorkQueue* queue) noexcept;

// Any thread. Lists the item and posts it to the queue's window. AUSRVC_OK once queued
// (exactly one of callback and release will be called); AUSRVC_FAILED, with neither ever
// called, when there is no `target` or the queue no longer is it, is closed, memory runs
// out or the post is refused, with the last error saying which (AUSRVC_ERROR_NO_CONTEXT,
// AUSRVC_ERROR_NO_MEMORY, the platform's).
int32_t PostWork(QueueRef target, WorkItemCallback callback, WorkItemRelease release,
                 uint64_t first, uint64_t second) noexcept;

// A message sent through the queue, so that the window procedure can tell the sender what
// the handler answered (AuSrvcSendMessageEx). Lives on the sender's stack.
struct SendRequest {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT answer;
};

// Any thread, before sending WM_AVSRVC_WORK with the serial and key it fills in: lists the
// request in the queue. False when the queue no longer is `target`, is closed, or memory
// runs out.
bool ListSend(QueueRef target, SendRequest* request, HWND* window, LPARAM* key) noexcept;
// After the send returned: takes the request off the queue if its message never came.
void UnlistSend(WorkQueue* queue, LPARAM key) noexcept;

// Owner thread, from the window procedure: runs the item that (serial, key) names in the
// queue, if it is listed there; anything else is ignored. A sent request is not run but
// returned, for the window procedure to handle.
SendRequest* RunWork(WorkQueue* queue, WPARAM serial, LPARAM key) noexcept;

// Any thread. Drops every listed item whose callback or release lies in `module`: each is
// released on the calling thread, and its message finds nothing to run.
void DropModuleWork(ModuleRange module) noexcept;
// Any thread. Whether a callback or release in `module` is running in some queue now.
bool RunsModuleWork(ModuleRange module) noexcept;

}  // namespace ausrvc

#endif
