// Hand-over of calls to a context, and messages to a context's window. The registries
// are only read under ContextLock; the lock is always released before anything is
// posted or sent.
#include "core/context_switch.h"

#include "core/last_error.h"
#include "core/module_state.h"
#include "core/platform.h"
#include "core/thread_state.h"

namespace ausrvc {

namespace {

// ContextLock held.
ContextTarget Registered(uint32_t context) noexcept {
    const auto* record = reinterpret_cast<const ContextWindow*>(ContextWindows.Find(context));
    if (!record) return {};
    return {record->Ref(), record->window};
}

// The calling thread's remembered lookup of `key`, if it is current (core/thread_state.h
// says why that is as good as a lookup under the lock); else null, with `slot` the entry to
// fill.
ThreadState::Lookup* Remembered(ThreadState* state, uint32_t kind, uint32_t key,
                                uint64_t generation, ThreadState::Lookup** slot) noexcept {
    *slot = nullptr;
    if (!state) return nullptr;
    ThreadState::Lookup& e = state->lookups[(key * 0x9E3779B1u) >> 29];
    if (e.generation == generation && e.key == key && e.kind == kind) return &e;
    *slot = &e;
    return nullptr;
}

}  // namespace

ContextTarget FindContext(uint32_t context) noexcept {
    ThreadState* state = CurrentThreadState();
    const uint64_t generation = RegistryGeneration.load(std::memory_order_acquire);
    ThreadState::Lookup* slot;
    if (const ThreadState::Lookup* e =
            Remembered(state, ThreadState::kByContext, context, generation, &slot)) {
        return e->target;
    }
    LockGuard guard(ContextLock);
    const ContextTarget target = Registered(context);
    if (slot) {
        *slot = {RegistryGeneration.load(std::memory_order_relaxed), context,
                 ThreadState::kByContext, target};
    }
    return target;
}

ContextTarget MainContext() noexcept {
    HWND window = MainWindow.load(std::memory_order_acquire);
    if (!window) return {};
    return {MainContextWindow.Ref(), window};
}

namespace {

// Bound to the thread of a main context that has shut down: only that thread's new main
// context.
ContextTarget BoundContext(uint32_t instance) noexcept {
    uint64_t bound;
    ContextTarget target;
    {
        // An unbound instance gives context 0, which is never registered, and so does the
        // binding of a destroyed worker.
        LockGuard guard(ContextLock);
        bound = InstanceContexts.Find(instance);
        const auto* record = reinterpret_cast<const ContextWindow*>(
            ContextWindows.Find(static_cast<uint32_t>(bound)));
        if (record) target = {record->Ref(), record->window};
    }
    if (bound & kMainBinding) {
        target = MainThreadId.load(std::memory_order_acquire) == static_cast<uint32_t>(bound)
                     ? MainContext()
                     : ContextTarget{};
    }
    return target;
}

// The reserved numbers carry the library's own protocol: a caller's WM_AVSRVC_WORK would
// be taken for a work item, a WM_AVSRVC_QUIT for a stop.
bool Reserved(uint32_t message) noexcept {
    return message == WM_AVSRVC_QUIT || message == WM_AVSRVC_WORK;
}

}  // namespace

}  // namespace ausrvc

using namespace ausrvc;

extern "C" int32_t AuSrvcGetContext(uint64_t* context) {
    if (!context) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    *context = GetCurrentThreadId();
    return AUSRVC_OK;
}

extern "C" int32_t AuSrvcYieldEx(WorkItemCallback callback, WorkItemRelease release, uint64_t first,
                                 uint64_t second) {
    if (!callback) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    return PostWork(FindContext(GetCurrentThreadId()).queue, callback, release, first, second);
}

extern "C" int32_t AuSrvcYieldToMainEx(WorkItemCallback callback, WorkItemRelease release,
                                       uint64_t first, uint64_t second) {
    if (!callback) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    const QueueRef main = MainContext().queue;
    if (!main) return FailWith(AUSRVC_ERROR_NOT_STARTED);
    return PostWork(main, callback, release, first, second);
}

extern "C" int32_t AuSrvcChangeContextEx(uint32_t context, WorkItemCallback callback,
                                         WorkItemRelease release, uint64_t first, uint64_t second) {
    if (!callback) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    return PostWork(FindContext(context).queue, callback, release, first, second);
}

extern "C" int32_t AuSrvcChangeContextByInstanceEx(uint32_t instance, WorkItemCallback callback,
                                                   WorkItemRelease release, uint64_t first,
                                                   uint64_t second) {
    if (!callback) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    return PostWork(BoundContext(instance).queue, callback, release, first, second);
}

extern "C" int32_t AuSrvcYield(WorkItemCallback callback, uint64_t first, uint64_t second) {
    return AuSrvcYieldEx(callback, nullptr, first, second);
}

extern "C" int32_t AuSrvcYieldToMain(WorkItemCallback callback, uint64_t first, uint64_t second) {
    return AuSrvcYieldToMainEx(callback, nullptr, first, second);
}

extern "C" int32_t AuSrvcChangeContext(uint32_t context, WorkItemCallback callback, uint64_t first,
                                       uint64_t second) {
    return AuSrvcChangeContextEx(context, callback, nullptr, first, second);
}

extern "C" int32_t AuSrvcChangeContextByInstance(uint32_t instance, WorkItemCallback callback,
                                                 uint32_t first, uint64_t second) {
    return AuSrvcChangeContextByInstanceEx(instance, callback, nullptr, first, second);
}

extern "C" int32_t AuSrvcBindInstanceToContext(uint32_t instance, uint64_t context) {
    if (instance == 0) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    if (context == 0) context = GetCurrentThreadId();
    // Only the low half names the context; the upper half carries the library's own marks.
    // A value whose low half is 0 names no context, as an ended worker's binding.
    const uint64_t bound = static_cast<uint32_t>(context) ? context & 0xFFFFFFFFu : kEndedBinding;
    LockGuard guard(ContextLock);
    if (InstanceContexts.Find(instance)) return FailWith(AUSRVC_ERROR_ALREADY_BOUND);
    return InstanceContexts.Insert(instance, bound) ? AUSRVC_OK : FailWith(AUSRVC_ERROR_NO_MEMORY);
}

extern "C" int32_t AuSrvcSendMessageEx(uint32_t context, uint32_t message, WPARAM wParam,
                                       LPARAM lParam, LRESULT* answer) {
    if (Reserved(message)) return FailWith(AUSRVC_ERROR_RESERVED_MESSAGE);
    const ContextTarget target = FindContext(context);
    if (!target.window) return FailWith(AUSRVC_ERROR_NO_CONTEXT);
    const LRESULT result = SendToContext(target.queue, target.window, message, wParam, lParam);
    if (answer) *answer = result;
    return AUSRVC_OK;
}

extern "C" int32_t AuSrvcSendMessage(uint32_t context, uint32_t message, WPARAM wParam,
                                     LPARAM lParam) {
    return AuSrvcSendMessageEx(context, message, wParam, lParam, nullptr);
}

extern "C" int32_t AuSrvcPostMessage(uint32_t context, uint32_t message, WPARAM wParam,
                                     LPARAM lParam) {
    if (Reserved(message)) return FailWith(AUSRVC_ERROR_RESERVED_MESSAGE);
    HWND window = FindContext(context).window;
    if (!window) return FailWith(AUSRVC_ERROR_NO_CONTEXT);
    // A refused post delivered nothing: say so rather than report success, with the
    // platform's reason.
    return platform::PostMessageA(window, message, wParam, lParam) ? AUSRVC_OK : AUSRVC_FAILED;
}
