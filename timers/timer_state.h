// The timers' module-wide state: the tables of pending timers and of system timers, and
// their lock. Defined in timer_state.cpp, in the order of creation.
#ifndef AUSRVC_TIMERS_TIMER_STATE_H
#define AUSRVC_TIMERS_TIMER_STATE_H

#include <cstdint>

#include "core/id_table.h"
#include "core/lock.h"

namespace ausrvc {

extern IdTable PendingTimers;  // timer id -> TimerRecord*
// System timer id (low 32 bits) -> first TimerRecord of the chain of records with that
// number: window-less timer numbers are unique only per thread.
extern IdTable TimerSystemIds;
// Owner thread id -> 1 while a sweep of its timers stopped elsewhere is on its way.
extern IdTable TimerSweeps;
extern uint32_t LastTimerId;       // the timer id handed out last
extern CriticalSection TimerLock;  // guards the timer tables and LastTimerId

}  // namespace ausrvc

#endif
