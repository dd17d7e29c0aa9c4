// One-shot timers over the system's window-less thread timers, which are periodic and
// whose numbers are unique only per thread. Callers see the library's own identifiers,
// unique across the process; each record remembers the system timer and its thread.
#ifndef AUSRVC_TIMERS_TIMER_H
#define AUSRVC_TIMERS_TIMER_H

#include "ausrvc.h"

namespace ausrvc {

// One per started timer. Allocated on the owner thread by the start and released on that
// thread once its system timer is killed: at the expiry, or at a stop on that thread.
struct TimerRecord {
    int32_t active = 0;  // 1 from the start until a stop; the expiry calls back only while set
    // Exactly one of the two is set: the classic callback(timerId, value), or the Ex
    // form's callback(first, second), whose release is called when it is stopped unrun.
    TimerCallback callback = nullptr;
    uint32_t value = 0;
    WorkItemCallback workCallback = nullptr;
    WorkItemRelease release = nullptr;
    uint64_t first = 0;
    uint64_t second = 0;
    uint32_t timerId = 0;                     // the library's identifier, the key in PendingTimers
    UINT_PTR systemId = 0;                    // from SetTimer; its low 32 bits key TimerSystemIds
    DWORD ownerThread = 0;                    // the only thread that may kill the system timer
    TimerRecord* nextSameSystemId = nullptr;  // chain of records sharing a system number
    TimerRecord* nextReleased = nullptr;      // TimerLock held: records gathered for release
};

// TimerLock held. Chains `record` into TimerSystemIds. A record found there under the same
// owner thread and system id is one whose system timer is gone (the system never hands out
// a live number twice on one thread): it is unchained, made not pending, and returned for
// the caller to release. Fails only when memory runs out, changing nothing.
bool AttachTimer(TimerRecord* record, TimerRecord** stale) noexcept;

// TimerLock held. Unchains and returns the record of (owner, systemId), or null.
TimerRecord* DetachTimer(DWORD owner, UINT_PTR systemId) noexcept;

// As the context of `owner` ends: releases the record of every timer it started, pending or
// stopped; a pending one's release function is called on the calling thread. On the owner
// thread the system timers are killed; called on another one (the last shut-down of a main
// context whose thread ended), they went with their thread. A later stop of one fails.
void ReleaseThreadTimers(uint32_t owner) noexcept;

// The timer procedure of every system timer the library starts; the system calls it from
// DispatchMessageA on the owner thread. Kills the system timer, releases the record and
// then runs the callback if the timer was still pending: a callback that faults (the
// platform's dispatch swallows the fault) leaves nothing behind.
void CALLBACK TimerExpiryProc(HWND window, UINT message, UINT_PTR systemId, DWORD time);

}  // namespace ausrvc

#endif
