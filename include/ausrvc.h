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

/* ------------------------------------------------------------------------------------ */
/* One-shot timers                                                                      */
/* ------------------------------------------------------------------------------------ */

/*
 * Called once when a timer expires, on the thread that started it, with the identifier
 * that AuSrvcTimerStart handed out and the caller's value. The timer is no longer pending
 * by then: stopping it fails, and the callback may start new timers.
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
 * Cancels a pending timer: its callback will not run. Returns AUSRVC_OK, or AUSRVC_FAILED
 * when the identifier is not pending (0, never handed out, already expired, already
 * stopped, or stopped from inside its own callback). Any thread; a timer stopped from
 * another thread than its own is cleaned up by its own thread's message loop.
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
 * address; the block may move and bytes added by growing are not zeroed. Returns NULL and
 * changes nothing (the old address stays valid and must still be freed) when block is not
 * such a block, when size is 0 or when memory runs out. Any thread.
 */
AUSRVC_API void* AuSrvcMemReAlloc(void* block, uint32_t size);

/*
 * Releases a block from AuSrvcMemAlloc or AuSrvcMemReAlloc. Returns AUSRVC_OK, or
 * AUSRVC_FAILED for NULL or an address that is not such a block. Any thread.
 */
AUSRVC_API int32_t AuSrvcMemFree(void* block);

/*
 * Returns 1 when address is NULL or any of the size bytes from it cannot be written, else
 * 0. Any thread; the answer may be out of date as soon as another thread changes the
 * memory's protection.
 */
AUSRVC_API int32_t AuSrvcIsBadWritePtr(void* address, uint32_t size);

/*
 * Creates a lock and stores its handle in *lock, or NULL when memory runs out; a NULL
 * lock address is ignored. The lock is recursive: the thread that holds it may enter it
 * again and leaves it as often as it entered. Any thread.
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
 * rest of the thread's time slice.
 */
AUSRVC_API void AuSrvcSleep(uint32_t milliseconds);

/*
 * Debug hooks. They do nothing: no argument is read (any values, invalid pointers
 * included, are accepted), nothing is written anywhere, nothing changes. The debug level
 * is always 0. Any thread.
 */
AUSRVC_API void AuSrvcAssert(const char* expression, const char* file, int line);
AUSRVC_API void AuSrvcDebugSetModuleName(const char* name);
AUSRVC_API void AuSrvcDebugSetModuleID(uint32_t id);
AUSRVC_API void AuSrvcDebugTraceX(uint32_t level, const char* format, ...);
AUSRVC_API int32_t AuSrvcGetDebugLevel(void);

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
