// WorkItem: a deferred call carried in the lParam of WM_AVSRVC_WORK. Allocated by the
// posting side, owned by the queued message, released by the window procedure once run.
//
// A window that is destroyed takes its queued messages with it, also those posted after
// its owner last looked at the queue. Posted items are therefore listed while queued, on
// the record of the window they were posted to, so that the owner can release whatever
// its window's end swallowed without retrieving a single message. The lists are spread
// over stripes chosen by the window handle, each with its own lock: posts to different
// contexts rarely meet, and a window's end walks only its own items.
//
// An item is held by its poster until the post's outcome is known and by its queue until
// it is run or released; whoever takes the queue's hold off the list owns it.
#ifndef AUSRVC_CORE_WORK_ITEM_H
#define AUSRVC_CORE_WORK_ITEM_H

#include <atomic>

#include "ausrvc.h"
#include "core/context_window.h"
#include "core/lock.h"

namespace ausrvc {

struct WorkItem {
    WorkItemCallback callback;
    uint64_t first;
    uint64_t second;
    HWND window = nullptr;           // the window it was listed for; null if never listed
    ContextWindow* owner = nullptr;  // under the stripe's lock: the list it is on, if any
    WorkItem* previous = nullptr;
    WorkItem* next = nullptr;
    std::atomic<int> holds{1};
};

// One lock and the context windows whose handles fall on it.
struct alignas(64) WorkStripe {
    CriticalSection lock;
    ContextWindow* windows = nullptr;
};
constexpr int kWorkStripeCount = 64;
// The stripe whose lock guards the items of `window`.
WorkStripe& WorkStripeOf(HWND window) noexcept;

// Null when memory runs out. Unlisted, with one hold.
WorkItem* NewWorkItem(WorkItemCallback callback, uint64_t first, uint64_t second) noexcept;
// Gives up one hold; the last one frees the item. Null is ignored.
void ReleaseWorkItem(WorkItem* item) noexcept;

// Owner thread, once record.window exists and before anyone can know it: from now on
// items can be listed for the window.
void ListContextWindow(ContextWindow& record) noexcept;
// Owner thread, once the window is destroyed: no item can be listed for it any more, and
// the queue's hold of every item still listed is released.
void ReleaseListedWork(ContextWindow& record) noexcept;

// Any thread, before posting the item to `window`: lists it and gives it a second hold,
// the queue's. False, changing nothing, when `window` is no live context window.
bool ListWorkItem(WorkItem* item, HWND window) noexcept;
// Takes a listed item off its list: true when the caller now has the queue's hold, false
// when another already took it. True for an item never listed, whose only hold is the
// queue's.
bool TakeQueuedWorkItem(WorkItem* item) noexcept;

}  // namespace ausrvc

#endif
