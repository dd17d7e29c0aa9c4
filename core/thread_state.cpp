#include "core/thread_state.h"

#include "core/allocation.h"
#include "core/module_state.h"
#include "core/platform.h"

namespace ausrvc {

namespace {

// At a thread's end, with its state; also for every thread's at the unload.
void CALLBACK ThreadEnds(void* state) {
    if (state) AllThreadStates.GiveBack(static_cast<ThreadState*>(state));
}

}  // namespace

DWORD ThreadStates::Index() noexcept {
    DWORD index = index_.load(std::memory_order_acquire);
    if (index != FLS_OUT_OF_INDEXES) return index;
    // Made on first use, not at load, when the seam's table may not be filled yet. Of two
    // threads that make one at once, the second gives its own back.
    const DWORD made = platform::FlsAlloc(ThreadEnds);
    if (made == FLS_OUT_OF_INDEXES) return made;
    if (index_.compare_exchange_strong(index, made, std::memory_order_acq_rel)) return made;
    platform::FlsFree(made);
    return index;
}

ThreadStates::~ThreadStates() {
    // Gives every thread's state back first; none is used after this.
    const DWORD index = index_.load(std::memory_order_acquire);
    if (index != FLS_OUT_OF_INDEXES) platform::FlsFree(index);
    for (ThreadState* s = made_; s;) {
        ThreadState* next = s->nextMade;
        delete s;
        s = next;
    }
}

ThreadState* ThreadStates::Take() noexcept {
    ThreadState* state;
    {
        LockGuard guard(lock_);
        state = free_;
        if (state) free_ = state->nextFree;
    }
    if (!state) {
        state = NewObject<ThreadState>();
        if (!state) return nullptr;
        LockGuard guard(lock_);
        state->nextMade = made_;
        made_ = state;
        made_count_.fetch_add(1, std::memory_order_relaxed);
    }
    ThreadState* const made = state->nextMade;
    *state = ThreadState{};
    state->nextMade = made;
    return state;
}

void ThreadStates::GiveBack(ThreadState* state) noexcept {
    LockGuard guard(lock_);
    state->nextFree = free_;
    free_ = state;
}

ThreadState* CurrentThreadState() noexcept {
    const DWORD index = AllThreadStates.Index();
    if (index == FLS_OUT_OF_INDEXES) return nullptr;
    auto* state = static_cast<ThreadState*>(FlsGetValue(index));
    if (state) return state;
    state = AllThreadStates.Take();
    if (state && !platform::FlsSetValue(index, state)) {
        AllThreadStates.GiveBack(state);
        state = nullptr;
    }
    return state;
}

bool AddOwnWindow(HWND window, ContextWindow* record) noexcept {
    ThreadState* state = CurrentThreadState();
    if (!state) return false;
    for (ThreadState::Own& own : state->own) {
        if (!own.window) {
            own = {window, record};
            return true;
        }
    }
    return false;
}

void RemoveOwnWindow(HWND window) noexcept {
    ThreadState* state = CurrentThreadState();
    if (!state) return;
    for (ThreadState::Own& own : state->own) {
        if (own.window == window) own = {nullptr, nullptr};
    }
}

}  // namespace ausrvc
