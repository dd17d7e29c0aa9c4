// Bounded message pumping for tests that need the calling thread's message loop.
#ifndef AUSRVC_TESTS_SUPPORT_PUMP_H
#define AUSRVC_TESTS_SUPPORT_PUMP_H

#include <windows.h>

#include <functional>

namespace testing_support {

// Pumps the calling thread's queue until `done` holds or `timeoutMs` has passed.
// Returns whether `done` held. `done` may be made true by other threads.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);

// Dispatches every message already queued for the calling thread, then returns.
void PumpPending();

}  // namespace testing_support

#endif
