// The sample host's event log: one line per event, naming the thread that ran it, and a
// count of the checks that failed, step by step.
#pragma once

#include <cstdint>

namespace demo {

// Names a thread in the log ("main", "worker A", ...). Call before the thread's first event.
void NameThread(uint32_t threadId, const char* name);

// The name given to the calling thread, or "other".
const char* ThreadName();

// Prints one event line: the running thread, the current step and the text (printf form).
void Event(const char* format, ...);

// Starts a step of the demo; events and checks that follow belong to it.
void BeginStep(const char* name);

// Records one check of the current step: prints a failure line when ok is false.
// Returns ok.
bool Check(bool ok, const char* what);

// Prints why the check before it failed (printf form), unless it is the reason the step
// gave last.
void Why(const char* format, ...);

// Prints the summary, with the time each step took. Returns true when every step passed.
bool Summary();

}  // namespace demo
