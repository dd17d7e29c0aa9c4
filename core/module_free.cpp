// AuSrvcFreeModule.
//
// A free first drops what the library holds of the module (queued work, pending timers),
// then asks whether a callback of the module is running anywhere. If none is, it frees the
// module at once; otherwise it stays pending, and the return of each such callback looks
// again. Every look drops again first: a callback of the module that was running may have
// handed over more of its work before it returned. A return that comes while another
// thread is looking makes that look start over, so the module is freed only after a drop
// during which none of its callbacks ran.
#include "core/module_free.h"

#include <atomic>

#include "core/allocation.h"
#include "core/last_error.h"
#include "core/lock.h"
#include "core/module_state.h"
#include "core/platform.h"
#include "core/subsystem_hooks.h"
#include "core/work_queue.h"

namespace ausrvc {

namespace {

enum FreeState : int { kIdle, kChecking };

struct PendingFree {
    HMODULE module;
    ModuleRange range;
    int state;
    bool recheck;
    PendingFree* next;
    PendingFree* nextClaimed;
};

CriticalSection PendingLock;
PendingFree* Pending = nullptr;  // under PendingLock

bool ImageOf(HMODULE module, ModuleRange* range) noexcept {
    HMODULE found = nullptr;
    if (!module ||
        !platform::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                          GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      reinterpret_cast<LPCSTR>(module), &found) ||
        found != module) {
        return false;
    }
    // A loaded module's headers stay mapped as long as it is.
    const auto base = reinterpret_cast<uintptr_t>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    *range = {base, base + nt->OptionalHeader.SizeOfImage};
    return true;
}

// The caller has claimed `entry` (kChecking).
void TryFree(PendingFree* entry) noexcept {
    for (;;) {
        DropModuleWork(entry->range);
        DropModuleCallbacks(entry->range);
        const bool running = RunsModuleWork(entry->range) || RunsModuleCallbacks(entry->range);
        {
            LockGuard guard(PendingLock);
            if (entry->recheck) {
                entry->recheck = false;
                continue;
            }
            if (running) {
                entry->state = kIdle;  // the return of that callback looks again
                return;
            }
            for (PendingFree** link = &Pending; *link; link = &(*link)->next) {
                if (*link == entry) {
                    *link = entry->next;
                    break;
                }
            }
            PendingFrees.fetch_sub(1, std::memory_order_seq_cst);
        }
        platform::FreeLibrary(entry->module);
        delete entry;
        return;
    }
}

}  // namespace

int32_t ReleaseModule(HMODULE module, DWORD* refusal) noexcept {
    DWORD ignored;
    if (!refusal) refusal = &ignored;
    ModuleRange range{};
    if (!module || module == ModuleInstance) {
        *refusal = AUSRVC_ERROR_INVALID_ARGUMENT;
        return AUSRVC_FAILED;
    }
    if (!ImageOf(module, &range)) {
        *refusal = AUSRVC_ERROR_NOT_A_MODULE;
        return AUSRVC_FAILED;
    }
    auto* entry = NewObject<PendingFree>(module, range, int{kChecking}, false, nullptr, nullptr);
    if (!entry) {
        *refusal = AUSRVC_ERROR_NO_MEMORY;
        return AUSRVC_FAILED;
    }
    {
        LockGuard guard(PendingLock);
        entry->next = Pending;
        Pending = entry;
        // Before any queue is looked at: a callback that returns after its queue was seen
        // running it then finds the free waiting. The running threads mark a call's end
        // with a plain store: the flush makes each such store seen here, or this count
        // seen there (core/work_queue.cpp, Leave).
        PendingFrees.fetch_add(1, std::memory_order_seq_cst);
    }
    platform::FlushProcessWriteBuffers();
    TryFree(entry);
    return AUSRVC_OK;
}

std::atomic<long> PendingFrees{0};

void RunDeferredFrees(const void* callback, const void* release) noexcept {
    PendingFree* claimed = nullptr;
    {
        LockGuard guard(PendingLock);
        for (PendingFree* e = Pending; e; e = e->next) {
            if (!e->range.Holds(callback) && !e->range.Holds(release)) continue;
            if (e->state == kIdle) {
                e->state = kChecking;
                e->nextClaimed = claimed;
                claimed = e;
            } else {
                e->recheck = true;
            }
        }
    }
    while (claimed) {
        PendingFree* next = claimed->nextClaimed;
        TryFree(claimed);
        claimed = next;
    }
}

}  // namespace ausrvc

using namespace ausrvc;

extern "C" int32_t AuSrvcFreeModule(HMODULE module) {
    DWORD refusal = 0;
    return ReleaseModule(module, &refusal) == AUSRVC_OK ? AUSRVC_OK : FailWith(refusal);
}
