// Tick count and sleep for callers.
#include "ausrvc.h"

extern "C" uint32_t AuSrvcGetTickCount(void) {
    // 0 is kept free for callers that use it as "no time taken yet".
    DWORD ticks = GetTickCount();
    return ticks != 0 ? ticks : 1;
}

extern "C" void AuSrvcSleep(uint32_t milliseconds) {
    // Sleep(0) would give up the rest of the time slice; 0 means "do not wait at all".
    if (milliseconds != 0) Sleep(milliseconds);
}
