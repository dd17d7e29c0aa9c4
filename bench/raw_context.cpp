#include "bench/raw_context.h"

#include <process.h>

namespace bench {

std::atomic<long> Pings{0};

namespace {

constexpr char kRawClass[] = "AusrvcBenchRaw";

std::atomic<long> ran{0};
long goal = 0;
const HANDLE allRan = CreateEventA(nullptr, FALSE, FALSE, nullptr);

LRESULT CALLBACK RawProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRawWork) {
        auto* item = reinterpret_cast<RawItem*>(lParam);
        item->callback(item->first, item->second);
        delete item;
        return 0;
    }
    if (message == kPing) {
        Pings.fetch_add(1, std::memory_order_relaxed);
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

HWND CreateRawWindow() {
    static const bool registered = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = RawProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kRawClass;
        return RegisterClassA(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExA(0, kRawClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

bool PostRawItem(HWND window, WorkItemCallback callback) {
    auto* item = new RawItem{callback, 0, 0};
    if (PostMessageA(window, kRawWork, 0, reinterpret_cast<LPARAM>(item))) return true;
    delete item;
    return false;
}

void ExpectItems(long count) {
    ran = 0;
    goal = count;
    ResetEvent(allRan);
}

void CountItem(uint64_t, uint64_t) {
    if (ran.fetch_add(1, std::memory_order_relaxed) + 1 == goal) SetEvent(allRan);
}

bool AwaitItems(DWORD timeoutMs) { return WaitForSingleObject(allRan, timeoutMs) == WAIT_OBJECT_0; }

LRESULT CALLBACK CountingHandler(HWND, UINT message, WPARAM, LPARAM) {
    if (message != kPing) return 0;
    Pings.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

// The platform's worker: creates its window, signals, and ends on a posted quit.
unsigned __stdcall Worker::RawMain(void* argument) {
    auto* self = static_cast<Worker*>(argument);
    HWND window = CreateRawWindow();
    self->window_ = window;
    SetEvent(self->ready_);
    if (!window) return 0;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    DestroyWindow(window);
    return 0;
}

Worker::Worker(Side side) : side_(side) {
    if (side_ == Side::Library) {
        if (AuSrvcThreadCreate(&context_, &window_, CountingHandler) != AUSRVC_OK) window_ = nullptr;
        return;
    }
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RawMain, this, 0, &threadId_));
    if (thread_) WaitForSingleObject(ready_, 5000);
    CloseHandle(ready_);
}

Worker::~Worker() {
    if (side_ == Side::Library) {
        if (window_) AuSrvcThreadDestroy(static_cast<uint32_t>(context_));
        return;
    }
    if (!thread_) return;
    PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    WaitForSingleObject(thread_, 30000);
    CloseHandle(thread_);
}

void Worker::HandOver(WorkItemCallback callback) const {
    if (side_ == Side::Library) {
        while (AuSrvcChangeContext(static_cast<uint32_t>(context_), callback, 0, 0) != AUSRVC_OK) {
            Sleep(0);
        }
        return;
    }
    while (!PostRawItem(window_, callback)) Sleep(0);
}

void Worker::Send() const {
    if (side_ == Side::Library) {
        AuSrvcSendMessage(static_cast<uint32_t>(context_), kPing, 0, 0);
    } else {
        SendMessageA(window_, kPing, 0, 0);
    }
}

}  // namespace bench
