// What timer callbacks saw, recorded from any thread, and pumping helpers for timer tests.
#ifndef AUSRVC_TESTS_TIMERS_FIRED_TIMERS_H
#define AUSRVC_TESTS_TIMERS_FIRED_TIMERS_H

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "support/event_log.h"
#include "support/pump.h"

namespace timer_testing {

struct Fired {
    uint32_t id;
    uint32_t value;
    DWORD thread;
};

inline testing_support::EventLog<Fired> fired;

// A TimerCallback that records its call.
inline void Record(uint32_t id, uint32_t value) { fired.Add({id, value, GetCurrentThreadId()}); }

inline std::vector<Fired> FiredSoFar() { return fired.Snapshot(); }

inline size_t FiredCount() { return fired.Size(); }

inline size_t FiredOn(DWORD thread) {
    size_t n = 0;
    for (const Fired& f : FiredSoFar()) n += f.thread == thread;
    return n;
}

struct Expected {
    DWORD thread;
    uint32_t value;
};

// Every expected timer fired exactly once, on its thread and with its value, and nothing
// else fired.
inline void ExpectFiredExactly(const std::map<uint32_t, Expected>& expected) {
    auto seen = FiredSoFar();
    EXPECT_EQ(seen.size(), expected.size());
    std::set<uint32_t> firedIds;
    for (const Fired& f : seen) {
        EXPECT_TRUE(firedIds.insert(f.id).second) << "fired twice: " << f.id;
        auto it = expected.find(f.id);
        if (it == expected.end()) {
            ADD_FAILURE() << "unexpected timer " << f.id;
            continue;
        }
        EXPECT_EQ(f.thread, it->second.thread) << f.id;
        EXPECT_EQ(f.value, it->second.value) << f.id;
    }
}

inline void ClearFired() { fired.Clear(64); }

// Pumps the calling thread's queue for `ms`: the time in which a timer would fire again.
inline void PumpFor(DWORD ms) {
    testing_support::PumpUntil([] { return false; }, ms);
}

// Pumps until `done` holds or `timeoutMs` passes, counting the WM_TIMER messages
// dispatched into `timerMessages`.
template <typename Done>
bool PumpCountingTimers(Done done, int& timerMessages, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_TIMER) ++timerMessages;
            DispatchMessageA(&msg);
        }
        if (done()) return true;
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now),
                                  QS_ALLINPUT);
    }
}

// Waits, without dispatching anything, until a WM_TIMER is in the queue; `how` is
// PM_NOREMOVE to leave it there or PM_REMOVE to fetch it into `msg`.
inline bool WaitForTimerMessage(MSG& msg, UINT how, DWORD timeoutMs = 5000) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!PeekMessageA(&msg, nullptr, WM_TIMER, WM_TIMER, how)) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_TIMER);
    }
    return true;
}

}  // namespace timer_testing

#endif
