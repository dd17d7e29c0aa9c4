// The plug-ins' module-wide state: the slot table of the loaded plug-ins.
#ifndef AUSRVC_PLUGIN_PLUGIN_SLOTS_H
#define AUSRVC_PLUGIN_PLUGIN_SLOTS_H

#include <windows.h>

namespace ausrvc {

constexpr int kPlugInSlotCount = 256;  // slot 0 is never handed out

// No lock: plug-ins are loaded and freed from one thread at a time.
extern HMODULE PlugInSlots[kPlugInSlotCount];

}  // namespace ausrvc

#endif
