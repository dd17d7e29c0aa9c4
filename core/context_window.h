// Context windows: the hidden message-only window that every context owns, and its
// window procedure, which runs work items and forwards other messages to the handler.
#ifndef AUSRVC_CORE_CONTEXT_WINDOW_H
#define AUSRVC_CORE_CONTEXT_WINDOW_H

#include <atomic>

#include "ausrvc.h"

namespace ausrvc {

struct WorkItem;

struct ContextWindow {
    HWND window = nullptr;
    // Stored by the creator of a worker, read by the window's thread.
    std::atomic<ContextMessageHandler> handler{nullptr};
    // Under the lock of the window's work stripe (core/work_item.h): the items posted to
    // the window and not yet run, and the next window of the stripe.
    WorkItem* queued = nullptr;
    ContextWindow* nextListed = nullptr;
};

// Creates the window for `record` on the calling thread, which becomes its owner; stores
// it in record.window. Registers the class with the first live window. Null on failure.
HWND CreateContextWindow(ContextWindow& record, HINSTANCE instance) noexcept;

// Owner thread only. Detaches the record, destroys the window, releases the work items
// still queued for it without running them, and unregisters the class with the last one.
// Retrieves no message, so no message sent by another thread is handled inside it.
void DestroyContextWindow(ContextWindow& record, HINSTANCE instance) noexcept;

// Any thread. Stores the handler only if the record has none yet.
bool SetContextHandler(ContextWindow& record, ContextMessageHandler handler) noexcept;

LRESULT CALLBACK ContextWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK CreateWindowHook(int code, WPARAM wParam, LPARAM lParam);

}  // namespace ausrvc

#endif
