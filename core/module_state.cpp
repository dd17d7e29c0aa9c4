// The only definitions of module-wide state. C++ constructs objects of one translation
// unit in the order of definition and destroys them in reverse, which gives the load and
// unload order that the core relies on.
#include "core/module_state.h"

#include "core/platform.h"
#include "core/profile_path.h"

namespace ausrvc {

// Static data with initial values: no construction needed.
HINSTANCE ModuleInstance = nullptr;
volatile LONG StartupCount = -1;
char ProfilePath[kPathSize] = "auvdc.dat";
HMODULE PlugInSlots[kPlugInSlotCount] = {};
std::atomic<HWND> MainWindow{nullptr};
std::atomic<DWORD> MainThreadId{0};
HANDLE MainThread = nullptr;
uint32_t LastTimerId = 0;
std::atomic<uint64_t> RegistryGeneration{1};

// Created at load in this order, destroyed at unload in reverse.
RegistryTable ContextWorkers;
ContextWindow MainContextWindow;
CriticalSection ContextLock;
RegistryTable InstanceContexts;
RegistryTable ContextWindows;
IdTable PendingTimers;
IdTable TimerSystemIds;
IdTable TimerSweeps;
CriticalSection TimerLock;

QueuePool WorkQueues;
ThreadStates AllThreadStates;

CriticalSection WindowClassLock;
int WindowClassCount = 0;

void SetProfilePath(HMODULE module) noexcept {
    char modulePath[kPathSize];
    DWORD length = platform::GetModuleFileNameA(module, modulePath, sizeof modulePath);
    // 0 is a failure and a full buffer a cut path: either would name the wrong file.
    if (length == 0 || length >= sizeof modulePath) return;
    BuildProfilePath(modulePath, length, ProfilePath);
}

void ClearPlugInSlots() noexcept {
    for (HMODULE& slot : PlugInSlots) slot = nullptr;
}

int TakePlugInSlots(HMODULE (&taken)[kPlugInSlotCount]) noexcept {
    int count = 0;
    for (int i = 1; i < kPlugInSlotCount; ++i) {
        if (PlugInSlots[i]) {
            taken[count++] = PlugInSlots[i];
            PlugInSlots[i] = nullptr;
        }
    }
    return count;
}

}  // namespace ausrvc
