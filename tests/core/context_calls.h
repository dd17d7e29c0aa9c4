// Shared by the context suites: a work item callback that records where and with what
// it ran, a do-nothing handler, and starting a worker for a test.
#ifndef AUSRVC_TESTS_CORE_CONTEXT_CALLS_H
#define AUSRVC_TESTS_CORE_CONTEXT_CALLS_H

#include <vector>

#include "ausrvc.h"
#include "support/event_log.h"
#include "support/pump.h"

namespace context_calls {

struct Call {
    DWORD thread;
    uint64_t first;
    uint64_t second;
};

inline testing_support::EventLog<Call> calls;

// A WorkItemCallback.
inline void RecordCall(uint64_t first, uint64_t second) {
    calls.Add({GetCurrentThreadId(), first, second});
}

inline std::vector<Call> Calls() { return calls.Snapshot(); }

inline void ClearCalls() { calls.Clear(256); }

// Pumps the calling thread (which may be the main context) until n calls were recorded.
inline bool WaitForCalls(size_t n) {
    return testing_support::PumpUntil([n] { return calls.Size() >= n; });
}

inline LRESULT CALLBACK IgnoreAll(HWND, UINT, WPARAM, LPARAM) { return 0; }

struct Worker {
    uint64_t context = 0;
    HWND window = nullptr;
    DWORD id() const { return static_cast<DWORD>(context); }
};

// context stays 0 when the start failed.
inline Worker StartWorkerContext(ContextMessageHandler handler = IgnoreAll) {
    Worker w;
    if (AuSrvcThreadCreate(&w.context, &w.window, handler) != AUSRVC_OK) w.context = 0;
    return w;
}

// A handle to wait for the worker's thread to end.
inline HANDLE OpenContextThread(uint64_t context) {
    return OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, static_cast<DWORD>(context));
}

}  // namespace context_calls

#endif
