// AuSrvcStartup / AuSrvcShutdown: the reference-counted life of the main context.
//
// The count is -1 when not started and the number of unmatched start-ups minus one when
// started. While the first start-up builds the main context, or the last shut-down takes
// it down, it holds a transition mark instead, so that nobody counts on a main context
// that does not exist yet or any more: a start-up that meets the mark waits for the
// transition to end, then counts on the main context or makes the first start-up itself.
#include "ausrvc.h"
#include "core/last_error.h"
#include "core/module_state.h"
#include "core/platform.h"
#include "core/subsystem_hooks.h"

using namespace ausrvc;

namespace {

constexpr LONG kNotStarted = -1;
constexpr LONG kStarting = LONG(0x80000000);  // the first start-up is under way
constexpr LONG kStopping = kStarting + 1;     // the last shut-down is under way

// The thread of the transition under way, so that a call it makes into these functions
// (from a hook or a plug-in's entry point) is answered instead of waiting for itself.
std::atomic<DWORD> TransitionThread{0};

bool InTransition(LONG count) noexcept { return count == kStarting || count == kStopping; }

LONG Load() noexcept { return InterlockedCompareExchange(&StartupCount, 0, 0); }

bool Exchange(LONG from, LONG to) noexcept {
    return InterlockedCompareExchange(&StartupCount, to, from) == from;
}

// A transition takes a few platform calls; the wait is short and rare.
void Pause(unsigned& round) noexcept {
    if (++round < 64) {
        SwitchToThread();
    } else {
        Sleep(1);
    }
}

void EndTransition(LONG count) noexcept {
    TransitionThread.store(0);
    InterlockedExchange(&StartupCount, count);
}

int32_t FirstStartup() noexcept {
    HWND window = CreateContextWindow(MainContextWindow, ModuleInstance);
    // The handle keeps the thread's identifier from coming around again while the main
    // context is listed under it, also once the thread has ended.
    const DWORD self = GetCurrentThreadId();
    HANDLE thread = window ? platform::OpenThread(SYNCHRONIZE, FALSE, self) : nullptr;
    if (!thread) {
        // The platform's reason, whichever call refused, outlasts the clean-up.
        const DWORD error = GetLastError();
        if (window) DestroyContextWindow(MainContextWindow, ModuleInstance);
        EndTransition(kNotStarted);
        return FailWith(error);
    }
    MainThread = thread;
    MainThreadId.store(self, std::memory_order_release);
    {
        LockGuard guard(ContextLock);
        ContextWindows.Insert(self, reinterpret_cast<uint64_t>(&MainContextWindow));
    }
    MainWindow.store(window, std::memory_order_release);
    // The subsystems' part: the plug-in slots emptied, the default profile beside the DLL.
    FirstStartupHooks();
    EndTransition(0);
    return AUSRVC_OK;
}

// Started: the main context's thread has ended without its last shut-down.
bool MainThreadEnded() noexcept {
    return platform::WaitForSingleObject(MainThread, 0) == WAIT_OBJECT_0;
}

void LastShutdown() noexcept {
    LastShutdownHooks();  // the plug-ins still held are taken out of their slots
    const DWORD owner = MainThreadId.load(std::memory_order_acquire);
    const bool ended = owner != GetCurrentThreadId();
    {
        LockGuard guard(ContextLock);
        if (ContextWindows.Find(owner) == reinterpret_cast<uint64_t>(&MainContextWindow)) {
            ContextWindows.Erase(owner);
        }
        // Bindings to the main context's thread name it only while it is the main context.
        if (!ContextWorkers.Find(owner)) {
            InstanceContexts.RewriteValues([owner](uint32_t, uint64_t bound) -> uint64_t {
                return static_cast<uint32_t>(bound) == owner ? (bound | kMainBinding) : 0;
            });
        }
    }
    MainWindow.store(nullptr, std::memory_order_release);
    if (ended) {
        // Its window went with its thread; the handle may name another window by now.
        AbandonContextWindow(MainContextWindow, ModuleInstance);
        ContextEnds(owner);  // its timers: its loop, the only one to run them, is gone
    } else {
        DestroyContextWindow(MainContextWindow, ModuleInstance);
    }
    MainThreadId.store(0, std::memory_order_release);
    platform::CloseHandle(MainThread);
    MainThread = nullptr;
    EndTransition(kNotStarted);
    AfterLastShutdownHooks();  // and freed
}

// A window can only be destroyed by its own thread: the last shut-down made anywhere else
// would leave a live main context behind a library that counts itself stopped. A main
// context whose thread ended without shutting down can be taken down by any thread.
bool MayEndMainContext() noexcept {
    if (!MainWindow.load(std::memory_order_acquire)) return false;
    return MainThreadId.load(std::memory_order_acquire) == GetCurrentThreadId() ||
           MainThreadEnded();
}

}  // namespace

extern "C" int32_t AuSrvcStartup(void) {
    const DWORD self = GetCurrentThreadId();
    for (unsigned round = 0;;) {
        LONG count = Load();
        if (InTransition(count)) {
            if (TransitionThread.load() == self) return FailWith(AUSRVC_ERROR_WOULD_DEADLOCK);
            Pause(round);
        } else if (count >= 0) {
            if (!Exchange(count, count + 1)) continue;
            // Counted, so the main context cannot go meanwhile. One whose thread has ended
            // is no main context to count on: the count goes back as it was, and the host
            // shuts down as often as it started, then starts again.
            if (!MainThreadEnded()) return AUSRVC_OK;
            AuSrvcShutdown();
            return FailWith(AUSRVC_ERROR_NO_CONTEXT);
        } else if (Exchange(kNotStarted, kStarting)) {
            TransitionThread.store(self);
            return FirstStartup();
        }
    }
}

extern "C" int32_t AuSrvcShutdown(void) {
    for (;;) {
        LONG count = Load();
        // Not started, or inside a transition, which no start-up of the caller's can be
        // counted on: a shut-down without a matching start-up changes nothing.
        if (count < 0) return AUSRVC_OK;
        if (count > 0) {
            if (Exchange(count, count - 1)) return AUSRVC_OK;
            continue;
        }
        if (!MayEndMainContext()) return FailWith(AUSRVC_ERROR_WRONG_THREAD);
        if (Exchange(0, kStopping)) {
            TransitionThread.store(GetCurrentThreadId());
            LastShutdown();
            return AUSRVC_OK;
        }
    }
}
