// Callers' locks: platform critical sections allocated by the library, handed out as
// opaque addresses.
#include "ausrvc.h"
#include "core/last_error.h"
#include "core/platform.h"

extern "C" void AuSrvcCSCreate(void** lock) {
    if (!lock) return;
    auto* section = ausrvc::NewObject<CRITICAL_SECTION>();
    if (section) {
        InitializeCriticalSection(section);
    } else {
        SetLastError(AUSRVC_ERROR_NO_MEMORY);
    }
    *lock = section;
}

extern "C" void AuSrvcCSEnter(void* lock) {
    if (lock) EnterCriticalSection(static_cast<CRITICAL_SECTION*>(lock));
}

extern "C" void AuSrvcCSLeave(void* lock) {
    if (lock) LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(lock));
}

extern "C" void AuSrvcCSDelete(void* lock) {
    if (!lock) return;
    auto* section = static_cast<CRITICAL_SECTION*>(lock);
    DeleteCriticalSection(section);
    delete section;
}
