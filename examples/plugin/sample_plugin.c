/*
 * A sample plug-in of kind "dev". The host finds it by its extension (".dev"), loads it with
 * AuSrvcLoadPlugIn and calls the entry points below by name. The plug-in itself uses
 * ausrvc.dll: it reads its display name from the default profile, in the section named
 * after its own file ("alpha" for alpha.dev), and reads it again from a timer and from work
 * it hands to the host's context.
 *
 * Built as a DLL whose file name is the plug-in's name and kind (alpha.dev: no "lib"
 * prefix, no ".dll"); its entry points are exported by their plain names (C functions,
 * __declspec(dllexport)).
 *
 * The order every plug-in keeps: its timer callbacks and the work it hands over run code of
 * this module, so each must have run or been stopped before the host frees the module with
 * AuSrvcFreePlugIn. Here the last PlugInClose stops the timer, and PlugInPending tells the
 * host how many callbacks into the module are still outstanding; the host frees the module
 * once it is 0.
 */
#include <string.h>

#include "ausrvc.h"

#define PLUGIN_API __declspec(dllexport)

/* How often the display name is read again while the plug-in is open. */
#define REFRESH_MS 60000

/* Used from the thread that opens the plug-in, and from its message loop. */
static HINSTANCE module;
static LONG opens;
static LONG pending;   /* timers and work items whose callbacks are still to come */
static uint32_t timer; /* the refresh timer while it is pending, else 0 */
static char name[64];  /* the display name as last read */

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) module = instance;
    return TRUE;
}

/* Reads the display name from the default profile: the section is the module's file name
 * without directory and extension. */
static void ReadName(void) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    name[0] = '\0';
    if (length == 0 || length >= sizeof path) return;
    char* section = strrchr(path, '\\');
    section = section ? section + 1 : path;
    char* dot = strrchr(section, '.');
    if (dot) *dot = '\0';
    AuSrvcGetProfileString(section, "Name", "", name, sizeof name);
}

static void OnRefreshTimer(uint32_t id, uint32_t value);

static void StartRefreshTimer(void) {
    if (AuSrvcTimerStart(&timer, REFRESH_MS, OnRefreshTimer, 0) != AUSRVC_OK) {
        timer = 0;
        InterlockedDecrement(&pending);
    }
}

static void OnRefreshTimer(uint32_t id, uint32_t value) {
    (void)id;
    (void)value;
    ReadName();
    StartRefreshTimer(); /* one-shot: the next one stays outstanding in its place */
}

static void OnRefreshWork(uint64_t first, uint64_t second) {
    (void)first;
    (void)second;
    ReadName();
    InterlockedDecrement(&pending);
}

/*
 * Opens the plug-in; returns how often it is open now. The first open reads the name and
 * starts the refresh timer on the calling thread, which must run a message loop.
 */
PLUGIN_API LONG PlugInOpen(void) {
    LONG now = InterlockedIncrement(&opens);
    if (now == 1) {
        ReadName();
        InterlockedIncrement(&pending);
        StartRefreshTimer();
    }
    return now;
}

/* Closes the plug-in once; returns how often it is still open. The last close stops the
 * refresh timer. */
PLUGIN_API LONG PlugInClose(void) {
    LONG now = InterlockedDecrement(&opens);
    if (now == 0 && timer != 0 && AuSrvcTimerStop(timer) == AUSRVC_OK) {
        timer = 0;
        InterlockedDecrement(&pending);
    }
    return now;
}

/*
 * Hands a refresh of the name to the calling thread's context, to run from its message
 * loop. Returns 1 when it is queued, 0 when the calling thread is no context.
 */
PLUGIN_API LONG PlugInRefresh(void) {
    InterlockedIncrement(&pending);
    if (AuSrvcYield(OnRefreshWork, 0, 0) != AUSRVC_OK) {
        InterlockedDecrement(&pending);
        return 0;
    }
    return 1;
}

/* How many callbacks into this module are still to come: the host frees it only at 0. */
PLUGIN_API LONG PlugInPending(void) { return InterlockedCompareExchange(&pending, 0, 0); }

/*
 * Copies the display name as last read into buffer (size bytes, at least 1) and returns
 * its length; 0 when the default profile names none.
 */
PLUGIN_API uint32_t PlugInName(char* buffer, uint32_t size) {
    if (buffer == NULL || size == 0) return 0;
    uint32_t length = (uint32_t)strlen(name);
    if (length >= size) length = size - 1;
    memcpy(buffer, name, length);
    buffer[length] = '\0';
    return length;
}
