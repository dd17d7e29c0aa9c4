// Checks of the thread a function's comment names ("Owner thread only"). In the seam build
// of the library's objects, which the fault driver, the stress suite and the benchmarks
// use, a call on another thread ends the process with a message naming the function, so
// the test that made it fails; in the shipped DLL the check is nothing.
#ifndef AUSRVC_CORE_THREAD_AFFINITY_H
#define AUSRVC_CORE_THREAD_AFFINITY_H

#include <windows.h>

namespace ausrvc {

#if defined(AUSRVC_PLATFORM_SEAM)
[[noreturn]] void WrongThread(const char* function, DWORD owner) noexcept;
#define AUSRVC_ON_OWNER_THREAD(owner)                                                \
    do {                                                                             \
        const DWORD owner_ = (owner);                                                \
        if (owner_ != GetCurrentThreadId()) ::ausrvc::WrongThread(__func__, owner_); \
    } while (false)
#else
#define AUSRVC_ON_OWNER_THREAD(owner) static_cast<void>(0)
#endif

}  // namespace ausrvc

#endif
