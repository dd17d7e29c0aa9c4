/*
 * ausrvc.hpp: an optional, header-only C++17 layer over the C interface of ausrvc.dll.
 *
 * It adds no export and needs nothing beyond ausrvc.h and the standard library:
 *   - move-only owners that release what they hold on every path: the library's start-up
 *     (Startup), worker contexts (WorkerContext), timers (Timer), locks (CriticalSection),
 *     plug-in slots (PlugIn) and searches (PlugInSearch), memory blocks (MemoryBlock);
 *   - handing any callable to a context (ChangeContext, ChangeContextByInstance,
 *     YieldToSelf, YieldToMain) and to a timer (Timer::Start);
 *   - one type for context identifiers (ContextId);
 *   - profile readers returning std::string, however long the value (named Read..., since
 *     <windows.h> makes macros of the Get...ProfileString names);
 *   - address helpers returning std::optional.
 *
 * A callable handed to a context or a timer is copied or moved into a box, and the box is
 * released exactly once: after the callable has run; when the hand-over is refused or the
 * timer cannot start; when its timer is stopped; or, unrun, when its context ends with it
 * still queued (a worker destroyed through WorkerContext, the main context at the last
 * shut-down through Startup) or its timer's worker ends that way; or when the module
 * drops its pending work (DropPendingWork). Whichever of these comes first takes the box
 * out of the module's registry of pending boxes and releases it; the others find it gone.
 *
 * Failures come back as empty owners, false, std::nullopt or the C interface's result
 * codes, also when copying a callable into its box throws (the copy's exception is caught
 * and the hand-over returns AUSRVC_FAILED). Only what builds a std::string (the profile
 * readers, ProfilePath, PortName, PlugInSearch's constructor) lets std::bad_alloc through.
 * Exceptions thrown by a callable while it runs must not leave it: it runs inside the
 * library's message dispatch, so one that escapes ends the process (std::terminate).
 *
 * The threading rules of ausrvc.h hold for every wrapper. An owner is used by one thread at
 * a time; the registry of pending boxes is locked. That registry belongs to the module
 * (program or plug-in) that includes this header: the owners of one module release the
 * work that module handed over, and a plug-in drops its own before it is freed (see
 * PlugIn).
 */
#ifndef AUSRVC_HPP
#define AUSRVC_HPP

#if !defined(__cplusplus)
#error "ausrvc.hpp is the C++ layer; C programs include ausrvc.h"
#elif (defined(_MSVC_LANG) && _MSVC_LANG < 201703L) || \
    (!defined(_MSVC_LANG) && __cplusplus < 201703L)
#error \
    "ausrvc.hpp needs C++17 or later (-std=c++17, /std:c++17); C++14 and earlier programs use ausrvc.h"
#else

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ausrvc.h"

#if defined(_WIN32_WINNT) && _WIN32_WINNT < 0x0600
#error "ausrvc.hpp needs _WIN32_WINNT 0x0600 or later (slim locks and thread-pool waits)"
#endif

namespace ausrvc {

/* ------------------------------------------------------------------------------------ */
/* A move-only owner of one library handle                                               */
/* ------------------------------------------------------------------------------------ */

namespace detail {

// The traits of an owned value: its type, its empty value (zero or null) and the C
// function that releases it, whose result the owner does not need.
template <typename T, auto Release>
struct OwnedTraits {
    using type = T;
    static constexpr type Empty() noexcept { return T{}; }
    static void Close(type value) noexcept { (void)Release(value); }
};

template <typename Traits>
class UniqueValue {
public:
    using type = typename Traits::type;

    UniqueValue() noexcept = default;
    explicit UniqueValue(type value) noexcept : value_(value) {}
    UniqueValue(UniqueValue&& other) noexcept : value_(other.release()) {}
    UniqueValue& operator=(UniqueValue&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueValue(const UniqueValue&) = delete;
    UniqueValue& operator=(const UniqueValue&) = delete;
    ~UniqueValue() { reset(); }

    type get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::Empty(); }

    // Gives up ownership without releasing.
    type release() noexcept {
        type value = value_;
        value_ = Traits::Empty();
        return value;
    }

    // Releases what is held and takes `value`.
    void reset(type value = Traits::Empty()) noexcept {
        type old = value_;
        value_ = value;
        if (old != Traits::Empty()) Traits::Close(old);
    }

private:
    type value_ = Traits::Empty();
};

}  // namespace detail

/* ------------------------------------------------------------------------------------ */
/* Context identifiers                                                                   */
/* ------------------------------------------------------------------------------------ */

/*
 * A context's identifier: the 32-bit identifier of its thread. The C interface hands it out
 * widened to 64 bits (AuSrvcGetContext, AuSrvcThreadCreate) and takes it as 32 bits
 * everywhere else; this layer uses ContextId throughout. 0 names no context.
 */
using ContextId = uint32_t;

/* A context identifier that the C interface handed out in 64 bits; its upper half is 0. */
constexpr ContextId ToContextId(uint64_t context) noexcept {
    return static_cast<ContextId>(context);
}

/* The calling thread's context identifier (whether or not the thread is a context). */
inline ContextId CurrentContext() noexcept { return static_cast<ContextId>(GetCurrentThreadId()); }

/* ------------------------------------------------------------------------------------ */
/* The module's registry of pending boxes                                                */
/* ------------------------------------------------------------------------------------ */

namespace detail {

// A slim lock over the platform's own, so the layer needs no threads library (MinGW's
// win32 thread model has no std::mutex).
struct SlimLock {
    SRWLOCK lock = SRWLOCK_INIT;
};

class SlimGuard {
public:
    explicit SlimGuard(SlimLock& l) noexcept : lock_(l) { AcquireSRWLockExclusive(&lock_.lock); }
    ~SlimGuard() { ReleaseSRWLockExclusive(&lock_.lock); }
    SlimGuard(const SlimGuard&) = delete;
    SlimGuard& operator=(const SlimGuard&) = delete;

private:
    SlimLock& lock_;
};

constexpr ContextId kMainContext = 0;       // handed to the main context, whichever it is
constexpr ContextId kUnknownContext = ~0u;  // the target is known only to the library

// A boxed callable: a hand-over's work, or a timer's callback.
struct Box {
    virtual ~Box() = default;
    virtual void Run() = 0;
    ContextId context = kUnknownContext;  // work: where it went; timer: the starting thread
    uint64_t serial = 0;                  // order of entry into the registry, never 0
    uint32_t timerId = 0;                 // a timer's identifier once started
    uint64_t accepted = 0;  // work: the mark given when the library accepted its item, or 0
    Box* next = nullptr;    // chains boxes taken out together
};

template <typename F>
struct CallableBox final : Box {
    template <typename G>
    explicit CallableBox(G&& g) : callable(std::forward<G>(g)) {}
    void Run() override { callable(); }
    F callable;
};

// The boxes of this module that are pending. The library is handed a box's key, never its
// address: whoever takes the key out of the registry owns the box, and a key that comes
// back after its box was released finds nothing.
struct Registry {
    SlimLock lock;
    // Hand-overs between entering their box and learning the library's answer, and resets
    // that may end the main context on their thread: a reset waits for the first to drain
    // and holds new ones back, so that every box it may release had its answer before the
    // shut-down began, and none reaches a main context started meanwhile.
    std::atomic<int> handing{0};
    std::atomic<int> resetting{0};
    std::atomic<uint32_t> resets{0};     // such resets begun
    std::atomic<uint32_t> givenUpOn{0};  // resets begun when a hand-over stopped waiting
    uint64_t lastSerial = 0;
    uint64_t lastAccepted = 0;  // the last mark of an accepted item
    uint32_t lastTimerKey = 0;
    std::map<uint64_t, Box*> work;    // by serial, the value the library carries
    std::map<uint32_t, Box*> timers;  // by the timer's own key, the value it carries
};

// Never destroyed: a work item or a timer may still come back while the program exits.
inline Registry& Boxes() noexcept {
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* const registry = new (storage) Registry();
    return *registry;
}

// Copies or moves f into a new box; null when memory runs out or the copy throws.
template <typename F>
Box* MakeBox(F&& f) noexcept {
    using Boxed = CallableBox<std::decay_t<F>>;
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
    try {
        return new (std::nothrow) Boxed(std::forward<F>(f));
    } catch (...) {
        return nullptr;  // the copy threw; new has given its memory back
    }
#else
    return new (std::nothrow) Boxed(std::forward<F>(f));
#endif
}

// Enters box into `map` under a new key from `last` (skipping 0 and keys in use); false
// when memory runs out. Registry lock held.
template <typename Key>
bool Enter(std::map<Key, Box*>& map, Key& last, Box* box, Key* key) noexcept {
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
    try {
#endif
        do {
            ++last;
        } while (last == 0 || map.count(last) != 0);
        map.emplace(last, box);
        *key = last;
        return true;
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
    } catch (...) {
        return false;
    }
#endif
}

// Enters a work box bound for `target`; its key, or 0 when memory runs out.
inline uint64_t EnterWork(Box* box, ContextId target) noexcept {
    Registry& r = Boxes();
    SlimGuard guard(r.lock);
    box->context = target;
    uint64_t key = 0;
    if (!Enter(r.work, r.lastSerial, box, &key)) return 0;
    box->serial = key;
    return key;
}

// Notes that the library accepted the item of `key`, if its box is still pending.
inline void MarkPosted(uint64_t key) noexcept {
    Registry& r = Boxes();
    SlimGuard guard(r.lock);
    auto found = r.work.find(key);
    if (found != r.work.end()) found->second->accepted = ++r.lastAccepted;
}

// Takes the work box of `key` out of the registry: the caller owns it. Null when gone.
inline Box* TakeWork(uint64_t key) noexcept {
    Registry& r = Boxes();
    SlimGuard guard(r.lock);
    auto found = r.work.find(key);
    if (found == r.work.end()) return nullptr;
    Box* box = found->second;
    r.work.erase(found);
    return box;
}

// The serial of the last box entered: boxes entered later have higher ones.
inline uint64_t LastSerial() noexcept {
    Registry& r = Boxes();
    SlimGuard guard(r.lock);
    return r.lastSerial;
}

// The last serial and the last acceptance mark, read together.
struct Marks {
    uint64_t serial;
    uint64_t accepted;
};
inline Marks LastMarks() noexcept {
    Registry& r = Boxes();
    SlimGuard guard(r.lock);
    return {r.lastSerial, r.lastAccepted};
}

// Enters a timer box started on the calling thread; its key, or 0 when memory runs out.
inline uint32_t EnterTimer(Box* box) noexcept {
    Registry& r = Boxes();
    SlimGuard guard(r.lock);
    box->context = CurrentContext();
    box->serial = ++r.lastSerial;
    uint32_t key = 0;
    return Enter(r.timers, r.lastTimerKey, box, &key) ? key : 0;
}

// Takes the timer box of `key` out of the registry when it belongs to timer `id` (0: any).
inline Box* TakeTimer(uint32_t key, uint32_t id) noexcept {
    Registry& r = Boxes();
    SlimGuard guard(r.lock);
    auto found = r.timers.find(key);
    if (found == r.timers.end() || (id != 0 && found->second->timerId != id)) return nullptr;
    Box* box = found->second;
    r.timers.erase(found);
    return box;
}

inline void SetTimerId(uint32_t key, uint32_t id) noexcept {
    Registry& r = Boxes();
    SlimGuard guard(r.lock);
    auto found = r.timers.find(key);
    if (found != r.timers.end()) found->second->timerId = id;
}

// Releases, unrun, what can no longer run because `context` has ended: the work handed to
// it up to serial workUpTo, and the timers its thread started up to serial timersUpTo.
// A box entered later belongs to a context that reuses the number. With acceptedUpTo, only
// work whose item the library had accepted by that mark: a hand-over still on its way may
// reach a new context of the same name (a main context started again at once).
inline void ReleaseEnded(ContextId context, uint64_t workUpTo, uint64_t timersUpTo,
                         uint64_t acceptedUpTo = UINT64_MAX) noexcept {
    Registry& r = Boxes();
    Box* doomed = nullptr;
    {
        SlimGuard guard(r.lock);
        for (auto it = r.work.begin(); it != r.work.end() && it->first <= workUpTo;) {
            const uint64_t accepted = it->second->accepted;
            if (it->second->context != context ||
                (acceptedUpTo != UINT64_MAX && (accepted == 0 || accepted > acceptedUpTo))) {
                ++it;
                continue;
            }
            it->second->next = doomed;
            doomed = it->second;
            it = r.work.erase(it);
        }
        for (auto it = r.timers.begin(); it != r.timers.end();) {
            if (it->second->context != context || it->second->serial > timersUpTo) {
                ++it;
                continue;
            }
            it->second->next = doomed;
            doomed = it->second;
            it = r.timers.erase(it);
        }
    }
    // The callables' destructors run with no lock held.
    while (doomed) {
        Box* next = doomed->next;
        delete doomed;
        doomed = next;
    }
}

// A thread whose end releases its context's boxes: a worker that outlived its destroy
// (destroyed on its own thread, or past the time limit).
struct EndWatch {
    HANDLE thread;
    ContextId context;
    uint64_t workUpTo;
    HMODULE module;  // this module, held until the callback has returned
};

inline void CALLBACK OnWatchedThreadEnd(PTP_CALLBACK_INSTANCE instance, PVOID argument,
                                        PTP_WAIT wait, TP_WAIT_RESULT) {
    auto* watch = static_cast<EndWatch*>(argument);
    ReleaseEnded(watch->context, watch->workUpTo, LastSerial());
    CloseHandle(watch->thread);
    HMODULE module = watch->module;
    delete watch;
    CloseThreadpoolWait(wait);
    // Gives the module back only once this callback, its own code, has returned.
    if (module) FreeLibraryWhenCallbackReturns(instance, module);
}

// The address of something in this module, to name the module to the loader.
inline LPCWSTR ModuleAnchor() noexcept { return reinterpret_cast<LPCWSTR>(&Boxes()); }

// Takes over `thread` and releases `context`'s boxes once it has ended; false (the handle
// closed, the boxes left) when the platform cannot watch it.
inline bool ReleaseWhenEnded(HANDLE thread, ContextId context, uint64_t workUpTo) noexcept {
    auto* watch = new (std::nothrow) EndWatch{thread, context, workUpTo, nullptr};
    PTP_WAIT wait = nullptr;
    if (watch) {
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, ModuleAnchor(), &watch->module);
        wait = CreateThreadpoolWait(&OnWatchedThreadEnd, watch, nullptr);
    }
    if (!wait) {
        if (watch && watch->module) FreeLibrary(watch->module);
        delete watch;
        CloseHandle(thread);
        return false;
    }
    SetThreadpoolWait(wait, thread, nullptr);
    return true;
}

// Upper bound of a hand-over's wait for a reset to end. The reset's shut-down may free a
// plug-in and so need the loader lock, which a hand-over made from an entry point holds: past
// this the hand-over goes on, and so does every later one during that reset; their boxes,
// entered after the reset's count, are never released by it (at worst kept, never lost).
constexpr DWORD kResetWaitMs = 2000;

// The resets under way on the calling thread: a hand-over made from inside one (a hook, a
// plug-in's entry point) must not wait for it.
inline int& ResetsOnThisThread() noexcept {
    static thread_local int depth = 0;
    return depth;
}

// Counts a hand-over in flight for the length of its scope, once no reset is under way.
class HandingGuard {
public:
    HandingGuard() noexcept {
        Registry& r = Boxes();
        if (ResetsOnThisThread() != 0) return;
        const ULONGLONG start = GetTickCount64();
        for (unsigned tries = 0;; ++tries) {
            r.handing.fetch_add(1);
            if (r.resetting.load() == 0) break;
            // Once one hand-over has stopped waiting for this reset, the others do not wait.
            if (r.givenUpOn.load() == r.resets.load()) break;
            r.handing.fetch_sub(1);
            if (GetTickCount64() - start >= kResetWaitMs) {
                r.givenUpOn.store(r.resets.load());
                r.handing.fetch_add(1);
                break;
            }
            // A reset that is not the last is over in microseconds.
            if (tries < 4096) {
                SwitchToThread();
            } else {
                Sleep(1);
            }
        }
        counted_ = true;
    }
    ~HandingGuard() {
        if (counted_) Boxes().handing.fetch_sub(1);
    }
    HandingGuard(const HandingGuard&) = delete;
    HandingGuard& operator=(const HandingGuard&) = delete;

private:
    bool counted_ = false;
};

// Holds hand-overs back for the length of its scope, once those in flight have their answer
// (each is one library call away; a thread suspended inside one is waited for up to the
// same bound, and what it hands over is then kept rather than released).
class ResetGate {
public:
    ResetGate() noexcept {
        Registry& r = Boxes();
        ++ResetsOnThisThread();
        r.resets.fetch_add(1);
        r.resetting.fetch_add(1);
        const ULONGLONG start = GetTickCount64();
        while (r.handing.load() != 0 && GetTickCount64() - start < kResetWaitMs) {
            SwitchToThread();
        }
    }
    ~ResetGate() {
        Boxes().resetting.fetch_sub(1);
        --ResetsOnThisThread();
    }
    ResetGate(const ResetGate&) = delete;
    ResetGate& operator=(const ResetGate&) = delete;
};

// The windows of the library's class on the calling thread: its worker's context window and
// the main window when the thread is the main context. No message is sent or posted. The
// message-only windows are walked with EnumChildWindows under their common parent, which
// holds up while other threads and processes make and destroy theirs (a chain of
// FindWindowExA calls ends early when the window it goes on from is destroyed meanwhile).
inline BOOL CALLBACK CountOwnLibraryWindow(HWND window, LPARAM count) {
    char name[sizeof AUSRVC_WINDOW_CLASS + 1] = {};
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId() &&
        GetClassNameA(window, name, sizeof name) > 0 && lstrcmpiA(name, AUSRVC_WINDOW_CLASS) == 0) {
        ++*reinterpret_cast<int*>(count);
    }
    return TRUE;
}

inline int OwnLibraryWindows() noexcept {
    int count = 0;
    // The parent of every message-only window; the window it is read from may just go.
    for (int tries = 0; tries < 16; ++tries) {
        HWND any = FindWindowExA(HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (!any) return 0;
        HWND root = GetAncestor(any, GA_PARENT);
        if (!root) continue;
        EnumChildWindows(root, &CountOwnLibraryWindow, reinterpret_cast<LPARAM>(&count));
        return count;
    }
    return 0;
}

}  // namespace detail

/*
 * Releases, without running them, every callable that this module handed to a context or
 * a timer through this header and that has not started running, and stops those timers.
 * A module calls it before it is freed (a plug-in from its close entry point, or through
 * PlugIn, see there): the library would otherwise call into unloaded code for work still
 * queued. Returns true when none of it was still queued. Returns false when the library
 * still holds work items or an expired timer that will call into this module: the module
 * is then kept loaded for the rest of the process (pinned), and those calls find their
 * callables gone and do nothing. Any thread; work handed over afterwards is pending anew.
 */
inline bool DropPendingWork() noexcept {
    detail::Registry& r = detail::Boxes();
    std::map<uint64_t, detail::Box*> work;
    std::map<uint32_t, detail::Box*> timers;
    {
        detail::SlimGuard guard(r.lock);
        work.swap(r.work);
        timers.swap(r.timers);
    }
    bool calledBack = !work.empty();
    for (auto& entry : timers) {
        // A timer that cannot be stopped any more has expired, or its thread has ended.
        if (AuSrvcTimerStop(entry.second->timerId) != AUSRVC_OK) calledBack = true;
    }
    for (auto& entry : work) delete entry.second;
    for (auto& entry : timers) delete entry.second;
    if (calledBack) {
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           detail::ModuleAnchor(), &self);
    }
    return !calledBack;
}

/* ------------------------------------------------------------------------------------ */
/* Start-up                                                                              */
/* ------------------------------------------------------------------------------------ */

/*
 * One AuSrvcStartup, undone by the destructor. Test with operator bool whether the start-up
 * succeeded. Create and destroy it on the main context's thread, and let it go last, after
 * the other owners. When its shut-down was the last one (the library's main context on this
 * thread is gone afterwards), work handed to the main context through this header that the
 * library had accepted before the shut-down and that never ran is released; work handed
 * over from then on belongs to the next main context, on this thread or another. The main
 * context's thread may be a worker's: its own work stays with the worker. While a reset on
 * a context's thread makes its shut-down, this module's hand-overs wait for it, and the
 * reset first waits for those that have not had the library's answer yet, so that each is
 * either released with the old main context or reaches the next one. Either wait ends after
 * 2 s (a hand-over made under the loader lock while the shut-down frees a plug-in, a thread
 * suspended inside a hand-over); the hand-overs concerned are then kept, never released
 * unrun while a context may still run them. A main thread that ended
 * without resetting its owner leaves its work's callables to DropPendingWork: a reset on
 * another thread cannot tell which of them died with it.
 */
class Startup {
public:
    Startup() noexcept : started_(AuSrvcStartup() == AUSRVC_OK) {}
    Startup(Startup&& other) noexcept : started_(std::exchange(other.started_, false)) {}
    Startup& operator=(Startup&& other) noexcept {
        if (this != &other) {
            reset();
            started_ = std::exchange(other.started_, false);
        }
        return *this;
    }
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;
    ~Startup() { reset(); }

    explicit operator bool() const noexcept { return started_; }

    /*
     * Undoes the start-up. A last shut-down tried on another thread than the main
     * context's is refused by the library: the owner then still holds its start-up, and a
     * reset on the main thread undoes it.
     */
    void reset() noexcept {
        if (!started_) return;
        // Only the last shut-down, made on the main context's thread, takes a window of the
        // library's away from that thread: the main window (a worker's thread keeps its own).
        const int before = detail::OwnLibraryWindows();
        if (before == 0) {
            if (AuSrvcShutdown() == AUSRVC_OK) started_ = false;
            return;
        }
        detail::Marks upTo{};
        {
            detail::ResetGate gate;
            // What the library accepted by now went to this main context; work entered from
            // here on belongs to whatever main context comes next.
            upTo = detail::LastMarks();
            if (AuSrvcShutdown() != AUSRVC_OK) return;
            started_ = false;
        }
        // Only this thread could give it a window of the library's again.
        const int after = detail::OwnLibraryWindows();
        if (after >= before) return;
        detail::ReleaseEnded(detail::kMainContext, upTo.serial, 0, upTo.accepted);
        // Work handed to this thread by its number went to the main window too, unless the
        // thread is also a worker, whose window lives on.
        if (after == 0) detail::ReleaseEnded(CurrentContext(), upTo.serial, 0, upTo.accepted);
    }

private:
    bool started_;
};

namespace detail {

// Instances bound through this header, and their contexts. A binding lasts for the life
// of the process, so entries are never removed.
struct Bindings {
    SlimLock lock;
    std::vector<std::pair<uint32_t, ContextId>> entries;
};

inline Bindings& BoundInstances() noexcept {
    alignas(Bindings) static unsigned char storage[sizeof(Bindings)];
    static Bindings* const bindings = new (storage) Bindings();
    return *bindings;
}

inline int32_t Bind(uint32_t instance, ContextId context) noexcept {
    if (context == 0) context = CurrentContext();  // as the C function reads 0
    const int32_t result = AuSrvcBindInstanceToContext(instance, context);
    if (result == AUSRVC_OK) {
        Bindings& b = BoundInstances();
        SlimGuard guard(b.lock);
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
        try {
            b.entries.emplace_back(instance, context);
        } catch (...) {
            // Out of memory: the binding holds, but its work is not released with its context.
        }
#else
        b.entries.emplace_back(instance, context);
#endif
    }
    return result;
}

inline ContextId BoundContext(uint32_t instance) noexcept {
    Bindings& b = BoundInstances();
    SlimGuard guard(b.lock);
    for (const auto& entry : b.entries) {
        if (entry.first == instance) return entry.second;
    }
    return kUnknownContext;
}

}  // namespace detail

/*
 * Binds instance to a context (AuSrvcBindInstanceToContext); context 0 is the calling
 * thread, as in the C function. The binding is remembered, so that work handed to the
 * instance is released with its context's other work. Work handed to the instance while the
 * binding is being made, from another thread, may miss it: its callable then stays until its
 * context runs it or the module drops its pending work.
 */
inline int32_t BindInstance(uint32_t instance, ContextId context = 0) noexcept {
    return detail::Bind(instance, context);
}

/* ------------------------------------------------------------------------------------ */
/* Handing callables to contexts                                                         */
/* ------------------------------------------------------------------------------------ */

namespace detail {

inline void RunBox(uint64_t, uint64_t key) noexcept {
    Box* box = TakeWork(key);
    if (!box) return;  // released already: its context ended, or its module dropped it
    box->Run();
    delete box;
}

// Boxes f, enters it for `target` and hands its key over with `post` (called with the C
// callback and the key). A refused hand-over releases the box unless the end of its
// context took it first.
template <typename F, typename Post>
int32_t HandOver(ContextId target, F&& f, Post post) noexcept {
    Box* box = MakeBox(std::forward<F>(f));
    if (!box) return AUSRVC_FAILED;
    int32_t result = AUSRVC_FAILED;
    Box* refused = box;
    {
        HandingGuard handing;
        const uint64_t key = EnterWork(box, target);
        if (key != 0) {
            result = post(&RunBox, key);
            if (result != AUSRVC_OK) {
                refused = TakeWork(key);
            } else {
                refused = nullptr;
                MarkPosted(key);
            }
        }
    }
    delete refused;  // the callable's destructor runs with the hand-over no longer counted
    return result;
}

}  // namespace detail

/*
 * Hands f() to a context, as AuSrvcChangeContext hands a callback; f is moved or copied
 * into a box. Returns AUSRVC_OK once queued, or AUSRVC_FAILED (the box already released)
 * when the context is not registered, the work cannot be queued, memory runs out or the
 * copy of f throws. Work handed to a worker while WorkerContext destroys it counts as that
 * worker's: should a new thread get the same number meanwhile and the hand-over reach it,
 * the callable has been released with the old worker and the new one runs nothing.
 */
template <typename F>
int32_t ChangeContext(ContextId context, F&& f) noexcept {
    return detail::HandOver(context, std::forward<F>(f),
                            [context](WorkItemCallback cb, uint64_t key) {
                                return AuSrvcChangeContext(context, cb, 0, key);
                            });
}

/*
 * Hands f() to the context bound to instance. As ChangeContext. Work still queued when the
 * context goes is released with the rest only when the instance was bound through
 * WorkerContext::Bind (or BindInstance): otherwise only the library knows the target, drops
 * its item unrun, and the box stays until the module drops its pending work.
 */
template <typename F>
int32_t ChangeContextByInstance(uint32_t instance, F&& f) noexcept {
    return detail::HandOver(detail::BoundContext(instance), std::forward<F>(f),
                            [instance](WorkItemCallback cb, uint64_t key) {
                                return AuSrvcChangeContextByInstance(instance, cb, 0, key);
                            });
}

/* Hands f() to the calling thread's own context (AuSrvcYield). As ChangeContext. */
template <typename F>
int32_t YieldToSelf(F&& f) noexcept {
    return detail::HandOver(CurrentContext(), std::forward<F>(f),
                            [](WorkItemCallback cb, uint64_t key) {
                                return AuSrvcYield(cb, 0, key);
                            });
}

/* Hands f() to the main context. As ChangeContext. */
template <typename F>
int32_t YieldToMain(F&& f) noexcept {
    return detail::HandOver(detail::kMainContext, std::forward<F>(f),
                            [](WorkItemCallback cb, uint64_t key) {
                                return AuSrvcYieldToMain(cb, 0, key);
                            });
}

/* ------------------------------------------------------------------------------------ */
/* Worker contexts                                                                       */
/* ------------------------------------------------------------------------------------ */

/*
 * A worker context (AuSrvcThreadCreate), destroyed with AuSrvcThreadDestroy by reset() or
 * the destructor. Once the worker's thread has ended, the callables handed to it through
 * this header that never ran, and those of timers it started, are released: at once when
 * the destroy saw it end, otherwise (reset on the worker's own thread, or a worker that
 * outlived the destroy's time limit) from a thread-pool wait when it does. Empty when the
 * worker could not be started.
 */
class WorkerContext {
public:
    WorkerContext() noexcept = default;

    static WorkerContext Create(ContextMessageHandler handler) noexcept {
        WorkerContext worker;
        uint64_t context = 0;
        HWND window = nullptr;
        if (AuSrvcThreadCreate(&context, &window, handler) == AUSRVC_OK) {
            worker.id_ = ToContextId(context);
            worker.window_ = window;
        }
        return worker;
    }

    WorkerContext(WorkerContext&& other) noexcept
        : id_(std::exchange(other.id_, 0)), window_(std::exchange(other.window_, nullptr)) {}
    WorkerContext& operator=(WorkerContext&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
            window_ = std::exchange(other.window_, nullptr);
        }
        return *this;
    }
    WorkerContext(const WorkerContext&) = delete;
    WorkerContext& operator=(const WorkerContext&) = delete;
    ~WorkerContext() { reset(); }

    explicit operator bool() const noexcept { return id_ != 0; }
    ContextId id() const noexcept { return id_; }
    HWND window() const noexcept { return window_; }

    /* Binds instance to this worker (AuSrvcBindInstanceToContext). */
    int32_t Bind(uint32_t instance) const noexcept {
        return id_ ? detail::Bind(instance, id_) : AUSRVC_FAILED;
    }

    /* ChangeContext to this worker; AUSRVC_FAILED for an empty owner. */
    template <typename F>
    int32_t Post(F&& f) const noexcept {
        return id_ ? ChangeContext(id_, std::forward<F>(f)) : AUSRVC_FAILED;
    }

    /* AuSrvcSendMessage and AuSrvcPostMessage to this worker's handler. */
    int32_t SendToHandler(uint32_t message, WPARAM wParam, LPARAM lParam) const noexcept {
        return AuSrvcSendMessage(id_, message, wParam, lParam);
    }
    int32_t PostToHandler(uint32_t message, WPARAM wParam, LPARAM lParam) const noexcept {
        return AuSrvcPostMessage(id_, message, wParam, lParam);
    }

    /*
     * Destroys the worker; from another thread this waits for it to end (up to 30 s), on
     * the worker's own thread it returns at once and the worker ends once control is back
     * in its loop. What it will never run is released once its thread has ended.
     */
    void reset() noexcept {
        const ContextId id = std::exchange(id_, 0);
        window_ = nullptr;
        if (!id) return;
        // Opened while the worker is registered: the library holds its thread, so the
        // number cannot name another thread yet.
        HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
        AuSrvcThreadDestroy(id);
        // Work entered from now on cannot reach this worker any more.
        const uint64_t upTo = detail::LastSerial();
        if (!thread) return;
        if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) {
            detail::ReleaseEnded(id, upTo, detail::LastSerial());
            CloseHandle(thread);
            return;
        }
        detail::ReleaseWhenEnded(thread, id, upTo);
    }

private:
    ContextId id_ = 0;
    HWND window_ = nullptr;
};

/* ------------------------------------------------------------------------------------ */
/* Timers                                                                                */
/* ------------------------------------------------------------------------------------ */

namespace detail {

inline void RunTimerBox(uint32_t timerId, uint32_t key) noexcept {
    Box* box = TakeTimer(key, timerId);
    if (!box) return;  // stopped as it expired, its worker ended, or its module dropped it
    box->Run();
    delete box;
}

}  // namespace detail

/*
 * A pending one-shot timer, stopped by reset() or the destructor unless it has expired.
 * Start it on the thread whose message loop is to run the callback. A timer started with a
 * callable releases it exactly once: after it has run; when the timer is stopped by the
 * owner; when its start fails; or, unrun, when the worker that started it ends through a
 * WorkerContext. Stopping an expired timer fails harmlessly: identifiers are not handed out
 * again until their 32-bit count wraps.
 */
class Timer {
public:
    Timer() noexcept = default;
    /* Takes over a timer started with AuSrvcTimerStart. */
    explicit Timer(uint32_t id) noexcept : id_(id) {}

    /* Starts a timer (AuSrvcTimerStart) for a C callback; empty when it cannot be started. */
    static Timer Start(uint32_t elapse, TimerCallback callback, uint32_t value) noexcept {
        uint32_t id = 0;
        if (AuSrvcTimerStart(&id, elapse, callback, value) != AUSRVC_OK) return Timer();
        return Timer(id);
    }

    /*
     * Starts a timer that calls f() once, about elapse ms from now, from the calling
     * thread's message loop. f is moved or copied into a box. Empty when the timer cannot
     * be started, memory runs out or the copy of f throws (the box already released).
     */
    template <typename F>
    static Timer Start(uint32_t elapse, F&& f) noexcept {
        static_assert(std::is_invocable_v<std::decay_t<F>&>,
                      "a timer's callable takes no arguments");
        detail::Box* box = detail::MakeBox(std::forward<F>(f));
        if (!box) return Timer();
        const uint32_t key = detail::EnterTimer(box);
        if (key == 0) {
            delete box;
            return Timer();
        }
        uint32_t id = 0;
        if (AuSrvcTimerStart(&id, elapse, &detail::RunTimerBox, key) != AUSRVC_OK) {
            delete detail::TakeTimer(key, 0);
            return Timer();
        }
        detail::SetTimerId(key, id);  // before this thread's loop can see the expiry
        Timer timer(id);
        timer.key_ = key;
        return timer;
    }

    Timer(Timer&& other) noexcept
        : id_(std::exchange(other.id_, 0)), key_(std::exchange(other.key_, 0)) {}
    Timer& operator=(Timer&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
            key_ = std::exchange(other.key_, 0);
        }
        return *this;
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { reset(); }

    /* The timer's identifier, as AuSrvcTimerStart handed it out. */
    uint32_t get() const noexcept { return id_; }
    explicit operator bool() const noexcept { return id_ != 0; }

    /*
     * Gives up ownership and returns the identifier: the timer stays pending. Its callable
     * is still released after it runs, or when its worker ends through a WorkerContext.
     */
    uint32_t release() noexcept {
        key_ = 0;
        return std::exchange(id_, 0);
    }

    /* Stops the timer (it may have expired) and releases its callable; then takes over id. */
    void reset(uint32_t id = 0) noexcept {
        const uint32_t old = std::exchange(id_, id);
        const uint32_t key = std::exchange(key_, 0);
        if (old) AuSrvcTimerStop(old);
        // Whether or not the stop found it pending: once stopped or expired the library no
        // longer needs the box, and if the expiry is just running it took the box first.
        if (key) delete detail::TakeTimer(key, old);
    }

private:
    uint32_t id_ = 0;
    uint32_t key_ = 0;
};

/* ------------------------------------------------------------------------------------ */
/* Locks                                                                                 */
/* ------------------------------------------------------------------------------------ */

/*
 * A recursive lock (AuSrvcCSCreate), deleted with the owner; empty when memory ran out.
 * It meets the standard's Lockable-by-lock/unlock shape, so std::lock_guard and
 * std::unique_lock take it. No thread may hold it when the owner goes.
 */
class CriticalSection : public detail::UniqueValue<detail::OwnedTraits<void*, &AuSrvcCSDelete>> {
public:
    CriticalSection() noexcept {
        void* lock = nullptr;
        AuSrvcCSCreate(&lock);
        reset(lock);
    }
    void lock() noexcept { AuSrvcCSEnter(get()); }
    void unlock() noexcept { AuSrvcCSLeave(get()); }
};

/* ------------------------------------------------------------------------------------ */
/* Memory blocks                                                                         */
/* ------------------------------------------------------------------------------------ */

/* A global memory block (AuSrvcMemAlloc), freed with the owner. */
class MemoryBlock : public detail::UniqueValue<detail::OwnedTraits<void*, &AuSrvcMemFree>> {
public:
    using UniqueValue::UniqueValue;

    /* A zero-filled block of size bytes; empty for size 0 or when memory runs out. */
    static MemoryBlock Allocate(uint32_t size) noexcept {
        return MemoryBlock(AuSrvcMemAlloc(0, size));
    }

    /* Resizes the block (AuSrvcMemReAlloc). On false the block is unchanged and still owned. */
    bool Resize(uint32_t size) noexcept {
        if (!*this) return false;
        void* moved = AuSrvcMemReAlloc(get(), size);
        if (!moved) return false;
        release();  // the old address is no block any more
        reset(moved);
        return true;
    }

    template <typename T>
    T* as() const noexcept {
        return static_cast<T*>(get());
    }
};

/* ------------------------------------------------------------------------------------ */
/* Plug-ins                                                                              */
/* ------------------------------------------------------------------------------------ */

/* An entry point found by AuSrvcLoadPlugIn, as the function type it has. */
template <typename Proc>
Proc EntryPoint(FARPROC address) noexcept {
    static_assert(std::is_pointer_v<Proc> && std::is_function_v<std::remove_pointer_t<Proc>>,
                  "Proc is a function pointer type");
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)(void)>(address));
}

/*
 * The entry point through which a plug-in built with this header drops its pending work
 * (DropPendingWork) before it is freed. A plug-in exports it by writing
 * AUSRVC_EXPORT_DROP_PENDING_WORK once, at namespace scope, in one of its C++ sources; it
 * returns 1 when nothing of the plug-in was still queued, 0 when the plug-in had to stay
 * loaded.
 */
#define AUSRVC_DROP_PENDING_WORK_EXPORT "AusrvcDropPendingWork"
#define AUSRVC_EXPORT_DROP_PENDING_WORK                                             \
    extern "C" __declspec(dllexport) int32_t AusrvcDropPendingWork(void) noexcept { \
        return ::ausrvc::DropPendingWork() ? 1 : 0;                                 \
    }

/*
 * A loaded plug-in's slot, freed with the owner (AuSrvcFreePlugIn). Let it go before the last
 * AuSrvcShutdown: that releases every slot, and a later start-up hands the numbers out again.
 *
 * The lifetime rule: work that a plug-in handed to a context and timers it started, with
 * callbacks in the plug-in, must have run, be stopped or be dropped before the plug-in is
 * freed; the library would otherwise call into unloaded code. A plug-in that uses this
 * header drops its own with DropPendingWork, and when it exports that
 * (AUSRVC_EXPORT_DROP_PENDING_WORK) the owner calls it before freeing the slot: the
 * callables are released unrun, and should any still be queued the module stays loaded so
 * that their work items come back to nothing. The owner cannot do this for the last
 * shut-down's release of a slot it left, for a plug-in that does not export the entry
 * point, or for work the plug-in handed over through the C functions themselves: finish or
 * stop that first. A module loaded into two slots drops its work when either is freed.
 * A plug-in keeps its owners (a WorkerContext above all) out of its static storage, or
 * resets them from its close entry point: a static owner is destroyed inside the module's
 * unload, under the loader lock, and a worker's end waits for a thread that cannot end
 * while that lock is held (the destroy then takes its full 30 s).
 */
class PlugIn {
public:
    PlugIn() noexcept = default;
    /* Takes over a slot from AuSrvcLoadPlugIn; its pending work is not dropped. */
    explicit PlugIn(int64_t slot) noexcept : slot_(slot) {}

    /*
     * Loads record.path and looks up count entry points into procedures (AuSrvcLoadPlugIn).
     * Empty when the module cannot be loaded or no slot is free; in the latter case the
     * module stays loaded, as the C interface documents.
     */
    static PlugIn Load(PlugInRecord& record, uint16_t count, const char* const* names,
                       FARPROC* procedures) noexcept {
        if (AuSrvcLoadPlugIn(&record, count, names, procedures) != AUSRVC_OK || record.slot == 0) {
            return PlugIn();
        }
        PlugIn plugIn(record.slot);
        // The module the library has just loaded from this path.
        if (HMODULE module = GetModuleHandleA(record.path)) {
            plugIn.drop_ = reinterpret_cast<DropProc>(reinterpret_cast<void (*)(void)>(
                GetProcAddress(module, AUSRVC_DROP_PENDING_WORK_EXPORT)));
        }
        return plugIn;
    }

    template <std::size_t N>
    static PlugIn Load(PlugInRecord& record, const char* const (&names)[N],
                       FARPROC (&procedures)[N]) noexcept {
        static_assert(N <= 0xFFFF, "at most 65535 entry points");
        return Load(record, static_cast<uint16_t>(N), names, procedures);
    }

    PlugIn(PlugIn&& other) noexcept
        : slot_(std::exchange(other.slot_, 0)), drop_(std::exchange(other.drop_, nullptr)) {}
    PlugIn& operator=(PlugIn&& other) noexcept {
        if (this != &other) {
            reset();
            slot_ = std::exchange(other.slot_, 0);
            drop_ = std::exchange(other.drop_, nullptr);
        }
        return *this;
    }
    PlugIn(const PlugIn&) = delete;
    PlugIn& operator=(const PlugIn&) = delete;
    ~PlugIn() { reset(); }

    int64_t get() const noexcept { return slot_; }
    explicit operator bool() const noexcept { return slot_ != 0; }

    /* Whether the plug-in drops its pending work when the owner frees it. */
    bool dropsPendingWork() const noexcept { return drop_ != nullptr; }

    /* Gives up ownership of the slot without freeing it. */
    int64_t release() noexcept {
        drop_ = nullptr;
        return std::exchange(slot_, 0);
    }

    /* Has the plug-in drop its pending work (when it can), then frees the slot. */
    void reset() noexcept {
        const int64_t slot = std::exchange(slot_, 0);
        DropProc drop = std::exchange(drop_, nullptr);
        if (!slot) return;
        if (drop) drop();
        AuSrvcFreePlugIn(slot);
    }

private:
    using DropProc = int32_t (*)(void);
    int64_t slot_ = 0;
    DropProc drop_ = nullptr;
};

/*
 * A search for the plug-in files of one kind (AuSrvcFindPlugInEx), closed with the owner.
 *
 *     for (ausrvc::PlugInSearch s(AUSRVC_PLUGIN_KIND_DEV); s.Next();) use(s.record().path);
 */
class PlugInSearch {
public:
    /* directory: where to search; null for the DLL's own directory. Copied. */
    explicit PlugInSearch(int32_t kind, const char* directory = nullptr)
        : directory_(directory ? directory : ""), useDirectory_(directory != nullptr) {
        record_.kind = kind;
    }
    PlugInSearch(PlugInSearch&& other) noexcept
        : record_(other.record_),
          directory_(std::move(other.directory_)),
          useDirectory_(other.useDirectory_),
          open_(std::exchange(other.open_, false)),
          done_(std::exchange(other.done_, true)) {}
    PlugInSearch& operator=(PlugInSearch&&) = delete;
    PlugInSearch(const PlugInSearch&) = delete;
    PlugInSearch& operator=(const PlugInSearch&) = delete;
    ~PlugInSearch() { Close(); }

    /* The next file; false at the end (the search is then closed) or when none matched. */
    bool Next() noexcept {
        if (done_) return false;
        const bool starting = record_.kind != 0;
        const bool found =
            AuSrvcFindPlugInEx(&record_, useDirectory_ ? directory_.c_str() : nullptr) == AUSRVC_OK;
        if (starting && found) open_ = true;
        if (!found) {
            done_ = true;
            Close();
        }
        return found;
    }

    /* The record of the last file found: path, findData; hand it to PlugIn::Load. */
    PlugInRecord& record() noexcept { return record_; }

    void Close() noexcept {
        if (std::exchange(open_, false)) AuSrvcFindPlugInClose(&record_);
        done_ = true;
    }

private:
    PlugInRecord record_ = {};
    std::string directory_;
    bool useDirectory_;
    bool open_ = false;
    bool done_ = false;
};

/* ------------------------------------------------------------------------------------ */
/* Profiles                                                                              */
/* ------------------------------------------------------------------------------------ */

namespace detail {

// Reads through `read(buffer, size)` into a buffer that grows until the value fits: the
// readers fill at most size - 1 characters (size - 2 plus two terminators for a list), so
// a result that short of the size is whole.
template <typename Read>
std::string ReadWhole(Read read) {
    constexpr uint32_t kLargest = 1u << 20;
    std::vector<char> buffer(256);
    for (;;) {
        const uint32_t size = static_cast<uint32_t>(buffer.size());
        const uint32_t length = read(buffer.data(), size);
        if (length + 2 < size || size >= kLargest) {
            return std::string(buffer.data(), length < size ? length : size - 1);
        }
        buffer.assign(buffer.size() * 4, '\0');
    }
}

}  // namespace detail

/*
 * Profile readers as std::string: the value of section/key, or defaultText when absent.
 * With a null key the result is the section's key names, each followed by a NUL. Values up
 * to 1 MiB come back whole. The same rules as the C readers apply (scrambled profiles,
 * numbered names, threading).
 */
inline std::string ReadProfileString(const char* section, const char* key,
                                     const char* defaultText = "") {
    return detail::ReadWhole([&](char* buffer, uint32_t size) {
        return AuSrvcGetProfileString(section, key, defaultText, buffer, size);
    });
}

inline std::string ReadProfileStringEx(const char* sectionPrefix, int32_t number, const char* key,
                                       const char* defaultText = "") {
    return detail::ReadWhole([&](char* buffer, uint32_t size) {
        return AuSrvcGetProfileStringEx(sectionPrefix, number, key, defaultText, buffer, size);
    });
}

/*
 * The profile at `file`. The four-argument form takes the default text before the file, as
 * the C reader does; the three-argument form has "" as its default text (as
 * ReadProfileString has): its third argument is the file.
 */
inline std::string ReadPrivateProfileString(const char* section, const char* key,
                                            const char* defaultText, const char* file) {
    return detail::ReadWhole([&](char* buffer, uint32_t size) {
        return AuSrvcGetPrivateProfileString(section, key, defaultText, buffer, size, file);
    });
}

inline std::string ReadPrivateProfileString(const char* section, const char* key,
                                            const char* file) {
    return ReadPrivateProfileString(section, key, "", file);
}

inline std::string ReadPrivateProfileStringCf(const char* section, const char* keyPrefix,
                                              int32_t number, const char* defaultText,
                                              const char* file) {
    return detail::ReadWhole([&](char* buffer, uint32_t size) {
        return AuSrvcGetPrivateProfileStringCf(section, keyPrefix, number, defaultText, buffer,
                                               size, file);
    });
}

inline std::string ReadPrivateProfileStringCf(const char* section, const char* keyPrefix,
                                              int32_t number, const char* file) {
    return ReadPrivateProfileStringCf(section, keyPrefix, number, "", file);
}

/* The path of fileName beside the default profile (AuSrvcPrivateIntializeProfile); nullopt
 * when it does not fit MAX_PATH. */
inline std::optional<std::string> ProfilePath(const char* fileName) {
    char path[MAX_PATH];
    if (AuSrvcPrivateIntializeProfile(fileName, path) != 1) return std::nullopt;
    return std::string(path);
}

/* ------------------------------------------------------------------------------------ */
/* Addresses                                                                             */
/* ------------------------------------------------------------------------------------ */

/* An IPv4 address record: a.b.c.d, port in host order (stored in network order). */
inline Auaddr InetAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port = 0) noexcept {
    Auaddr address = {};
    address.addr1.inet.family = AUSRVC_AF_INET;
    address.addr1.inet.port = AuSrvcChgWordH2N(port);
    const uint8_t bytes[4] = {a, b, c, d};
    std::memcpy(address.addr1.inet.address, bytes, sizeof bytes);
    return address;
}

/* An IPX address record: network and node as given, socket in host order. */
inline Auaddr IpxAddress(const uint8_t (&network)[4], const uint8_t (&node)[6],
                         uint16_t socketNumber = 0) noexcept {
    Auaddr address = {};
    address.addr1.ipx.family = AUSRVC_AF_IPX;
    std::memcpy(address.addr1.ipx.network, network, sizeof network);
    std::memcpy(address.addr1.ipx.node, node, sizeof node);
    address.addr1.ipx.socketNumber = AuSrvcChgWordH2N(socketNumber);
    return address;
}

/*
 * A local port's address record. nullopt for a null name or one that does not fit the
 * compact form (14 characters or more): such an address could not be converted.
 */
inline std::optional<Auaddr> PortAddress(const char* name, uint16_t protocol,
                                         uint16_t servicePort = 0,
                                         uint16_t family = AUSRVC_AF_PORT) noexcept {
    if (!name) return std::nullopt;
    const std::size_t length = std::strlen(name);
    if (length >= sizeof(NsaddrPortName::portName)) return std::nullopt;
    Auaddr address = {};
    address.protocol = protocol;
    address.addr1.port.family = family;
    address.addr1.port.servicePort = servicePort;
    std::memcpy(address.addr1.port.portName, name, length + 1);
    return address;
}

/* The port name of a port address record, read no further than its field. */
inline std::string PortName(const Auaddr& address) {
    const char* name = address.addr1.port.portName;
    const void* end = std::memchr(name, '\0', sizeof address.addr1.port.portName);
    const std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - name)
                                   : sizeof address.addr1.port.portName;
    return std::string(name, length);
}

/* AuSrvcMakeAddrByService as a value; nullopt when refused. */
inline std::optional<Auaddr> ServiceAddress(uint16_t transport, uint16_t kind,
                                            const Auaddr& templateAddr) noexcept {
    Auaddr result;
    if (AuSrvcMakeAddrByService(transport, kind, &templateAddr, &result) != AUSRVC_OK) {
        return std::nullopt;
    }
    return result;
}

/* AuSrvcAuaddrToNsaddr as a value; nullopt when refused. */
inline std::optional<Nsaddr> ToCompact(const Auaddr& address) noexcept {
    Nsaddr result;
    if (AuSrvcAuaddrToNsaddr(&address, &result) != AUSRVC_OK) return std::nullopt;
    return result;
}

/* AuSrvcNsaddrToAuaddr as a value; nullopt when refused. */
inline std::optional<Auaddr> ToFull(const Nsaddr& address) noexcept {
    Auaddr result;
    if (AuSrvcNsaddrToAuaddr(&address, &result) != AUSRVC_OK) return std::nullopt;
    return result;
}

}  // namespace ausrvc

#endif /* C++17 */
#endif /* AUSRVC_HPP */
