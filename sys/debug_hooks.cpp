// The debug hooks of the interface. They exist so that callers built against them link
// and run; they read no argument and keep nothing.
#include "ausrvc.h"

extern "C" void AuSrvcAssert(const char*, const char*, int) {}

extern "C" void AuSrvcDebugSetModuleName(const char*) {}

extern "C" void AuSrvcDebugSetModuleID(uint32_t) {}

extern "C" void AuSrvcDebugTraceX(uint32_t, const char*, ...) {}

extern "C" int32_t AuSrvcGetDebugLevel(void) { return 0; }
