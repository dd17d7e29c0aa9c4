#include "core/work_item.h"

#include <new>

#include "core/module_state.h"

namespace ausrvc {

namespace {

// WorkLock held.
void Unlink(WorkItem* item) noexcept {
    if (item->previous) {
        item->previous->next = item->next;
    } else {
        QueuedWork = item->next;
    }
    if (item->next) item->next->previous = item->previous;
    item->previous = item->next = nullptr;
    item->listed = false;
}

}  // namespace

WorkItem* NewWorkItem(WorkItemCallback callback, uint64_t first, uint64_t second) noexcept {
    WorkItem* item = new (std::nothrow) WorkItem;
    if (item) {
        item->callback = callback;
        item->first = first;
        item->second = second;
    }
    return item;
}

void ReleaseWorkItem(WorkItem* item) noexcept {
    if (item && item->holds.fetch_sub(1, std::memory_order_acq_rel) == 1) delete item;
}

void ListWorkItem(WorkItem* item, HWND window) noexcept {
    item->window = window;
    item->holds.store(2, std::memory_order_relaxed);
    LockGuard guard(WorkLock);
    item->next = QueuedWork;
    if (QueuedWork) QueuedWork->previous = item;
    QueuedWork = item;
    item->listed = true;
}

bool TakeQueuedWorkItem(WorkItem* item) noexcept {
    if (!item->window) return true;
    LockGuard guard(WorkLock);
    if (!item->listed) return false;
    Unlink(item);
    return true;
}

void ReleaseListedWork(HWND window) noexcept {
    WorkItem* taken = nullptr;
    {
        LockGuard guard(WorkLock);
        for (WorkItem* item = QueuedWork; item;) {
            WorkItem* next = item->next;
            if (item->window == window) {
                Unlink(item);
                item->next = taken;
                taken = item;
            }
            item = next;
        }
    }
    while (taken) {
        WorkItem* next = taken->next;
        ReleaseWorkItem(taken);
        taken = next;
    }
}

}  // namespace ausrvc
