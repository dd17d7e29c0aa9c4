#include "support/queue_quota.h"

#include <windows.h>

#include <atomic>
#include <mutex>

#include "core/platform.h"

namespace testing_support {

namespace {

using ausrvc::platform::Calls;

// Posts counted per thread, under `lock`: a fixed table, so that the stand-in adds no heap
// block to what the tests count.
struct Queued {
    DWORD thread;
    long count;
};
constexpr size_t kThreads = 4096;
std::mutex lock;
Queued queued[kThreads];

long& CountOf(DWORD thread) {
    size_t i = (thread * 2654435761u) % kThreads;
    while (queued[i].thread != 0 && queued[i].thread != thread) i = (i + 1) % kThreads;
    queued[i].thread = thread;
    return queued[i].count;
}
std::atomic<long> limitOf{0};
std::atomic<long> refused{0};
thread_local HHOOK hook = nullptr;

decltype(&::PostMessageA) realPost = nullptr;
decltype(&::PostThreadMessageA) realPostThread = nullptr;
decltype(&::GetMessageA) realGet = nullptr;
decltype(&::DestroyWindow) realDestroy = nullptr;

// Messages the system makes when they are retrieved, not posts.
bool Synthesized(UINT message) {
    return message == WM_TIMER || message == WM_PAINT || message == WM_QUIT || message == 0x0118;
}

LRESULT CALLBACK Retrieved(int code, WPARAM removal, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && (removal & PM_REMOVE) && !Synthesized(msg->message)) {
        std::lock_guard<std::mutex> guard(lock);
        long& n = CountOf(GetCurrentThreadId());
        if (n > 0) --n;
    }
    return CallNextHookEx(nullptr, code, removal, lParam);
}

bool Admit(DWORD thread) {
    std::lock_guard<std::mutex> guard(lock);
    if (CountOf(thread) < limitOf.load()) return true;
    refused.fetch_add(1);
    return false;
}

void Counted(DWORD thread) {
    std::lock_guard<std::mutex> guard(lock);
    ++CountOf(thread);
}

BOOL WINAPI Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (thread && !Admit(thread)) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    const BOOL posted = realPost(window, message, wParam, lParam);
    if (posted && thread) Counted(thread);
    return posted;
}

BOOL WINAPI PostThread(DWORD thread, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!Admit(thread)) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    const BOOL posted = realPostThread(thread, message, wParam, lParam);
    if (posted) Counted(thread);
    return posted;
}

// The library's worker loops: each thread is watched from its first retrieval on.
BOOL WINAPI Get(LPMSG msg, HWND window, UINT first, UINT last) {
    QueueQuota::Watch();
    return realGet(msg, window, first, last);
}

// A destroyed window takes what was queued for it; a worker's thread has no other.
BOOL WINAPI Destroy(HWND window) {
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    const BOOL destroyed = realDestroy(window);
    if (destroyed && thread) {
        std::lock_guard<std::mutex> guard(lock);
        CountOf(thread) = 0;
    }
    return destroyed;
}

}  // namespace

QueueQuota::QueueQuota(long limit) {
    limitOf = limit;
    refused = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (Queued& q : queued) q = {0, 0};
    }
    realPost = Calls.PostMessageA;
    realPostThread = Calls.PostThreadMessageA;
    realGet = Calls.GetMessageA;
    realDestroy = Calls.DestroyWindow;
    Calls.PostMessageA = Post;
    Calls.PostThreadMessageA = PostThread;
    Calls.GetMessageA = Get;
    Calls.DestroyWindow = Destroy;
}

QueueQuota::~QueueQuota() {
    Calls.PostMessageA = realPost;
    Calls.PostThreadMessageA = realPostThread;
    Calls.GetMessageA = realGet;
    Calls.DestroyWindow = realDestroy;
    if (hook) {
        UnhookWindowsHookEx(hook);
        hook = nullptr;
    }
}

void QueueQuota::Watch() {
    if (!hook) hook = SetWindowsHookExA(WH_GETMESSAGE, Retrieved, nullptr, GetCurrentThreadId());
}

long QueueQuota::Refused() { return refused.load(); }

}  // namespace testing_support
