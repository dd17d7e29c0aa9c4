#include "timers/timer.h"

#include <new>

#include "core/context_switch.h"
#include "core/module_state.h"
#include "core/platform.h"

using namespace ausrvc;

namespace {

uint32_t Key(UINT_PTR systemId) noexcept { return static_cast<uint32_t>(systemId); }

TimerRecord* Head(uint32_t key) noexcept {
    return reinterpret_cast<TimerRecord*>(TimerSystemIds.Find(key));
}

// Erase then Insert of one key never grows the table, so it cannot fail.
void SetHead(uint32_t key, TimerRecord* head) noexcept {
    TimerSystemIds.Erase(key);
    if (head) TimerSystemIds.Insert(key, reinterpret_cast<uint64_t>(head));
}

// TimerLock held. Counts on from the last identifier, skipping 0 and every identifier still
// pending, so that a caller's identifier names one timer until it expires or is stopped.
uint32_t NextTimerId() noexcept {
    do {
        ++LastTimerId;
    } while (LastTimerId == 0 || PendingTimers.Find(LastTimerId) != 0);
    return LastTimerId;
}

// On the owner thread, from a work item: kills the system timer of a timer stopped
// elsewhere, unless its expiry has already done so. The timer identifier tells the
// stopped record from a later one that may have got the same system number.
void KillStoppedTimer(uint64_t systemId, uint64_t timerId) {
    TimerRecord* record = nullptr;
    {
        LockGuard guard(TimerLock);
        const DWORD self = GetCurrentThreadId();
        for (TimerRecord* r = Head(Key(systemId)); r; r = r->nextSameSystemId) {
            if (r->ownerThread == self && r->systemId == systemId && !r->active &&
                r->timerId == timerId) {
                record = DetachTimer(self, static_cast<UINT_PTR>(systemId));
                break;
            }
        }
    }
    if (!record) return;
    platform::KillTimer(nullptr, record->systemId);
    delete record;
}

// A stop from another thread cannot kill the system timer (KillTimer works only on the
// owner thread), and a long timer would hold it until it expired. When the owner is a
// context, a work item has it killed at the next dispatch; otherwise the expiry does it.
void AskOwnerToKill(DWORD owner, UINT_PTR systemId, uint32_t timerId) noexcept {
    HWND window;
    {
        LockGuard guard(ContextLock);
        window = reinterpret_cast<HWND>(ContextWindows.Find(owner));
    }
    if (window) PostWorkItem(window, KillStoppedTimer, systemId, timerId);
}

}  // namespace

namespace ausrvc {

bool AttachTimer(TimerRecord* record, TimerRecord** stale) noexcept {
    *stale = DetachTimer(record->ownerThread, record->systemId);
    if (*stale && (*stale)->active) {
        PendingTimers.Erase((*stale)->timerId);
        (*stale)->active = 0;
    }
    uint32_t key = Key(record->systemId);
    record->nextSameSystemId = nullptr;
    TimerRecord* head = Head(key);
    if (!head) return TimerSystemIds.Insert(key, reinterpret_cast<uint64_t>(record));
    while (head->nextSameSystemId) head = head->nextSameSystemId;
    head->nextSameSystemId = record;
    return true;
}

TimerRecord* DetachTimer(DWORD owner, UINT_PTR systemId) noexcept {
    uint32_t key = Key(systemId);
    TimerRecord* previous = nullptr;
    for (TimerRecord* r = Head(key); r; previous = r, r = r->nextSameSystemId) {
        if (r->ownerThread != owner || r->systemId != systemId) continue;
        if (previous) {
            previous->nextSameSystemId = r->nextSameSystemId;
        } else {
            SetHead(key, r->nextSameSystemId);
        }
        r->nextSameSystemId = nullptr;
        return r;
    }
    return nullptr;
}

void CALLBACK TimerExpiryProc(HWND, UINT, UINT_PTR systemId, DWORD) {
    TimerRecord* record;
    {
        LockGuard guard(TimerLock);
        // Absent: a WM_TIMER fetched before the timer was stopped on this thread.
        record = DetachTimer(GetCurrentThreadId(), systemId);
        if (!record) return;
        if (record->active) PendingTimers.Erase(record->timerId);
    }
    // Also the clean-up of a timer stopped from another thread, which could not kill it.
    platform::KillTimer(nullptr, systemId);
    const bool fire = record->active != 0;
    const TimerCallback callback = record->callback;
    const uint32_t timerId = record->timerId, value = record->value;
    delete record;
    if (fire) callback(timerId, value);
}

void ReleaseThreadTimers() noexcept {
    const DWORD self = GetCurrentThreadId();
    TimerRecord* gathered = nullptr;
    {
        LockGuard guard(TimerLock);
        TimerSystemIds.ForEach([self, &gathered](uint32_t, uint64_t head) {
            for (auto* r = reinterpret_cast<TimerRecord*>(head); r; r = r->nextSameSystemId) {
                if (r->ownerThread != self) continue;
                r->nextReleased = gathered;
                gathered = r;
            }
        });
        for (TimerRecord* r = gathered; r; r = r->nextReleased) {
            DetachTimer(self, r->systemId);
            if (r->active) PendingTimers.Erase(r->timerId);
            r->active = 0;
        }
    }
    while (gathered) {
        TimerRecord* next = gathered->nextReleased;
        platform::KillTimer(nullptr, gathered->systemId);
        delete gathered;
        gathered = next;
    }
}

}  // namespace ausrvc

extern "C" int32_t AuSrvcTimerStart(uint32_t* timerId, uint32_t elapse, TimerCallback callback,
                                    uint32_t value) {
    if (!timerId || !callback) return AUSRVC_FAILED;
    auto* record = NewObject<TimerRecord>(1, callback, value, 0u, UINT_PTR{0}, GetCurrentThreadId(),
                                          nullptr, nullptr);
    if (!record) return AUSRVC_FAILED;
    record->systemId = platform::SetTimer(nullptr, 0, elapse, TimerExpiryProc);
    if (record->systemId == 0) {
        delete record;
        return AUSRVC_FAILED;
    }

    TimerRecord* stale = nullptr;
    uint32_t id = 0;
    {
        LockGuard guard(TimerLock);
        record->timerId = NextTimerId();
        if (PendingTimers.Insert(record->timerId, reinterpret_cast<uint64_t>(record))) {
            if (AttachTimer(record, &stale)) {
                id = record->timerId;
            } else {
                PendingTimers.Erase(record->timerId);
            }
        }
    }
    delete stale;
    if (id == 0) {
        platform::KillTimer(nullptr, record->systemId);
        delete record;
        return AUSRVC_FAILED;
    }
    // The expiry cannot come before this: it is dispatched by this thread's own loop.
    *timerId = id;
    return AUSRVC_OK;
}

extern "C" int32_t AuSrvcTimerStop(uint32_t timerId) {
    TimerRecord* own = nullptr;
    DWORD ownerThread;
    UINT_PTR systemId;
    {
        LockGuard guard(TimerLock);
        auto* record = reinterpret_cast<TimerRecord*>(PendingTimers.Find(timerId));
        if (!record) return AUSRVC_FAILED;
        PendingTimers.Erase(timerId);
        record->active = 0;
        ownerThread = record->ownerThread;
        systemId = record->systemId;
        // KillTimer works only on the owner thread (elsewhere it fails, or kills that
        // thread's own timer of the same number). Another thread leaves the record chained:
        // the owner's next expiry finds it inactive, kills the system timer and releases it.
        if (record->ownerThread == GetCurrentThreadId()) {
            own = DetachTimer(record->ownerThread, record->systemId);
        }
    }
    if (own) {
        platform::KillTimer(nullptr, own->systemId);
        delete own;
    } else {
        AskOwnerToKill(ownerThread, systemId, timerId);
    }
    return AUSRVC_OK;
}
