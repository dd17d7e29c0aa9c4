/*
 * A sample plug-in of kind "dev". The host finds it by its extension, loads it with
 * AuSrvcLoadPlugIn and calls the entry points below. The plug-in itself uses ausrvc.dll:
 * it reads its display name from the default profile, in the section named after its
 * own file ("alpha" for alpha.dev).
 */
#include <string.h>

#include "ausrvc.h"

#define PLUGIN_API __declspec(dllexport)

static HINSTANCE module;
static LONG opens;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) module = instance;
    return TRUE;
}

/* Opens the plug-in; returns how often it is open now. */
PLUGIN_API LONG PlugInOpen(void) { return InterlockedIncrement(&opens); }

/* Closes the plug-in once; returns how often it is still open. */
PLUGIN_API LONG PlugInClose(void) { return InterlockedDecrement(&opens); }

/*
 * Copies the plug-in's display name into buffer (size bytes) and returns its length, or 0
 * when the default profile names none.
 */
PLUGIN_API uint32_t PlugInName(char* buffer, uint32_t size) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    if (length == 0 || length >= sizeof path) return 0;
    /* The section is the file name without directory and extension. */
    char* section = strrchr(path, '\\');
    section = section ? section + 1 : path;
    char* dot = strrchr(section, '.');
    if (dot) *dot = '\0';
    return AuSrvcGetProfileString(section, "Name", "", buffer, size);
}
