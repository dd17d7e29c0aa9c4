/* A plug-in that lacks PlugInClose, to show entry points looked up one by one. */
#include <windows.h>

static LONG calls;

__declspec(dllexport) LONG PlugInOpen(void) { return InterlockedIncrement(&calls); }
__declspec(dllexport) LONG PlugInQuery(void) { return calls; }
