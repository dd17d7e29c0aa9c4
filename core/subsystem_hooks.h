// How core tells the subsystems above it about contexts that end and modules that go,
// without knowing them: each subsystem that holds host callbacks registers its hooks once,
// at load (from the constructor of a static object of its own), and core calls every
// registered hook in the order of registration.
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
    // On the thread whose context ends, once its work queue has been released: gives
    // back what the subsystem holds for that thread's context.
    void (*contextEnds)() noexcept;
    // Any thread: releases every host callback held whose code lies in the module.
    void (*dropModule)(ModuleRange module) noexcept;
    // Any thread: whether a host callback in the module is running now.
    bool (*runsModule)(ModuleRange module) noexcept;
};

// At load only, before any export can run. The hooks must live as long as the library.
void AddSubsystemHooks(const SubsystemHooks& hooks) noexcept;

// Calls the hook of every subsystem, in order of registration.
void ContextEnds() noexcept;
void DropModuleCallbacks(ModuleRange module) noexcept;
bool RunsModuleCallbacks(ModuleRange module) noexcept;

}  // namespace ausrvc

#endif
