// CriticalSection and LockGuard: the library's own locks, released on every exit path.
#ifndef AUSRVC_CORE_LOCK_H
#define AUSRVC_CORE_LOCK_H

#include <windows.h>

namespace ausrvc {

class CriticalSection {
public:
    CriticalSection() noexcept { InitializeCriticalSection(&cs_); }
    // A lock held for a few instructions at a time by many threads: a thread that finds it
    // taken spins that many rounds before it sleeps, since a sleep and its wake-up cost
    // far more than the wait (on Wine each is a server call).
    explicit CriticalSection(DWORD spinCount) noexcept {
        InitializeCriticalSectionAndSpinCount(&cs_, spinCount);
    }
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
