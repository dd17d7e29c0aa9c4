// AuSrvcLoadPlugIn / AuSrvcFreePlugIn: plug-in modules in the slot table.
#include <cstring>

#include "ausrvc.h"
#include "core/last_error.h"
#include "core/module_free.h"
#include "core/module_state.h"
#include "core/platform.h"
#include "plugin/plugin_slots.h"

using namespace ausrvc;

namespace {

// The lowest empty slot from 1 up now holds `module`; 0 when every slot is taken.
int64_t TakeSlot(HMODULE module) {
    for (int slot = 1; slot < kPlugInSlotCount; ++slot) {
        if (!PlugInSlots[slot]) {
            PlugInSlots[slot] = module;
            return slot;
        }
    }
    return 0;
}

}  // namespace

extern "C" int32_t AuSrvcLoadPlugIn(PlugInRecord* record, uint16_t count, const char* const* names,
                                    FARPROC* procedures) {
    if (!record) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    record->slot = 0;
    if (count != 0 && (!names || !procedures)) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    // A path without a terminator in the field would be read past the record.
    if (!std::memchr(record->path, '\0', sizeof record->path)) {
        return FailWith(AUSRVC_ERROR_TOO_LONG);
    }
    HMODULE module = platform::LoadLibraryA(record->path);
    if (!module) return AUSRVC_FAILED;  // the loader's reason
    record->slot = TakeSlot(module);
    for (uint16_t i = 0; i < count; ++i) procedures[i] = platform::GetProcAddress(module, names[i]);
    // Loaded, but with no slot: the one success that tells why.
    if (record->slot == 0) SetLastError(AUSRVC_ERROR_NO_SLOT);
    return AUSRVC_OK;
}

extern "C" int32_t AuSrvcFreePlugIn(int64_t slot) {
    if (slot < 1 || slot >= kPlugInSlotCount) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    HMODULE module = PlugInSlots[slot];
    PlugInSlots[slot] = nullptr;
    if (!module) return FailWith(AUSRVC_ERROR_INVALID_HANDLE);
    // Freed once none of its code can be called by the library any more.
    if (ReleaseModule(module) != AUSRVC_OK) platform::FreeLibrary(module);
    return AUSRVC_OK;
}
