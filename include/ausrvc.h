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

/* AUSRVC_API, AUSRVC_OK, AUSRVC_FAILED and <stdint.h>. */
#include "ausrvc_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------ */
/* Results and shared types                                                              */
/* ------------------------------------------------------------------------------------ */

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

/* ------------------------------------------------------------------------------------ */
/* Memory, locks, time and debug hooks                                                  */
/* ------------------------------------------------------------------------------------ */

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

/* ------------------------------------------------------------------------------------ */
/* Plug-ins                                                                             */
/* ------------------------------------------------------------------------------------ */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* AUSRVC_H */
