// The slot table, and how the library's life empties it: the first start-up forgets every
// slot, the last shut-down takes the plug-ins still held and frees them once it is over.
#include "plugin/plugin_slots.h"

#include "core/lock.h"
#include "core/module_free.h"
#include "core/platform.h"
#include "core/subsystem_hooks.h"

namespace ausrvc {

// Static data with its initial value: no construction needed.
HMODULE PlugInSlots[kPlugInSlotCount] = {};

namespace {

// What a last shut-down took, until it is over; another last shut-down may follow before
// the first has freed its own, hence the lock.
CriticalSection TakenLock;
HMODULE Taken[kPlugInSlotCount];
int TakenCount = 0;

// Forgets every slot without releasing its module.
void ClearPlugInSlots() noexcept {
    for (HMODULE& slot : PlugInSlots) slot = nullptr;
}

void TakePlugInSlots() noexcept {
    LockGuard guard(TakenLock);
    for (int i = 1; i < kPlugInSlotCount && TakenCount < kPlugInSlotCount; ++i) {
        if (PlugInSlots[i]) {
            Taken[TakenCount++] = PlugInSlots[i];
            PlugInSlots[i] = nullptr;
        }
    }
}

// Freed once the shut-down is over: a module's entry point runs under the loader lock,
// and a start-up that another thread makes under that lock meanwhile would wait for the
// shut-down, which would wait for the lock.
void FreeTaken() noexcept {
    HMODULE freeing[kPlugInSlotCount];
    int count;
    {
        LockGuard guard(TakenLock);
        count = TakenCount;
        for (int i = 0; i < count; ++i) freeing[i] = Taken[i];
        TakenCount = 0;
    }
    for (int i = 0; i < count; ++i) {
        if (ReleaseModule(freeing[i]) != AUSRVC_OK) platform::FreeLibrary(freeing[i]);
    }
}

const SubsystemHooks PlugInHooks = {3,       ClearPlugInSlots, TakePlugInSlots, FreeTaken,
                                    nullptr, nullptr,          nullptr};
const SubsystemRegistration Registered(PlugInHooks);

}  // namespace

}  // namespace ausrvc
