// Worker contexts: threads the library starts that run nothing but the message loop of
// their own context window.
#ifndef AUSRVC_CORE_WORKER_THREAD_H
#define AUSRVC_CORE_WORKER_THREAD_H

#include <atomic>

#include "ausrvc.h"
#include "core/context_window.h"

namespace ausrvc {

constexpr DWORD kWorkerReadyTimeoutMs = 5000;  // creator's wait for the window
constexpr DWORD kWorkerStopTimeoutMs = 30000;  // AuSrvcThreadDestroy's wait for the end

// How a start ends, decided once by whichever side gets there first.
enum WorkerStart : int { kWorkerStarting, kWorkerReady, kWorkerAbandoned };

// How far a stop has come. A nested message loop inside a work item or handler (a modal
// dialog, a "pump until done" helper) may take the quit message out of the queue; the
// worker's own loop then sees kWorkerQuitPosted with no quit message left and ends as soon
// as control is back in it. While the quit message is being posted (kWorkerQuitPosting)
// the worker cannot tell a quit message taken from one not yet queued, so it waits for the
// post's outcome, which takes one platform call.
enum WorkerStop : int { kWorkerRunning, kWorkerStopAsked, kWorkerQuitPosting, kWorkerQuitPosted };

// The record of one worker. The creator and the worker thread each hold a reference, and
// so does every caller waiting for its stop, so nobody frees what another still uses.
struct WorkerThread {
    // Exists only during the start: held by the creator until its wait ends and by the
    // worker until it has signalled (or knows it never will); the last one closes it.
    HANDLE readyEvent = nullptr;
    // Set once the worker's context is closed: its window destroyed, its work and timers
    // released. From then on the thread runs no host code; it may still be finishing.
    // Closed with the record.
    HANDLE closedEvent = nullptr;
    HINSTANCE instance = nullptr;
    HANDLE thread = nullptr;  // the creator's; closed when it stops the worker
    unsigned threadId = 0;    // the worker's context identifier
    // The worker's window record, used by the worker thread; windowRecord points to it
    // while the window exists, and is null before and after. It lives as long as the
    // record, so the creator can store the handler and read the window even when the
    // worker has already ended (a stray quit message right after it became ready).
    ContextWindow context;
    ContextWindow* windowRecord = nullptr;

    std::atomic<long> references{1};
    std::atomic<int> start{kWorkerStarting};
    std::atomic<int> stop{kWorkerRunning};
    std::atomic<int> eventHolders{2};
    bool stopping = false;  // under ContextLock: a destroy has unregistered it
    // Why a start failed: the worker's reason for a window it could not make (written by
    // the worker before its thread ends, read once that end is seen), and the creator's.
    DWORD windowError = 0;
    DWORD startError = 0;
};

// Null when memory runs out. The caller holds the one reference.
WorkerThread* NewWorkerThread() noexcept;
void AddWorkerReference(WorkerThread* record) noexcept;
// Drops one reference; the last one frees the record.
void ReleaseWorkerThread(WorkerThread* record) noexcept;

// Starts the worker thread and waits until its window exists. Returns its thread
// identifier, or 0 when it could not be started or did not become ready in time, with
// record.startError saying why; the worker then ends on its own without the creator's
// help.
DWORD StartWorker(WorkerThread& record, HINSTANCE instance) noexcept;

// The worker thread: creates the window, signals, runs the loop until the stop's
// WM_AVSRVC_QUIT (or WM_QUIT), closes the context. 1 after its loop, 0 when it never
// served. It holds a reference to the library's module until it ends, so that the module
// stays mapped while the thread is still in its code after the context has closed.
unsigned __stdcall WorkerThreadMain(void* record);

// Tells a started worker to quit and waits up to kWorkerStopTimeoutMs for its context to
// close (not at all on the worker's own thread), then gives up the caller's handle and
// reference. A quit message that a full queue refuses is offered again until it is taken
// or the time is up (on the worker's own thread, by its loop); a worker still running at
// the limit gets its priority back, and ends whenever control returns to its loop.
void StopWorker(WorkerThread* record) noexcept;

// Another caller's stop of the same worker: waits as the first one does (not at all on the
// worker's own thread), then gives up the caller's reference.
void AwaitStop(WorkerThread* record) noexcept;

}  // namespace ausrvc

#endif
