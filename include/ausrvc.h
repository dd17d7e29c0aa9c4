/*
 * ausrvc.h: the public interface of ausrvc.dll, the service core of the device
 * input/output framework.
 *
 * Every function is a flat C function exported by name and by ordinal. Results are
 * signed 32-bit: AUSRVC_OK (0) for success, AUSRVC_FAILED (0x80000000) for failure,
 * unless a function says otherwise. Text is single-byte (ANSI) and NUL-terminated;
 * paths fit MAX_PATH (260 bytes, terminator included). Nothing throws.
 *
 * Threads: the thread of the first AuSrvcStartup becomes the main context and must
 * run a message loop (GetMessageA/DispatchMessageA); the last AuSrvcShutdown must be
 * made on that thread. Before the library is unloaded the host destroys its worker
 * contexts and stops its timers: unloading cleans up neither.
 */
#ifndef AUSRVC_H
#define AUSRVC_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#define AUSRVC_UNDEF_LEAN_AND_MEAN
#endif
#include <windows.h>
#ifdef AUSRVC_UNDEF_LEAN_AND_MEAN
#undef WIN32_LEAN_AND_MEAN
#undef AUSRVC_UNDEF_LEAN_AND_MEAN
#endif

#include <stdint.h>

#ifdef AUSRVC_BUILDING
#define AUSRVC_API
#else
#define AUSRVC_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------ */
/* Results and shared types                                                              */
/* ------------------------------------------------------------------------------------ */

#define AUSRVC_OK     ((int32_t)0)
#define AUSRVC_FAILED ((int32_t)0x80000000)

/* A deferred call: runs as callback(first, second) on the target context's thread. */
typedef void (*WorkItemCallback)(uint64_t first, uint64_t second);

/*
 * A context's message handler, with the window-procedure signature. A non-zero result
 * means "handled" and becomes the window procedure's result; 0 leaves the message to
 * DefWindowProcA, so a handler cannot answer 0 itself.
 */
typedef LRESULT (CALLBACK *ContextMessageHandler)(HWND window, UINT message, WPARAM wParam,
                                                  LPARAM lParam);

/*
 * Reserved message numbers. WM_AVSRVC_QUIT ends a worker's loop; WM_AVSRVC_WORK carries a
 * work item to a context window. Neither may be sent or posted by callers.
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
 * Returns AUSRVC_OK, or AUSRVC_FAILED when the first start-up cannot create the main
 * context's window (the count is then unchanged and the next call tries again).
 * Any thread; the first caller's thread must run a message loop.
 */
AUSRVC_API int32_t AuSrvcStartup(void);

/*
 * Undoes one AuSrvcStartup. The last one releases every plug-in still in the slot table,
 * forgets the main context and destroys its window; work still queued for it is
 * released without running. A call with no start-up outstanding changes nothing.
 * Always returns AUSRVC_OK. The last call must be made on the main context's thread.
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

/* Stores the calling thread's identifier, widened with zeros, in *context. The thread
 * need not be a context. Always returns AUSRVC_OK. */
AUSRVC_API int32_t AuSrvcGetContext(uint64_t* context);

/* Hands callback(first, second) to the calling thread's own context; it runs once the
 * thread's loop has dispatched what was queued before it. AUSRVC_FAILED when callback is
 * null, the calling thread is not a context, or the work cannot be queued. */
AUSRVC_API int32_t AuSrvcYield(WorkItemCallback callback, uint64_t first, uint64_t second);

/* Hands callback(first, second) to the main context. AUSRVC_FAILED when callback is null,
 * the library is not started, or the work cannot be queued. */
AUSRVC_API int32_t AuSrvcYieldToMain(WorkItemCallback callback, uint64_t first,
                                     uint64_t second);

/* Hands callback(first, second) to the context with this identifier (the caller's own
 * included). AUSRVC_FAILED when callback is null, no such context is registered, or the
 * work cannot be queued. */
AUSRVC_API int32_t AuSrvcChangeContext(uint32_t context, WorkItemCallback callback,
                                       uint64_t first, uint64_t second);

/* Hands callback(first, second) to the context bound to instance; first arrives widened
 * with zeros. AUSRVC_FAILED when callback is null, the instance is not bound, the bound
 * context no longer exists, or the work cannot be queued. */
AUSRVC_API int32_t AuSrvcChangeContextByInstance(uint32_t instance, WorkItemCallback callback,
                                                 uint32_t first, uint64_t second);

/* Binds a non-zero instance number to a context (0: the calling thread), for the life of
 * the process; only the low 32 bits of context name it when the binding is used. The
 * first binding of an instance wins: AUSRVC_FAILED for instance 0 or one already bound,
 * and the earlier binding stays. The context is not checked. */
AUSRVC_API int32_t AuSrvcBindInstanceToContext(uint32_t instance, uint64_t context);

/* Sends a message to the context's window and waits until the context's thread has
 * handled it (on that thread itself: called directly). A worker's handler sees it; the
 * main context gives it default processing. The window procedure's result is not
 * returned: AUSRVC_OK once the window was found, AUSRVC_FAILED when no such context is
 * registered or message is WM_AVSRVC_QUIT or WM_AVSRVC_WORK (nothing is sent). */
AUSRVC_API int32_t AuSrvcSendMessage(uint32_t context, uint32_t message, WPARAM wParam,
                                     LPARAM lParam);

/* As AuSrvcSendMessage, but posts and returns at once: AUSRVC_OK once the window was
 * found, whether or not the post succeeded. */
AUSRVC_API int32_t AuSrvcPostMessage(uint32_t context, uint32_t message, WPARAM wParam,
                                     LPARAM lParam);

/*
 * Starts a worker context: a thread running the library's message loop for its own
 * window, whose messages go to handler. Waits up to 5 s for the worker to be ready.
 * On success *context is the worker's identifier (upper 32 bits zero) and *window its
 * window, and AUSRVC_OK is returned. AUSRVC_FAILED with nothing written when handler is
 * null; otherwise on failure *context is 0 and *window is not written.
 * Any thread. Works without AuSrvcStartup; workers outlive the last AuSrvcShutdown. A
 * handler may end the worker with PostQuitMessage: its window goes at once, and the
 * context stays registered (work for it then fails) until AuSrvcThreadDestroy.
 */
AUSRVC_API int32_t AuSrvcThreadCreate(uint64_t* context, HWND* window,
                                      ContextMessageHandler handler);

/*
 * Stops a worker context: unregisters it at once, lets it handle what was queued before
 * this call, and waits up to 30 s for its thread to end. Work queued behind that point
 * is released without running. A context that is not a worker (unknown, already
 * destroyed, the main context) is left alone. Always returns AUSRVC_OK. Any thread; on
 * the worker's own thread it does not wait: the worker ends once control is back in its
 * loop. The caller handles no messages while it waits.
 */
AUSRVC_API int32_t AuSrvcThreadDestroy(uint32_t context);

/* ------------------------------------------------------------------------------------ */
/* One-shot timers                                                                      */
/* ------------------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------------------ */
/* Memory, locks, time and debug hooks                                                  */
/* ------------------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------------------ */
/* Device addresses                                                                     */
/* ------------------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------------------ */
/* Profiles, registry and version                                                       */
/* ------------------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------------------ */
/* Plug-ins                                                                             */
/* ------------------------------------------------------------------------------------ */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* AUSRVC_H */
