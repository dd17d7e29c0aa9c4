#include "core/context_window.h"

#include "core/module_state.h"
#include "core/platform.h"
#include "core/work_item.h"

namespace ausrvc {

namespace {

void RunWorkItem(WorkItem* item) noexcept {
    if (!item) return;  // a bare WM_AVSRVC_WORK from outside carries nothing to run
    if (!TakeQueuedWorkItem(item)) return;
    if (item->callback) item->callback(item->first, item->second);
    ReleaseWorkItem(item);
}

void GiveBackClass(HINSTANCE instance) noexcept {
    LockGuard guard(WindowClassLock);
    if (--WindowClassCount == 0) platform::UnregisterClassA(AUSRVC_WINDOW_CLASS, instance);
}

}  // namespace

HWND CreateContextWindow(ContextWindow& record, HINSTANCE instance) noexcept {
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

    HHOOK hook =
        platform::SetWindowsHookExA(WH_CBT, CreateWindowHook, nullptr, GetCurrentThreadId());
    HWND window = platform::CreateWindowExA(0, AUSRVC_WINDOW_CLASS, nullptr, WS_OVERLAPPEDWINDOW, 0,
                                            0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    record.window = window;
    if (hook) platform::UnhookWindowsHookEx(hook);

    if (!window) {
        GiveBackClass(instance);
        return nullptr;
    }
    ListContextWindow(record);
    SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(&record));
    return window;
}

void DestroyContextWindow(ContextWindow& record, HINSTANCE instance) noexcept {
    SetWindowLongPtrA(record.window, 0, 0);
    platform::DestroyWindow(record.window);
    ReleaseListedWork(record);
    GiveBackClass(instance);
}

bool SetContextHandler(ContextWindow& record, ContextMessageHandler handler) noexcept {
    ContextMessageHandler none = nullptr;
    return record.handler.compare_exchange_strong(none, handler, std::memory_order_release,
                                                  std::memory_order_relaxed);
}

LRESULT CALLBACK ContextWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) return 0;
    if (message == WM_AVSRVC_WORK) {
        RunWorkItem(reinterpret_cast<WorkItem*>(lParam));
        return 0;
    }
    auto* record = reinterpret_cast<ContextWindow*>(GetWindowLongPtrA(window, 0));
    if (record) {
        ContextMessageHandler handler = record->handler.load(std::memory_order_acquire);
        if (handler) {
            LRESULT result = handler(window, message, wParam, lParam);
            if (result != 0) return result;
        }
    }
    // Default processing of WM_CLOSE destroys the window; a context window is destroyed
    // only by the library, at the last shut-down or the worker's end.
    if (message == WM_CLOSE) return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

// Keeps slot 0 empty while the window is being created, so that no creation message
// reaches a handler. Deliberately does not chain: it lives only around one creation.
LRESULT CALLBACK CreateWindowHook(int code, WPARAM wParam, LPARAM) {
    if (code == HCBT_CREATEWND) SetWindowLongPtrA(reinterpret_cast<HWND>(wParam), 0, 0);
    return 0;
}

}  // namespace ausrvc
