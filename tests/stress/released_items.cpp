#include "released_items.h"

#include <atomic>

#include "core/work_item.h"
#include "support/alloc_counter.h"

namespace stress {

namespace {

std::atomic<ItemReleased> watcher{nullptr};

void Observe(const void* block, std::size_t size) {
    if (size != sizeof(ausrvc::WorkItem)) return;
    const auto* item = static_cast<const ausrvc::WorkItem*>(block);
    if (item->second != kWatchedItem) return;
    if (ItemReleased released = watcher.load(std::memory_order_acquire)) {
        released(item->callback, item->first);
    }
}

}  // namespace

ReleasedItems::ReleasedItems(ItemReleased released) {
    watcher.store(released, std::memory_order_release);
    testing_support::SetReleaseObserver(Observe);
}

ReleasedItems::~ReleasedItems() {
    testing_support::SetReleaseObserver(nullptr);
    watcher.store(nullptr, std::memory_order_release);
}

}  // namespace stress
