#include "core/work_item.h"

#include <new>

namespace ausrvc {

WorkItem* NewWorkItem(WorkItemCallback callback, uint64_t first, uint64_t second) noexcept {
    return new (std::nothrow) WorkItem{callback, first, second};
}

void ReleaseWorkItem(WorkItem* item) noexcept { delete item; }

}  // namespace ausrvc
