// The core's module-wide state: one copy per process, created at load in a fixed order and
// destroyed in reverse at unload (see module_state.cpp). The subsystems above keep their
// own (timers/timer_state.h, config/profile_state.h, plugin/plugin_slots.h).
#ifndef AUSRVC_CORE_MODULE_STATE_H
#define AUSRVC_CORE_MODULE_STATE_H

#include <atomic>

#include "ausrvc.h"
#include "core/context_window.h"
#include "core/id_table.h"
#include "core/lock.h"
#include "core/registry.h"
#include "core/thread_state.h"
#include "core/work_queue.h"

namespace ausrvc {

// Written once on process attach, before any export can run.
extern HINSTANCE ModuleInstance;
// -1: not started. Changed only atomically.
extern volatile LONG StartupCount;
// Main context's window while started; read without a lock from any thread.
extern std::atomic<HWND> MainWindow;
// The thread of the main context, recorded when it is made, and a handle to it, which also
// keeps its identifier from being handed out again while the main context is listed under
// it. Written by the first start-up and the last shut-down only.
extern std::atomic<DWORD> MainThreadId;
extern HANDLE MainThread;

extern RegistryTable ContextWorkers;  // context id -> WorkerThread*, from its start to its end
extern ContextWindow MainContextWindow;
extern CriticalSection ContextLock;     // guards the three context tables
extern RegistryTable InstanceContexts;  // instance id -> context id
// The value of a binding whose worker was destroyed: its low 32 bits, the context they
// name, are 0, which is never registered.
constexpr uint64_t kEndedBinding = uint64_t{1} << 32;
// Marks a binding to the thread of a main context that has shut down: it names the main
// context again only once that thread is the main context again (a restart on it), never
// a worker that gets the thread's identifier later.
constexpr uint64_t kMainBinding = uint64_t{1} << 33;
extern RegistryTable ContextWindows;  // context id -> ContextWindow* of a context that takes work

// The work queues of every context window (core/work_queue.h).
extern QueuePool WorkQueues;
// Each thread's lookups and windows (core/thread_state.h).
extern ThreadStates AllThreadStates;

extern CriticalSection WindowClassLock;  // guards WindowClassCount and the class
extern int WindowClassCount;

}  // namespace ausrvc

#endif
