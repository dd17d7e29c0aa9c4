// Context rows: hand-over to a worker, yield on one thread, sending to a worker, and
// worker start and stop, each against the platform path it is built on: a heap item
// posted to a message-only window whose thread runs GetMessageA / DispatchMessageA.
#include <process.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ausrvc.h"
#include "bench.h"

namespace bench {

namespace {

constexpr UINT kRawWork = WM_APP + 10;
constexpr UINT kPing = WM_USER + 1;
constexpr char kRawClass[] = "AusrvcBenchRaw";

constexpr long kItems = 8000;  // per hand-over and yield repetition
constexpr long kSends = 1500;
constexpr int kCycles = 20;     // worker starts and stops per repetition

std::atomic<long> ran{0};
long goal = 0;
HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
std::atomic<long> pings{0};

void CountItem(uint64_t, uint64_t) {
    if (ran.fetch_add(1, std::memory_order_relaxed) + 1 == goal) SetEvent(done);
}

struct RawItem {
    WorkItemCallback callback;
    uint64_t first;
    uint64_t second;
};

LRESULT CALLBACK RawProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRawWork) {
        auto* item = reinterpret_cast<RawItem*>(lParam);
        item->callback(item->first, item->second);
        delete item;
        return 0;
    }
    if (message == kPing) {
        pings.fetch_add(1, std::memory_order_relaxed);
        return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK LibraryHandler(HWND, UINT message, WPARAM, LPARAM) {
    if (message != kPing) return 0;
    pings.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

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

// The platform's worker: a thread with a message-only window that signals once the
// window exists and ends on a posted quit.
struct RawThread {
    HANDLE thread = nullptr;
    unsigned id = 0;
    HANDLE ready = nullptr;
    HWND window = nullptr;
};

unsigned __stdcall RawThreadMain(void* argument) {
    auto* t = static_cast<RawThread*>(argument);
    t->window = CreateRawWindow();
    SetEvent(t->ready);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    DestroyWindow(t->window);
    return 0;
}

bool StartRaw(RawThread& t) {
    t.ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    t.thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RawThreadMain, &t, 0, &t.id));
    if (t.thread) WaitForSingleObject(t.ready, 5000);
    CloseHandle(t.ready);
    return t.window != nullptr;
}

void StopRaw(RawThread& t) {
    PostThreadMessageA(t.id, WM_QUIT, 0, 0);
    WaitForSingleObject(t.thread, 30000);
    CloseHandle(t.thread);
}

// One target per repetition, started and stopped outside the timed part.
class Target {
public:
    explicit Target(Side side) : side_(side) {
        if (side_ == Side::Library) {
            ok_ = AuSrvcThreadCreate(&context_, &window_, LibraryHandler) == AUSRVC_OK;
        } else {
            ok_ = StartRaw(raw_);
            window_ = raw_.window;
        }
    }
    ~Target() {
        if (!ok_) return;
        if (side_ == Side::Library) {
            AuSrvcThreadDestroy(static_cast<uint32_t>(context_));
        } else {
            StopRaw(raw_);
        }
    }
    bool ok() const { return ok_; }

    void HandOver(WorkItemCallback callback) const {
        if (side_ == Side::Library) {
            while (AuSrvcChangeContext(static_cast<uint32_t>(context_), callback, 0, 0) != AUSRVC_OK) {
                Sleep(0);  // a full queue (Windows): wait for the worker to drain it
            }
            return;
        }
        auto* item = new RawItem{callback, 0, 0};
        while (!PostMessageA(window_, kRawWork, 0, reinterpret_cast<LPARAM>(item))) Sleep(0);
    }

    void Send() const {
        if (side_ == Side::Library) {
            AuSrvcSendMessage(static_cast<uint32_t>(context_), kPing, 0, 0);
        } else {
            SendMessageA(window_, kPing, 0, 0);
        }
    }

private:
    Side side_;
    bool ok_ = false;
    uint64_t context_ = 0;
    HWND window_ = nullptr;
    RawThread raw_;
};

double HandOverToWorker(Side side, int producers) {
    Target target(side);
    if (!target.ok()) return 0;
    const long perProducer = kItems / producers;
    ran = 0;
    goal = perProducer * producers;
    std::atomic<int> waiting{0};
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&] {
            waiting.fetch_add(1);
            WaitForSingleObject(go, INFINITE);
            for (long i = 0; i < perProducer; ++i) target.HandOver(CountItem);
        });
    }
    while (waiting.load() < producers) Sleep(0);
    const double start = Now();
    SetEvent(go);
    const bool finished = WaitForSingleObject(done, 120000) == WAIT_OBJECT_0;
    const double elapsed = Now() - start;
    for (std::thread& t : threads) t.join();
    CloseHandle(go);
    return finished ? goal / elapsed : 0;
}

// Same thread: each item hands the next one to the thread's own context.
HWND ownWindow = nullptr;  // the platform side's window; null on the library side

void YieldNext(uint64_t, uint64_t);

void PostNext() {
    if (ownWindow) {
        PostMessageA(ownWindow, kRawWork, 0, reinterpret_cast<LPARAM>(new RawItem{YieldNext, 0, 0}));
    } else {
        AuSrvcYield(YieldNext, 0, 0);
    }
}

void YieldNext(uint64_t, uint64_t) {
    if (ran.fetch_add(1, std::memory_order_relaxed) + 1 < goal) PostNext();
}

double YieldOnSameThread(Side side, int) {
    ownWindow = side == Side::Platform ? CreateRawWindow() : nullptr;
    if (side == Side::Platform && !ownWindow) return 0;
    ran = 0;
    goal = kItems;
    const double start = Now();
    PostNext();
    MSG msg;
    while (ran.load(std::memory_order_relaxed) < goal && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageA(&msg);
    }
    const double elapsed = Now() - start;
    if (ownWindow) DestroyWindow(ownWindow);
    ownWindow = nullptr;
    return goal / elapsed;
}

double SendToWorker(Side side, int) {
    Target target(side);
    if (!target.ok()) return 0;
    pings = 0;
    const double start = Now();
    for (long i = 0; i < kSends; ++i) target.Send();
    const double elapsed = Now() - start;
    return pings.load() == kSends ? kSends / elapsed : 0;
}

double StartAndStopWorker(Side side, int) {
    const double start = Now();
    for (int i = 0; i < kCycles; ++i) {
        Target target(side);
        if (!target.ok()) return 0;
    }
    return kCycles / (Now() - start);
}

}  // namespace

std::vector<Row> ContextRows() {
    return {
        {"hand-over to a worker, 1 producer", "item", HandOverToWorker, 1, true},
        {"hand-over to a worker, 4 producers", "item", HandOverToWorker, 4, true},
        {"hand-over to a worker, 8 producers", "item", HandOverToWorker, 8, true},
        {"yield on the same thread", "item", YieldOnSameThread, 0, true},
        {"send to a worker", "message", SendToWorker, 0, true},
        {"worker start and stop", "worker", StartAndStopWorker, 0, false},
    };
}

}  // namespace bench
