// WorkItem: a deferred call carried in the lParam of WM_AVSRVC_WORK. Allocated by the
// posting side, owned by the queued message, released by the window procedure once run.
#ifndef AUSRVC_CORE_WORK_ITEM_H
#define AUSRVC_CORE_WORK_ITEM_H

#include "ausrvc.h"

namespace ausrvc {

struct WorkItem {
    WorkItemCallback callback;
    uint64_t first;
    uint64_t second;
};

// Null when memory runs out.
WorkItem* NewWorkItem(WorkItemCallback callback, uint64_t first, uint64_t second) noexcept;
void ReleaseWorkItem(WorkItem* item) noexcept;

}  // namespace ausrvc

#endif
