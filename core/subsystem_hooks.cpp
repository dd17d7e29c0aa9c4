#include "core/subsystem_hooks.h"

namespace ausrvc {

namespace {

constexpr int kMaxSubsystems = 4;

// Constant-initialised: filled by other translation units' static constructors, whatever
// their order relative to this one, and kept in load order.
const SubsystemHooks* Registered[kMaxSubsystems];
int RegisteredCount;

template <class Call>
void EachInOrder(Call&& call) noexcept {
    for (int i = 0; i < RegisteredCount; ++i) call(*Registered[i]);
}

}  // namespace

void AddSubsystemHooks(const SubsystemHooks& hooks) noexcept {
    if (RegisteredCount == kMaxSubsystems) return;
    int at = RegisteredCount++;
    for (; at > 0 && Registered[at - 1]->order > hooks.order; --at) {
        Registered[at] = Registered[at - 1];
    }
    Registered[at] = &hooks;
}

void FirstStartupHooks() noexcept {
    EachInOrder([](const SubsystemHooks& h) {
        if (h.firstStartup) h.firstStartup();
    });
}

void LastShutdownHooks() noexcept {
    EachInOrder([](const SubsystemHooks& h) {
        if (h.lastShutdown) h.lastShutdown();
    });
}

void AfterLastShutdownHooks() noexcept {
    EachInOrder([](const SubsystemHooks& h) {
        if (h.afterLastShutdown) h.afterLastShutdown();
    });
}

void ContextEnds(uint32_t thread) noexcept {
    EachInOrder([thread](const SubsystemHooks& h) {
        if (h.contextEnds) h.contextEnds(thread);
    });
}

void DropModuleCallbacks(ModuleRange module) noexcept {
    EachInOrder([module](const SubsystemHooks& h) {
        if (h.dropModule) h.dropModule(module);
    });
}

bool RunsModuleCallbacks(ModuleRange module) noexcept {
    bool runs = false;
    EachInOrder([module, &runs](const SubsystemHooks& h) {
        if (!runs && h.runsModule) runs = h.runsModule(module);
    });
    return runs;
}

}  // namespace ausrvc
