/* A plug-in that exports the usual entry points and counts calls. */
#include <windows.h>

static LONG calls;

__declspec(dllexport) LONG PlugInOpen(void) { return InterlockedIncrement(&calls); }
__declspec(dllexport) LONG PlugInClose(void) { return InterlockedDecrement(&calls); }
__declspec(dllexport) LONG PlugInQuery(void) { return calls; }
