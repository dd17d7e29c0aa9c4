// Shared by the context suites: a work item callback that records where and with what
// it ran, a do-nothing handler, and starting a worker for a test.
#ifndef AUSRVC_TESTS_CORE_CONTEXT_CALLS_H
#define AUSRVC_TESTS_CORE_CONTEXT_CALLS_H

#include <mutex>
#include <vector>

#include "ausrvc.h"
#include "support/pump.h"

namespace context_calls {

struct Call {
    DWORD thread;
    uint64_t first;
    uint64_t second;
};

inline std::mutex callMutex;
inline std::vector<Call> calls;

// A WorkItemCallback.
inline void RecordCall(uint64_t first, uint64_t second) {
    std::lock_guard<std::mutex> lock(callMutex);
    calls.push_back({GetCurrentThreadId(), first, second});
}

inline std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(callMutex);
    return calls;
}

// Also makes room up front, so that recording does not allocate in suites that count.
inline void ClearCalls() {
    std::lock_guard<std::mutex> lock(callMutex);
    calls.clear();
    calls.reserve(256);
}

// Pumps the calling thread (which may be the main context) until n calls were recorded.
inline bool WaitForCalls(size_t n) {
    return testing_support::PumpUntil([n] { return Calls().size() >= n; });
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
    return OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE,
                      static_cast<DWORD>(context));
}

}  // namespace context_calls

#endif
