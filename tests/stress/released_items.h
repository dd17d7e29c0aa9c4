// Sees the work items of a scenario go. A scenario hands its watched items over through
// the functions below, which pass the library a release function besides the callback:
// the watcher is told once the item has run, or once the library has released it unrun.
// This is what lets a scenario account per item for work that was released unrun, instead
// of inferring it from totals, and it checks the interface's promise that every accepted
// item is run or released exactly once.
#ifndef AUSRVC_TESTS_STRESS_RELEASED_ITEMS_H
#define AUSRVC_TESTS_STRESS_RELEASED_ITEMS_H

#include <cstdint>

#include "ausrvc.h"

namespace stress {

// The `second` argument a watched item's callback is given.
constexpr uint64_t kWatchedItem = 0x5EED5EED00C0FFEEull;

// Called on the thread that ran or released the item, after its callback has returned.
using ItemReleased = void (*)(WorkItemCallback callback, uint64_t first);

// Watches while it lives; one at a time.
class ReleasedItems {
public:
    explicit ReleasedItems(ItemReleased released);
    ~ReleasedItems();
    ReleasedItems(const ReleasedItems&) = delete;
    ReleasedItems& operator=(const ReleasedItems&) = delete;
};

// The hand-overs of the interface, for watched items: callback(first, kWatchedItem) runs on
// the target, and the watcher hears of the item once, run or not.
int32_t ChangeContext(uint32_t context, WorkItemCallback callback, uint64_t first);
int32_t ChangeContextByInstance(uint32_t instance, WorkItemCallback callback, uint32_t first);
int32_t YieldToSelf(WorkItemCallback callback, uint64_t first);
int32_t YieldToMain(WorkItemCallback callback, uint64_t first);

}  // namespace stress

#endif
