// WorkItem: a deferred call carried in the lParam of WM_AVSRVC_WORK. Allocated by the
// posting side, owned by the queued message, released by the window procedure once run.
//
// A window that is destroyed takes its queued messages with it, also those posted after
// its owner last looked at the queue. Posted items are therefore listed while queued, by
// window, so that the owner can release whatever its window's end swallowed; an item is
// held by its poster until the post's outcome is known and by its queue until it is run
// or released, and whoever takes the queue's hold off the list owns it.
#ifndef AUSRVC_CORE_WORK_ITEM_H
#define AUSRVC_CORE_WORK_ITEM_H

#include <atomic>

#include "ausrvc.h"

namespace ausrvc {

struct WorkItem {
    WorkItemCallback callback;
    uint64_t first;
    uint64_t second;
    HWND window = nullptr;  // the window it was queued for; null for an unlisted item
    WorkItem* previous = nullptr;
    WorkItem* next = nullptr;
    bool listed = false;  // under WorkLock
    std::atomic<int> holds{1};
};

// Null when memory runs out. Unlisted, with one hold.
WorkItem* NewWorkItem(WorkItemCallback callback, uint64_t first, uint64_t second) noexcept;
// Gives up one hold; the last one frees the item. Null is ignored.
void ReleaseWorkItem(WorkItem* item) noexcept;

// Any thread, before posting the item to `window`: lists it, and gives it a second hold,
// the queue's.
void ListWorkItem(WorkItem* item, HWND window) noexcept;
// Takes a listed item off the list: true when the caller now has the queue's hold, false
// when another already took it. True for an unlisted item, whose only hold is the queue's.
bool TakeQueuedWorkItem(WorkItem* item) noexcept;
// Owner thread of `window`, once it is destroyed: releases the queue's hold of every item
// still listed for it.
void ReleaseListedWork(HWND window) noexcept;

}  // namespace ausrvc

#endif
