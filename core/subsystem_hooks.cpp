#include "core/subsystem_hooks.h"

namespace ausrvc {

namespace {

constexpr int kMaxSubsystems = 4;

// Constant-initialised: filled by other translation units' static constructors, whatever
// their order relative to this one.
const SubsystemHooks* Registered[kMaxSubsystems];
int RegisteredCount;

}  // namespace

void AddSubsystemHooks(const SubsystemHooks& hooks) noexcept {
    if (RegisteredCount < kMaxSubsystems) Registered[RegisteredCount++] = &hooks;
}

void ContextEnds() noexcept {
    for (int i = 0; i < RegisteredCount; ++i) {
        if (Registered[i]->contextEnds) Registered[i]->contextEnds();
    }
}

void DropModuleCallbacks(ModuleRange module) noexcept {
    for (int i = 0; i < RegisteredCount; ++i) {
        if (Registered[i]->dropModule) Registered[i]->dropModule(module);
    }
}

bool RunsModuleCallbacks(ModuleRange module) noexcept {
    for (int i = 0; i < RegisteredCount; ++i) {
        if (Registered[i]->runsModule && Registered[i]->runsModule(module)) return true;
    }
    return false;
}

}  // namespace ausrvc
