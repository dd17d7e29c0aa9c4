// Freeing a module once none of its code can be called by the library: its queued work
// and pending timers are released, and when one of its callbacks is running, the free is
// made by the library when the last of them returns.
#ifndef AUSRVC_CORE_MODULE_FREE_H
#define AUSRVC_CORE_MODULE_FREE_H

#include "ausrvc.h"

namespace ausrvc {

// Any thread. AUSRVC_OK once the free is made or scheduled; AUSRVC_FAILED, changing
// nothing, for a module that is not loaded (or is this library) or when memory runs out.
int32_t ReleaseModule(HMODULE module) noexcept;

// Any thread, right after a host callback the library ran has returned (a work item, a
// timer callback, a release): makes the frees that waited for a callback in the same
// module. Costs one atomic load while no free waits.
void AfterHostCall(const void* callback, const void* release) noexcept;

}  // namespace ausrvc

#endif
