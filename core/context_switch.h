// Handing calls over between contexts: finding a context, and the step that all hand-over
// functions share.
#ifndef AUSRVC_CORE_CONTEXT_SWITCH_H
#define AUSRVC_CORE_CONTEXT_SWITCH_H

#include "ausrvc.h"
#include "core/work_queue.h"

namespace ausrvc {

// A context as a hand-over finds it: its work queue and its window. Empty when there is
// no such context.
struct ContextTarget {
    QueueRef queue;
    HWND window = nullptr;
};

// Any thread. The context registered under `context` (ContextWindows).
ContextTarget FindContext(uint32_t context) noexcept;
// Any thread. The main context while the library is started.
ContextTarget MainContext() noexcept;

}  // namespace ausrvc

#endif
