#include "core/work_queue.h"

#include "core/allocation.h"
#include "core/last_error.h"
#include "core/module_free.h"
#include "core/module_state.h"
#include "core/platform.h"
#include "core/thread_affinity.h"

namespace ausrvc {

namespace {

constexpr uint32_t kMaxSlots = uint32_t{1} << 30;
constexpr int kDropBatch = 32;  // items taken out of one queue per hold of its lock

struct Taken {
    WorkItemRelease release;
    uint64_t first;
    uint64_t second;
};

// The callback of a slot that carries a SendRequest in `first`; never called.
void SentMessage(uint64_t, uint64_t) {}

LPARAM KeyOf(const WorkSlot& slot, uint32_t index) noexcept {
    return static_cast<LPARAM>((uint64_t{slot.generation} << 32) | index);
}

// The queue's lock held.
void FreeSlot(WorkQueue& q, uint32_t index) noexcept {
    WorkSlot& slot = q.slots[index];
    slot.callback = nullptr;
    slot.release = nullptr;
    slot.listed = false;
    ++slot.generation;
    slot.nextFree = q.firstFree;
    q.firstFree = index;
    --q.listed;
}

// The queue's lock held. Doubles the slots; false when memory runs out or the queue holds
// as many items as it ever will.
bool Grow(WorkQueue& q) noexcept {
    if (q.capacity >= kMaxSlots) return false;
    const uint32_t capacity = q.capacity ? q.capacity * 2 : 16;
    WorkSlot* fresh = NewArray<WorkSlot>(capacity);
    if (!fresh) return false;
    for (uint32_t i = 0; i < q.capacity; ++i) fresh[i] = q.slots[i];
    for (uint32_t i = q.capacity; i < capacity; ++i) {
        fresh[i].nextFree = i + 1 < capacity ? i + 1 : capacity;
    }
    delete[] q.slots;
    q.slots = fresh;
    // Every slot was taken (that is why it grows), so the free ones are the new ones.
    q.firstFree = q.capacity;
    q.capacity = capacity;
    return true;
}

// The queue's lock held. The index of a slot taken for the item, or capacity on failure.
uint32_t TakeSlot(WorkQueue& q, WorkItemCallback callback, WorkItemRelease release, uint64_t first,
                  uint64_t second) noexcept {
    if (q.firstFree >= q.capacity && !Grow(q)) return q.capacity;
    const uint32_t index = q.firstFree;
    WorkSlot& slot = q.slots[index];
    q.firstFree = slot.nextFree;
    slot.callback = callback;
    slot.release = release;
    slot.first = first;
    slot.second = second;
    slot.listed = true;
    ++q.listed;
    return index;
}

// The queue's lock held: the call is running from now on. Returns its depth, which Leave
// takes back.
uint32_t Enter(WorkQueue& q, WorkItemCallback callback, WorkItemRelease release) noexcept {
    const uint32_t depth = q.depth.load(std::memory_order_relaxed);
    if (depth < kRunningKept) q.running[depth] = {callback, release};
    q.depth.store(depth + 1, std::memory_order_relaxed);
    return depth;
}

// On the running thread, once the call has returned; no lock and no fence. A free that
// looked at the queue while the call ran learns of its end from AfterHostCall
// (core/module_free.h): the free counts itself as waiting, then flushes every processor's
// stores (FlushProcessWriteBuffers) before it reads the depth, so that either it sees the
// depth taken back, or this thread sees it waiting.
void Leave(WorkQueue& q, uint32_t depth, const void* callback, const void* release) noexcept {
    q.depth.store(depth, std::memory_order_release);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    AfterHostCall(callback, release);
}

// A queue's serials are hard to guess from outside the process: a message posted there
// that names a listed item by its slot must also carry the serial, and only the library's
// own posts know it. Each serial is a fixed mixing of a secret drawn once per process and
// a count, so no two opens share one.
uint64_t Mix(uint64_t x) noexcept {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t SerialSecret() noexcept {
    uint64_t secret = 0;
    if (platform::SystemFunction036(&secret, sizeof secret)) return secret;
    // Without the platform's random numbers: what another process cannot read off this one.
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return Mix(static_cast<uint64_t>(now.QuadPart) ^ reinterpret_cast<uintptr_t>(&secret) ^
               (uint64_t{GetCurrentProcessId()} << 32));
}

uint64_t NextSerial() noexcept {
    static const uint64_t secret = SerialSecret();
    static std::atomic<uint64_t> count{0};
    for (;;) {
        const uint64_t serial = Mix(secret + count.fetch_add(1, std::memory_order_relaxed));
        if (serial != 0) return serial;  // 0 stands for a closed queue
    }
}

}  // namespace

QueuePool::~QueuePool() {
    for (WorkQueue* q = head.exchange(nullptr); q;) {
        WorkQueue* next = q->nextInPool;
        delete[] q->slots;
        delete q;
        q = next;
    }
}

WorkQueue* OpenWorkQueue(HWND window) noexcept {
    WorkQueue* q;
    {
        LockGuard guard(WorkQueues.lock);
        q = WorkQueues.free;
        if (q) WorkQueues.free = q->nextFree;
    }
    if (!q) {
        q = NewObject<WorkQueue>();
        if (!q) return nullptr;
        WorkQueues.made.fetch_add(1, std::memory_order_relaxed);
        q->nextInPool = WorkQueues.head.load(std::memory_order_relaxed);
        while (!WorkQueues.head.compare_exchange_weak(q->nextInPool, q, std::memory_order_release,
                                                      std::memory_order_relaxed)) {
        }
    }
    LockGuard guard(q->lock);
    q->window = window;
    q->serial = NextSerial();
    q->ownerThread = GetCurrentThreadId();
    q->open = true;
    return q;
}

QueueRef RefOf(WorkQueue* queue) noexcept {
    if (!queue) return {};
    LockGuard guard(queue->lock);
    return {queue, queue->serial};
}

void CloseWorkQueue(WorkQueue* q) noexcept {
    {
        LockGuard guard(q->lock);
        q->open = false;
    }
    // Each listed post is one platform call away from its outcome, and none waits for
    // this thread.
    while (q->posting.load(std::memory_order_acquire) != 0) SwitchToThread();
}

void ReleaseWorkQueue(WorkQueue* q) noexcept {
    for (uint32_t index = 0;;) {
        Taken item{};
        uint32_t depth;
        {
            LockGuard guard(q->lock);
            while (index < q->capacity && !q->slots[index].listed) ++index;
            if (index == q->capacity) {
                // Nothing is listed any more and nobody can list: the queue is done.
                delete[] q->slots;
                q->slots = nullptr;
                q->capacity = q->firstFree = 0;
                q->serial = 0;
                q->window = nullptr;
                break;
            }
            const WorkSlot& slot = q->slots[index];
            item = {slot.release, slot.first, slot.second};
            FreeSlot(*q, index);
            if (!item.release) continue;
            depth = Enter(*q, nullptr, item.release);
        }
        item.release(item.first, item.second);
        Leave(*q, depth, nullptr, CodeOf(item.release));
    }
    LockGuard guard(WorkQueues.lock);
    q->nextFree = WorkQueues.free;
    WorkQueues.free = q;
}

int32_t PostWork(QueueRef target, WorkItemCallback callback, WorkItemRelease release,
                 uint64_t first, uint64_t second) noexcept {
    WorkQueue* q = target.queue;
    if (!callback) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    if (!q) return FailWith(AUSRVC_ERROR_NO_CONTEXT);
    uint32_t index;
    LPARAM key;
    HWND window;
    {
        LockGuard guard(q->lock);
        if (!q->open || q->serial != target.serial) return FailWith(AUSRVC_ERROR_NO_CONTEXT);
        index = TakeSlot(*q, callback, release, first, second);
        if (index == q->capacity) return FailWith(AUSRVC_ERROR_NO_MEMORY);
        key = KeyOf(q->slots[index], index);
        window = q->window;
        q->posting.fetch_add(1, std::memory_order_relaxed);
    }
    const bool posted =
        platform::PostMessageA(window, WM_AVSRVC_WORK, static_cast<WPARAM>(target.serial), key);
    // A module's free may have dropped the item while the post was under way, its release
    // called already: then it was accepted, and the refused post changes nothing of that.
    bool dropped = false;
    if (!posted) {
        LockGuard guard(q->lock);
        dropped = q->slots[index].callback == nullptr;
        FreeSlot(*q, index);
    }
    q->posting.fetch_sub(1, std::memory_order_release);
    return posted || dropped ? AUSRVC_OK : AUSRVC_FAILED;
}

bool ListSend(QueueRef target, SendRequest* request, HWND* window, LPARAM* key) noexcept {
    WorkQueue* q = target.queue;
    if (!q) return false;
    LockGuard guard(q->lock);
    if (!q->open || q->serial != target.serial) return false;
    const uint32_t index =
        TakeSlot(*q, SentMessage, nullptr, reinterpret_cast<uintptr_t>(request), 0);
    if (index == q->capacity) return false;
    *key = KeyOf(q->slots[index], index);
    *window = q->window;
    return true;
}

namespace {

// The queue's lock held. The slot that `key` names while it is listed under it, else null.
WorkSlot* Listed(WorkQueue& q, LPARAM key, uint32_t* index) noexcept {
    *index = static_cast<uint32_t>(static_cast<uint64_t>(key));
    const auto generation = static_cast<uint32_t>(static_cast<uint64_t>(key) >> 32);
    if (*index >= q.capacity) return nullptr;
    WorkSlot& slot = q.slots[*index];
    return slot.listed && slot.generation == generation ? &slot : nullptr;
}

}  // namespace

void UnlistSend(WorkQueue* q, LPARAM key) noexcept {
    LockGuard guard(q->lock);
    uint32_t index;
    if (Listed(*q, key, &index)) FreeSlot(*q, index);
}

SendRequest* RunWork(WorkQueue* q, WPARAM serial, LPARAM key) noexcept {
    AUSRVC_ON_OWNER_THREAD(q->ownerThread);
    RunningCall call{nullptr, nullptr};
    uint64_t first, second;
    uint32_t depth;
    {
        LockGuard guard(q->lock);
        uint32_t index;
        const WorkSlot* slot = serial == q->serial ? Listed(*q, key, &index) : nullptr;
        if (!slot) return nullptr;
        call.callback = slot->callback;  // null when dropped: nothing to run
        call.release = slot->release;
        first = slot->first;
        second = slot->second;
        FreeSlot(*q, index);
        if (call.callback == SentMessage) return reinterpret_cast<SendRequest*>(first);
        if (!call.callback) return nullptr;
        depth = Enter(*q, call.callback, call.release);
    }
    call.callback(first, second);
    Leave(*q, depth, CodeOf(call.callback), CodeOf(call.release));
    return nullptr;
}

void DropModuleWork(ModuleRange module) noexcept {
    for (WorkQueue* q = WorkQueues.head.load(std::memory_order_acquire); q; q = q->nextInPool) {
        for (uint32_t index = 0;;) {
            Taken taken[kDropBatch];
            int count = 0;
            {
                LockGuard guard(q->lock);
                for (; index < q->capacity && count < kDropBatch; ++index) {
                    WorkSlot& slot = q->slots[index];
                    if (!slot.listed || !slot.callback) continue;
                    if (!module.Holds(CodeOf(slot.callback)) && !module.Holds(CodeOf(slot.release)))
                        continue;
                    if (slot.release) taken[count++] = {slot.release, slot.first, slot.second};
                    // Its message is still on the way: the slot stays taken until it comes,
                    // or until the queue ends, and runs nothing.
                    slot.callback = nullptr;
                    slot.release = nullptr;
                }
                if (count == 0 && index >= q->capacity) break;
            }
            for (int i = 0; i < count; ++i) taken[i].release(taken[i].first, taken[i].second);
        }
    }
}

bool RunsModuleWork(ModuleRange module) noexcept {
    for (WorkQueue* q = WorkQueues.head.load(std::memory_order_acquire); q; q = q->nextInPool) {
        LockGuard guard(q->lock);
        const uint32_t depth = q->depth.load(std::memory_order_acquire);
        if (depth > kRunningKept) return true;  // not all kept: any module may be running
        for (uint32_t i = 0; i < depth; ++i) {
            const RunningCall& call = q->running[i];
            if (module.Holds(CodeOf(call.callback)) || module.Holds(CodeOf(call.release))) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace ausrvc
