// What the library holds of the platform's resources, kept by wrappers that the fault
// driver puts into the seam's table: every window, class, hook, handle, timer, search,
// module, key and global block acquired through the seam and not yet released.
#ifndef AUSRVC_TESTS_FAULT_LEDGER_H
#define AUSRVC_TESTS_FAULT_LEDGER_H

#include <windows.h>

#include <cstdint>
#include <string>

namespace fault {

enum class Resource { Window, Class, Handle, Timer, Search, Module, Key, GlobalBlock, Count };

const char* ResourceName(Resource resource);

// Puts the ledger's wrappers into the seam's table (once, before any library call).
void InstallLedger();

// Resources held right now, by kind; and all of them in one line for a message.
long Held(Resource resource);
long HeldInAll();
std::string HeldText();

}  // namespace fault

#endif
