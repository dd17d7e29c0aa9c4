// Worker contexts: start, message loop, stop; AuSrvcThreadCreate / AuSrvcThreadDestroy.
#include "core/worker_thread.h"

#include <process.h>

#include "core/module_state.h"
#include "core/platform.h"
#include "timers/timer.h"

namespace ausrvc {

WorkerThread* NewWorkerThread() noexcept { return NewObject<WorkerThread>(); }

void ReleaseWorkerThread(WorkerThread* record) noexcept {
    if (record && record->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete record;
    }
}

namespace {

// The creator and the worker each hold the ready event; the last one done with it closes
// it, so neither waits for the other to be done with it.
void DropReadyEvent(WorkerThread& record) noexcept {
    if (record.eventHolders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        platform::CloseHandle(record.readyEvent);
        record.readyEvent = nullptr;
    }
}

// Creator side. True when the worker became ready; false when the creator gave up (the
// worker then sees kWorkerAbandoned and cleans up after itself) or the worker ended
// without a window. Waiting on the thread too ends the wait as soon as a worker fails.
// The start state, not the wait, decides: a worker that became ready as the wait ran out
// or failed is ready, whether or not its signal was given.
bool AwaitReady(WorkerThread& record) noexcept {
    HANDLE both[] = {record.readyEvent, record.thread};
    const bool signalled =
        platform::WaitForMultipleObjects(2, both, FALSE, kWorkerReadyTimeoutMs) == WAIT_OBJECT_0;
    DropReadyEvent(record);
    if (signalled) return true;
    int starting = kWorkerStarting;
    return !record.start.compare_exchange_strong(starting, kWorkerAbandoned);
}

// Worker side, on the worker thread.
void CloseContext(WorkerThread& record) noexcept {
    DestroyContextWindow(record.context, record.instance);
    record.windowRecord = nullptr;
    // Their system timers end with the thread; nothing could ever fire or free them.
    ReleaseThreadTimers();
}

// Whether the stop's quit message still waits among this thread's own messages.
bool QuitQueued() noexcept {
    MSG msg;
    return platform::PeekMessageA(&msg, reinterpret_cast<HWND>(-1), WM_AVSRVC_QUIT, WM_AVSRVC_QUIT,
                                  PM_NOREMOVE | PM_NOYIELD) != FALSE;
}

// Creates the context and tells the creator; false when the worker never served.
bool Open(WorkerThread& record) noexcept {
    if (!CreateContextWindow(record.context, record.instance)) return false;
    record.windowRecord = &record.context;
    int starting = kWorkerStarting;
    if (!record.start.compare_exchange_strong(starting, kWorkerReady)) {
        // The creator has given up: nobody would ever register or stop this context.
        CloseContext(record);
        return false;
    }
    platform::SetEvent(record.readyEvent);
    return true;
}

unsigned Serve(WorkerThread& record) noexcept {
    const bool opened = Open(record);
    DropReadyEvent(record);  // signalled or never to be
    if (!opened) return 0;

    MSG msg;
    for (;;) {
        int stop = record.stop.load(std::memory_order_acquire);
        while (stop == kWorkerQuitPosting) {
            SwitchToThread();
            stop = record.stop.load(std::memory_order_acquire);
        }
        if (stop == kWorkerQuitPosted && !QuitQueued()) {
            break;  // a nested loop took the quit message: what came behind it stays unhandled
        }
        if (platform::GetMessageA(&msg, nullptr, 0, 0) <= 0 || msg.message == WM_AVSRVC_QUIT) break;
        platform::DispatchMessageA(&msg);
    }
    // Also after a handler's WM_QUIT: the window's work items and its share of the class
    // are given back here, not left to the thread's end.
    CloseContext(record);
    return 1;
}

}  // namespace

DWORD StartWorker(WorkerThread& record, HINSTANCE instance) noexcept {
    record.instance = instance;
    record.readyEvent = platform::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!record.readyEvent) return 0;

    record.references.fetch_add(1, std::memory_order_relaxed);  // the worker's
    uintptr_t thread =
        platform::_beginthreadex(nullptr, 0, WorkerThreadMain, &record, 0, &record.threadId);
    if (!thread) {
        record.references.fetch_sub(1, std::memory_order_relaxed);
        record.eventHolders.store(1, std::memory_order_relaxed);
        DropReadyEvent(record);
        return 0;
    }
    record.thread = reinterpret_cast<HANDLE>(thread);

    if (!AwaitReady(record)) {
        platform::CloseHandle(record.thread);
        record.thread = nullptr;
        return 0;
    }
    return record.threadId;
}

unsigned __stdcall WorkerThreadMain(void* argument) {
    auto* record = static_cast<WorkerThread*>(argument);
    unsigned code = Serve(*record);
    ReleaseWorkerThread(record);  // the last touch of the record on this thread
    return code;
}

void StopWorker(WorkerThread* record) noexcept {
    const DWORD id = record->threadId;
    const bool ownThread = id == GetCurrentThreadId();
    const ULONGLONG start = GetTickCount64();
    auto elapsed = [start] { return GetTickCount64() - start; };

    // A full queue (Windows keeps at most 10,000 posted messages) refuses the quit message
    // while the worker drains it; the worker's own thread cannot drain while it waits.
    for (;;) {
        record->stop.store(kWorkerQuitPosting, std::memory_order_release);
        if (platform::PostThreadMessageA(id, WM_AVSRVC_QUIT, 0, 0)) break;
        record->stop.store(kWorkerStopAsked, std::memory_order_release);  // it drains meanwhile
        if (ownThread || elapsed() >= kWorkerStopTimeoutMs) break;
        if (platform::WaitForSingleObject(record->thread, 1) != WAIT_TIMEOUT)
            break;  // it has ended
    }
    // From here the worker's loop ends as soon as it runs with no quit message left, also
    // when a nested loop took it. The wake-up makes a worker idle in its loop look again.
    record->stop.store(kWorkerQuitPosted, std::memory_order_release);
    platform::PostThreadMessageA(id, WM_NULL, 0, 0);

    // On its own thread the worker quits once its loop runs again; waiting would only
    // block it for the whole timeout.
    if (!ownThread) {
        const int priority = GetThreadPriority(record->thread);
        SetThreadPriority(record->thread, THREAD_PRIORITY_TIME_CRITICAL);
        const ULONGLONG spent = elapsed();
        const DWORD left =
            spent >= kWorkerStopTimeoutMs ? 0 : static_cast<DWORD>(kWorkerStopTimeoutMs - spent);
        if (platform::WaitForSingleObject(record->thread, left) == WAIT_TIMEOUT &&
            priority != THREAD_PRIORITY_ERROR_RETURN) {
            SetThreadPriority(record->thread, priority);
        }
    }
    platform::CloseHandle(record->thread);
    record->thread = nullptr;
    ReleaseWorkerThread(record);
}

namespace {

bool Register(DWORD id, WorkerThread* record, HWND window) noexcept {
    LockGuard guard(ContextLock);
    if (!ContextWorkers.Insert(id, reinterpret_cast<uint64_t>(record))) return false;
    if (ContextWindows.Insert(id, reinterpret_cast<uint64_t>(window))) return true;
    ContextWorkers.Erase(id);
    return false;
}

}  // namespace

}  // namespace ausrvc

using namespace ausrvc;

extern "C" int32_t AuSrvcThreadCreate(uint64_t* context, HWND* window,
                                      ContextMessageHandler handler) {
    // Nowhere to put the worker's identity: a worker started anyway could never be reached
    // or stopped.
    if (!handler || !context || !window) return AUSRVC_FAILED;
    WorkerThread* record = NewWorkerThread();
    DWORD id = record ? StartWorker(*record, ModuleInstance) : 0;
    *context = id;
    if (id == 0) {
        ReleaseWorkerThread(record);
        return AUSRVC_FAILED;
    }
    // The handler goes in before the worker can be found: once registered, another
    // thread may destroy it, and this thread must not touch the record any more.
    SetContextHandler(record->context, handler);
    HWND hwnd = record->context.window;
    if (!Register(id, record, hwnd)) {
        // An unreachable worker must not be reported as started.
        StopWorker(record);
        *context = 0;
        return AUSRVC_FAILED;
    }
    *window = hwnd;
    return AUSRVC_OK;
}

extern "C" int32_t AuSrvcThreadDestroy(uint32_t context) {
    WorkerThread* record;
    {
        LockGuard guard(ContextLock);
        record = reinterpret_cast<WorkerThread*>(ContextWorkers.Find(context));
        if (!record) return AUSRVC_OK;
        ContextWindows.Erase(context);
        ContextWorkers.Erase(context);
        // Its bindings stay, so the instances cannot be bound again, but they name no
        // context any more: not even a later worker that gets the same thread identifier.
        InstanceContexts.RewriteValues([context](uint32_t, uint64_t bound) {
            return static_cast<uint32_t>(bound) == context ? kEndedBinding : 0;
        });
    }
    StopWorker(record);
    return AUSRVC_OK;
}
