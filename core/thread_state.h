// What each thread keeps for itself: the lookups of its recent hand-overs, and the context
// windows it owns. Hand-overs then take no lock that all contexts share, and the window
// procedure finds a window's record without asking the platform.
//
// Why a remembered lookup is safe to use:
//   - It is taken only while RegistryGeneration is the one it was made at (under
//     ContextLock, together with the lookup). Every change of the registries advances
//     the generation under the lock, so the answer is what a lookup under the lock would
//     give at the moment the generation was read: "as if under ContextLock".
//   - It holds plain values: a window handle, used only to post or send (which the platform
//     checks), and a work queue with the serial it had. Queues come from a pool that lives
//     as long as the library, so the address is always memory of a queue; the serial,
//     checked under the queue's own lock, tells whether it is still the context's queue.
//     Even a stale entry could at worst be refused, never touch freed memory.
//   - The states themselves come from a pool as well, handed to a thread on its first
//     use and given back when it ends (the platform's fiber-local storage calls back at a
//     thread's end), and freed only when the library unloads.
#ifndef AUSRVC_CORE_THREAD_STATE_H
#define AUSRVC_CORE_THREAD_STATE_H

#include <atomic>
#include <cstdint>

#include "ausrvc.h"
#include "core/context_switch.h"
#include "core/lock.h"

namespace ausrvc {

struct ContextWindow;

struct ThreadState {
    enum Kind : uint32_t { kNone, kByContext, kByInstance };
    struct Lookup {
        uint64_t generation;
        uint32_t key;
        uint32_t kind;
        ContextTarget target;
    };
    static constexpr int kLookups = 8;
    Lookup lookups[kLookups];
    // The context windows of this thread, as the window procedure looks for them.
    struct Own {
        HWND window;
        ContextWindow* record;
    };
    static constexpr int kOwn = 4;
    Own own[kOwn];
    ThreadState* nextFree;  // the pool's, while free
    ThreadState* nextMade;  // every state made, for the unload
};

// The calling thread's state; null when it has none and none can be had (memory, or the
// platform's storage, ran out): callers then do without.
ThreadState* CurrentThreadState() noexcept;

// Owner thread. Remembers, or forgets, one of its context windows; false when there is no
// room (the window procedure then asks the platform for the window's record).
bool AddOwnWindow(HWND window, ContextWindow* record) noexcept;
void RemoveOwnWindow(HWND window) noexcept;
// Owner thread: the record of one of its windows, or null when not remembered.
inline ContextWindow* OwnWindow(HWND window) noexcept {
    ThreadState* state = CurrentThreadState();
    if (!state) return nullptr;
    for (const ThreadState::Own& own : state->own) {
        if (own.window == window) return own.record;
    }
    return nullptr;
}

// The pool of states and the platform's storage that names each thread's; one per process,
// in module state.
class ThreadStates {
public:
    ThreadStates() noexcept = default;
    ~ThreadStates();
    ThreadStates(const ThreadStates&) = delete;
    ThreadStates& operator=(const ThreadStates&) = delete;
    // The storage index, made on first use; FLS_OUT_OF_INDEXES while none could be had.
    DWORD Index() noexcept;
    ThreadState* Take() noexcept;
    void GiveBack(ThreadState* state) noexcept;
    // States in the pool, in use or not.
    long Made() const noexcept { return made_count_.load(std::memory_order_relaxed); }

private:
    std::atomic<DWORD> index_{FLS_OUT_OF_INDEXES};
    CriticalSection lock_;
    ThreadState* free_ = nullptr;
    ThreadState* made_ = nullptr;
    std::atomic<long> made_count_{0};
};

}  // namespace ausrvc

#endif
