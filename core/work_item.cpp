#include "core/work_item.h"

#include "core/module_state.h"
#include "core/platform.h"

namespace ausrvc {

WorkStripe& WorkStripeOf(HWND window) noexcept {
    // Handles differ mostly in their low bits; the multiply spreads them over the top.
    const uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window));
    return WorkStripes[(value * 0x9E3779B97F4A7C15ull) >> 58];
}
static_assert(kWorkStripeCount == 64, "WorkStripeOf keeps the top 6 bits");

namespace {

// The stripe's lock held.
void Unlink(WorkItem* item) noexcept {
    if (item->previous) {
        item->previous->next = item->next;
    } else {
        item->owner->queued = item->next;
    }
    if (item->next) item->next->previous = item->previous;
    item->previous = item->next = nullptr;
    item->owner = nullptr;
}

}  // namespace

WorkItem* NewWorkItem(WorkItemCallback callback, uint64_t first, uint64_t second) noexcept {
    WorkItem* item = NewObject<WorkItem>();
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

void ListContextWindow(ContextWindow& record) noexcept {
    WorkStripe& stripe = WorkStripeOf(record.window);
    LockGuard guard(stripe.lock);
    record.queued = nullptr;
    record.nextListed = stripe.windows;
    stripe.windows = &record;
}

void ReleaseListedWork(ContextWindow& record) noexcept {
    WorkItem* taken;
    {
        WorkStripe& stripe = WorkStripeOf(record.window);
        LockGuard guard(stripe.lock);
        for (ContextWindow** link = &stripe.windows; *link; link = &(*link)->nextListed) {
            if (*link == &record) {
                *link = record.nextListed;
                break;
            }
        }
        record.nextListed = nullptr;
        taken = record.queued;
        record.queued = nullptr;
        for (WorkItem* item = taken; item; item = item->next) item->owner = nullptr;
    }
    while (taken) {
        WorkItem* next = taken->next;
        taken->previous = taken->next = nullptr;
        ReleaseWorkItem(taken);
        taken = next;
    }
}

bool ListWorkItem(WorkItem* item, HWND window) noexcept {
    WorkStripe& stripe = WorkStripeOf(window);
    LockGuard guard(stripe.lock);
    ContextWindow* record = stripe.windows;
    while (record && record->window != window) record = record->nextListed;
    if (!record) return false;
    item->window = window;
    item->owner = record;
    item->holds.store(2, std::memory_order_relaxed);
    item->previous = nullptr;
    item->next = record->queued;
    if (record->queued) record->queued->previous = item;
    record->queued = item;
    return true;
}

bool TakeQueuedWorkItem(WorkItem* item) noexcept {
    if (!item->window) return true;
    LockGuard guard(WorkStripeOf(item->window).lock);
    if (!item->owner) return false;
    Unlink(item);
    return true;
}

}  // namespace ausrvc
