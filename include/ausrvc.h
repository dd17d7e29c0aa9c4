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

/* ------------------------------------------------------------------------------------ */
/* Memory, locks, time and debug hooks                                                  */
/* ------------------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------------------ */
/* Device addresses                                                                     */
/* ------------------------------------------------------------------------------------ */

/* ------------------------------------------------------------------------------------ */
/* Profiles, registry and version                                                       */
/* ------------------------------------------------------------------------------------ */

/*
 * Profiles are INI files read and written through the platform's profile functions. The
 * default profile is "auvdc.dat" beside the DLL (set by the first AuSrvcStartup or by
 * AuSrvcInitializeProfile; before that, the bare name, which the platform places by its
 * own rule); the "Private" functions take the file's path. Every integer and string
 * reader also reads scrambled profiles (files carrying the scramble marker): their names
 * are looked up scrambled and their values come back plain, in the letter case in which
 * they were stored. Writers always store plain text. Readers that form a numbered name
 * ("Ex": the section, "Cf": the key) write prefix and number as "%s%02d" (Port03,
 * Port123, Tray-3); a numbered name longer than 63 characters is absent.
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

/* Readers of the default profile: section and key as given, or the section numbered. */
AUSRVC_API int32_t AuSrvcGetProfileInt(const char* section, const char* key,
                                       int32_t defaultValue);
AUSRVC_API uint32_t AuSrvcGetProfileString(const char* section, const char* key,
                                           const char* defaultText, char* buffer,
                                           uint32_t size);
AUSRVC_API int32_t AuSrvcGetProfileIntEx(const char* sectionPrefix, int32_t number,
                                         const char* key, int32_t defaultValue);
AUSRVC_API uint32_t AuSrvcGetProfileStringEx(const char* sectionPrefix, int32_t number,
                                             const char* key, const char* defaultText,
                                             char* buffer, uint32_t size);

/* Readers of the profile at `file`: section and key as given, or the key numbered. */
AUSRVC_API int32_t AuSrvcGetPrivateProfileInt(const char* section, const char* key,
                                              int32_t defaultValue, const char* file);
AUSRVC_API uint32_t AuSrvcGetPrivateProfileString(const char* section, const char* key,
                                                  const char* defaultText, char* buffer,
                                                  uint32_t size, const char* file);
AUSRVC_API int32_t AuSrvcGetPrivateProfileIntCf(const char* section, const char* keyPrefix,
                                                int32_t number, int32_t defaultValue,
                                                const char* file);
AUSRVC_API uint32_t AuSrvcGetPrivateProfileStringCf(const char* section,
                                                    const char* keyPrefix, int32_t number,
                                                    const char* defaultText, char* buffer,
                                                    uint32_t size, const char* file);

/*
 * Writers of the default profile: every argument goes to the platform unchanged, null
 * ones with its meaning (a null text deletes the key, a null key the whole section),
 * integers as "%d" text. The file's
 * attributes are never changed, so a read-only default profile stays read-only. Return
 * the platform's success flag (non-zero when written).
 */
AUSRVC_API int32_t AuSrvcWriteProfileInt(const char* section, const char* key, int32_t value);
AUSRVC_API int32_t AuSrvcWriteProfileString(const char* section, const char* key,
                                            const char* text);

/*
 * Writers of the profile at `file`. A null or empty section, key or file is refused
 * with 0 before the file is touched. Otherwise the file's read-only attribute is removed
 * (other attributes stay; it is not set again) and the entry is written: `text` as given
 * (null deletes the key), integers as "%d" text, data blocks in the platform's text form
 * for them. Return the platform's success flag.
 */
AUSRVC_API int32_t AuSrvcWritePrivateProfileInt(const char* section, const char* key,
                                                int32_t value, const char* file);
AUSRVC_API int32_t AuSrvcWritePrivateProfileString(const char* section, const char* key,
                                                   const char* text, const char* file);
AUSRVC_API int32_t AuSrvcWritePrivateProfileStruct(const char* section, const char* key,
                                                   const void* data, uint32_t size,
                                                   const char* file);

/*
 * Reads a data block written by AuSrvcWritePrivateProfileStruct into `data`, always as
 * plain text, even from a scrambled profile. A null or empty section, key or file gives
 * 0 without reading. Returns the platform's success flag (0 also for a size mismatch).
 */
AUSRVC_API int32_t AuSrvcGetPrivateProfileStruct(const char* section, const char* key,
                                                 void* data, uint32_t size, const char* file);

/*
 * Registry: thin layers over RegOpenKeyExA, RegQueryValueExA and RegCloseKey with every
 * argument passed on unchanged. Return AUSRVC_OK when the platform succeeds, otherwise
 * AUSRVC_FAILED, a data buffer too small included; whatever the platform stored through
 * the output addresses (for a small buffer: the size needed) stays there. Any thread.
 */
AUSRVC_API int32_t AuSrvcRegOpenKey(HKEY key, const char* subkey, DWORD options,
                                    REGSAM access, HKEY* result);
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
AUSRVC_API int32_t AuSrvcGetOsVersion(DWORD* platformId, DWORD* majorVersion,
                                      DWORD* minorVersion);

/* ------------------------------------------------------------------------------------ */
/* Plug-ins                                                                             */
/* ------------------------------------------------------------------------------------ */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* AUSRVC_H */
