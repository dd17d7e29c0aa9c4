// Freeing a module once none of its code can be called by the library: its queued work
// and pending timers are released, and when one of its callbacks is running, the free is
// made by the library when the last of them returns.
#ifndef AUSRVC_CORE_MODULE_FREE_H
#define AUSRVC_CORE_MODULE_FREE_H

#include <atomic>

#include "ausrvc.h"

namespace ausrvc {

// Any thread. AUSRVC_OK once the free is made or scheduled; AUSRVC_FAILED, changing
// nothing, for a module that is not loaded (or is this library) or when memory runs out,
// with the reason in *refusal when it is given. The last error is left alone: callers
// that fall back to a plain free succeed all the same.
int32_t ReleaseModule(HMODULE module, DWORD* refusal = nullptr) noexcept;

// How many frees wait; read by every return of a host callback.
extern std::atomic<long> PendingFrees;

void RunDeferredFrees(const void* callback, const void* release) noexcept;

// Any thread, right after a host callback the library ran has returned (a work item, a
// timer callback, a release) and the call was marked as over: makes the frees that waited
// for a callback in the same module. One plain load while no free waits.
inline void AfterHostCall(const void* callback, const void* release) noexcept {
    if (PendingFrees.load(std::memory_order_relaxed) != 0) RunDeferredFrees(callback, release);
}

}  // namespace ausrvc

#endif
