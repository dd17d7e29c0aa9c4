// Worker contexts: start, message loop, stop; AuSrvcThreadCreate / AuSrvcThreadDestroy.
#include "core/worker_thread.h"

#include <process.h>

#include "core/last_error.h"
#include "core/module_state.h"
#include "core/owned.h"
#include "core/platform.h"
#include "core/subsystem_hooks.h"

namespace ausrvc {

WorkerThread* NewWorkerThread() noexcept { return NewObject<WorkerThread>(); }

void AddWorkerReference(WorkerThread* record) noexcept {
    record->references.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseWorkerThread(WorkerThread* record) noexcept {
    if (record && record->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (record->closedEvent) platform::CloseHandle(record->closedEvent);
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
    const DWORD waited = platform::WaitForMultipleObjects(2, both, FALSE, kWorkerReadyTimeoutMs);
    const bool signalled = waited == WAIT_OBJECT_0;
    if (!signalled) {
        record.startError = waited == WAIT_OBJECT_0 + 1 ? record.windowError  // it has ended
                            : waited == WAIT_TIMEOUT    ? AUSRVC_ERROR_TIMEOUT
                                                        : GetLastError();
    }
    DropReadyEvent(record);
    if (signalled) return true;
    int starting = kWorkerStarting;
    return !record.start.compare_exchange_strong(starting, kWorkerAbandoned);
}

// What tells the stop's quit message from one that anybody could post to the thread.
WPARAM QuitCookie(const WorkerThread& record) noexcept {
    return reinterpret_cast<WPARAM>(&record) ^ 0x5155495421ull;
}

bool PostQuit(WorkerThread& record) noexcept {
    record.stop.store(kWorkerQuitPosting, std::memory_order_release);
    if (platform::PostThreadMessageA(record.threadId, WM_AVSRVC_QUIT, QuitCookie(record), 0)) {
        record.stop.store(kWorkerQuitPosted, std::memory_order_release);
        return true;
    }
    record.stop.store(kWorkerStopAsked, std::memory_order_release);
    return false;
}

// Worker side, on the worker thread: the context's end. Its window goes with its queued
// work, then the subsystems give back what they hold for it (its timers).
void CloseContext(WorkerThread& record) noexcept {
    DestroyContextWindow(record.context, record.instance);
    record.windowRecord = nullptr;
    ContextEnds(GetCurrentThreadId());
}

// Whether the stop's quit message still waits among this thread's own messages.
bool QuitQueued() noexcept {
    MSG msg;
    return platform::PeekMessageA(&msg, reinterpret_cast<HWND>(-1), WM_AVSRVC_QUIT, WM_AVSRVC_QUIT,
                                  PM_NOREMOVE | PM_NOYIELD) != FALSE;
}

// Creates the context and tells the creator; false when the worker never served.
bool Open(WorkerThread& record) noexcept {
    if (!CreateContextWindow(record.context, record.instance)) {
        record.windowError = GetLastError();
        return false;
    }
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

void Unregister(DWORD id, WorkerThread* record) noexcept {
    LockGuard guard(ContextLock);
    if (ContextWorkers.Find(id) == reinterpret_cast<uint64_t>(record)) ContextWorkers.Erase(id);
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
        // Its own stop, whose quit message a full queue refused: offered again each turn,
        // as the loop drains the queue, so that what was queued before the stop still runs.
        if (stop == kWorkerStopAsked && PostQuit(record)) stop = kWorkerQuitPosted;
        if (stop == kWorkerQuitPosted && !QuitQueued()) {
            break;  // a nested loop took the quit message: what came behind it stays unhandled
        }
        if (platform::GetMessageA(&msg, nullptr, 0, 0) <= 0) break;
        if (msg.message == WM_AVSRVC_QUIT) {
            // Only the stop's own: anybody can post this number to the thread.
            if (msg.wParam == QuitCookie(record) &&
                record.stop.load(std::memory_order_acquire) != kWorkerRunning) {
                break;
            }
            continue;
        }
        platform::DispatchMessageA(&msg);
    }
    // Also after a handler's WM_QUIT: the window's work items and its share of the class
    // are given back here, not left to the thread's end.
    CloseContext(record);
    bool stopping;
    {
        LockGuard guard(ContextLock);
        stopping = record.stopping;
    }
    // Unregistered before the stop's wait ends, so that a later worker may get the id.
    if (stopping) Unregister(record.threadId, &record);
    platform::SetEvent(record.closedEvent);
    return 1;
}

// The stop's wait for the context's end: the closed event, or the thread's end should it
// end without closing. Never the thread alone: a thread's end needs the loader lock,
// which a caller inside a module's entry point holds.
// kUnknown: the wait itself failed, and waiting again would tell no more.
enum class Closed { kNo, kClosed, kThreadEnded, kUnknown };
Closed AwaitClosed(WorkerThread& record, DWORD ms) noexcept {
    HANDLE both[] = {record.closedEvent, record.thread};
    const DWORD count = record.thread ? 2 : 1;
    const DWORD result = platform::WaitForMultipleObjects(count, both, FALSE, ms);
    if (result == WAIT_OBJECT_0) return Closed::kClosed;
    if (result == WAIT_OBJECT_0 + 1) return Closed::kThreadEnded;
    return result == WAIT_FAILED ? Closed::kUnknown : Closed::kNo;
}

bool Ended(Closed closed) noexcept {
    return closed == Closed::kClosed || closed == Closed::kThreadEnded;
}

}  // namespace

DWORD StartWorker(WorkerThread& record, HINSTANCE instance) noexcept {
    record.instance = instance;
    // Closed unless the thread starts: from then on the record shares them with it.
    OwnedHandle ready(platform::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!ready) {
        record.startError = GetLastError();
        return 0;
    }
    OwnedHandle closed(platform::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!closed) {
        record.startError = GetLastError();
        return 0;
    }
    record.readyEvent = ready.Get();
    record.closedEvent = closed.Get();

    record.references.fetch_add(1, std::memory_order_relaxed);  // the worker's
    uintptr_t thread =
        platform::_beginthreadex(nullptr, 0, WorkerThreadMain, &record, 0, &record.threadId);
    if (!thread) {
        record.startError = GetLastError();
        record.references.fetch_sub(1, std::memory_order_relaxed);
        record.readyEvent = record.closedEvent = nullptr;
        return 0;
    }
    ready.LetGo();
    closed.LetGo();
    record.thread = reinterpret_cast<HANDLE>(thread);

    if (!AwaitReady(record)) {
        platform::CloseHandle(record.thread);
        record.thread = nullptr;
        return 0;
    }
    return record.threadId;
}

unsigned __stdcall WorkerThreadMain(void* argument) {
    // Without the reference the thread would still be in the library's code when a host
    // frees the library right after the stop has seen the context closed.
    HMODULE self = nullptr;
    if (!platform::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                      reinterpret_cast<LPCSTR>(&WorkerThreadMain), &self)) {
        self = nullptr;
    }
    auto* record = static_cast<WorkerThread*>(argument);
    const unsigned code = Serve(*record);
    ReleaseWorkerThread(record);  // the last touch of the record on this thread
    if (self) platform::FreeLibraryAndExitThread(self, code);
    return code;
}

void StopWorker(WorkerThread* record) noexcept {
    const bool ownThread = record->threadId == GetCurrentThreadId();
    const ULONGLONG start = GetTickCount64();
    auto elapsed = [start] { return GetTickCount64() - start; };

    // A full queue (Windows keeps at most 10,000 posted messages) refuses the quit message
    // while the worker drains it. The worker's own thread cannot drain while it waits:
    // its loop offers the message again instead.
    bool posted;
    while (!(posted = PostQuit(*record)) && !ownThread && elapsed() < kWorkerStopTimeoutMs) {
        // Ended, or no wait to pace the offers by: a loop of them would only spin.
        if (AwaitClosed(*record, 1) != Closed::kNo) break;
    }
    if (!posted && !ownThread) {
        // Past the limit: the worker ends as soon as control is back in its loop. The
        // wake-up makes a worker idle in its loop look again; a posted quit message wakes
        // it itself.
        record->stop.store(kWorkerQuitPosted, std::memory_order_release);
        platform::PostThreadMessageA(record->threadId, WM_NULL, 0, 0);
    }

    // On its own thread the worker quits once its loop runs again; waiting would only
    // block it for the whole timeout.
    if (!ownThread) {
        const int priority = platform::GetThreadPriority(record->thread);
        // Raised only when it can be put back.
        const bool raised =
            priority != THREAD_PRIORITY_ERROR_RETURN &&
            platform::SetThreadPriority(record->thread, THREAD_PRIORITY_TIME_CRITICAL);
        const ULONGLONG spent = elapsed();
        const DWORD left =
            spent >= kWorkerStopTimeoutMs ? 0 : static_cast<DWORD>(kWorkerStopTimeoutMs - spent);
        const Closed closed = AwaitClosed(*record, left);
        if (Ended(closed)) Unregister(record->threadId, record);
        if (closed == Closed::kClosed) {
            // The worker gives up its reference right after it signalled, running nothing
            // else: waiting for that makes what the worker held gone when the stop returns.
            while (record->references.load(std::memory_order_acquire) > 1) SwitchToThread();
        } else if (!Ended(closed) && raised) {
            platform::SetThreadPriority(record->thread, priority);
        }
    }
    platform::CloseHandle(record->thread);
    record->thread = nullptr;
    ReleaseWorkerThread(record);
}

void AwaitStop(WorkerThread* record) noexcept {
    if (record->threadId != GetCurrentThreadId()) {
        HANDLE closed = record->closedEvent;
        platform::WaitForSingleObject(closed, kWorkerStopTimeoutMs);
    }
    ReleaseWorkerThread(record);
}

namespace {

bool Register(DWORD id, WorkerThread* record) noexcept {
    LockGuard guard(ContextLock);
    if (!ContextWorkers.Insert(id, reinterpret_cast<uint64_t>(record))) return false;
    if (ContextWindows.Insert(id, reinterpret_cast<uint64_t>(&record->context))) return true;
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
    if (!handler || !context || !window) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    WorkerThread* record = NewWorkerThread();
    DWORD id = record ? StartWorker(*record, ModuleInstance) : 0;
    *context = id;
    if (id == 0) {
        const DWORD error = record ? record->startError : AUSRVC_ERROR_NO_MEMORY;
        ReleaseWorkerThread(record);
        return FailWith(error);
    }
    // The handler goes in before the worker can be found: once registered, another
    // thread may destroy it, and this thread must not touch the record any more.
    SetContextHandler(record->context, handler);
    HWND hwnd = record->context.window;
    if (!Register(id, record)) {
        // An unreachable worker must not be reported as started.
        {
            LockGuard guard(ContextLock);
            record->stopping = true;
        }
        StopWorker(record);
        *context = 0;
        return FailWith(AUSRVC_ERROR_NO_MEMORY);
    }
    *window = hwnd;
    return AUSRVC_OK;
}

extern "C" int32_t AuSrvcThreadDestroy(uint32_t context) {
    WorkerThread* record;
    bool first;
    {
        LockGuard guard(ContextLock);
        record = reinterpret_cast<WorkerThread*>(ContextWorkers.Find(context));
        if (!record) return AUSRVC_OK;
        first = !record->stopping;
        if (first) {
            record->stopping = true;
            // Hand-overs no longer find it; its worker entry stays until its context has
            // closed, so that another destroy of it waits as this one does.
            if (ContextWindows.Find(context) == reinterpret_cast<uint64_t>(&record->context)) {
                ContextWindows.Erase(context);
            }
            // Its bindings stay, so the instances cannot be bound again, but they name no
            // context any more: not even a later worker that gets the same thread identifier.
            InstanceContexts.RewriteValues([context](uint32_t, uint64_t bound) {
                return static_cast<uint32_t>(bound) == context ? kEndedBinding : 0;
            });
        } else {
            AddWorkerReference(record);
        }
    }
    if (first) {
        StopWorker(record);
    } else {
        AwaitStop(record);
    }
    return AUSRVC_OK;
}
