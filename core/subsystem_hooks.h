// How core tells the subsystems above it about the library's life, contexts that end and
// modules that go, without knowing them: each subsystem that keeps state of its own
// registers its hooks once, at load (from the constructor of a static object of its own),
// with its place in the load order, and core calls every registered hook in that order:
//   1 timers (timers/), 2 configuration (config/), 3 plug-ins (plugin/).
// A subsystem leaves out (null) the hooks it has no use for.
#ifndef AUSRVC_CORE_SUBSYSTEM_HOOKS_H
#define AUSRVC_CORE_SUBSYSTEM_HOOKS_H

#include <cstdint>

namespace ausrvc {

// The image of a module: callbacks whose address lies in [base, end) are its code.
struct ModuleRange {
    uintptr_t base;
    uintptr_t end;
    bool Holds(const void* code) const noexcept {
        const auto at = reinterpret_cast<uintptr_t>(code);
        return at >= base && at < end;
    }
};

// A function's address, for ModuleRange::Holds and the running-call checks.
template <class F>
const void* CodeOf(F* function) noexcept {
    return reinterpret_cast<const void*>(function);
}

struct SubsystemHooks {
    int order;  // the subsystem's place in the load order (above)
    // On the thread of the first start-up, once the main context exists.
    void (*firstStartup)() noexcept;
    // On the thread of the last shut-down, before the main context goes: takes what is to
    // be released once the shut-down is over.
    void (*lastShutdown)() noexcept;
    // Once the last shut-down is over (a start-up may already run on another thread):
    // releases what lastShutdown took.
    void (*afterLastShutdown)() noexcept;
    // Once a context's work queue has been released: gives back what the subsystem holds
    // for the context of `thread`. On that thread, or, for a main context whose thread
    // ended, on the thread of the last shut-down.
    void (*contextEnds)(uint32_t thread) noexcept;
    // Any thread: releases every host callback held whose code lies in the module.
    void (*dropModule)(ModuleRange module) noexcept;
    // Any thread: whether a host callback in the module is running now.
    bool (*runsModule)(ModuleRange module) noexcept;
};

// At load only, before any export can run. The hooks must live as long as the library.
void AddSubsystemHooks(const SubsystemHooks& hooks) noexcept;

// Call the hook of every subsystem that has one, in load order.
void FirstStartupHooks() noexcept;
void LastShutdownHooks() noexcept;
void AfterLastShutdownHooks() noexcept;
void ContextEnds(uint32_t thread) noexcept;
void DropModuleCallbacks(ModuleRange module) noexcept;
bool RunsModuleCallbacks(ModuleRange module) noexcept;

// Registers `hooks` from the constructor of a static object: one a subsystem.
struct SubsystemRegistration {
    explicit SubsystemRegistration(const SubsystemHooks& hooks) noexcept {
        AddSubsystemHooks(hooks);
    }
};

}  // namespace ausrvc

#endif
