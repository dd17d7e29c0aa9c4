#include "bench/inprocess_platform.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "config/scramble_codec.h"
#include "config/scrambled_profile.h"
#include "core/platform.h"

namespace bench {
namespace inprocess {

const char kPlainProfile[] = "in-process plain profile";
const char kScrambledProfile[] = "in-process scrambled profile";
const char kProfileValue[] = "value 3.5 of a typical length";

namespace {

using ausrvc::platform::Calls;

// The platform's own functions, kept before the stand-ins replace them in the table.
ausrvc::platform::Table Real;

DWORD OwnQueueSlot = TLS_OUT_OF_INDEXES;

// Held for a few stores; waiters step aside now and then, so that a holder that lost its
// processor gets it back. One atomic exchange and one store: the stand-in's own cost stays
// small beside the library's.
class QueueLock {
public:
    void Lock() noexcept {
        for (unsigned spins = 0; held_.exchange(true, std::memory_order_acquire);) {
            while (held_.load(std::memory_order_relaxed)) {
                YieldProcessor();
                if (++spins % 256 == 0) SwitchToThread();
            }
        }
    }
    void Unlock() noexcept { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

struct Posted {
    HWND window;  // null: a thread message
    UINT message;
    bool dropped;  // taken out of turn, or its window destroyed: skipped
    WPARAM wParam;
    LPARAM lParam;
};

// Window-less timers of one thread, numbered from 0x7FFF downward as Wine numbers them.
struct Timers {
    static constexpr UINT_PTR kFirst = 0x7FFF;
    std::vector<bool> live;
    std::vector<UINT_PTR> released;
    UINT_PTR next = kFirst;
};

struct alignas(64) Queue {
    // Posts and retrievals: the lock and what it guards, and the count of posts that a
    // waiting owner sleeps on.
    QueueLock lock;
    unsigned head = 0;
    unsigned count = 0;
    std::atomic<unsigned> posts{0};
    // Read by every post; written by the owner around a sleep only.
    alignas(64) std::atomic<bool> sleeping{false};
    alignas(64) Posted ring[kQueueLimit];
    Timers timers;  // the owner thread's alone
};

struct WindowRecord {
    WNDPROC procedure;
    Queue* queue;
    std::atomic<bool> live{true};
};

// Open addressing without removal: a slot once used keeps its key (a destroyed window's
// record is marked dead, a thread's queue replaced when its identifier comes again), so
// lookups run without a lock while registrations take `Registering`.
constexpr size_t kSlots = 8192;
struct WindowSlot {
    std::atomic<HWND> window{nullptr};
    std::atomic<WindowRecord*> record{nullptr};
};
struct ThreadSlot {
    std::atomic<DWORD> thread{0};
    std::atomic<Queue*> queue{nullptr};
};
WindowSlot Windows[kSlots];
ThreadSlot Threads[kSlots];
std::mutex Registering;

size_t Home(uint64_t key) noexcept {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 51);
}
static_assert(kSlots == size_t{1} << 13, "Home keeps the top 13 bits");

uint64_t KeyOf(HWND window) noexcept {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window));
}

WindowRecord* FindWindowRecord(HWND window) noexcept {
    for (size_t i = Home(KeyOf(window)), n = 0; n < kSlots; i = (i + 1) % kSlots, ++n) {
        HWND key = Windows[i].window.load(std::memory_order_acquire);
        if (key == window) return Windows[i].record.load(std::memory_order_acquire);
        if (!key) return nullptr;
    }
    return nullptr;
}

Queue* FindThreadQueue(DWORD thread) noexcept {
    for (size_t i = Home(thread), n = 0; n < kSlots; i = (i + 1) % kSlots, ++n) {
        DWORD key = Threads[i].thread.load(std::memory_order_acquire);
        if (key == thread) return Threads[i].queue.load(std::memory_order_acquire);
        if (!key) return nullptr;
    }
    return nullptr;
}

// Registering held. The value goes in before the key, so a lookup that finds the key finds
// a value with it.
bool RegisterWindow(HWND window, WindowRecord* record) noexcept {
    for (size_t i = Home(KeyOf(window)), n = 0; n < kSlots; i = (i + 1) % kSlots, ++n) {
        HWND present = Windows[i].window.load(std::memory_order_relaxed);
        if (present && present != window) continue;
        Windows[i].record.store(record, std::memory_order_release);
        Windows[i].window.store(window, std::memory_order_release);
        return true;
    }
    return false;
}

bool RegisterThread(DWORD thread, Queue* queue) noexcept {
    for (size_t i = Home(thread), n = 0; n < kSlots; i = (i + 1) % kSlots, ++n) {
        DWORD present = Threads[i].thread.load(std::memory_order_relaxed);
        if (present && present != thread) continue;
        Threads[i].queue.store(queue, std::memory_order_release);
        Threads[i].thread.store(thread, std::memory_order_release);
        return true;
    }
    return false;
}

// The calling thread's queue, made at its first use, as the platform makes one at a
// thread's first call for messages or windows.
Queue* OwnQueue() noexcept {
    auto* queue = static_cast<Queue*>(TlsGetValue(OwnQueueSlot));
    if (queue) return queue;
    queue = new (std::nothrow) Queue;
    if (!queue) return nullptr;
    queue->timers.live.assign(Timers::kFirst + 1, false);
    queue->timers.released.reserve(Timers::kFirst + 1);
    {
        std::lock_guard<std::mutex> guard(Registering);
        if (!RegisterThread(GetCurrentThreadId(), queue)) {
            delete queue;
            return nullptr;
        }
    }
    TlsSetValue(OwnQueueSlot, queue);
    return queue;
}

BOOL Append(Queue& queue, HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    queue.lock.Lock();
    if (queue.count == kQueueLimit) {
        queue.lock.Unlock();
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    queue.ring[(queue.head + queue.count) % kQueueLimit] = {window, message, false, wParam, lParam};
    ++queue.count;
    // A full barrier before the look at `sleeping`: the owner either sees this post or is
    // seen asleep.
    queue.posts.fetch_add(1, std::memory_order_seq_cst);
    queue.lock.Unlock();
    if (queue.sleeping.load(std::memory_order_seq_cst)) {
        WakeByAddressSingle(
            const_cast<unsigned*>(reinterpret_cast<volatile unsigned*>(&queue.posts)));
    }
    return TRUE;
}

bool Matches(const Posted& posted, HWND window, UINT first, UINT last) noexcept {
    if (window == reinterpret_cast<HWND>(-1)) {
        if (posted.window) return false;
    } else if (window && posted.window != window) {
        return false;
    }
    return (first == 0 && last == 0) || (posted.message >= first && posted.message <= last);
}

// The owner thread. The first message that matches, taken or left where it is.
bool Take(Queue& queue, MSG* msg, HWND window, UINT first, UINT last, bool remove) noexcept {
    queue.lock.Lock();
    while (queue.count && queue.ring[queue.head].dropped) {
        queue.head = (queue.head + 1) % kQueueLimit;
        --queue.count;
    }
    for (unsigned i = 0; i < queue.count; ++i) {
        Posted& posted = queue.ring[(queue.head + i) % kQueueLimit];
        if (posted.dropped || !Matches(posted, window, first, last)) continue;
        msg->hwnd = posted.window;
        msg->message = posted.message;
        msg->wParam = posted.wParam;
        msg->lParam = posted.lParam;
        msg->time = 0;
        msg->pt = POINT{0, 0};
        if (remove) {
            if (i == 0) {
                queue.head = (queue.head + 1) % kQueueLimit;
                --queue.count;
            } else {
                posted.dropped = true;
            }
        }
        queue.lock.Unlock();
        return true;
    }
    queue.lock.Unlock();
    return false;
}

// The owner thread, after a look that found nothing: returns once a post came after
// `seen` was read (or after a while, to look again). Spins first: a hand-over that keeps
// its context busy never sleeps.
void Await(Queue& queue, unsigned seen) noexcept {
    for (int i = 0; i < 4000; ++i) {
        if (queue.posts.load(std::memory_order_acquire) != seen) return;
        YieldProcessor();
    }
    queue.sleeping.store(true, std::memory_order_seq_cst);
    if (queue.posts.load(std::memory_order_seq_cst) == seen) {
        WaitOnAddress(reinterpret_cast<volatile unsigned*>(&queue.posts), &seen, sizeof seen, 100);
    }
    queue.sleeping.store(false, std::memory_order_relaxed);
}

void DropMessagesOf(Queue& queue, HWND window) noexcept {
    queue.lock.Lock();
    for (unsigned i = 0; i < queue.count; ++i) {
        Posted& posted = queue.ring[(queue.head + i) % kQueueLimit];
        if (posted.window == window) posted.dropped = true;
    }
    queue.lock.Unlock();
}

HWND WINAPI CreateWindowThroughSeam(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                                    int x, int y, int width, int height, HWND parent, HMENU menu,
                                    HINSTANCE instance, LPVOID param) {
    HWND window = Real.CreateWindowExA(exStyle, className, windowName, style, x, y, width, height,
                                       parent, menu, instance, param);
    if (!window) return nullptr;
    auto procedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
    if (!AddWindow(window, procedure)) {
        Real.DestroyWindow(window);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return window;
}

BOOL WINAPI DestroyWindowThroughSeam(HWND window) {
    RemoveWindow(window);
    return Real.DestroyWindow(window);
}

HGLOBAL WINAPI GlobalAllocInProcess(UINT flags, SIZE_T size) {
    if (flags != GPTR || size == 0 || size > kLargestBlock) return Real.GlobalAlloc(flags, size);
    void* block = HeapAllocate(size);
    if (!InHeap(block)) {
        HeapRelease(block);
        return Real.GlobalAlloc(flags, size);
    }
    std::memset(block, 0, size);
    return block;
}

HGLOBAL WINAPI GlobalFreeInProcess(HGLOBAL block) {
    if (!InHeap(block)) return Real.GlobalFree(block);
    HeapRelease(block);
    return nullptr;
}

// The encoded texts the scrambled "file" answers with.
char ScrambledMarkerSection[ausrvc::kScrambledTextSize];
char ScrambledMarkerValue[ausrvc::kScrambledTextSize];
char ScrambledValue[ausrvc::kScrambledTextSize];

void Encode(const char* text, char (&out)[ausrvc::kScrambledTextSize]) {
    ausrvc::EncodeText(out, text, static_cast<int32_t>(std::strlen(text)));
}

}  // namespace

void Install() {
    OwnQueueSlot = TlsAlloc();
    Encode(ausrvc::kMarkerSection, ScrambledMarkerSection);
    Encode(ausrvc::kMarkerValue, ScrambledMarkerValue);
    Encode(kProfileValue, ScrambledValue);
    Real = Calls;
    Calls.CreateWindowExA = CreateWindowThroughSeam;
    Calls.DestroyWindow = DestroyWindowThroughSeam;
    Calls.PostMessageA = Post;
    Calls.PostThreadMessageA = PostThread;
    Calls.GetMessageA = Get;
    Calls.PeekMessageA = Peek;
    Calls.DispatchMessageA = Dispatch;
    Calls.SetTimer = StartTimer;
    Calls.KillTimer = KillTimer;
    Calls.GetPrivateProfileStringA = ProfileString;
    Calls.GlobalAlloc = GlobalAllocInProcess;
    Calls.GlobalFree = GlobalFreeInProcess;
}

bool AddWindow(HWND window, WNDPROC procedure) {
    Queue* queue = OwnQueue();
    if (!queue || !window || !procedure) return false;
    auto* record = new (std::nothrow) WindowRecord{procedure, queue};
    if (!record) return false;
    std::lock_guard<std::mutex> guard(Registering);
    // A record is never freed: a post may still be reading it.
    return RegisterWindow(window, record);
}

void RemoveWindow(HWND window) {
    WindowRecord* record = FindWindowRecord(window);
    if (!record) return;
    record->live.store(false, std::memory_order_release);
    DropMessagesOf(*record->queue, window);
}

BOOL WINAPI Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window) return PostThread(GetCurrentThreadId(), message, wParam, lParam);
    WindowRecord* record = FindWindowRecord(window);
    if (!record || !record->live.load(std::memory_order_acquire)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return Append(*record->queue, window, message, wParam, lParam);
}

BOOL WINAPI PostThread(DWORD thread, UINT message, WPARAM wParam, LPARAM lParam) {
    Queue* queue = FindThreadQueue(thread);
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return Append(*queue, nullptr, message, wParam, lParam);
}

BOOL WINAPI Get(MSG* msg, HWND window, UINT first, UINT last) {
    Queue* queue = OwnQueue();
    if (!queue || !msg) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    for (;;) {
        const unsigned seen = queue->posts.load(std::memory_order_acquire);
        if (Take(*queue, msg, window, first, last, true)) return msg->message != WM_QUIT;
        Await(*queue, seen);
    }
}

BOOL WINAPI Peek(MSG* msg, HWND window, UINT first, UINT last, UINT flags) {
    Queue* queue = OwnQueue();
    if (!queue || !msg) return FALSE;
    return Take(*queue, msg, window, first, last, (flags & PM_REMOVE) != 0);
}

LRESULT WINAPI Dispatch(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    WindowRecord* record = FindWindowRecord(msg->hwnd);
    if (!record || !record->live.load(std::memory_order_acquire)) return 0;
    return record->procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

UINT_PTR WINAPI StartTimer(HWND window, UINT_PTR id, UINT, TIMERPROC) {
    Queue* queue = OwnQueue();
    if (window || !queue) {
        SetLastError(window ? ERROR_INVALID_WINDOW_HANDLE : ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    Timers& timers = queue->timers;
    if (id != 0 && id <= Timers::kFirst && timers.live[id]) return id;  // replaced
    UINT_PTR number;
    if (!timers.released.empty()) {
        number = timers.released.back();
        timers.released.pop_back();
    } else if (timers.next > 0) {
        number = timers.next--;
    } else {
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return 0;
    }
    timers.live[number] = true;
    return number;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
    Queue* queue = OwnQueue();
    if (window || !queue || id == 0 || id > Timers::kFirst || !queue->timers.live[id]) {
        SetLastError(window ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    queue->timers.live[id] = false;
    queue->timers.released.push_back(id);
    return TRUE;
}

DWORD WINAPI ProfileString(LPCSTR section, LPCSTR, LPCSTR fallback, LPSTR out, DWORD size,
                           LPCSTR file) {
    if (!out || size == 0) return 0;
    const bool marker = section && std::strcmp(section, ScrambledMarkerSection) == 0;
    const char* answer = nullptr;
    if (file == kPlainProfile) {
        answer = marker ? nullptr : kProfileValue;
    } else if (file == kScrambledProfile) {
        answer = marker ? ScrambledMarkerValue : ScrambledValue;
    }
    if (!answer) answer = fallback ? fallback : "";
    DWORD n = 0;
    for (; answer[n] && n + 1 < size; ++n) out[n] = answer[n];
    out[n] = '\0';
    return n;
}

}  // namespace inprocess
}  // namespace bench
