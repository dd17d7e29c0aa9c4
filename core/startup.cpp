// AuSrvcStartup / AuSrvcShutdown: the reference-counted life of the main context.
#include "ausrvc.h"
#include "core/module_state.h"

using namespace ausrvc;

extern "C" int32_t AuSrvcStartup(void) {
    if (InterlockedIncrement(&StartupCount) != 0) return AUSRVC_OK;

    HWND window = CreateContextWindow(MainContextWindow, ModuleInstance);
    if (!window) {
        InterlockedDecrement(&StartupCount);
        return AUSRVC_FAILED;
    }
    {
        LockGuard guard(ContextLock);
        ContextWindows.Insert(GetCurrentThreadId(), reinterpret_cast<uint64_t>(window));
    }
    MainWindow.store(window);
    ClearPlugInSlots();
    SetProfilePath(ModuleInstance);
    return AUSRVC_OK;
}

extern "C" int32_t AuSrvcShutdown(void) {
    // A shut-down with no start-up outstanding must not push the count below -1: every
    // later start-up would then count instead of creating the main context.
    LONG count = StartupCount;
    for (;;) {
        if (count < 0) return AUSRVC_OK;
        LONG seen = InterlockedCompareExchange(&StartupCount, count - 1, count);
        if (seen == count) break;
        count = seen;
    }
    if (count - 1 >= 0) return AUSRVC_OK;

    ReleasePlugInSlots();
    HWND window = MainWindow.load();
    {
        LockGuard guard(ContextLock);
        DWORD self = GetCurrentThreadId();
        if (window && ContextWindows.Find(self) == reinterpret_cast<uint64_t>(window)) {
            ContextWindows.Erase(self);
        }
    }
    MainWindow.store(nullptr);
    DestroyContextWindow(MainContextWindow, ModuleInstance);
    return AUSRVC_OK;
}
