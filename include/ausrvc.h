/*
 * ausrvc.h: the public interface of ausrvc.dll, the service core of the device
 * input/output framework.
 *
 * Every function is a flat C function exported by name and by ordinal. Results are
 * signed 32-bit: AUSRVC_OK (0) for success, AUSRVC_FAILED (0x80000000) for failure,
 * unless a function says otherwise. After a failure GetLastError tells why: the
 * platform's reason where the platform refused, the library's own (AUSRVC_ERROR_*, see
 * "Why a call failed" below) where the library refused the call itself. Text is single-byte
 * (ANSI) and NUL-terminated; paths fit MAX_PATH (260 bytes, terminator included). Nothing
 * throws.
 *
 * Threads: any thread may call any function, with these exceptions. The thread of the
 * first AuSrvcStartup becomes the main context and must run a message loop
 * (GetMessageA/DispatchMessageA); the last AuSrvcShutdown must be made on that thread. A
 * timer is started on the thread that is to run its callback. Plug-in loads and frees are
 * made from one thread at a time, and a PlugInRecord is used by one thread at a time. The
 * default profile is not read while it is being set. Before the library is unloaded the
 * host destroys its worker contexts and stops its timers: unloading cleans up neither.
 *
 * Plug-ins: free a module whose code the library may still call (work it handed over, a
 * timer it started) with AuSrvcFreeModule, which AuSrvcFreePlugIn and the last
 * AuSrvcShutdown use: it releases that work and waits for its running callbacks. A module
 * destroys the workers whose handler it holds itself; DllMain(DLL_PROCESS_DETACH) may do so.
 */
#ifndef AUSRVC_H
#define AUSRVC_H

/*
 * Version of this interface and of the DLL built with it. The DLL's version resource
 * carries the same numbers as its file and product version.
 */
#define AUSRVC_VERSION_MAJOR  1
#define AUSRVC_VERSION_MINOR  1
#define AUSRVC_VERSION_PATCH  0
#define AUSRVC_VERSION_STRING "1.1.0"
/* The three in one number, as AuSrvcGetVersion returns the DLL's: 0x00MMmmpp. */
#define AUSRVC_VERSION_NUMBER \
    (AUSRVC_VERSION_MAJOR * 0x10000u + AUSRVC_VERSION_MINOR * 0x100u + AUSRVC_VERSION_PATCH)

/*
 * <windows.h> as the including program configures it: the header defines none of its
 * switches (WIN32_LEAN_AND_MEAN, NOMINMAX, ...), since its include guard makes every later
 * <windows.h> of the program a no-op and would keep such a choice.
 */
#include <windows.h>

/* AUSRVC_API, AUSRVC_OK, AUSRVC_FAILED and <stdint.h>. */
#include "ausrvc_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------ */
/* Results and shared types                                                              */
/* ------------------------------------------------------------------------------------ */

/*
 * Why a call failed: GetLastError right after a failure result, as after a Windows
 * function. Where the platform refused (a module that does not load, a post, timer or
 * profile write refused, a file search that finds nothing), its own code stays as the
 * platform set it. Where the library refuses a call itself, it sets the code of the cause,
 * always the same one for a cause:
 *
 *   AUSRVC_ERROR_INVALID_ARGUMENT   87  a null pointer or callback where one is needed, an
 *                                       empty name, a value the function does not take
 *                                       (instance 0, a slot outside 1-255, a plug-in or
 *                                       service kind not listed, size 0, count without the
 *                                       arrays, this DLL to AuSrvcFreeModule)
 *   AUSRVC_ERROR_TOO_LONG          206  a path of 260 characters or more, a text field
 *                                       without its terminator, a path or port name that
 *                                       would not fit where it goes
 *   AUSRVC_ERROR_NOT_STARTED      1062  the library is not started (AuSrvcYieldToMain)
 *   AUSRVC_ERROR_NO_CONTEXT       1444  no such context: the calling thread or the context
 *                                       named is none (or it is ending), the instance is not
 *                                       bound or its binding names no context, the main
 *                                       context's thread has ended (AuSrvcStartup)
 *   AUSRVC_ERROR_WRONG_THREAD        5  the last AuSrvcShutdown, made on another thread
 *                                       than the main context's
 *   AUSRVC_ERROR_WOULD_DEADLOCK   1131  AuSrvcStartup called by the thread whose first
 *                                       start-up or last shut-down is under way
 *   AUSRVC_ERROR_RESERVED_MESSAGE 1002  WM_AVSRVC_QUIT or WM_AVSRVC_WORK sent or posted
 *   AUSRVC_ERROR_ALREADY_BOUND     183  the instance is bound already
 *   AUSRVC_ERROR_INVALID_HANDLE      6  the number names nothing the library holds: a timer
 *                                       that is not pending, an empty plug-in slot, a record
 *                                       without an open search
 *   AUSRVC_ERROR_NOT_A_MODULE      126  a handle that is no loaded module's
 *   AUSRVC_ERROR_NO_SLOT           214  all 255 plug-in slots are taken (AuSrvcLoadPlugIn,
 *                                       which returns AUSRVC_OK with slot 0)
 *   AUSRVC_ERROR_NO_MEMORY           8  the library's own memory ran out
 *   AUSRVC_ERROR_NOT_SUPPORTED      50  a write to a scrambled profile; an address family,
 *                                       or a service over a transport, that is not converted
 *   AUSRVC_ERROR_TIMEOUT          1460  a worker not ready within 5 s (AuSrvcThreadCreate)
 *
 * The registry functions store the registry's own code (which the registry returns rather
 * than sets). Functions that return a count or a value (the profile readers,
 * AuSrvcIsBadWritePtr, AuSrvcGetAddrID, AuSrvcGetTickCount, AuSrvcGetDebugLevel) and
 * those that cannot fail set none. After a success the last error means nothing: the
 * library sets none of these, but the platform calls it makes may have changed it (a
 * start-up or shut-down that makes or destroys a window may leave 0), except where a
 * function says so.
 */
#define AUSRVC_ERROR_INVALID_ARGUMENT ERROR_INVALID_PARAMETER
#define AUSRVC_ERROR_TOO_LONG         ERROR_FILENAME_EXCED_RANGE
#define AUSRVC_ERROR_NOT_STARTED      ERROR_SERVICE_NOT_ACTIVE
#define AUSRVC_ERROR_NO_CONTEXT       ERROR_INVALID_THREAD_ID
#define AUSRVC_ERROR_WRONG_THREAD     ERROR_ACCESS_DENIED
#define AUSRVC_ERROR_WOULD_DEADLOCK   ERROR_POSSIBLE_DEADLOCK
#define AUSRVC_ERROR_RESERVED_MESSAGE ERROR_INVALID_MESSAGE
#define AUSRVC_ERROR_ALREADY_BOUND    ERROR_ALREADY_EXISTS
#define AUSRVC_ERROR_INVALID_HANDLE   ERROR_INVALID_HANDLE
#define AUSRVC_ERROR_NOT_A_MODULE     ERROR_MOD_NOT_FOUND
#define AUSRVC_ERROR_NO_SLOT          ERROR_TOO_MANY_MODULES
#define AUSRVC_ERROR_NO_MEMORY        ERROR_NOT_ENOUGH_MEMORY
#define AUSRVC_ERROR_NOT_SUPPORTED    ERROR_NOT_SUPPORTED
#define AUSRVC_ERROR_TIMEOUT          ERROR_TIMEOUT

/* A deferred call: runs as callback(first, second) on the target context's thread. */
typedef void (*WorkItemCallback)(uint64_t first, uint64_t second);

/*
 * Called instead of the callback when the library drops accepted work unrun, so that the
 * owner of what first and second stand for can release it (the "Ex" functions below).
 */
typedef void (*WorkItemRelease)(uint64_t first, uint64_t second);

/*
 * A context's message handler, with the window-procedure signature. A non-zero result
 * means "handled" and becomes the window procedure's result; 0 leaves the message to
 * DefWindowProcA, so a handler cannot answer 0 itself.
 */
typedef LRESULT(CALLBACK* ContextMessageHandler)(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam);

/*
 * Reserved message numbers. WM_AVSRVC_QUIT ends a worker's loop; WM_AVSRVC_WORK carries a
 * work item to a context window. Neither may be sent or posted by callers: the functions
 * below refuse them, and the window class is public, so the library takes them from
 * nobody else either. A WM_AVSRVC_WORK it did not queue runs nothing and reads no pointer it
 * carries; a WM_AVSRVC_QUIT ends a worker only when a stop of it was asked for. Neither
 * reaches a handler.
 */
#define WM_AVSRVC_QUIT (WM_APP + 9)  /* 0x8009 */
#define WM_AVSRVC_WORK (WM_APP + 10) /* 0x800A */

/* Class of the hidden message-only window that every context owns. */
#define AUSRVC_WINDOW_CLASS "ZEP_AVSERVICE"

/* ------------------------------------------------------------------------------------ */
/* Start-up and shut-down                                                                */
/* ------------------------------------------------------------------------------------ */

/*
 * Reference-counted start-up. The first call makes the calling thread the main context
 * (it gets a hidden context window), empties the plug-in slot table and points the
 * default profile at "auvdc.dat" beside the DLL. Later calls only count.
 * Returns AUSRVC_OK only once the main context exists: a call made while another
 * thread's first start-up is still under way waits for it. AUSRVC_FAILED when the first
 * start-up cannot create the main context's window; nobody is then counted on it, and
 * the next call (also one that was waiting) tries again. A call made while the last
 * shut-down is under way waits for it, then makes a new first start-up. A call that the
 * thread of the first start-up or of the last shut-down makes while that is under way
 * (from a hook, or from a module's entry point) returns AUSRVC_FAILED instead of waiting
 * for itself. Neither this nor AuSrvcShutdown belongs in a module's entry point (DllMain):
 * it runs under the loader lock.
 * A main thread that ended without its last shut-down leaves no main context to count on:
 * a later call returns AUSRVC_FAILED and leaves the count as it was. The host then shuts
 * down as often as it started on that thread (from any thread; the last of these takes the
 * ended main context down), and starts again.
 * Any thread; the first caller's thread must run a message loop.
 */
AUSRVC_API int32_t AuSrvcStartup(void);

/*
 * Undoes one AuSrvcStartup. The last one releases every plug-in still in the slot table,
 * forgets the main context and destroys its window; work still queued for it is
 * released without running; no message is retrieved, so no message sent by another
 * thread is handled inside the call. A call with no start-up outstanding changes nothing.
 * Returns AUSRVC_OK. Calls that only lower the count may be made on any thread; the last
 * one must be made on the main context's thread: made on any other thread it returns
 * AUSRVC_FAILED and changes nothing (count, main context, slots, profile path), and the
 * host can then shut down on the main thread. A main thread that ended without its last
 * shut-down took its window with it; any thread may then make the last shut-down, which
 * releases what was still queued for it on the calling thread. The plug-ins the last
 * shut-down releases are freed once it is over (through AuSrvcFreeModule), so a module's
 * entry point that they run finds the library stopped.
 */
AUSRVC_API int32_t AuSrvcShutdown(void);

/* ------------------------------------------------------------------------------------ */
/* Contexts: hand-over, messaging and worker threads                                    */
/* ------------------------------------------------------------------------------------ */

/*
 * A context is a thread with a hidden context window: the main context (the thread of
 * the first AuSrvcStartup) or a worker context (AuSrvcThreadCreate). It is named by its
 * thread identifier. Work handed over to a context runs later as callback(first, second)
 * on that context's thread, from its message loop, one item at a time and in the order
 * in which the items entered its queue. Every function below may be called from any
 * thread; none holds a library lock while a callback or handler runs.
 */

/*
 * Who owns the work handed over. The "Ex" forms of the hand-over functions and of
 * AuSrvcTimerStart take a release function besides the callback; the classic forms are
 * the same calls with a null release.
 *   - A result other than AUSRVC_OK: neither callback nor release is ever called; the
 *     caller still owns what first and second stand for.
 *   - AUSRVC_OK: exactly one of them is called, exactly once. callback when the work runs
 *     or the timer expires; release when the library drops the work unrun:
 *       at a worker's end, on the worker's thread (work queued for it; timers it started);
 *       at the last shut-down, inside AuSrvcShutdown (work queued for the main context), on
 *         the main thread, or on the shutting-down thread when the main thread has ended
 *         (then also the timers that thread started);
 *       for a timer stopped by an AuSrvcTimerStop that returns AUSRVC_OK, on the stopping
 *         thread before the stop returns;
 *       in AuSrvcFreeModule (work and timers of the module being freed), on its caller's
 *         thread.
 *   - No library lock is held while release runs; it may call the library, but work handed
 *     to the context that is ending is refused.
 *   - A null release drops the work as the classic functions do.
 * The one exception: a timer started on a thread that is no context, and that ends with the
 * timer still pending, is neither run nor released (the system timer goes with the thread).
 */

/* Stores the calling thread's identifier, widened with zeros, in *context. The thread
 * need not be a context. Returns AUSRVC_OK; AUSRVC_FAILED for a null context. */
AUSRVC_API int32_t AuSrvcGetContext(uint64_t* context);

/* Hands callback(first, second) to the calling thread's own context; it runs once the
 * thread's loop has dispatched what was queued before it. AUSRVC_FAILED when callback is
 * null, the calling thread is not a context, or the work cannot be queued. */
AUSRVC_API int32_t AuSrvcYield(WorkItemCallback callback, uint64_t first, uint64_t second);

/* Hands callback(first, second) to the main context. AUSRVC_FAILED when callback is null,
 * the library is not started, or the work cannot be queued. */
AUSRVC_API int32_t AuSrvcYieldToMain(WorkItemCallback callback, uint64_t first, uint64_t second);

/* Hands callback(first, second) to the context with this identifier (the caller's own
 * included). AUSRVC_FAILED when callback is null, no such context is registered, or the
 * work cannot be queued. */
AUSRVC_API int32_t AuSrvcChangeContext(uint32_t context, WorkItemCallback callback, uint64_t first,
                                       uint64_t second);

/* Hands callback(first, second) to the context bound to instance; first arrives widened
 * with zeros. AUSRVC_FAILED when callback is null, the instance is not bound, the bound
 * context no longer exists, or the work cannot be queued. A binding to a worker that has
 * been destroyed names no context any more, also once a new worker has got the same
 * thread identifier; a binding to the main context's thread names the main context while
 * that thread is the main context (also again after a restart on it), never a worker that
 * gets the thread's identifier. A binding made to a thread that is no context at the time
 * is taken as given (the context is not checked): it names whatever context has that
 * thread identifier when it is used. */
AUSRVC_API int32_t AuSrvcChangeContextByInstance(uint32_t instance, WorkItemCallback callback,
                                                 uint32_t first, uint64_t second);

/*
 * The hand-over functions with a release function (see "Who owns the work handed over"
 * above); otherwise as AuSrvcYield, AuSrvcYieldToMain, AuSrvcChangeContext and
 * AuSrvcChangeContextByInstance. AuSrvcChangeContextByInstanceEx passes all 64 bits of
 * first. AUSRVC_FAILED also for a null callback.
 */
AUSRVC_API int32_t AuSrvcYieldEx(WorkItemCallback callback, WorkItemRelease release, uint64_t first,
                                 uint64_t second);
AUSRVC_API int32_t AuSrvcYieldToMainEx(WorkItemCallback callback, WorkItemRelease release,
                                       uint64_t first, uint64_t second);
AUSRVC_API int32_t AuSrvcChangeContextEx(uint32_t context, WorkItemCallback callback,
                                         WorkItemRelease release, uint64_t first, uint64_t second);
AUSRVC_API int32_t AuSrvcChangeContextByInstanceEx(uint32_t instance, WorkItemCallback callback,
                                                   WorkItemRelease release, uint64_t first,
                                                   uint64_t second);

/* Binds a non-zero instance number to a context (0: the calling thread), for the life of
 * the process; only the low 32 bits of context name it when the binding is used. The
 * first binding of an instance wins: AUSRVC_FAILED for instance 0 or one already bound,
 * and the earlier binding stays, also after its worker has been destroyed (it then names
 * no context). The context is not checked. */
AUSRVC_API int32_t AuSrvcBindInstanceToContext(uint32_t instance, uint64_t context);

/* Sends a message to the context's window and waits until the context's thread has
 * handled it (on that thread itself: called directly). A worker's handler sees it; the
 * main context gives it default processing, except that WM_CLOSE never destroys a
 * context window (only the library does, at the last shut-down and the worker's end;
 * also for a worker whose handler leaves WM_CLOSE alone). The handler's answer is dropped:
 * AuSrvcSendMessageEx, below, returns it. AUSRVC_OK once the window was found, AUSRVC_FAILED
 * when no such context is registered or message is WM_AVSRVC_QUIT or WM_AVSRVC_WORK (nothing
 * is sent). */
AUSRVC_API int32_t AuSrvcSendMessage(uint32_t context, uint32_t message, WPARAM wParam,
                                     LPARAM lParam);

/*
 * AuSrvcSendMessage that also stores the handler's answer in *answer (when answer is not
 * NULL): the handler's non-zero result, or 0 when it left the message to default
 * processing (as for the main context, which has no handler). Same results and rules.
 */
AUSRVC_API int32_t AuSrvcSendMessageEx(uint32_t context, uint32_t message, WPARAM wParam,
                                       LPARAM lParam, LRESULT* answer);

/* As AuSrvcSendMessage, but posts and returns at once: AUSRVC_OK once the message is
 * queued for the context's window, AUSRVC_FAILED also when the platform refuses the post
 * (the window is gone, or its queue is full). */
AUSRVC_API int32_t AuSrvcPostMessage(uint32_t context, uint32_t message, WPARAM wParam,
                                     LPARAM lParam);

/*
 * Starts a worker context: a thread running the library's message loop for its own
 * window, whose messages go to handler. Waits up to 5 s for the worker to be ready,
 * handling no messages meanwhile.
 * On success *context is the worker's identifier (upper 32 bits zero) and *window its
 * window, and AUSRVC_OK is returned. AUSRVC_FAILED with nothing written and no thread
 * started when handler, context or window is null; otherwise on failure *context is 0
 * and *window is not written.
 * Any thread. Works without AuSrvcStartup; workers outlive the last AuSrvcShutdown. A
 * handler may end the worker with PostQuitMessage: its window goes at once, and the
 * context stays registered (work for it then fails) until AuSrvcThreadDestroy.
 */
AUSRVC_API int32_t AuSrvcThreadCreate(uint64_t* context, HWND* window,
                                      ContextMessageHandler handler);

/*
 * Stops a worker context: unregisters it at once, lets it handle what was queued before
 * this call, and waits up to 30 s for its loop to end and its context to close: its window
 * destroyed, the work queued behind that point released without running (release functions
 * called on the worker's thread), the timers it started released (a later AuSrvcTimerStop of
 * one fails). It returns as soon as the context has closed; from then on the worker runs no
 * code of the host's, and what the library held for it is gone. It does not wait for the
 * thread itself to end: that needs the loader lock, which a caller inside a module's entry
 * point holds, and the thread holds its own reference to the DLL until it has ended, so the
 * DLL may be freed right away. So a plug-in may destroy its workers from
 * DllMain(DLL_PROCESS_DETACH) or from a module-scope object's destructor.
 * The stop takes effect as soon as control returns to the library's loop, also when a nested
 * message loop inside a work item or handler (a modal dialog, a "pump until done" helper) took
 * the quit message. What the nested loop left in the queue is then released without running,
 * whether it came before the quit message or after: a nested loop that takes only thread
 * messages, or a range of numbers that holds WM_AVSRVC_QUIT but not WM_AVSRVC_WORK, leaves the
 * work queued before the stop unrun. A quit message refused by a full queue is offered again
 * while the worker drains its queue (by the worker's own loop when it stops itself). The
 * worker's priority is raised for the stop, so the host's work queued before it runs at that
 * priority; a worker still running when the 30 s are up gets its priority back and ends
 * whenever control returns to its loop. A second call for a worker that is still ending waits
 * like the first. A context that is not a worker (unknown, already destroyed, the main
 * context) is left alone. Always returns AUSRVC_OK. Any thread; on the worker's own thread it
 * does not wait: the worker ends once control is back in its loop. The caller handles no
 * messages while it waits, here and in AuSrvcThreadCreate: a thread that the worker is sending
 * a message to must not be the one waiting, or the wait runs its full time.
 */
AUSRVC_API int32_t AuSrvcThreadDestroy(uint32_t context);

/* ------------------------------------------------------------------------------------ */
/* One-shot timers                                                                      */
/* ------------------------------------------------------------------------------------ */

/*
 * Called once when a timer expires, on the thread that started it, with the identifier
 * that AuSrvcTimerStart handed out and the caller's value. The timer is no longer pending
 * by then: stopping it fails, and the callback may start new timers. The library has
 * released everything it held for the timer before the call, so a callback that faults
 * (the platform's timer dispatch swallows faults unless the host turns that off) leaves
 * nothing behind.
 */
typedef void (*TimerCallback)(uint32_t timerId, uint32_t value);

/*
 * Starts a one-shot timer that calls callback(id, value) once, about elapse milliseconds
 * from now, inside the calling thread's message loop (GetMessageA/DispatchMessageA); a
 * thread that pumps no messages never sees it expire. The identifier written to *timerId
 * is unique among the pending timers of the process and never 0. Returns AUSRVC_OK, or
 * AUSRVC_FAILED (nothing started, *timerId untouched) for a null timerId or callback, or
 * when memory or the system's timers run out. Works before AuSrvcStartup and after the last
 * AuSrvcShutdown. Call on the thread that is to run the callback.
 */
AUSRVC_API int32_t AuSrvcTimerStart(uint32_t* timerId, uint32_t elapse, TimerCallback callback,
                                    uint32_t value);

/*
 * AuSrvcTimerStart whose expiry calls callback(first, second), and whose release is called
 * when the timer is dropped unrun (see "Who owns the work handed over"). Same results and
 * rules; AuSrvcTimerStop stops it as any other timer.
 */
AUSRVC_API int32_t AuSrvcTimerStartEx(uint32_t* timerId, uint32_t elapse, WorkItemCallback callback,
                                      WorkItemRelease release, uint64_t first, uint64_t second);

/*
 * Cancels a pending timer: its callback will not run. Returns AUSRVC_OK, or AUSRVC_FAILED
 * when the identifier is not pending (0, never handed out, already expired, already
 * stopped, stopped from inside its own callback, or started by a worker that has ended).
 * Any thread. Only the owner thread can kill the system timer: stopped from another
 * thread, a timer of a context (the main context or a worker) is killed at that context's
 * next dispatch; a timer of a thread that is no context holds its system timer until it
 * would have expired, and its loop then removes it. Such a thread stops its own timers, or
 * lets them expire in its loop, before it ends: the library keeps the record of a timer
 * whose thread ended without either (the system timer goes with the thread).
 */
AUSRVC_API int32_t AuSrvcTimerStop(uint32_t timerId);

/* ------------------------------------------------------------------------------------ */
/* Memory, locks, time and debug hooks                                                  */
/* ------------------------------------------------------------------------------------ */

/*
 * Allocates a zero-filled block of size bytes from global memory and returns its address,
 * or NULL when it cannot (also for size 0). The first argument is ignored. Release with
 * AuSrvcMemFree. Any thread.
 */
AUSRVC_API void* AuSrvcMemAlloc(uint32_t ignored, uint32_t size);

/*
 * Resizes a block from AuSrvcMemAlloc or AuSrvcMemReAlloc to size bytes and returns its new
 * address; the block may move (the old address is then no longer valid) and bytes added
 * by growing are not zeroed. Returns NULL and changes nothing (the old address stays valid
 * and must still be freed) when size is 0 or memory runs out, and NULL for a NULL block
 * or an address for which the platform finds no global memory handle. Any thread.
 *
 * The memory functions keep no list of blocks: they find a block's handle through the
 * platform (GlobalHandle), so a block freed by the platform itself (an interface that
 * took ownership of it) leaves nothing behind. Any other address than a live block of
 * global memory that is locked once, for example one already freed, gives undefined
 * results, except NULL and addresses for which the platform finds no handle.
 */
AUSRVC_API void* AuSrvcMemReAlloc(void* block, uint32_t size);

/*
 * Releases a block from AuSrvcMemAlloc or AuSrvcMemReAlloc. Returns AUSRVC_OK, or
 * AUSRVC_FAILED for NULL or an address for which the platform finds no global memory
 * handle (see AuSrvcMemReAlloc for other addresses). Any thread.
 */
AUSRVC_API int32_t AuSrvcMemFree(void* block);

/*
 * Returns 1 when address is NULL or any of the size bytes from it cannot be written, else
 * 0 (also for size 0). The answer comes from the protection of the pages (VirtualQuery),
 * without touching the memory: writable only where every page is committed with a
 * writable protection; guard pages (also the one below a thread's stack) and no-access
 * pages count as not writable and stay as they are. Any thread; the answer may be out of
 * date as soon as another thread changes the memory's protection.
 */
AUSRVC_API int32_t AuSrvcIsBadWritePtr(void* address, uint32_t size);

/*
 * Creates a lock and stores its handle in *lock, or NULL when memory runs out (last error
 * AUSRVC_ERROR_NO_MEMORY); a NULL lock address is ignored. The lock is recursive: the
 * thread that holds it may enter it again and leaves it as often as it entered. Any thread.
 */
AUSRVC_API void AuSrvcCSCreate(void** lock);

/* Waits for and takes the lock (again, if the calling thread holds it). NULL is ignored. */
AUSRVC_API void AuSrvcCSEnter(void* lock);

/* Leaves the lock once; the calling thread must hold it. NULL is ignored. */
AUSRVC_API void AuSrvcCSLeave(void* lock);

/*
 * Destroys the lock; the handle is invalid afterwards. NULL is ignored. No thread may hold
 * or wait for the lock.
 */
AUSRVC_API void AuSrvcCSDelete(void* lock);

/* Milliseconds since the system started, wrapping like GetTickCount; never 0. Any thread. */
AUSRVC_API uint32_t AuSrvcGetTickCount(void);

/*
 * Suspends the calling thread for milliseconds; 0 returns at once, without giving up the
 * rest of the thread's time slice, and 0xFFFFFFFF (INFINITE) never returns.
 */
AUSRVC_API void AuSrvcSleep(uint32_t milliseconds);

/*
 * Debug hooks, kept for callers written against them: an assertion report, the module's
 * name and number for traces, a formatted trace at a level, and the current trace level.
 * They do nothing: no argument is read (any values, invalid pointers included, are
 * accepted), nothing is written anywhere, nothing changes. AuSrvcGetDebugLevel always
 * returns 0. Any thread.
 */
AUSRVC_API void AuSrvcAssert(const char* expression, const char* file, int line);
AUSRVC_API void AuSrvcDebugSetModuleName(const char* name);
AUSRVC_API void AuSrvcDebugSetModuleID(uint32_t id);
AUSRVC_API void AuSrvcDebugTraceX(uint32_t level, const char* format, ...);
AUSRVC_API int32_t AuSrvcGetDebugLevel(void);

/* ------------------------------------------------------------------------------------ */
/* Device addresses                                                                     */
/* ------------------------------------------------------------------------------------ */

/*
 * The address records Auaddr and Nsaddr, their family codes and protocol numbers, byte
 * order, service addresses and conversions. They need no <windows.h> and live in their
 * own header, which platform-free code includes directly.
 */
#include "ausrvc_addr.h"

/* ------------------------------------------------------------------------------------ */
/* Profiles, registry and version                                                       */
/* ------------------------------------------------------------------------------------ */

/*
 * Profiles are INI files read and written through the platform's profile functions. The
 * default profile is "auvdc.dat" beside the DLL, set by the first AuSrvcStartup or by
 * AuSrvcInitializeProfile. Before that, and when the DLL's own path does not fit 260
 * bytes with the file name, it is the bare name "auvdc.dat", which the platform resolves
 * in the Windows directory. The "Private" functions take the file's path; a file name
 * without a directory ("dev.ini") is likewise resolved in the Windows directory, not the
 * current one (a relative path with a directory, "conf\dev.ini", from the current
 * folder): build paths beside the default profile with AuSrvcPrivateIntializeProfile. A
 * path of 260 characters or more is refused before the platform sees it: readers give
 * the default, writers and AuSrvcGetPrivateProfileStruct return 0, no file is touched.
 *
 * Scrambled profiles (files carrying the scramble marker, made by the ausrvc-profile
 * tool) are read by the integer and string readers only: names are looked up scrambled,
 * in the letter case in which they were stored, and values come back plain. A scrambled
 * integer is read by the rules of a base-10 strtol, saturated to 32 bits, so "0x10" reads
 * 0 where a plain file gives 16. The list of sections (a string reader given a null
 * section) is not read from a scrambled file, which gives the default text instead, and
 * AuSrvcGetPrivateProfileStruct reads only plain entries: the tool scrambles a data
 * block like any other entry, so keep data blocks in a plain profile. Writers store
 * plain text, which the readers of a scrambled file would never find: every writer
 * refuses a scrambled file with 0 and leaves it unchanged. To change one, unscramble it
 * with the tool, write, and scramble it again.
 *
 * Readers that form a numbered name ("Ex": the section, "Cf": the key) write prefix and
 * number as "%s%02d" (Port03, Port123, Tray-3); a numbered name longer than 63
 * characters is absent.
 *
 * String readers copy at most size - 1 characters and a terminator and return the number
 * of characters placed; with a null key they list the section's key names, each
 * terminated, with one more terminator after the last. Integer readers return the value
 * or the default. A missing file, section or key gives the default. In a scrambled
 * profile a null section, a null key given to an integer reader, and a section or key
 * name of 256 characters or more are absent as well; a null default text counts as
 * empty, and the buffer is zero-filled to `size` after the value.
 *
 * No lock is taken; any thread may call these functions, except that the default profile
 * is not used while AuSrvcInitializeProfile or the first AuSrvcStartup sets it.
 */

/* Points the default profile at "auvdc.dat" in the directory of `module`. Returns 1. */
AUSRVC_API int32_t AuSrvcInitializeProfile(HINSTANCE module);

/*
 * Writes the default profile's directory (through its last backslash) followed by
 * `fileName` into `path`, which must hold MAX_PATH (260) bytes; nothing beyond them is
 * written. Returns 1; returns 0 and stores the empty text when the result would not fit
 * or `fileName` is null. Before the default profile is set the result is `fileName`
 * alone.
 */
AUSRVC_API int32_t AuSrvcPrivateIntializeProfile(const char* fileName, char* path);

/*
 * Readers of the default profile. AuSrvcGetProfileInt returns the integer at section/key,
 * or defaultValue; AuSrvcGetProfileString copies the text there (or defaultText) into
 * buffer and returns the number of characters placed. The "Ex" forms read the section
 * named sectionPrefix and number ("Port" and 1: "Port01").
 */
AUSRVC_API int32_t AuSrvcGetProfileInt(const char* section, const char* key, int32_t defaultValue);
AUSRVC_API uint32_t AuSrvcGetProfileString(const char* section, const char* key,
                                           const char* defaultText, char* buffer, uint32_t size);
AUSRVC_API int32_t AuSrvcGetProfileIntEx(const char* sectionPrefix, int32_t number, const char* key,
                                         int32_t defaultValue);
AUSRVC_API uint32_t AuSrvcGetProfileStringEx(const char* sectionPrefix, int32_t number,
                                             const char* key, const char* defaultText, char* buffer,
                                             uint32_t size);

/*
 * Readers of the profile at `file`, with the results of the default-profile readers. The
 * "Cf" forms read the key named keyPrefix and number ("Tray" and 2: "Tray02").
 */
AUSRVC_API int32_t AuSrvcGetPrivateProfileInt(const char* section, const char* key,
                                              int32_t defaultValue, const char* file);
AUSRVC_API uint32_t AuSrvcGetPrivateProfileString(const char* section, const char* key,
                                                  const char* defaultText, char* buffer,
                                                  uint32_t size, const char* file);
AUSRVC_API int32_t AuSrvcGetPrivateProfileIntCf(const char* section, const char* keyPrefix,
                                                int32_t number, int32_t defaultValue,
                                                const char* file);
AUSRVC_API uint32_t AuSrvcGetPrivateProfileStringCf(const char* section, const char* keyPrefix,
                                                    int32_t number, const char* defaultText,
                                                    char* buffer, uint32_t size, const char* file);

/*
 * Writers of the default profile: every argument goes to the platform unchanged, null
 * ones with its meaning (a null text deletes the key, a null key the whole section),
 * integers as "%d" text. The file's attributes are never changed, so a read-only default
 * profile stays read-only. Return the platform's success flag (non-zero when written);
 * 0 without writing when the default profile is scrambled (AUSRVC_ERROR_NOT_SUPPORTED).
 */
AUSRVC_API int32_t AuSrvcWriteProfileInt(const char* section, const char* key, int32_t value);
AUSRVC_API int32_t AuSrvcWriteProfileString(const char* section, const char* key, const char* text);

/*
 * Writers of the profile at `file`. A null or empty section, key or file, a path of 260
 * characters or more, and a scrambled file are refused with 0 before the file is touched
 * (attributes included; last error AUSRVC_ERROR_INVALID_ARGUMENT, AUSRVC_ERROR_TOO_LONG,
 * AUSRVC_ERROR_NOT_SUPPORTED). Otherwise the file's read-only attribute is removed (other
 * attributes stay; it is not set again) and the entry is written: `text` as given (null
 * deletes the key), integers as "%d" text, data blocks in the platform's text form for
 * them. Return the platform's success flag; after a write the platform refused (0),
 * GetLastError tells why (ERROR_PATH_NOT_FOUND for a folder that does not exist).
 */
AUSRVC_API int32_t AuSrvcWritePrivateProfileInt(const char* section, const char* key, int32_t value,
                                                const char* file);
AUSRVC_API int32_t AuSrvcWritePrivateProfileString(const char* section, const char* key,
                                                   const char* text, const char* file);
AUSRVC_API int32_t AuSrvcWritePrivateProfileStruct(const char* section, const char* key,
                                                   const void* data, uint32_t size,
                                                   const char* file);

/*
 * Reads a data block written by AuSrvcWritePrivateProfileStruct into `data`, always as
 * plain text, even from a scrambled profile. A null or empty section, key or file, a
 * path of 260 characters or more, or a null data with a size above 0, gives 0 without
 * reading. Returns the platform's success flag (0 also for a size mismatch).
 */
AUSRVC_API int32_t AuSrvcGetPrivateProfileStruct(const char* section, const char* key, void* data,
                                                 uint32_t size, const char* file);

/*
 * Registry: thin layers over RegOpenKeyExA, RegQueryValueExA and RegCloseKey with every
 * argument passed on unchanged. Return AUSRVC_OK when the platform succeeds, otherwise
 * AUSRVC_FAILED, a data buffer too small included, with the code the registry returned
 * as the last error (ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA, ...); whatever it stored through
 * the output addresses (for a small buffer: the size needed) stays there. A null result
 * address of AuSrvcRegOpenKey gives AUSRVC_FAILED without asking the platform (it would
 * write the key through it). Any thread.
 */
AUSRVC_API int32_t AuSrvcRegOpenKey(HKEY key, const char* subkey, DWORD options, REGSAM access,
                                    HKEY* result);
AUSRVC_API int32_t AuSrvcRegQueryValue(HKEY key, const char* valueName, DWORD* reserved,
                                       DWORD* type, BYTE* data, DWORD* size);
AUSRVC_API int32_t AuSrvcRegCloseKey(HKEY key);

/*
 * Opens `subkey` of `key` for KEY_READ, queries `valueName` as AuSrvcRegQueryValue does
 * and closes the key again. A subkey that cannot be opened gives AUSRVC_FAILED with the
 * outputs untouched. Any thread.
 */
AUSRVC_API int32_t AuSrvcGetRegValue(HKEY key, const char* subkey, const char* valueName,
                                     DWORD* type, BYTE* data, DWORD* size);

/*
 * The platform's identifier and major and minor version, as GetVersionExA reports them.
 * A null address gives AUSRVC_FAILED with nothing written; otherwise all three are set
 * to 0 first, so a failing query leaves zeros. Any thread.
 */
AUSRVC_API int32_t AuSrvcGetOsVersion(DWORD* platformId, DWORD* majorVersion, DWORD* minorVersion);

/*
 * The version of the DLL that is loaded, (major << 16) | (minor << 8) | patch: the numbers
 * of its version resource. A program compares it with AUSRVC_VERSION_NUMBER, the version
 * of the header it was built with. Cannot fail. Any thread, also before AuSrvcStartup.
 */
AUSRVC_API uint32_t AuSrvcGetVersion(void);

/* ------------------------------------------------------------------------------------ */
/* Plug-ins                                                                             */
/* ------------------------------------------------------------------------------------ */

/*
 * Plug-in kinds. A plug-in's kind is told by its file extension; a search for kind
 * AUSRVC_PLUGIN_KIND_DEV finds the files "*.dev", and so on. Kind 0 is no kind: in a
 * PlugInRecord it means "continue the search this record holds".
 */
#define AUSRVC_PLUGIN_KIND_DEV 1   /* "dev" */
#define AUSRVC_PLUGIN_KIND_STS 11  /* "sts" */
#define AUSRVC_PLUGIN_KIND_JOB 12  /* "job" */
#define AUSRVC_PLUGIN_KIND_IFO 13  /* "ifo" */
#define AUSRVC_PLUGIN_KIND_NET 14  /* "net" */
#define AUSRVC_PLUGIN_KIND_EXT 15  /* "ext" */
#define AUSRVC_PLUGIN_KIND_NCH 100 /* "nch" */
#define AUSRVC_PLUGIN_KIND_OIM 200 /* "oim" */
#define AUSRVC_PLUGIN_KIND_NDH 300 /* "ndh" */
#define AUSRVC_PLUGIN_KIND_WDP 20  /* "wdp" */
#define AUSRVC_PLUGIN_KIND_WNP 21  /* "wnp" */
#define AUSRVC_PLUGIN_KIND_DIF 400 /* "dif" */
#define AUSRVC_PLUGIN_KIND_FSC 500 /* "fsc" */
#define AUSRVC_PLUGIN_KIND_DFP 600 /* "dfp" */
#define AUSRVC_PLUGIN_KIND_VDP 999 /* "vdp" */

/*
 * The caller's record of one plug-in search and load, a fixed byte layout. Set kind to
 * start a search; every find call sets it back to 0. After a successful find call path
 * holds the full path of the file found (directory, backslash, file name) and findData
 * the platform's data of that entry; after a start that found nothing, path holds the
 * search pattern. AuSrvcLoadPlugIn loads from path and writes slot. The library touches
 * no byte beyond these 604.
 */
#pragma pack(push, 1)
typedef struct PlugInRecord {
    int32_t kind;              /* @0: a kind to start a search; 0 continues it */
    uint32_t reserved;         /* @4: not used */
    int64_t slot;              /* @8: slot number from AuSrvcLoadPlugIn, 0 for none */
    HANDLE searchHandle;       /* @16: the platform's search handle */
    char path[MAX_PATH];       /* @24: file found, or the pattern of a fruitless start */
    WIN32_FIND_DATAA findData; /* @284: the entry found */
} PlugInRecord;
#pragma pack(pop)

AUSRVC_ASSERT_FIELD(PlugInRecord, kind, 0);
AUSRVC_ASSERT_FIELD(PlugInRecord, slot, 8);
AUSRVC_ASSERT_FIELD(PlugInRecord, searchHandle, 16);
AUSRVC_ASSERT_FIELD(PlugInRecord, path, 24);
AUSRVC_ASSERT_FIELD(PlugInRecord, findData, 284);
AUSRVC_ASSERT_FIELD(PlugInRecord, findData.cFileName, 328);
AUSRVC_STATIC_ASSERT(sizeof(PlugInRecord) == 604, "PlugInRecord is 604 bytes");

/*
 * Finds the plug-in files of one kind in a directory, one file per call. Start with a
 * record whose kind is set; call again on the same record (kind now 0) for each further
 * file, in the platform's order and unfiltered: a matching sub-directory is reported
 * too, and on Windows "*.dev" also matches longer extensions such as ".devx" through
 * their short names. null means the DLL's own directory. Any other directory is resolved
 * to a full path when the search starts, as the platform reads the pattern on it ("C:\\a"
 * searches "C:\\a\\*.dev"): a relative directory from the current folder of that moment,
 * "" as the root of the current drive ("C:\\*.dev"), "C:" as the root of drive C, and a
 * trailing backslash is not repeated ("C:\\a\\" searches "C:\\a\\*.dev" too). path then
 * holds a full path: the directory so resolved, a backslash and the entry's name (after a
 * start that found nothing, the pattern so resolved), so AuSrvcLoadPlugIn given the
 * record loads the very file found. Each search builds its paths from the directory it
 * resolved at its start, so several records may search at once and a later change of the
 * current folder moves no search. Entries whose full path would exceed 259 characters
 * are skipped.
 * Returns AUSRVC_OK with the file in path and findData, or AUSRVC_FAILED: for a kind not
 * listed above, a directory whose pattern exceeds 259 characters as given or once
 * resolved, or one the platform cannot resolve (handle and path unchanged), for a start
 * that found nothing (searchHandle INVALID_HANDLE_VALUE, path the pattern), and at the end
 * of a search or for a record holding no open search (path unchanged). After a start
 * that found nothing and at the end of a search GetLastError tells the platform's reason:
 * ERROR_FILE_NOT_FOUND (no file of the kind), ERROR_PATH_NOT_FOUND (no such directory),
 * ERROR_NO_MORE_FILES (the end). After a successful start, close the search with
 * AuSrvcFindPlugInClose before starting another in the same record.
 * Any thread; a record is used by one thread at a time.
 */
AUSRVC_API int32_t AuSrvcFindPlugInEx(PlugInRecord* record, const char* directory);

/* AuSrvcFindPlugInEx(record, NULL): searches the DLL's own directory. */
AUSRVC_API int32_t AuSrvcFindPlugIn(PlugInRecord* record);

/*
 * Ends the search that the record holds. The record is not changed.
 * Returns 0 when the search was closed, -1 when the record holds no open search (a start
 * that found nothing, a search already closed) or the platform refused to close it.
 * Any thread; a record is used by one thread at a time.
 */
AUSRVC_API int32_t AuSrvcFindPlugInClose(PlugInRecord* record);

/*
 * Loads the module at record->path, gives it the lowest free slot (1 to 255) and looks up
 * count entry points. After a successful find call path holds the full path of the file
 * found, so that file is loaded and no other of its name; a path the caller wrote there
 * goes to the platform's loader as it is (a relative one is looked for in the loader's
 * own search order, not only in the current folder). procedures[i] receives the address
 * of names[i], or NULL when the module does not export it. With count 0 neither array is
 * read. Loading a file twice takes two slots; each is freed on its own.
 * Returns AUSRVC_OK with the slot number in record->slot, or 0 there when all 255 slots
 * are taken (the module stays loaded and the library never releases it, not even at the
 * last AuSrvcShutdown; GetLastError then gives AUSRVC_ERROR_NO_SLOT). Returns
 * AUSRVC_FAILED with record->slot 0 and the cells untouched when the module cannot be
 * loaded (GetLastError then tells the loader's reason, such as ERROR_MOD_NOT_FOUND or
 * ERROR_BAD_EXE_FORMAT), record->path holds no terminator, or count is not 0 and an array
 * is NULL.
 * Loads and frees are made from one thread at a time, not during the first
 * AuSrvcStartup or the last AuSrvcShutdown (which empty and release the slots).
 */
AUSRVC_API int32_t AuSrvcLoadPlugIn(PlugInRecord* record, uint16_t count, const char* const* names,
                                    FARPROC* procedures);

/*
 * Takes the module out of the slot and frees it through AuSrvcFreeModule: work it handed
 * over and timers it started are released, and a callback of it that is running keeps it
 * loaded until it returns. Workers whose handler it holds must be destroyed first (by the
 * caller, or by the module's own DllMain(DLL_PROCESS_DETACH)), and timers it started on
 * threads that are no context stopped.
 * Returns AUSRVC_OK, or AUSRVC_FAILED for a number outside 1 to 255 or an empty slot.
 * Slot numbers handed out before the first AuSrvcStartup or the last AuSrvcShutdown refer
 * to empty slots afterwards. Same threading rule as AuSrvcLoadPlugIn.
 */
AUSRVC_API int32_t AuSrvcFreePlugIn(int64_t slot);

/*
 * Frees a module that the host or a plug-in loaded (one FreeLibrary), once none of its code
 * can be called by the library: every queued work item and pending timer whose callback or
 * release lies in the module's image is released (its release function called on this
 * thread) or, without one, dropped; if a callback or release of the module is running on
 * some thread (also the calling one: a module may free itself from its own callback), the
 * library frees the module when the last of them has returned, from its own code.
 * Returns AUSRVC_OK once the free is made or scheduled; AUSRVC_FAILED for NULL, a handle
 * that is no loaded module's, this DLL itself, or when memory runs out (nothing is freed).
 * What the module must still do itself: destroy the workers whose handler lies in it, stop
 * the timers it started on threads that are no context, and hand over no more of its work
 * from threads of its own once the free has begun. Any thread. A free that was scheduled
 * leaves the module loaded until then: a LoadLibraryA of the same file meanwhile gets the
 * same image, with its global state as it is.
 */
AUSRVC_API int32_t AuSrvcFreeModule(HMODULE module);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* AUSRVC_H */
