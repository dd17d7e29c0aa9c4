// Context windows: the hidden message-only window that every context owns, and its
// window procedure, which runs work items and forwards other messages to the handler.
#ifndef AUSRVC_CORE_CONTEXT_WINDOW_H
#define AUSRVC_CORE_CONTEXT_WINDOW_H

#include <atomic>

#include "ausrvc.h"
#include "core/work_queue.h"

namespace ausrvc {

struct ContextWindow {
    HWND window = nullptr;
    // Stored by the creator of a worker, read by the window's thread.
    std::atomic<ContextMessageHandler> handler{nullptr};
    // The window's work queue and its serial while the window lives; read by hand-overs
    // on any thread, which check them against the queue under its lock.
    std::atomic<WorkQueue*> queue{nullptr};
    std::atomic<uint64_t> serial{0};
    // Set on the owner thread as the window is destroyed: it is detached from the record,
    // and none of its messages reaches the handler any more.
    std::atomic<bool> closing{false};

    QueueRef Ref() const noexcept {
        return {queue.load(std::memory_order_acquire), serial.load(std::memory_order_acquire)};
    }
};

// Creates the window for `record` on the calling thread, which becomes its owner, with its
// work queue; stores it in record.window. Registers the class with the first live window.
// Null on failure, with the last error saying why (the platform's, or AUSRVC_ERROR_NO_MEMORY).
HWND CreateContextWindow(ContextWindow& record, HINSTANCE instance) noexcept;

// Owner thread only. Refuses new work, detaches the record, destroys the window, releases
// the work items still queued for it without running them (their release functions are
// called on this thread), and unregisters the class with the last one. Retrieves no
// message, so no message sent by another thread is handled inside it.
void DestroyContextWindow(ContextWindow& record, HINSTANCE instance) noexcept;

// Any thread, for a window whose thread has ended (and taken the window with it): releases
// its queued work on the calling thread and gives back its share of the class. Makes no
// call on the handle, which may name another window by now.
void AbandonContextWindow(ContextWindow& record, HINSTANCE instance) noexcept;

// Any thread. Stores the handler only if the record has none yet.
bool SetContextHandler(ContextWindow& record, ContextMessageHandler handler) noexcept;

// Any thread. Sends the message to the context's window and returns what its handler
// answered: 0 when it left the message to default processing, as a window without a
// handler does.
LRESULT SendToContext(QueueRef target, HWND window, UINT message, WPARAM wParam,
                      LPARAM lParam) noexcept;

LRESULT CALLBACK ContextWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace ausrvc

#endif
