// Entry point. Module-wide state has been constructed by the time the system calls it.
#include "core/module_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) ausrvc::ModuleInstance = instance;
    return TRUE;
}
