// The only definitions of the core's module-wide state. C++ constructs objects of one
// translation unit in the order of definition and destroys them in reverse, which gives the
// load and unload order that the core relies on. Each subsystem above defines its own state
// in one file of its own in the same way; nothing of one subsystem's state is touched by
// another's construction or destruction, so the order among the files does not matter.
#include "core/module_state.h"

namespace ausrvc {

// Static data with initial values: no construction needed.
HINSTANCE ModuleInstance = nullptr;
volatile LONG StartupCount = -1;
std::atomic<HWND> MainWindow{nullptr};
std::atomic<DWORD> MainThreadId{0};
HANDLE MainThread = nullptr;
std::atomic<uint64_t> RegistryGeneration{1};

// Created at load in this order, destroyed at unload in reverse.
RegistryTable ContextWorkers;
ContextWindow MainContextWindow;
CriticalSection ContextLock;
RegistryTable InstanceContexts;
RegistryTable ContextWindows;

QueuePool WorkQueues;
ThreadStates AllThreadStates;

CriticalSection WindowClassLock;
int WindowClassCount = 0;

}  // namespace ausrvc
