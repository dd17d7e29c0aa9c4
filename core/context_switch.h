// Handing calls over between contexts: the step that all hand-over functions share.
#ifndef AUSRVC_CORE_CONTEXT_SWITCH_H
#define AUSRVC_CORE_CONTEXT_SWITCH_H

#include "ausrvc.h"

namespace ausrvc {

// Any thread. Posts callback(first, second) as a work item to `window`. AUSRVC_OK once
// the item is queued (it then belongs to the message); AUSRVC_FAILED when window is null,
// no item could be allocated or the post failed; nothing is then left allocated.
int32_t PostWorkItem(HWND window, WorkItemCallback callback, uint64_t first,
                     uint64_t second) noexcept;

}  // namespace ausrvc

#endif
