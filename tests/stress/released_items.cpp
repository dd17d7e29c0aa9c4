#include "released_items.h"

#include <atomic>
#include <cstdlib>

namespace stress {

namespace {

std::atomic<ItemReleased> watcher{nullptr};

// The callbacks of watched items, by the index that `second` carries.
constexpr int kMaxCallbacks = 32;
std::atomic<WorkItemCallback> callbacks[kMaxCallbacks];

uint64_t IndexOf(WorkItemCallback callback) {
    for (int i = 0; i < kMaxCallbacks; ++i) {
        WorkItemCallback expected = nullptr;
        if (callbacks[i].compare_exchange_strong(expected, callback) || expected == callback) {
            return static_cast<uint64_t>(i);
        }
    }
    std::abort();  // more callbacks than the table holds: make it bigger
}

void Tell(WorkItemCallback callback, uint64_t first) {
    if (ItemReleased released = watcher.load(std::memory_order_acquire)) released(callback, first);
}

void RunWatched(uint64_t first, uint64_t second) {
    const WorkItemCallback callback = callbacks[second].load();
    callback(first, kWatchedItem);
    Tell(callback, first);
}

void DropWatched(uint64_t first, uint64_t second) { Tell(callbacks[second].load(), first); }

}  // namespace

ReleasedItems::ReleasedItems(ItemReleased released) {
    watcher.store(released, std::memory_order_release);
}

ReleasedItems::~ReleasedItems() { watcher.store(nullptr, std::memory_order_release); }

int32_t ChangeContext(uint32_t context, WorkItemCallback callback, uint64_t first) {
    return AuSrvcChangeContextEx(context, RunWatched, DropWatched, first, IndexOf(callback));
}

int32_t ChangeContextByInstance(uint32_t instance, WorkItemCallback callback, uint32_t first) {
    return AuSrvcChangeContextByInstanceEx(instance, RunWatched, DropWatched, first,
                                           IndexOf(callback));
}

int32_t YieldToSelf(WorkItemCallback callback, uint64_t first) {
    return AuSrvcYieldEx(RunWatched, DropWatched, first, IndexOf(callback));
}

int32_t YieldToMain(WorkItemCallback callback, uint64_t first) {
    return AuSrvcYieldToMainEx(RunWatched, DropWatched, first, IndexOf(callback));
}

}  // namespace stress
