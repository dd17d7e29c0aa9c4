// The default profile's path, and how the library's life sets it: the first start-up points
// it beside the library.
#include "config/profile_state.h"

#include "config/profile_path.h"
#include "core/module_state.h"
#include "core/platform.h"
#include "core/subsystem_hooks.h"

namespace ausrvc {

// Static data with its initial value: no construction needed.
char ProfilePath[kPathSize] = "auvdc.dat";

void SetProfilePath(HMODULE module) noexcept {
    char modulePath[kPathSize];
    DWORD length = platform::GetModuleFileNameA(module, modulePath, sizeof modulePath);
    // 0 is a failure and a full buffer a cut path: either would name the wrong file.
    if (length == 0 || length >= sizeof modulePath) return;
    BuildProfilePath(modulePath, length, ProfilePath);
}

namespace {

void PointBesideTheLibrary() noexcept { SetProfilePath(ModuleInstance); }

const SubsystemHooks ConfigHooks = {2,       PointBesideTheLibrary,
                                    nullptr, nullptr,
                                    nullptr, nullptr,
                                    nullptr};
const SubsystemRegistration Registered(ConfigHooks);

}  // namespace

}  // namespace ausrvc
