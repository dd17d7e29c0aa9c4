// The library's own allocations, in one place. Platform-free. They never throw: when
// memory runs out they give null, which every caller turns into its failure result. The
// seam build of the library's objects (AUSRVC_PLATFORM_SEAM) can make any one of them fail.
#ifndef AUSRVC_CORE_ALLOCATION_H
#define AUSRVC_CORE_ALLOCATION_H

#include <atomic>
#include <cstddef>
#include <new>
#include <utility>

namespace ausrvc {

#if defined(AUSRVC_PLATFORM_SEAM)
// Whether the seam counts its calls, and so can fail them (core/platform_seam.cpp). On
// unless a benchmark turns it off, to measure the library without the count.
extern std::atomic<bool> SeamCounting;
// Counts the allocation as a fallible call; true when it is to fail.
bool CountAllocation() noexcept;
inline bool RefuseAllocation() noexcept {
    return SeamCounting.load(std::memory_order_relaxed) && CountAllocation();
}
#else
constexpr bool RefuseAllocation() noexcept { return false; }
#endif

// Default-initialised, as a plain new-expression makes it.
template <class T>
T* NewObject() noexcept {
    if (RefuseAllocation()) return nullptr;
    return new (std::nothrow) T;
}

template <class T, class... Args>
T* NewObject(Args&&... args) noexcept {
    if (RefuseAllocation()) return nullptr;
    return new (std::nothrow) T{std::forward<Args>(args)...};
}

// `count` value-initialised elements.
template <class T>
T* NewArray(size_t count) noexcept {
    if (RefuseAllocation()) return nullptr;
    return new (std::nothrow) T[count]();
}

}  // namespace ausrvc

#endif
