// The only definitions of the timers' module-wide state, created at load in this order and
// destroyed at unload in reverse.
#include "timers/timer_state.h"

namespace ausrvc {

uint32_t LastTimerId = 0;
IdTable PendingTimers;
IdTable TimerSystemIds;
IdTable TimerSweeps;
CriticalSection TimerLock;

}  // namespace ausrvc
