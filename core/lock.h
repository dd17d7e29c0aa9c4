// CriticalSection and LockGuard: the library's own locks, released on every exit path.
#ifndef AUSRVC_CORE_LOCK_H
#define AUSRVC_CORE_LOCK_H

#include <windows.h>

namespace ausrvc {

class CriticalSection {
public:
    CriticalSection() noexcept { InitializeCriticalSection(&cs_); }
    ~CriticalSection() { DeleteCriticalSection(&cs_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() noexcept { EnterCriticalSection(&cs_); }
    void Leave() noexcept { LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

class LockGuard {
public:
    explicit LockGuard(CriticalSection& cs) noexcept : cs_(cs) { cs_.Enter(); }
    ~LockGuard() { cs_.Leave(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    CriticalSection& cs_;
};

}  // namespace ausrvc

#endif
