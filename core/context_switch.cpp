// Hand-over of calls to a context, and messages to a context's window. The registries
// are only read under ContextLock; the lock is always released before anything is
// posted or sent.
#include "core/context_switch.h"

#include "core/module_state.h"
#include "core/platform.h"
#include "core/work_item.h"

namespace ausrvc {

int32_t PostWorkItem(HWND window, WorkItemCallback callback, uint64_t first,
                     uint64_t second) noexcept {
    // A null window would make the post a thread message that no window procedure sees.
    if (!window) return AUSRVC_FAILED;
    WorkItem* item = NewWorkItem(callback, first, second);
    if (!item) return AUSRVC_FAILED;
    if (!ListWorkItem(item, window)) {
        // Not a live context window: its end has already run, or it never was one.
        ReleaseWorkItem(item);
        return AUSRVC_FAILED;
    }
    const bool posted =
        platform::PostMessageA(window, WM_AVSRVC_WORK, 0, reinterpret_cast<LPARAM>(item));
    // Not queued: the queue's hold is ours to give back, unless the window's end already
    // took it off the list.
    if (!posted && TakeQueuedWorkItem(item)) ReleaseWorkItem(item);
    ReleaseWorkItem(item);  // the poster's hold
    return posted ? AUSRVC_OK : AUSRVC_FAILED;
}

namespace {

HWND WindowOf(uint32_t context) noexcept {
    LockGuard guard(ContextLock);
    return reinterpret_cast<HWND>(ContextWindows.Find(context));
}

// The reserved numbers carry the library's own protocol: a caller's WM_AVSRVC_WORK would
// be run as a work item from an arbitrary lParam, a WM_AVSRVC_QUIT would end a worker
// that stays registered.
HWND MessageTarget(uint32_t context, uint32_t message) noexcept {
    if (message == WM_AVSRVC_QUIT || message == WM_AVSRVC_WORK) return nullptr;
    return WindowOf(context);
}

}  // namespace

}  // namespace ausrvc

using namespace ausrvc;

extern "C" int32_t AuSrvcGetContext(uint64_t* context) {
    if (!context) return AUSRVC_FAILED;
    *context = GetCurrentThreadId();
    return AUSRVC_OK;
}

extern "C" int32_t AuSrvcYield(WorkItemCallback callback, uint64_t first, uint64_t second) {
    if (!callback) return AUSRVC_FAILED;
    return PostWorkItem(WindowOf(GetCurrentThreadId()), callback, first, second);
}

extern "C" int32_t AuSrvcYieldToMain(WorkItemCallback callback, uint64_t first, uint64_t second) {
    if (!callback) return AUSRVC_FAILED;
    return PostWorkItem(MainWindow.load(), callback, first, second);
}

extern "C" int32_t AuSrvcChangeContext(uint32_t context, WorkItemCallback callback, uint64_t first,
                                       uint64_t second) {
    if (!callback) return AUSRVC_FAILED;
    return PostWorkItem(WindowOf(context), callback, first, second);
}

extern "C" int32_t AuSrvcChangeContextByInstance(uint32_t instance, WorkItemCallback callback,
                                                 uint32_t first, uint64_t second) {
    if (!callback) return AUSRVC_FAILED;
    HWND window;
    uint64_t bound;
    {
        // An unbound instance gives context 0, which is never registered, and so does the
        // binding of a destroyed worker.
        LockGuard guard(ContextLock);
        bound = InstanceContexts.Find(instance);
        window = reinterpret_cast<HWND>(ContextWindows.Find(static_cast<uint32_t>(bound)));
    }
    if (bound & kMainBinding) {
        // Bound to a main context that has shut down: only that thread's new main context.
        HWND main = MainWindow.load();
        window = main && GetWindowThreadProcessId(main, nullptr) == static_cast<uint32_t>(bound)
                     ? main
                     : nullptr;
    }
    return PostWorkItem(window, callback, first, second);
}

extern "C" int32_t AuSrvcBindInstanceToContext(uint32_t instance, uint64_t context) {
    if (context == 0) context = GetCurrentThreadId();
    // Only the low half names the context; the upper half carries the library's own marks.
    // A value whose low half is 0 names no context, as an ended worker's binding.
    const uint64_t bound = static_cast<uint32_t>(context) ? context & 0xFFFFFFFFu : kEndedBinding;
    LockGuard guard(ContextLock);
    return InstanceContexts.Insert(instance, bound) ? AUSRVC_OK : AUSRVC_FAILED;
}

extern "C" int32_t AuSrvcSendMessage(uint32_t context, uint32_t message, WPARAM wParam,
                                     LPARAM lParam) {
    HWND window = MessageTarget(context, message);
    if (!window) return AUSRVC_FAILED;
    platform::SendMessageA(window, message, wParam, lParam);
    return AUSRVC_OK;
}

extern "C" int32_t AuSrvcPostMessage(uint32_t context, uint32_t message, WPARAM wParam,
                                     LPARAM lParam) {
    HWND window = MessageTarget(context, message);
    if (!window) return AUSRVC_FAILED;
    // A refused post delivered nothing: say so rather than report success.
    return platform::PostMessageA(window, message, wParam, lParam) ? AUSRVC_OK : AUSRVC_FAILED;
}
