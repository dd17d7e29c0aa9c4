#include "core/context_window.h"

#include "core/last_error.h"
#include "core/module_state.h"
#include "core/owned.h"
#include "core/platform.h"
#include "core/thread_affinity.h"
#include "core/thread_state.h"

namespace ausrvc {

namespace {

void GiveBackClass(HINSTANCE instance) noexcept {
    LockGuard guard(WindowClassLock);
    if (--WindowClassCount == 0) platform::UnregisterClassA(AUSRVC_WINDOW_CLASS, instance);
}

// A window's share of the class, given back unless let go of.
struct GiveBackClassOf {
    void operator()(HINSTANCE instance) const noexcept { GiveBackClass(instance); }
};

// A window being made, destroyed unless let go of.
struct DestroyMadeWindow {
    void operator()(HWND window) const noexcept { platform::DestroyWindow(window); }
};

// Refuses new work and waits for the posts under way; returns the queue, detached.
WorkQueue* CloseQueue(ContextWindow& record) noexcept {
    WorkQueue* queue = record.queue.load(std::memory_order_acquire);
    if (queue) CloseWorkQueue(queue);
    return queue;
}

void EndQueue(ContextWindow& record, WorkQueue* queue, HINSTANCE instance) noexcept {
    record.queue.store(nullptr, std::memory_order_release);
    record.serial.store(0, std::memory_order_release);
    if (queue) ReleaseWorkQueue(queue);
    GiveBackClass(instance);
}

// The thread whose window the record holds (the calling one for a record without a queue).
[[maybe_unused]] DWORD OwnerThreadOf(const ContextWindow& record) noexcept {
    const WorkQueue* queue = record.queue.load(std::memory_order_acquire);
    return queue ? queue->ownerThread : GetCurrentThreadId();
}

// A message for the handler, with the window's default processing when it answers 0.
// Returns the handler's answer; *result what the window procedure returns.
LRESULT Dispatch(const ContextWindow* record, HWND window, UINT message, WPARAM wParam,
                 LPARAM lParam, LRESULT* result) noexcept {
    if (record) {
        ContextMessageHandler handler = record->handler.load(std::memory_order_acquire);
        if (handler) {
            const LRESULT answer = handler(window, message, wParam, lParam);
            if (answer != 0) {
                *result = answer;
                return answer;
            }
        }
    }
    // Default processing of WM_CLOSE destroys the window; a context window is destroyed
    // only by the library, at the last shut-down or the worker's end.
    *result = message == WM_CLOSE ? 0 : DefWindowProcA(window, message, wParam, lParam);
    return 0;
}

}  // namespace

HWND CreateContextWindow(ContextWindow& record, HINSTANCE instance) noexcept {
    FailureReason why;
    {
        LockGuard guard(WindowClassLock);
        if (WindowClassCount++ == 0) {
            WNDCLASSA wc = {};
            wc.style = 0;
            wc.lpfnWndProc = ContextWindowProc;
            wc.cbClsExtra = 0;
            wc.cbWndExtra = sizeof(LONG_PTR);
            wc.hInstance = instance;
            wc.lpszClassName = AUSRVC_WINDOW_CLASS;
            if (!platform::RegisterClassA(&wc)) {
                --WindowClassCount;
                return nullptr;
            }
        }
    }
    Owned<HINSTANCE, GiveBackClassOf> share(instance);

    // A window's extra bytes start zeroed: until the record is attached below, every
    // message of its creation finds no record and gets default processing, so no creation
    // message reaches a handler.
    record.window = nullptr;
    Owned<HWND, DestroyMadeWindow> made(
        platform::CreateWindowExA(0, AUSRVC_WINDOW_CLASS, nullptr, WS_OVERLAPPEDWINDOW, 0, 0, 0, 0,
                                  HWND_MESSAGE, nullptr, instance, nullptr));
    WorkQueue* queue = made ? OpenWorkQueue(made.Get()) : nullptr;
    if (!queue) return why.Fail<HWND>(made ? AUSRVC_ERROR_NO_MEMORY : GetLastError(), nullptr);
    // The window's from now on: DestroyContextWindow gives both back.
    share.LetGo();
    HWND window = made.LetGo();
    record.window = window;
    record.closing.store(false, std::memory_order_release);
    const QueueRef ref = RefOf(queue);
    record.serial.store(ref.serial, std::memory_order_release);
    record.queue.store(queue, std::memory_order_release);
    SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(&record));
    AddOwnWindow(window, &record);
    return window;
}

void DestroyContextWindow(ContextWindow& record, HINSTANCE instance) noexcept {
    AUSRVC_ON_OWNER_THREAD(OwnerThreadOf(record));
    // Every post that was accepted reached this window before it goes.
    WorkQueue* queue = CloseQueue(record);
    // Detached: from here on no message of the window reaches the handler.
    record.closing.store(true, std::memory_order_release);
    RemoveOwnWindow(record.window);
    platform::DestroyWindow(record.window);
    EndQueue(record, queue, instance);
}

void AbandonContextWindow(ContextWindow& record, HINSTANCE instance) noexcept {
    WorkQueue* queue = CloseQueue(record);
    record.closing.store(true, std::memory_order_release);
    EndQueue(record, queue, instance);
}

bool SetContextHandler(ContextWindow& record, ContextMessageHandler handler) noexcept {
    ContextMessageHandler none = nullptr;
    return record.handler.compare_exchange_strong(none, handler, std::memory_order_release,
                                                  std::memory_order_relaxed);
}

LRESULT CALLBACK ContextWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) return 0;
    // Known to the thread that owns it, or else from its slot.
    ContextWindow* record = OwnWindow(window);
    if (!record) record = reinterpret_cast<ContextWindow*>(GetWindowLongPtrA(window, 0));
    if (record && record->closing.load(std::memory_order_acquire)) record = nullptr;
    // The library's own numbers: a work message runs only an item that the window's own
    // queue lists under that key; a quit message is for the worker's loop, never a handler.
    if (message == WM_AVSRVC_WORK) {
        WorkQueue* queue = record ? record->queue.load(std::memory_order_acquire) : nullptr;
        SendRequest* sent = queue ? RunWork(queue, wParam, lParam) : nullptr;
        if (sent) {
            LRESULT ignored;
            sent->answer =
                Dispatch(record, window, sent->message, sent->wParam, sent->lParam, &ignored);
        }
        return 0;
    }
    if (message == WM_AVSRVC_QUIT) return 0;
    LRESULT result;
    Dispatch(record, window, message, wParam, lParam, &result);
    return result;
}

LRESULT SendToContext(QueueRef target, HWND window, UINT message, WPARAM wParam,
                      LPARAM lParam) noexcept {
    SendRequest request{message, wParam, lParam, 0};
    HWND listedFor = nullptr;
    LPARAM key = 0;
    if (!ListSend(target, &request, &listedFor, &key) || listedFor != window) {
        if (listedFor) UnlistSend(target.queue, key);
        // The handler's answer cannot be told from default processing: the message still
        // goes, and the window procedure's result stands for the answer.
        return platform::SendMessageA(window, message, wParam, lParam);
    }
    platform::SendMessageA(window, WM_AVSRVC_WORK, static_cast<WPARAM>(target.serial), key);
    // Not handled when the window went first.
    UnlistSend(target.queue, key);
    return request.answer;
}

}  // namespace ausrvc
