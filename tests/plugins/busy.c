/*
 * A plug-in that hands its own code to the library: work items, timers and a worker of
 * its own, so that tests can free it while the library still holds its callbacks. Every
 * call of its callbacks and release functions is told to the host's recorder.
 */
#include <windows.h>

#include "ausrvc.h"

/* What a recorder is told. */
enum { kRan = 1, kReleased = 2, kBlocking = 3, kFreedSelf = 4, kWorkerDestroyed = 5 };

typedef void (*Recorder)(int what, uint64_t first, uint64_t second);

static Recorder recorder;
static HMODULE self;
static uint64_t worker;

static void Tell(int what, uint64_t first, uint64_t second) {
    if (recorder) recorder(what, first, second);
}

__declspec(dllexport) void BusySetRecorder(Recorder r) { recorder = r; }

__declspec(dllexport) void BusyRun(uint64_t first, uint64_t second) { Tell(kRan, first, second); }

__declspec(dllexport) void BusyRelease(uint64_t first, uint64_t second) {
    Tell(kReleased, first, second);
}

__declspec(dllexport) void BusyTimer(uint32_t id, uint32_t value) { Tell(kRan, id, value); }

/* Runs until the event `first` is set. */
__declspec(dllexport) void BusyBlock(uint64_t first, uint64_t second) {
    Tell(kBlocking, first, second);
    WaitForSingleObject((HANDLE)(uintptr_t)first, INFINITE);
    Tell(kRan, first, second);
}

/* Frees its own module from inside its callback, then goes on running. */
__declspec(dllexport) void BusyFreeSelf(uint64_t first, uint64_t second) {
    const int32_t result = AuSrvcFreeModule(self);
    Tell(kFreedSelf, (uint64_t)(uint32_t)result, second);
    Tell(kRan, first, second);
}

static LRESULT CALLBACK Ignore(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)window;
    (void)message;
    (void)wParam;
    (void)lParam;
    return 0;
}

/* A worker kept in module state, destroyed when the module is freed. */
__declspec(dllexport) uint64_t BusyStartWorker(void) {
    HWND window;
    if (AuSrvcThreadCreate(&worker, &window, Ignore) != AUSRVC_OK) worker = 0;
    return worker;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    if (reason == DLL_PROCESS_DETACH && worker) {
        AuSrvcThreadDestroy((uint32_t)worker);
        Tell(kWorkerDestroyed, worker, 0);
    }
    return TRUE;
}
