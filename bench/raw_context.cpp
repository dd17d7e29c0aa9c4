#include "bench/raw_context.h"

#include <process.h>

namespace bench {

std::atomic<long> Pings{0};

namespace {

constexpr char kRawClass[] = "AusrvcBenchRaw";
constexpr char kSlotClass[] = "AusrvcBenchRawSlot";  // with one extra slot, as the library's

std::atomic<long> ran{0};
long goal = 0;
const HANDLE allRan = CreateEventA(nullptr, FALSE, FALSE, nullptr);

LRESULT CALLBACK RawProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (RunRawItem(message, lParam)) return 0;
    if (message == kPing) {
        Pings.fetch_add(1, std::memory_order_relaxed);
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool Register(const char* name, int extraBytes) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = RawProc;
    wc.cbWndExtra = extraBytes;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = name;
    return RegisterClassA(&wc) != 0;
}

HWND CreateIn(const char* name) {
    return CreateWindowExA(0, name, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

// The hook is called before WM_NCCREATE and WM_CREATE are sent, with the new handle in wParam.
// Returning 0 lets the creation go on.
LRESULT CALLBACK ClearSlotHook(int code, WPARAM wParam, LPARAM) {
    if (code == HCBT_CREATEWND) SetWindowLongPtrA(reinterpret_cast<HWND>(wParam), 0, 0);
    return 0;
}

HWND CreateAsLibrary() {
    static const bool registered = Register(kSlotClass, sizeof(LONG_PTR));
    if (!registered) return nullptr;
    HHOOK hook = SetWindowsHookExA(WH_CBT, ClearSlotHook, nullptr, GetCurrentThreadId());
    HWND window = CreateIn(kSlotClass);
    if (hook) UnhookWindowsHookEx(hook);
    if (window) SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(&window));
    return window;
}

// Each queued work message owns its RawItem, and destroying the window discards its queue, so the
// items are taken out and deleted first.
void DestroyAsLibrary(HWND window) {
    SetWindowLongPtrA(window, 0, 0);
    MSG msg;
    while (PeekMessageA(&msg, window, kRawWork, kRawWork, PM_REMOVE | PM_NOYIELD)) {
        delete reinterpret_cast<RawItem*>(msg.lParam);
    }
    DestroyWindow(window);
}

}  // namespace

HWND CreateRawWindow() {
    // Registering a class name twice fails, so the result of the single attempt is kept for all
    // threads.
    static const bool registered = Register(kRawClass, 0);
    return registered ? CreateIn(kRawClass) : nullptr;
}

// A successful post hands the item over to the message; after a failed one it is still owned here
// and is deleted.
bool PostRawItem(HWND window, WorkItemCallback callback) {
    auto* item = new RawItem{callback, 0, 0};
    if (PostMessageA(window, kRawWork, 0, reinterpret_cast<LPARAM>(item))) return true;
    delete item;
    return false;
}

// Must come before the first hand-over of a batch. The reset drops a signal left by a batch whose
// wait timed out.
void ExpectItems(long count) {
    ran = 0;
    goal = count;
    ResetEvent(allRan);
}

// fetch_add returns the old count, hence the + 1: with a goal of 3 the calls see 1, 2 and 3, and
// just the third sets the event.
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
    const bool asLibrary = self->asLibrary_;
    HWND window = asLibrary ? CreateAsLibrary() : CreateRawWindow();
    self->window_ = window;
    // Set after window_ is stored, and for a null window too, so that a failed creation does not
    // cost the constructor its full five seconds.
    SetEvent(self->ready_);
    if (!window) return 0;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    if (asLibrary) {
        DestroyAsLibrary(window);
    } else {
        DestroyWindow(window);
    }
    return 0;
}

Worker::Worker(Side side, bool asLibrary) : side_(side), asLibrary_(asLibrary) {
    if (side_ == Side::Library) {
        if (AuSrvcThreadCreate(&context_, &window_, CountingHandler) != AUSRVC_OK)
            window_ = nullptr;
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
    // The quit goes to the thread's queue, not to the window; GetMessageA returns 0 for it, which
    // ends the loop in RawMain.
    PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    if (asLibrary_) SetThreadPriority(thread_, THREAD_PRIORITY_TIME_CRITICAL);
    WaitForSingleObject(thread_, 30000);
    CloseHandle(thread_);
}

// A refused item is offered again until it is taken, because AwaitItems needs the full count.
// Sleep(0) gives up the time slice between tries.
void Worker::HandOver(WorkItemCallback callback) const {
    if (side_ == Side::Library) {
        while (AuSrvcChangeContext(static_cast<uint32_t>(context_), callback, 0, 0) != AUSRVC_OK) {
            Sleep(0);
        }
        return;
    }
    while (!PostRawItem(window_, callback)) Sleep(0);
}

void Worker::HandOverEx(WorkItemCallback callback, WorkItemRelease release) const {
    while (AuSrvcChangeContextEx(static_cast<uint32_t>(context_), callback, release, 0, 0) !=
           AUSRVC_OK) {
        Sleep(0);
    }
}

void Worker::Send() const {
    if (side_ == Side::Library) {
        AuSrvcSendMessage(static_cast<uint32_t>(context_), kPing, 0, 0);
    } else {
        SendMessageA(window_, kPing, 0, 0);
    }
}

}  // namespace bench
