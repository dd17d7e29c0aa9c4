/* The DLL a launcher probe imports: its entry point fails while LAUNCHER_DLL_FAILS is set. */
#include <windows.h>

__declspec(dllexport) int ProbeValue(void) { return 7; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH && GetEnvironmentVariableA("LAUNCHER_DLL_FAILS", NULL, 0)) {
        return FALSE;
    }
    return TRUE;
}
