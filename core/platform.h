// The one seam for the platform calls the library makes that can fail, and for the calls
// that release what they acquired or deliver messages. Library code calls them as
// platform::Name(...), never directly (tests/fault/seam_check.cmake keeps it so).
//
// In the shipped DLL each name is the platform function itself (a using-declaration): the
// same machine code as a direct call. In the seam build of the library's
// objects (AUSRVC_PLATFORM_SEAM, used by the fault-injection driver and the benchmarks),
// each goes through a table of the real functions that a test may replace, and every
// fallible call can be told to fail exactly as the platform fails: with the result and
// the last-error value listed here.
//
// Adding a call: list it below (fallible or routed), then call it as platform::Name. Only
// a call that cannot fail may be made directly, named with why in tests/fault/seam_allow.txt:
// tests/fault/seam_imports.cmake fails for any other function that library code imports.
#ifndef AUSRVC_CORE_PLATFORM_H
#define AUSRVC_CORE_PLATFORM_H

#include <windows.h>

#include <ntsecapi.h>
#include <process.h>

#include <type_traits>

#include "core/allocation.h"
#include "core/owned.h"

namespace ausrvc {
namespace platform {

// What a profile reader gives when the platform cannot read: the default, as for a file
// or key that is absent.
inline DWORD ProfileStringFailure(LPCSTR, LPCSTR, LPCSTR fallback, LPSTR out, DWORD size,
                                  LPCSTR) noexcept {
    if (!out || size == 0) return 0;
    DWORD n = 0;
    for (; fallback && fallback[n] && n + 1 < size; ++n) out[n] = fallback[n];
    out[n] = '\0';
    return n;
}

// The two lists are kept one call a line, as written.
// clang-format off

// X(name, result on failure (a callable taking the call's arguments), last error).
#define AUSRVC_FALLIBLE_CALLS(X)                                                            \
    X(GlobalAlloc, [](auto...) { return HGLOBAL{}; }, ERROR_NOT_ENOUGH_MEMORY)              \
    X(GlobalLock, [](auto...) { return LPVOID{}; }, ERROR_DISCARDED)                        \
    X(GlobalReAlloc, [](auto...) { return HGLOBAL{}; }, ERROR_NOT_ENOUGH_MEMORY)            \
    X(GlobalHandle, [](auto...) { return HGLOBAL{}; }, ERROR_INVALID_HANDLE)                \
    X(VirtualQuery, [](auto...) { return SIZE_T{0}; }, ERROR_INVALID_PARAMETER)             \
    X(RegisterClassA, [](auto...) { return ATOM{0}; }, ERROR_NOT_ENOUGH_MEMORY)             \
    X(CreateWindowExA, [](auto...) { return HWND{}; }, ERROR_NOT_ENOUGH_MEMORY)             \
    X(PostMessageA, [](auto...) { return BOOL{FALSE}; }, ERROR_NOT_ENOUGH_QUOTA)            \
    X(PostThreadMessageA, [](auto...) { return BOOL{FALSE}; }, ERROR_NOT_ENOUGH_QUOTA)      \
    X(SendMessageA, [](auto...) { return LRESULT{0}; }, ERROR_NOT_ENOUGH_MEMORY)            \
    X(GetMessageA, [](auto...) { return BOOL{-1}; }, ERROR_NOT_ENOUGH_MEMORY)               \
    X(PeekMessageA, [](auto...) { return BOOL{FALSE}; }, ERROR_NOT_ENOUGH_MEMORY)           \
    X(SetTimer, [](auto...) { return UINT_PTR{0}; }, ERROR_NO_SYSTEM_RESOURCES)             \
    X(CreateEventA, [](auto...) { return HANDLE{}; }, ERROR_NO_SYSTEM_RESOURCES)            \
    X(SetEvent, [](auto...) { return BOOL{FALSE}; }, ERROR_INVALID_HANDLE)                  \
    X(_beginthreadex, [](auto...) { return uintptr_t{0}; }, ERROR_NOT_ENOUGH_MEMORY)        \
    X(WaitForSingleObject, [](auto...) { return DWORD{WAIT_FAILED}; }, ERROR_INVALID_HANDLE) \
    X(WaitForMultipleObjects, [](auto...) { return DWORD{WAIT_FAILED}; },                   \
      ERROR_INVALID_HANDLE)                                                                 \
    X(GetModuleFileNameA, [](auto...) { return DWORD{0}; }, ERROR_NOT_ENOUGH_MEMORY)        \
    X(GetFullPathNameA, [](auto...) { return DWORD{0}; }, ERROR_NOT_ENOUGH_MEMORY)          \
    X(FindFirstFileA, [](auto...) { return INVALID_HANDLE_VALUE; }, ERROR_NOT_ENOUGH_MEMORY) \
    X(FindNextFileA, [](auto...) { return BOOL{FALSE}; }, ERROR_NOT_ENOUGH_MEMORY)          \
    X(LoadLibraryA, [](auto...) { return HMODULE{}; }, ERROR_NOT_ENOUGH_MEMORY)             \
    X(GetProcAddress, [](auto...) { return FARPROC{}; }, ERROR_PROC_NOT_FOUND)              \
    X(RegOpenKeyExA, [](auto...) { return LONG{ERROR_NOT_ENOUGH_MEMORY}; },                 \
      ERROR_NOT_ENOUGH_MEMORY)                                                              \
    X(RegQueryValueExA, [](auto...) { return LONG{ERROR_NOT_ENOUGH_MEMORY}; },              \
      ERROR_NOT_ENOUGH_MEMORY)                                                              \
    X(GetPrivateProfileStringA, ProfileStringFailure, ERROR_FILE_NOT_FOUND)                 \
    X(GetPrivateProfileIntA, [](auto, auto, INT fallback, auto) { return UINT(fallback); }, \
      ERROR_FILE_NOT_FOUND)                                                                 \
    X(GetPrivateProfileStructA, [](auto...) { return BOOL{FALSE}; }, ERROR_FILE_NOT_FOUND)  \
    X(WritePrivateProfileStringA, [](auto...) { return BOOL{FALSE}; }, ERROR_ACCESS_DENIED) \
    X(WritePrivateProfileStructA, [](auto...) { return BOOL{FALSE}; }, ERROR_ACCESS_DENIED) \
    X(GetFileAttributesA, [](auto...) { return DWORD{INVALID_FILE_ATTRIBUTES}; },           \
      ERROR_FILE_NOT_FOUND)                                                                 \
    X(SetFileAttributesA, [](auto...) { return BOOL{FALSE}; }, ERROR_ACCESS_DENIED)         \
    X(GetVersionExA, [](auto...) { return BOOL{FALSE}; }, ERROR_INVALID_PARAMETER)         \
    X(OpenThread, [](auto...) { return HANDLE{}; }, ERROR_NOT_ENOUGH_MEMORY)                \
    X(GetModuleHandleExA, [](auto...) { return BOOL{FALSE}; }, ERROR_MOD_NOT_FOUND)         \
    X(GetThreadPriority, [](auto...) { return int{THREAD_PRIORITY_ERROR_RETURN}; },         \
      ERROR_INVALID_HANDLE)                                                                 \
    X(SetThreadPriority, [](auto...) { return BOOL{FALSE}; }, ERROR_INVALID_HANDLE)         \
    X(FlsAlloc, [](auto...) { return DWORD{FLS_OUT_OF_INDEXES}; }, ERROR_NO_SYSTEM_RESOURCES) \
    X(FlsSetValue, [](auto...) { return BOOL{FALSE}; }, ERROR_NOT_ENOUGH_MEMORY)            \
    X(SystemFunction036, [](auto...) { return BOOLEAN{FALSE}; }, ERROR_NOT_ENOUGH_MEMORY)

// Calls that are never failed: they release what a fallible call acquired, or deliver
// messages. The seam build routes them too, so that a test can keep a ledger of what is
// held and a benchmark can replace the delivery.
#define AUSRVC_ROUTED_CALLS(X) \
    X(GlobalUnlock)            \
    X(GlobalFree)              \
    X(UnregisterClassA)        \
    X(DestroyWindow)           \
    X(DispatchMessageA)        \
    X(KillTimer)               \
    X(CloseHandle)             \
    X(FindClose)               \
    X(FreeLibrary)             \
    X(FreeLibraryAndExitThread) \
    X(FlsFree)                 \
    X(FlushProcessWriteBuffers) \
    X(RegCloseKey)

// clang-format on

#if !defined(AUSRVC_PLATFORM_SEAM)

// The platform's own functions under the seam's names: a call through the seam is the
// very same call.
#define AUSRVC_USE_CALL(name, ...) using ::name;
AUSRVC_FALLIBLE_CALLS(AUSRVC_USE_CALL)
AUSRVC_ROUTED_CALLS(AUSRVC_USE_CALL)
#undef AUSRVC_USE_CALL

#else  // the seam build

// Every call by name, for counting, failing and printing.
enum class Call : int {
#define AUSRVC_CALL_NAME(name, ...) name,
    AUSRVC_FALLIBLE_CALLS(AUSRVC_CALL_NAME) Allocation,
    AUSRVC_ROUTED_CALLS(AUSRVC_CALL_NAME) Count
#undef AUSRVC_CALL_NAME
};
const char* CallName(Call call) noexcept;
constexpr bool IsFallible(Call call) noexcept { return call <= Call::Allocation; }

// The functions the seam calls on, the platform's own unless a test put others in.
struct Table {
#define AUSRVC_TABLE_ENTRY(name, ...) decltype(&::name) name = &::name;
    AUSRVC_FALLIBLE_CALLS(AUSRVC_TABLE_ENTRY)
    AUSRVC_ROUTED_CALLS(AUSRVC_TABLE_ENTRY)
#undef AUSRVC_TABLE_ENTRY
};
extern Table Calls;

// Counts every fallible call; true when this one is to fail (core/platform_seam.cpp).
// Neither is called while SeamCounting (core/allocation.h) is off.
bool Refuse(Call call) noexcept;
// Every routed call, after it was made.
void Routed(Call call) noexcept;

#define AUSRVC_SEAM_FALLIBLE(name, failure, error)                                \
    template <class... Args>                                                      \
    inline auto name(Args... args) noexcept {                                     \
        using Result = decltype(Calls.name(args...));                             \
        if (SeamCounting.load(std::memory_order_relaxed) && Refuse(Call::name)) { \
            const Result result = static_cast<Result>((failure)(args...));        \
            ::SetLastError(error);                                                \
            return result;                                                        \
        }                                                                         \
        return Calls.name(args...);                                               \
    }
// A call that returns nothing may not return at all (FreeLibraryAndExitThread): it is
// counted before it is made.
#define AUSRVC_SEAM_ROUTED(name)                                                  \
    template <class... Args>                                                      \
    inline auto name(Args... args) noexcept {                                     \
        if constexpr (std::is_void_v<decltype(Calls.name(args...))>) {            \
            if (SeamCounting.load(std::memory_order_relaxed)) Routed(Call::name); \
            Calls.name(args...);                                                  \
        } else {                                                                  \
            auto result = Calls.name(args...);                                    \
            if (SeamCounting.load(std::memory_order_relaxed)) Routed(Call::name); \
            return result;                                                        \
        }                                                                         \
    }
AUSRVC_FALLIBLE_CALLS(AUSRVC_SEAM_FALLIBLE)
AUSRVC_ROUTED_CALLS(AUSRVC_SEAM_ROUTED)
#undef AUSRVC_SEAM_FALLIBLE
#undef AUSRVC_SEAM_ROUTED

#endif

// The lock of a live block that is not discarded: one just resized, or one whose resize
// was refused. The platform refuses a lock only for discarded memory, so this is no
// fallible call (the lock of a new block is: a block of size 0 is made discarded).
inline LPVOID LockLiveBlock(HGLOBAL block) noexcept {
#if defined(AUSRVC_PLATFORM_SEAM)
    return Calls.GlobalLock(block);
#else
    return ::GlobalLock(block);
#endif
}

}  // namespace platform

// A handle of the library's own, closed unless let go of.
struct CloseOwnedHandle {
    void operator()(HANDLE handle) const noexcept { platform::CloseHandle(handle); }
};
using OwnedHandle = Owned<HANDLE, CloseOwnedHandle>;

}  // namespace ausrvc

#endif
