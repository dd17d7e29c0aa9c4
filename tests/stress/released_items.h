// Sees the library's work items go. The stress program links the library's objects, so each
// work item is a block of the counting operator new (tests/support/alloc_counter.h); when
// one that a scenario tagged is released - run or not - the scenario is told which it was
// and on which thread. This is what lets a scenario account per item for work that was
// released unrun, instead of inferring it from totals.
#ifndef AUSRVC_TESTS_STRESS_RELEASED_ITEMS_H
#define AUSRVC_TESTS_STRESS_RELEASED_ITEMS_H

#include <cstdint>

#include "ausrvc.h"

namespace stress {

// The `second` argument a scenario gives the work items it wants to hear about.
constexpr uint64_t kWatchedItem = 0x5EED5EED00C0FFEEull;

// Called on the releasing thread, just before the item's memory is given back.
using ItemReleased = void (*)(WorkItemCallback callback, uint64_t first);

// Watches while it lives; one at a time.
class ReleasedItems {
public:
    explicit ReleasedItems(ItemReleased released);
    ~ReleasedItems();
    ReleasedItems(const ReleasedItems&) = delete;
    ReleasedItems& operator=(const ReleasedItems&) = delete;
};

}  // namespace stress

#endif
