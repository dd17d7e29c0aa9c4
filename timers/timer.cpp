#include "timers/timer.h"

#include <new>

#include "core/context_switch.h"
#include "core/last_error.h"
#include "core/module_free.h"
#include "core/module_state.h"
#include "core/owned.h"
#include "core/platform.h"
#include "core/subsystem_hooks.h"
#include "timers/timer_state.h"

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

// A host callback of a timer that runs now (its expiry, or the release of a stopped one),
// so that a module is not freed under it. Kept in an array under TimerLock whose room is
// made when a timer starts, since every entry comes from a timer that was pending: the
// expiry, whose callback may fault (the platform's dispatch swallows faults), allocates
// nothing. An entry a faulting callback left behind is dropped when its thread runs the
// next one at the same depth of its stack or deeper.
struct TimerCall {
    const void* callback;
    const void* release;
    DWORD thread;
    uintptr_t frame;  // an address on the running thread's stack; never read through
};

struct TimerCalls {
    TimerCall* calls = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    ~TimerCalls() { delete[] calls; }
};
TimerCalls Running;

// TimerLock held. Room for every pending timer to be running at once, and one more.
bool ReserveRunning() noexcept {
    const size_t needed = PendingTimers.Size() + Running.count + 1;
    if (Running.capacity >= needed) return true;
    const size_t capacity = needed * 2 > 16 ? needed * 2 : 16;
    auto* fresh = NewArray<TimerCall>(capacity);
    if (!fresh) return false;
    for (size_t i = 0; i < Running.count; ++i) fresh[i] = Running.calls[i];
    delete[] Running.calls;
    Running.calls = fresh;
    Running.capacity = capacity;
    return true;
}

// TimerLock held.
void PushRunning(const TimerCall& call) noexcept {
    for (size_t i = Running.count; i-- > 0;) {
        const TimerCall& r = Running.calls[i];
        if (r.thread == call.thread && r.frame <= call.frame) {
            Running.calls[i] = Running.calls[--Running.count];
        }
    }
    if (Running.count < Running.capacity) Running.calls[Running.count++] = call;
}

void PopRunning(const TimerCall& call) noexcept {
    {
        LockGuard guard(TimerLock);
        for (size_t i = 0; i < Running.count; ++i) {
            if (Running.calls[i].thread == call.thread && Running.calls[i].frame == call.frame) {
                Running.calls[i] = Running.calls[--Running.count];
                break;
            }
        }
    }
    AfterHostCall(call.callback, call.release);
}

uintptr_t FrameOf(const void* local) noexcept { return reinterpret_cast<uintptr_t>(local); }

// On the owner thread, from a work item or its release: kills the system timers of the
// timers stopped elsewhere, unless their expiry has already done so. Released on another
// thread (a main context whose thread ended), it leaves them to ReleaseThreadTimers.
void SweepStoppedTimers(uint64_t owner, uint64_t) {
    const DWORD self = GetCurrentThreadId();
    if (owner != self) return;
    TimerRecord* gathered = nullptr;
    {
        LockGuard guard(TimerLock);
        // A stop from now on asks again.
        TimerSweeps.Erase(self);
        TimerSystemIds.ForEach([self, &gathered](uint32_t, uint64_t head) {
            for (auto* r = reinterpret_cast<TimerRecord*>(head); r; r = r->nextSameSystemId) {
                if (r->ownerThread != self || r->active) continue;
                r->nextReleased = gathered;
                gathered = r;
            }
        });
        for (TimerRecord* r = gathered; r; r = r->nextReleased) DetachTimer(self, r->systemId);
    }
    while (gathered) {
        TimerRecord* next = gathered->nextReleased;
        platform::KillTimer(nullptr, gathered->systemId);
        delete gathered;
        gathered = next;
    }
}

// A stop from another thread cannot kill the system timer (KillTimer works only on the
// owner thread), and a long timer would hold it until it expired. When the owner is a
// context, a work item has it killed at the next dispatch; dropped unrun (the context
// ends first), its release does the same on that thread. Otherwise the expiry does it.
// One such item per owner is on its way at a time, so that a burst of stops does not
// fill the owner's queue (Windows refuses posts beyond 10,000 queued messages); when it
// is refused all the same, the next stop asks again.
void AskOwnerToKill(DWORD owner) noexcept {
    bool marked;
    {
        LockGuard guard(TimerLock);
        if (TimerSweeps.Find(owner)) return;
        marked = TimerSweeps.Insert(owner, 1);
    }
    // The stop succeeds whatever becomes of the post (an owner that is no context refuses
    // it): the caller's last error stays as it was.
    const DWORD error = GetLastError();
    const int32_t posted =
        PostWork(FindContext(owner).queue, SweepStoppedTimers, SweepStoppedTimers, owner, 0);
    if (posted != AUSRVC_OK && marked) {
        LockGuard guard(TimerLock);
        TimerSweeps.Erase(owner);
    }
    SetLastError(error);
}

// The stop of a pending timer; on success its release, if any, has been called on the
// calling thread.
int32_t StopTimer(uint32_t timerId) noexcept {
    TimerRecord* own = nullptr;
    DWORD ownerThread;
    int frame = 0;
    TimerCall call{nullptr, nullptr, GetCurrentThreadId(), FrameOf(&frame)};
    uint64_t first = 0, second = 0;
    WorkItemRelease release = nullptr;
    {
        LockGuard guard(TimerLock);
        auto* record = reinterpret_cast<TimerRecord*>(PendingTimers.Find(timerId));
        if (!record) return AUSRVC_FAILED;
        PendingTimers.Erase(timerId);
        record->active = 0;
        ownerThread = record->ownerThread;
        release = record->release;
        first = record->first;
        second = record->second;
        if (release) {
            call.release = CodeOf(release);
            PushRunning(call);
        }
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
        AskOwnerToKill(ownerThread);
    }
    if (release) {
        release(first, second);
        PopRunning(call);
    }
    return AUSRVC_OK;
}

// A system timer of the calling thread's, killed unless let go of.
struct KillSystemTimer {
    void operator()(UINT_PTR systemId) const noexcept { platform::KillTimer(nullptr, systemId); }
};

int32_t StartTimer(uint32_t* timerId, uint32_t elapse, const TimerRecord& what) noexcept {
    FailureReason why;
    OwnedRecord<TimerRecord> record(NewObject<TimerRecord>(what));
    if (!record) return why.Fail(AUSRVC_ERROR_NO_MEMORY);
    record.Get()->active = 1;
    record.Get()->ownerThread = GetCurrentThreadId();
    Owned<UINT_PTR, KillSystemTimer> systemTimer(
        platform::SetTimer(nullptr, 0, elapse, TimerExpiryProc));
    if (!systemTimer) return why.Fail(GetLastError());  // the platform's reason
    record.Get()->systemId = systemTimer.Get();

    TimerRecord* stale = nullptr;
    uint32_t id = 0;
    {
        LockGuard guard(TimerLock);
        TimerRecord* r = record.Get();
        r->timerId = NextTimerId();
        if (ReserveRunning() && PendingTimers.Insert(r->timerId, reinterpret_cast<uint64_t>(r))) {
            if (AttachTimer(r, &stale)) {
                id = r->timerId;
            } else {
                PendingTimers.Erase(r->timerId);
            }
        }
    }
    OwnedRecord<TimerRecord> released(stale);
    if (id == 0) return why.Fail(AUSRVC_ERROR_NO_MEMORY);
    // Listed: the expiry or a stop releases both from now on. The expiry cannot come
    // before this: it is dispatched by this thread's own loop.
    systemTimer.LetGo();
    record.LetGo();
    *timerId = id;
    return AUSRVC_OK;
}

bool Holds(ModuleRange module, const TimerRecord& r) noexcept {
    return module.Holds(CodeOf(r.callback)) || module.Holds(CodeOf(r.workCallback)) ||
           module.Holds(CodeOf(r.release));
}

// A module's pending timers are stopped, in batches found under the lock.
void DropModuleTimers(ModuleRange module) noexcept {
    for (;;) {
        uint32_t found[32];
        int count = 0;
        {
            LockGuard guard(TimerLock);
            PendingTimers.ForEach([&](uint32_t id, uint64_t value) {
                if (count < 32 && Holds(module, *reinterpret_cast<const TimerRecord*>(value))) {
                    found[count++] = id;
                }
            });
        }
        if (count == 0) return;
        for (int i = 0; i < count; ++i) StopTimer(found[i]);
    }
}

bool RunsModuleTimers(ModuleRange module) noexcept {
    LockGuard guard(TimerLock);
    for (size_t i = 0; i < Running.count; ++i) {
        if (module.Holds(Running.calls[i].callback) || module.Holds(Running.calls[i].release)) {
            return true;
        }
    }
    return false;
}

const SubsystemHooks TimerHooks = {
    1, nullptr, nullptr, nullptr, ReleaseThreadTimers, DropModuleTimers, RunsModuleTimers};
const SubsystemRegistration Registered(TimerHooks);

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
    int frame = 0;
    TimerCall call{nullptr, nullptr, GetCurrentThreadId(), FrameOf(&frame)};
    TimerRecord* record;
    {
        LockGuard guard(TimerLock);
        // Absent: a WM_TIMER fetched before the timer was stopped on this thread.
        record = DetachTimer(call.thread, systemId);
        if (!record) return;
        if (record->active) {
            PendingTimers.Erase(record->timerId);
            call.callback =
                record->callback ? CodeOf(record->callback) : CodeOf(record->workCallback);
            call.release = CodeOf(record->release);
            PushRunning(call);
        }
    }
    // Also the clean-up of a timer stopped from another thread, which could not kill it.
    platform::KillTimer(nullptr, systemId);
    const TimerRecord fired = *record;
    delete record;
    if (!fired.active) return;
    if (fired.callback) {
        fired.callback(fired.timerId, fired.value);
    } else {
        fired.workCallback(fired.first, fired.second);
    }
    PopRunning(call);
}

void ReleaseThreadTimers(uint32_t owner) noexcept {
    const DWORD self = GetCurrentThreadId();
    // Another thread's system timers cannot be killed from here, and the same numbers may
    // name this thread's own.
    const bool own = owner == self;
    TimerRecord* gathered = nullptr;
    {
        LockGuard guard(TimerLock);
        TimerSweeps.Erase(owner);  // no sweep of its is on its way any more
        TimerSystemIds.ForEach([owner, &gathered](uint32_t, uint64_t head) {
            for (auto* r = reinterpret_cast<TimerRecord*>(head); r; r = r->nextSameSystemId) {
                if (r->ownerThread != owner) continue;
                r->nextReleased = gathered;
                gathered = r;
            }
        });
        for (TimerRecord* r = gathered; r; r = r->nextReleased) {
            DetachTimer(owner, r->systemId);
            if (r->active) {
                PendingTimers.Erase(r->timerId);
            } else {
                r->release = nullptr;  // stopped: released by its stop
            }
            r->active = 0;
        }
    }
    while (gathered) {
        TimerRecord* next = gathered->nextReleased;
        if (own) platform::KillTimer(nullptr, gathered->systemId);
        const WorkItemRelease release = gathered->release;
        const uint64_t first = gathered->first, second = gathered->second;
        delete gathered;
        if (release) {
            int frame = 0;
            TimerCall call{nullptr, CodeOf(release), self, FrameOf(&frame)};
            {
                LockGuard guard(TimerLock);
                PushRunning(call);
            }
            release(first, second);
            PopRunning(call);
        }
        gathered = next;
    }
}

}  // namespace ausrvc

extern "C" int32_t AuSrvcTimerStart(uint32_t* timerId, uint32_t elapse, TimerCallback callback,
                                    uint32_t value) {
    if (!timerId || !callback) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    TimerRecord what;
    what.callback = callback;
    what.value = value;
    return StartTimer(timerId, elapse, what);
}

extern "C" int32_t AuSrvcTimerStartEx(uint32_t* timerId, uint32_t elapse, WorkItemCallback callback,
                                      WorkItemRelease release, uint64_t first, uint64_t second) {
    if (!timerId || !callback) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    TimerRecord what;
    what.workCallback = callback;
    what.release = release;
    what.first = first;
    what.second = second;
    return StartTimer(timerId, elapse, what);
}

// Told here, not in StopTimer: a module's free stops timers too, and succeeds whatever a
// stop of one that has just expired gives.
extern "C" int32_t AuSrvcTimerStop(uint32_t timerId) {
    return StopTimer(timerId) == AUSRVC_OK ? AUSRVC_OK : FailWith(AUSRVC_ERROR_INVALID_HANDLE);
}
