// What the Windows rows share: the raw platform path under the library's contexts (a
// thread running GetMessageA / DispatchMessageA for a message-only window that runs heap
// items posted to it), a worker of either side, and the count of items run.
#ifndef AUSRVC_BENCH_RAW_CONTEXT_H
#define AUSRVC_BENCH_RAW_CONTEXT_H

#include <windows.h>

#include <atomic>
#include <vector>

#include "ausrvc.h"
#include "bench/harness.h"
#include "bench/raw_item.h"

namespace bench {

constexpr UINT kPing = WM_USER + 1;  // counted in Pings by both sides' windows

extern std::atomic<long> Pings;

// A message-only window of the raw path on the calling thread, or null.
HWND CreateRawWindow();
// Posts a RawItem to a raw window; false when the post fails.
bool PostRawItem(HWND window, WorkItemCallback callback);

// Items counted towards a goal: CountItem is the callback, the last one sets the event
// that AwaitItems waits for.
void ExpectItems(long count);
void CountItem(uint64_t, uint64_t);
bool AwaitItems(DWORD timeoutMs = 120000);

// The message handler of the library's workers: counts kPing.
LRESULT CALLBACK CountingHandler(HWND, UINT message, WPARAM, LPARAM);

// A worker of one side: a library worker context, or a raw thread with its window.
// Started by the constructor, stopped by the destructor. A raw thread `asLibrary` makes
// the platform calls the library's worker makes beyond the bare path: a CBT hook around
// its window's creation, the window's extra slot set and cleared, a look for queued items
// before the window goes, and its priority raised before the wait for its end.
class Worker {
public:
    explicit Worker(Side side, bool asLibrary = false);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    bool ok() const { return window_ != nullptr; }
    // Hands an item over; retries while the queue is full (Windows refuses posts then).
    void HandOver(WorkItemCallback callback) const;
    // The library's worker only: the hand-over with a release function.
    void HandOverEx(WorkItemCallback callback, WorkItemRelease release) const;
    void Send() const;

private:
    Side side_;
    bool asLibrary_;
    uint64_t context_ = 0;
    HWND window_ = nullptr;
    HANDLE thread_ = nullptr;
    unsigned threadId_ = 0;
    HANDLE ready_ = nullptr;

    static unsigned __stdcall RawMain(void* argument);
};

}  // namespace bench

#endif
