#include "addr/refusal.h"

#include "ausrvc_base.h"

#if defined(_WIN32)
// KERNEL32's, declared as <windows.h> declares it, which this folder does without.
extern "C" __declspec(dllimport) void __stdcall SetLastError(unsigned long code);
#endif

namespace ausrvc {

int32_t RefuseAddress(uint32_t error) noexcept {
#if defined(_WIN32)
    SetLastError(error);
#else
    static_cast<void>(error);
#endif
    return AUSRVC_FAILED;
}

}  // namespace ausrvc
