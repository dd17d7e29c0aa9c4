/*
 * ausrvc.hpp: an optional, header-only C++17 layer over the C interface of ausrvc.dll.
 *
 * It adds no export and needs nothing beyond ausrvc.h and the standard library:
 *   - Context, one value type for every place work can go (a thread's context, the main
 *     context, a bound instance), with Post, Invoke (a std::future of the result) and Send;
 *   - move-only owners that release what they hold on every path: Startup, WorkerContext,
 *     Timer, CriticalSection, PlugIn, PlugInSearch, MemoryBlock;
 *   - profile readers returning std::string, however long the value; address helpers
 *     returning std::optional.
 * ausrvc_coro.hpp adds co_await ResumeOn(context) for C++20 programs that ask for it.
 *
 * Who owns a callable. A callable handed over is moved or copied into a box that the layer
 * gives the library with two functions: one runs it, one destroys it unrun. After a hand-over
 * that returned true the library calls exactly one of them, once: the box is destroyed after
 * the callable has run, on the context's thread, or unrun where the library drops the work
 * (on a worker's thread at its end, on the main thread inside the last shut-down, on the
 * thread of a module free that drops it). A hand-over that returns false has queued nothing
 * and has destroyed the box on the calling thread before it returns. A Timer keeps its
 * callable itself, so the owner's thread destroys it (see Timer).
 *
 * Failures come back as false, empty owners, std::nullopt or a broken std::future, also when
 * copying a callable into its box throws; only what builds a std::string or a std::promise
 * lets std::bad_alloc through. Every function the library calls back is noexcept: an
 * exception that a callable or a handler lets out ends the process (std::terminate) rather
 * than unwind into the library; Invoke carries one back to the caller instead.
 *
 * The threading rules of ausrvc.h hold for every function; an owner is used by one thread at
 * a time, a Context from any thread. Each module (program or plug-in) that includes the
 * header has its own copy of the functions that the library calls back, so the library frees
 * a plug-in only once none of them runs any more (AuSrvcFreeModule).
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

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
#define AUSRVC_HPP_EXCEPTIONS 1
#include <future>
#else
#define AUSRVC_HPP_EXCEPTIONS 0
#endif

#include "ausrvc.h"

#if defined(_WIN32_WINNT) && _WIN32_WINNT < 0x0600
#error "ausrvc.hpp needs _WIN32_WINNT 0x0600 or later (slim locks and condition variables)"
#endif

namespace ausrvc {

/* ------------------------------------------------------------------------------------ */
/* Building blocks                                                                      */
/* ------------------------------------------------------------------------------------ */

namespace detail {

// A move-only owner of one value that a C function releases; its empty value is T{}.
template <typename T, auto Release>
class UniqueValue {
public:
    UniqueValue() noexcept = default;
    explicit UniqueValue(T value) noexcept : value_(value) {}
    UniqueValue(UniqueValue&& other) noexcept : value_(other.release()) {}
    UniqueValue& operator=(UniqueValue&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueValue(const UniqueValue&) = delete;
    UniqueValue& operator=(const UniqueValue&) = delete;
    ~UniqueValue() { reset(); }

    [[nodiscard]] T get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != T{}; }

    // Gives up ownership without releasing.
    [[nodiscard]] T release() noexcept { return std::exchange(value_, T{}); }

    // Releases what is held and takes `value`.
    void reset(T value = T{}) noexcept {
        const T old = std::exchange(value_, value);
        if (old != T{}) (void)Release(old);
    }

private:
    T value_{};
};

// Runs f where the library called in: an exception must not unwind into it.
template <typename F>
void Guarded(F&& f) noexcept {
#if AUSRVC_HPP_EXCEPTIONS
    try {
        std::forward<F>(f)();
    } catch (...) {
        std::terminate();
    }
#else
    std::forward<F>(f)();
#endif
}

// A new T, or null when memory runs out or its constructor throws.
template <typename T, typename... Args>
T* NewOrNull(Args&&... args) noexcept {
#if AUSRVC_HPP_EXCEPTIONS
    try {
        return new (std::nothrow) T(std::forward<Args>(args)...);
    } catch (...) {
        return nullptr;  // new has given its memory back
    }
#else
    return new (std::nothrow) T(std::forward<Args>(args)...);
#endif
}

template <typename T>
struct IsStdFunction : std::false_type {};
template <typename Signature>
struct IsStdFunction<std::function<Signature>> : std::true_type {};

// A callable that calls nothing: a null function pointer or an empty std::function.
template <typename D>
bool IsNull(const D& f) noexcept {
    if constexpr (std::is_pointer_v<D> || IsStdFunction<D>::value) {
        return !f;
    } else {
        (void)f;
        return false;
    }
}

template <typename D>
D* FromValue(uint64_t value) noexcept {
    // uintptr_t is uint64_t on x64: the conversion is one only where it differs.
    const uintptr_t address = value;
    return reinterpret_cast<D*>(address);
}
inline uint64_t ToValue(const void* box) noexcept { return reinterpret_cast<uintptr_t>(box); }

// The two functions a box is handed over with: exactly one of them takes it back.
template <typename D>
void RunBox(uint64_t first, uint64_t) noexcept {
    std::unique_ptr<D> box(FromValue<D>(first));
    Guarded([&box] { std::invoke(std::move(*box)); });
}

template <typename D>
void DropBox(uint64_t first, uint64_t) noexcept {
    Guarded([first] { delete FromValue<D>(first); });
}

}  // namespace detail

/* ------------------------------------------------------------------------------------ */
/* Contexts                                                                             */
/* ------------------------------------------------------------------------------------ */

/*
 * A context's identifier: the 32-bit identifier of its thread. The C interface hands it out
 * widened to 64 bits (AuSrvcGetContext, AuSrvcThreadCreate) and takes 32 bits everywhere
 * else; ToContextId narrows the former. 0 names no context.
 */
using ContextId = uint32_t;

constexpr ContextId ToContextId(uint64_t context) noexcept {
    return static_cast<ContextId>(context);
}

/*
 * Where work can go, as a value: copy it, compare it, hand it to any thread. It names a
 * context in one of three ways, resolved by the library at each hand-over:
 *   - by its thread (ThisContext(), Context(id), a WorkerContext's context());
 *   - the main context (MainContext()), whichever thread is the main context then;
 *   - a bound instance (InstanceContext(n)), whatever context the instance is bound to then.
 * A default-constructed Context names none: every hand-over to it is refused.
 */
class Context {
public:
    constexpr Context() noexcept = default;
    constexpr explicit Context(ContextId thread) noexcept
        : kind_(thread != 0 ? Kind::kThread : Kind::kNone), value_(thread) {}

    [[nodiscard]] static constexpr Context Main() noexcept { return Context(Kind::kMain, 0); }
    [[nodiscard]] static constexpr Context Instance(uint32_t instance) noexcept {
        return Context(Kind::kInstance, instance);
    }

    /* Whether it names a context at all. */
    constexpr explicit operator bool() const noexcept { return kind_ != Kind::kNone; }
    /* The thread identifier of a context named by its thread; 0 for the other kinds. */
    [[nodiscard]] constexpr ContextId id() const noexcept {
        return kind_ == Kind::kThread ? value_ : 0;
    }
    [[nodiscard]] constexpr bool IsMain() const noexcept { return kind_ == Kind::kMain; }
    /* The instance of InstanceContext(n); 0 for the other kinds. */
    [[nodiscard]] constexpr uint32_t instance() const noexcept {
        return kind_ == Kind::kInstance ? value_ : 0;
    }

    /*
     * Whether the calling thread is the thread this context names. Exact for a context named
     * by its thread. The C interface reads out neither the main context's thread nor an
     * instance's binding, so for MainContext() and InstanceContext(n) this is false: a
     * program that needs to know keeps ThisContext() of its main thread.
     */
    [[nodiscard]] bool IsCurrent() const noexcept {
        return kind_ == Kind::kThread && value_ == GetCurrentThreadId();
    }

    /*
     * Hands f() over to run on this context's thread, from its message loop, after what was
     * queued before it. f is moved or copied into a box (see "Who owns a callable"). True
     * once queued. False, with the box already destroyed on this thread and nothing queued,
     * when f is a null function pointer or an empty std::function, the context is not there
     * (not registered, ended, no main context, an unbound instance), the work cannot be
     * queued, memory runs out or the copy of f throws. Any thread.
     */
    template <typename F>
    [[nodiscard]] bool Post(F&& f) const noexcept {
        using D = std::decay_t<F>;
        static_assert(std::is_invocable_v<D>, "a hand-over's callable takes no arguments");
        if (kind_ == Kind::kNone || detail::IsNull(f)) return false;
        D* box = detail::NewOrNull<D>(std::forward<F>(f));
        if (!box) return false;
        if (PostCallback(&detail::RunBox<D>, &detail::DropBox<D>, detail::ToValue(box))) {
            return true;
        }
        delete box;
        return false;
    }

    /*
     * Sends a message to the handler of a context named by its thread and waits until that
     * thread has handled it (AuSrvcSendMessageEx). The handler's answer, 0 when it left the
     * message to default processing (always for the main context, which has no handler).
     * std::nullopt when nothing was sent: no such context, a reserved message number, or a
     * context not named by its thread (the library sends by thread only). Any thread.
     */
    [[nodiscard]] std::optional<LRESULT> Send(UINT message, WPARAM wParam,
                                              LPARAM lParam) const noexcept {
        LRESULT answer = 0;
        if (kind_ != Kind::kThread ||
            AuSrvcSendMessageEx(value_, message, wParam, lParam, &answer) != AUSRVC_OK) {
            return std::nullopt;
        }
        return answer;
    }

    /* As Send, but posts and returns at once (AuSrvcPostMessage): true once queued. */
    [[nodiscard]] bool Notify(UINT message, WPARAM wParam, LPARAM lParam) const noexcept {
        return kind_ == Kind::kThread &&
               AuSrvcPostMessage(value_, message, wParam, lParam) == AUSRVC_OK;
    }

    /*
     * Binds instance to this context, named by its thread, for the life of the process
     * (AuSrvcBindInstanceToContext): InstanceContext(instance) then names it. False for
     * instance 0, one already bound, or a context not named by its thread.
     */
    [[nodiscard]] bool Bind(uint32_t instance) const noexcept {
        return kind_ == Kind::kThread && AuSrvcBindInstanceToContext(instance, value_) == AUSRVC_OK;
    }

    friend constexpr bool operator==(const Context& a, const Context& b) noexcept {
        return a.kind_ == b.kind_ && a.value_ == b.value_;
    }
    friend constexpr bool operator!=(const Context& a, const Context& b) noexcept {
        return !(a == b);
    }

    /*
     * The C interface's own hand-over to this context, with a release function
     * (AuSrvcChangeContextEx, AuSrvcYieldToMainEx, AuSrvcChangeContextByInstanceEx): after
     * true exactly one of callback and release is called once, after false neither, as
     * ausrvc.h says under "Who owns the work handed over". Any thread.
     */
    [[nodiscard]] bool PostCallback(WorkItemCallback callback, WorkItemRelease release,
                                    uint64_t first, uint64_t second = 0) const noexcept {
        switch (kind_) {
            case Kind::kThread:
                return AuSrvcChangeContextEx(value_, callback, release, first, second) == AUSRVC_OK;
            case Kind::kMain:
                return AuSrvcYieldToMainEx(callback, release, first, second) == AUSRVC_OK;
            case Kind::kInstance:
                return AuSrvcChangeContextByInstanceEx(value_, callback, release, first, second) ==
                       AUSRVC_OK;
            case Kind::kNone: break;
        }
        return false;
    }

private:
    enum class Kind : uint8_t { kNone, kThread, kMain, kInstance };
    constexpr Context(Kind kind, uint32_t value) noexcept : kind_(kind), value_(value) {}

    Kind kind_ = Kind::kNone;
    uint32_t value_ = 0;
};

/* The calling thread's context (whether or not the thread is one yet). */
[[nodiscard]] inline Context ThisContext() noexcept {
    return Context(static_cast<ContextId>(GetCurrentThreadId()));
}

/* The main context, resolved at each hand-over. */
[[nodiscard]] constexpr Context MainContext() noexcept { return Context::Main(); }

/* The context bound to instance, resolved at each hand-over. */
[[nodiscard]] constexpr Context InstanceContext(uint32_t instance) noexcept {
    return Context::Instance(instance);
}

/* context.Post(f), in the shape of the executors' free function. */
template <typename F>
[[nodiscard]] bool Post(const Context& context, F&& f) noexcept {
    return context.Post(std::forward<F>(f));
}

#if AUSRVC_HPP_EXCEPTIONS

namespace detail {

template <typename D, typename R>
struct Reply {
    D f;
    std::promise<R> promise;
    void operator()() {
        try {
            if constexpr (std::is_void_v<R>) {
                std::invoke(std::move(f));
                promise.set_value();
            } else {
                promise.set_value(std::invoke(std::move(f)));
            }
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }
};

}  // namespace detail

/*
 * Post and reply: runs f() on the context and returns a future of its result, or of the
 * exception it threw. Work that is not run, because the hand-over was refused (as Post
 * refuses it) or the library dropped it unrun, leaves the future broken: get() throws
 * std::future_error with std::future_errc::broken_promise. The future is ready at once for a
 * refused hand-over, and carries the exception of a copy of f that threw. Throws
 * std::bad_alloc when the promise cannot be made. Any thread; a context's own thread must not
 * wait on the future of its own work.
 */
template <typename F>
[[nodiscard]] std::future<std::invoke_result_t<std::decay_t<F>>> Invoke(const Context& context,
                                                                        F&& f) {
    using D = std::decay_t<F>;
    using R = std::invoke_result_t<D>;
    static_assert(std::is_invocable_v<D>, "a hand-over's callable takes no arguments");
    std::promise<R> promise;
    std::future<R> result = promise.get_future();
    if (detail::IsNull(f)) return result;
    try {
        (void)context.Post(detail::Reply<D, R>{std::forward<F>(f), std::move(promise)});
    } catch (...) {
        promise.set_exception(std::current_exception());  // the copy of f threw
    }
    return result;
}

#endif

/* ------------------------------------------------------------------------------------ */
/* Start-up                                                                             */
/* ------------------------------------------------------------------------------------ */

/*
 * One AuSrvcStartup, undone by reset() or the destructor. Test with operator bool whether it
 * succeeded. Create and destroy it on the main context's thread, and let it go last, after
 * the other owners. The last shut-down destroys the work still queued for the main context
 * there and then, on this thread. A last shut-down tried on another thread is refused by the
 * library: the owner then still holds its start-up, and a reset on the main thread undoes it.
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

    void reset() noexcept {
        if (started_ && AuSrvcShutdown() == AUSRVC_OK) started_ = false;
    }

private:
    bool started_;
};

/* ------------------------------------------------------------------------------------ */
/* Worker contexts                                                                      */
/* ------------------------------------------------------------------------------------ */

namespace detail {

inline LRESULT CALLBACK NoHandler(HWND, UINT, WPARAM, LPARAM) { return 0; }

// A handler callable, found through its worker window's GWLP_USERDATA. Used only on the
// worker's thread, except by an owner that has seen the window gone.
struct Handler {
    virtual ~Handler() = default;
    virtual LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    int calls = 0;          // handler calls under way
    bool released = false;  // the owner let go during one of them
};

template <typename H>
struct HandlerOf final : Handler {
    template <typename G>
    explicit HandlerOf(G&& g) : handler(std::forward<G>(g)) {}
    LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        if constexpr (std::is_invocable_v<H&, HWND, UINT, WPARAM, LPARAM>) {
            return static_cast<LRESULT>(handler(window, message, wParam, lParam));
        } else {
            return static_cast<LRESULT>(handler(message, wParam, lParam));
        }
    }
    H handler;
};

inline Handler* HandlerOfWindow(HWND window) noexcept {
    return reinterpret_cast<Handler*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

inline LRESULT CALLBACK HandlerCall(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Handler* handler = HandlerOfWindow(window);
    if (!handler) return 0;  // before the owner attached it, or after it let go
    LRESULT answer = 0;
    ++handler->calls;
    Guarded([&] { answer = handler->Handle(window, message, wParam, lParam); });
    if (--handler->calls == 0 && handler->released) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        delete handler;
    }
    return answer;
}

}  // namespace detail

/*
 * A worker context (AuSrvcThreadCreate), destroyed by reset() or the destructor
 * (AuSrvcThreadDestroy). Empty when the worker could not be started. Its context() is a
 * Context named by the worker's thread; the owner converts to it.
 *
 * The handler is any callable taking (HWND, UINT, WPARAM, LPARAM) or (UINT, WPARAM, LPARAM)
 * and returning the answer (non-zero: handled; 0: default processing); a worker used only
 * for work needs none. It runs on the worker's thread. It is destroyed once it can no longer
 * be called: by the reset on another thread once the worker has ended, or on the worker's
 * own thread by a reset made there (after the handler call under way, if any). A worker
 * still running when the destroy gives up (30 s) keeps its handler for the rest of the
 * process. A callable handler is attached through the window's GWLP_USERDATA, which the
 * library leaves alone; do not set it.
 */
class WorkerContext {
public:
    WorkerContext() noexcept = default;

    /* A worker used only for work: its messages get default processing. */
    [[nodiscard]] static WorkerContext Create() noexcept {
        return Start(&detail::NoHandler, nullptr);
    }

    template <typename H>
    [[nodiscard]] static WorkerContext Create(H&& handler) noexcept {
        using D = std::decay_t<H>;
        static_assert(std::is_invocable_r_v<LRESULT, D&, HWND, UINT, WPARAM, LPARAM> ||
                          std::is_invocable_r_v<LRESULT, D&, UINT, WPARAM, LPARAM>,
                      "a handler takes (HWND, UINT, WPARAM, LPARAM) or (UINT, WPARAM, LPARAM) "
                      "and returns an LRESULT");
        if (detail::IsNull(handler)) return WorkerContext();
        if constexpr (std::is_convertible_v<D, ContextMessageHandler>) {
            return Start(static_cast<ContextMessageHandler>(handler), nullptr);
        } else {
            auto* state = detail::NewOrNull<detail::HandlerOf<D>>(std::forward<H>(handler));
            if (!state) return WorkerContext();
            return Start(&detail::HandlerCall, state);
        }
    }

    WorkerContext(WorkerContext&& other) noexcept
        : id_(std::exchange(other.id_, 0)),
          window_(std::exchange(other.window_, nullptr)),
          handler_(std::exchange(other.handler_, nullptr)) {}
    WorkerContext& operator=(WorkerContext&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
            window_ = std::exchange(other.window_, nullptr);
            handler_ = std::exchange(other.handler_, nullptr);
        }
        return *this;
    }
    WorkerContext(const WorkerContext&) = delete;
    WorkerContext& operator=(const WorkerContext&) = delete;
    ~WorkerContext() { reset(); }

    explicit operator bool() const noexcept { return id_ != 0; }
    [[nodiscard]] ContextId id() const noexcept { return id_; }
    [[nodiscard]] HWND window() const noexcept { return window_; }
    [[nodiscard]] Context context() const noexcept { return Context(id_); }
    operator Context() const noexcept { return context(); }

    /* context().Post(f). */
    template <typename F>
    [[nodiscard]] bool Post(F&& f) const noexcept {
        return context().Post(std::forward<F>(f));
    }

    /*
     * Destroys the worker. From another thread this waits for it to end (up to 30 s); on the
     * worker's own thread it returns at once and the worker ends once control is back in its
     * loop. Either way the library destroys what the worker never ran on the worker's thread.
     */
    void reset() noexcept {
        const ContextId id = std::exchange(id_, 0);
        HWND window = std::exchange(window_, nullptr);
        detail::Handler* handler = std::exchange(handler_, nullptr);
        if (!id) return;
        AuSrvcThreadDestroy(id);
        if (!handler) return;
        if (id == GetCurrentThreadId()) {
            // No other thread calls the handler: let go now, or once the call under way ends.
            if (handler->calls > 0) {
                handler->released = true;
                return;
            }
            SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        } else if (IsWindow(window)) {
            return;  // the worker outlived the destroy and may still call its handler
        }
        delete handler;
    }

private:
    static WorkerContext Start(ContextMessageHandler function, detail::Handler* handler) noexcept {
        WorkerContext worker;
        uint64_t context = 0;
        HWND window = nullptr;
        if (AuSrvcThreadCreate(&context, &window, function) != AUSRVC_OK) {
            delete handler;
            return worker;
        }
        // Until it is attached the handler finds nothing and leaves messages to default
        // processing; nothing but this owner knows the worker yet.
        if (handler) SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(handler));
        worker.id_ = ToContextId(context);
        worker.window_ = window;
        worker.handler_ = handler;
        return worker;
    }

    ContextId id_ = 0;
    HWND window_ = nullptr;
    detail::Handler* handler_ = nullptr;
};

/* ------------------------------------------------------------------------------------ */
/* Timers                                                                               */
/* ------------------------------------------------------------------------------------ */

namespace detail {

// The layer's share of a Timer: the callable and what the owner and the library's callbacks
// need to agree on. Kept under the module's one timer lock.
struct TimerState {
    virtual ~TimerState() = default;
    virtual void Fire() = 0;
    virtual void Discard() noexcept = 0;  // destroys the callable

    uint32_t id = 0;          // the library's timer while one is pending
    uint32_t interval = 0;    // a repeating timer's, in ms
    bool repeating = false;   //
    bool stopped = false;     // by the owner: no more runs
    bool ownerGone = false;   // the owner let go from inside the callable
    int outstanding = 0;      // timers accepted whose callback or release has not returned
    DWORD runningThread = 0;  // running the callable now
    uintptr_t runningFrame = 0;
    TimerState* nextRunning = nullptr;
};

template <typename D>
struct TimerOf final : TimerState {
    template <typename G>
    explicit TimerOf(G&& g) : callable(std::forward<G>(g)) {}
    void Fire() override { (*callable)(); }
    void Discard() noexcept override { callable.reset(); }
    std::optional<D> callable;
};

// The module's timer bookkeeping: one lock, one condition for "a callback has returned", and
// the list of callables running now. Constant-initialized and never destroyed.
struct TimerBook {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE over = CONDITION_VARIABLE_INIT;
    TimerState* running = nullptr;
};

inline TimerBook& Timers() noexcept {
    static TimerBook book;
    return book;
}

class TimerGuard {
public:
    TimerGuard() noexcept { AcquireSRWLockExclusive(&Timers().lock); }
    ~TimerGuard() { ReleaseSRWLockExclusive(&Timers().lock); }
    TimerGuard(const TimerGuard&) = delete;
    TimerGuard& operator=(const TimerGuard&) = delete;
};

// An address on the calling thread's stack: a frame called from inside another lies below it.
inline uintptr_t FrameOf(const void* local) noexcept { return reinterpret_cast<uintptr_t>(local); }

// The timer lock held. One library callback of `s` is over; true when nobody holds `s`
// any more and the caller is to delete it.
inline bool Finished(TimerState* s) noexcept {
    --s->outstanding;
    WakeAllConditionVariable(&Timers().over);
    return s->ownerGone && s->outstanding == 0;
}

inline void Unlink(TimerState* s) noexcept {
    for (TimerState** link = &Timers().running; *link; link = &(*link)->nextRunning) {
        if (*link == s) {
            *link = s->nextRunning;
            break;
        }
    }
    s->nextRunning = nullptr;
    s->runningThread = 0;
}

// The timer lock held. A callable that faulted (the platform's timer dispatch swallows the
// fault) never returned to its callback: its entry stays listed. One listed for this thread
// that is not above `frame` on its stack cannot be running; `nested` takes those below it.
// Returns the states nobody holds any more, chained, for the caller to delete.
inline TimerState* SweepFaulted(uintptr_t frame, bool nested) noexcept {
    const DWORD self = GetCurrentThreadId();
    TimerState* doomed = nullptr;
    for (TimerState** link = &Timers().running; *link;) {
        TimerState* s = *link;
        const bool over = nested ? s->runningFrame < frame : s->runningFrame <= frame;
        if (s->runningThread != self || !over) {
            link = &s->nextRunning;
            continue;
        }
        Unlink(s);
        if (Finished(s)) {
            s->nextRunning = doomed;
            doomed = s;
        }
    }
    return doomed;
}

inline void DeleteChain(TimerState* doomed) noexcept {
    while (doomed) {
        TimerState* next = std::exchange(doomed->nextRunning, nullptr);
        delete doomed;
        doomed = next;
    }
}

inline void TimerDrop(uint64_t first, uint64_t) noexcept {
    TimerState* s = FromValue<TimerState>(first);
    bool last;
    {
        TimerGuard guard;
        s->id = 0;
        last = Finished(s);
    }
    if (last) delete s;
}

inline void TimerRun(uint64_t first, uint64_t) noexcept {
    TimerState* s = FromValue<TimerState>(first);
    int anchor = 0;
    const uintptr_t frame = FrameOf(&anchor);
    bool run;
    TimerState* doomed;
    {
        TimerGuard guard;
        doomed = SweepFaulted(frame, false);
        s->id = 0;
        run = !s->stopped;
        if (run) {
            s->runningThread = GetCurrentThreadId();
            s->runningFrame = frame;
            s->nextRunning = Timers().running;
            Timers().running = s;
        }
    }
    DeleteChain(doomed);
    uint32_t id = 0;
    bool started = false;
    if (run) {
        Guarded([s] { s->Fire(); });
        bool rearm;
        {
            TimerGuard guard;
            doomed = SweepFaulted(frame, true);
        }
        // Still listed as running, so that a stop made by a destructor run here (a callable's
        // captures may own this very Timer) leaves the rest to this callback.
        DeleteChain(doomed);
        if (!s->repeating) s->Discard();  // a one-shot callable goes once it has run
        {
            TimerGuard guard;
            rearm = s->repeating && !s->stopped;
            if (rearm) ++s->outstanding;  // the next timer's, before a release can come
        }
        if (rearm) {
            started =
                AuSrvcTimerStartEx(&id, s->interval, &TimerRun, &TimerDrop, first, 0) == AUSRVC_OK;
            if (!started) {
                TimerGuard guard;
                (void)Finished(s);  // this callback's own count still holds it
            }
        }
    }
    bool stopNow = false;
    bool last;
    {
        TimerGuard guard;
        if (run) Unlink(s);
        if (started && s->stopped) {
            stopNow = true;  // stopped while it started: its release takes the new one back
        } else if (started) {
            s->id = id;
        }
        last = Finished(s);
    }
    if (stopNow) AuSrvcTimerStop(id);
    if (last) delete s;
}

// The owner lets go of `s`: stops its timer and deletes it once no callback of it runs, or
// leaves that to the callback when called from inside it.
inline void ReleaseTimer(TimerState* s) noexcept {
    int anchor = 0;
    const uintptr_t here = FrameOf(&anchor);
    uint32_t id;
    {
        TimerGuard guard;
        s->stopped = true;
        id = std::exchange(s->id, 0);
    }
    if (id) AuSrvcTimerStop(id);  // on success its release has run here
    TimerState* doomed;
    bool inside;
    {
        TimerGuard guard;
        doomed = SweepFaulted(here, false);
        // Still listed for this thread after the sweep: its callback is above this frame.
        inside = s->runningThread == GetCurrentThreadId();
        if (inside) {
            s->ownerGone = true;
        } else {
            while (s->outstanding > 0) {
                SleepConditionVariableSRW(&Timers().over, &Timers().lock, INFINITE, 0);
            }
        }
    }
    DeleteChain(doomed);
    if (!inside) delete s;
}

inline bool IsPending(TimerState* s) noexcept {
    TimerGuard guard;
    return !s->stopped && s->outstanding > 0 && (s->repeating || s->runningThread == 0);
}

// A duration in whole milliseconds, rounded up, within what the platform's timers take.
template <typename Rep, typename Period>
uint32_t Milliseconds(std::chrono::duration<Rep, Period> d) noexcept {
    const double ms = std::chrono::duration<double, std::milli>(d).count();
    if (!(ms > 0)) return 0;
    if (ms >= 2147483647.0) return 0x7FFFFFFF;
    auto whole = static_cast<uint32_t>(ms);
    return static_cast<double>(whole) < ms ? whole + 1 : whole;
}

}  // namespace detail

/*
 * A timer that calls its callable from the message loop of the thread that started it
 * (AuSrvcTimerStartEx): once (Start), or every interval until stopped (StartRepeating; each
 * wait begins once the callable has returned, so a slow callable is never run twice at
 * once). Start it on the thread whose loop is to run it. Empty when it could not be started:
 * f is a null function pointer or an empty std::function, memory or the system's timers ran
 * out, or the copy of f throws.
 *
 * Stop() and the destructor stop the timer; once they return the callable does not run any
 * more and is not running, also when they are called on another thread (they wait for a
 * call under way), except when called from inside the callable itself (they return at once,
 * and the callable is destroyed as soon as it returns). Do not stop a timer from a thread
 * that its callable waits for.
 *
 * The Timer keeps its callable: a one-shot callable is destroyed on the timer's thread right
 * after it has run; one that never ran (stopped, or its worker ended first) and a repeating
 * one are destroyed by Stop() or the destructor, on the owner's thread. So a callable that
 * faults, whose fault the platform's timer dispatch swallows, is still destroyed by its
 * owner. Such a callable never returned: the layer takes it as over once the stack shows it
 * (the stop on its own thread is not called from inside it, or that thread runs another
 * callable of a timer at the same depth or shallower). A stop on another thread waits until
 * then, as it would for a callable still running.
 */
class Timer {
public:
    Timer() noexcept = default;

    template <typename Rep, typename Period, typename F>
    [[nodiscard]] static Timer Start(std::chrono::duration<Rep, Period> delay, F&& f) noexcept {
        return Begin(detail::Milliseconds(delay), false, std::forward<F>(f));
    }

    template <typename Rep, typename Period, typename F>
    [[nodiscard]] static Timer StartRepeating(std::chrono::duration<Rep, Period> interval,
                                              F&& f) noexcept {
        return Begin(detail::Milliseconds(interval), true, std::forward<F>(f));
    }

    Timer(Timer&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
    Timer& operator=(Timer&& other) noexcept {
        if (this != &other) {
            Stop();
            state_ = std::exchange(other.state_, nullptr);
        }
        return *this;
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { Stop(); }

    /* Whether the owner holds a timer (started, not stopped). */
    explicit operator bool() const noexcept { return state_ != nullptr; }

    /* Whether the callable is still to run: a one-shot until it starts, a repeating timer
     * until it is stopped or cannot start again. */
    [[nodiscard]] bool IsPending() const noexcept {
        return state_ != nullptr && detail::IsPending(state_);
    }

    /* Stops the timer and lets go of its callable; the owner is empty afterwards. */
    void Stop() noexcept {
        if (detail::TimerState* s = std::exchange(state_, nullptr)) detail::ReleaseTimer(s);
    }

private:
    template <typename F>
    static Timer Begin(uint32_t ms, bool repeating, F&& f) noexcept {
        using D = std::decay_t<F>;
        static_assert(std::is_invocable_v<D&>, "a timer's callable takes no arguments");
        Timer timer;
        if (detail::IsNull(f)) return timer;
        auto* s = detail::NewOrNull<detail::TimerOf<D>>(std::forward<F>(f));
        if (!s) return timer;
        s->interval = ms;
        s->repeating = repeating;
        s->outstanding = 1;  // nothing can call back before this thread's loop runs
        uint32_t id = 0;
        if (AuSrvcTimerStartEx(&id, ms, &detail::TimerRun, &detail::TimerDrop, detail::ToValue(s),
                               0) != AUSRVC_OK) {
            delete s;
            return timer;
        }
        {
            detail::TimerGuard guard;
            s->id = id;
        }
        timer.state_ = s;
        return timer;
    }

    detail::TimerState* state_ = nullptr;
};

/* ------------------------------------------------------------------------------------ */
/* Locks and memory                                                                     */
/* ------------------------------------------------------------------------------------ */

/*
 * A recursive lock (AuSrvcCSCreate), deleted with the owner. Create() gives an empty owner
 * when memory runs out: test it. It has the standard's lock/unlock shape, so std::lock_guard
 * and std::unique_lock take it; locking an empty one ends the process (std::terminate)
 * rather than guard nothing. No thread may hold it when the owner goes.
 */
class CriticalSection : public detail::UniqueValue<void*, &AuSrvcCSDelete> {
public:
    CriticalSection() noexcept = default;

    [[nodiscard]] static CriticalSection Create() noexcept {
        void* lock = nullptr;
        AuSrvcCSCreate(&lock);
        CriticalSection section;
        section.reset(lock);
        return section;
    }

    void lock() noexcept {
        if (!*this) std::terminate();
        AuSrvcCSEnter(get());
    }
    void unlock() noexcept { AuSrvcCSLeave(get()); }
};

/* A global memory block (AuSrvcMemAlloc), freed with the owner. */
class MemoryBlock : public detail::UniqueValue<void*, &AuSrvcMemFree> {
public:
    using UniqueValue::UniqueValue;

    /* A zero-filled block of size bytes; empty for size 0 or when memory runs out. */
    [[nodiscard]] static MemoryBlock Allocate(uint32_t size) noexcept {
        return MemoryBlock(AuSrvcMemAlloc(0, size));
    }

    /* Resizes the block (AuSrvcMemReAlloc). On false the block is unchanged and still owned. */
    [[nodiscard]] bool Resize(uint32_t size) noexcept {
        if (!*this) return false;
        void* moved = AuSrvcMemReAlloc(get(), size);
        if (!moved) return false;
        (void)release();  // the old address is no block any more
        reset(moved);
        return true;
    }

    template <typename T>
    [[nodiscard]] T* as() const noexcept {
        return static_cast<T*>(get());
    }
};

/* ------------------------------------------------------------------------------------ */
/* Plug-ins                                                                             */
/* ------------------------------------------------------------------------------------ */

/* An entry point found by AuSrvcLoadPlugIn, as the function type it has. */
template <typename Proc>
[[nodiscard]] Proc EntryPoint(FARPROC address) noexcept {
    static_assert(std::is_pointer_v<Proc> && std::is_function_v<std::remove_pointer_t<Proc>>,
                  "Proc is a function pointer type");
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)(void)>(address));
}

/*
 * The entry point through which plug-ins built with an earlier form of this header dropped
 * their own pending work before they were freed. PlugIn still calls it when a plug-in
 * exports it; a plug-in built with this header needs none, since the library releases a
 * module's work when it frees the module.
 */
#define AUSRVC_DROP_PENDING_WORK_EXPORT "AusrvcDropPendingWork"

/*
 * A loaded plug-in's slot (AuSrvcLoadPlugIn), freed by reset() or the destructor through
 * AuSrvcFreePlugIn, which frees the module only once none of its code can be called by the
 * library: its queued work and pending timers are released (their callables destroyed on the
 * freeing thread), and a callback of it running on some thread, also the calling one, has
 * returned first. What the plug-in must still do itself before it is freed: destroy the
 * workers it made (their handler, the layer's own included, is its code) and stop timers it
 * started on threads that are no context.
 *
 * The owner holds a reference of its own on the module, so the module stays mapped for the
 * owner until reset, also when the last shut-down released the slot first (the slot is then
 * empty; after a new start-up its number may name another plug-in's slot, so let PlugIn
 * owners go before the Startup owner).
 */
class PlugIn {
public:
    PlugIn() noexcept = default;

    /*
     * Loads record.path and looks up count entry points into procedures (AuSrvcLoadPlugIn).
     * Empty when the module cannot be loaded or no slot is free; in the latter case the
     * module stays loaded, as the C interface documents.
     */
    [[nodiscard]] static PlugIn Load(PlugInRecord& record, uint16_t count, const char* const* names,
                                     FARPROC* procedures) noexcept {
        PlugIn plugIn;
        if (AuSrvcLoadPlugIn(&record, count, names, procedures) != AUSRVC_OK || record.slot == 0) {
            return plugIn;
        }
        HMODULE module = nullptr;
        if (!GetModuleHandleExA(0, record.path, &module)) {
            AuSrvcFreePlugIn(record.slot);  // cannot hold it: give it back at once
            record.slot = 0;
            return plugIn;
        }
        plugIn.slot_ = record.slot;
        plugIn.module_ = module;
        return plugIn;
    }

    template <std::size_t N>
    [[nodiscard]] static PlugIn Load(PlugInRecord& record, const char* const (&names)[N],
                                     FARPROC (&procedures)[N]) noexcept {
        static_assert(N <= 0xFFFF, "at most 65535 entry points");
        return Load(record, static_cast<uint16_t>(N), names, procedures);
    }

    PlugIn(PlugIn&& other) noexcept
        : slot_(std::exchange(other.slot_, 0)), module_(std::exchange(other.module_, nullptr)) {}
    PlugIn& operator=(PlugIn&& other) noexcept {
        if (this != &other) {
            reset();
            slot_ = std::exchange(other.slot_, 0);
            module_ = std::exchange(other.module_, nullptr);
        }
        return *this;
    }
    PlugIn(const PlugIn&) = delete;
    PlugIn& operator=(const PlugIn&) = delete;
    ~PlugIn() { reset(); }

    [[nodiscard]] int64_t slot() const noexcept { return slot_; }
    [[nodiscard]] HMODULE module() const noexcept { return module_; }
    explicit operator bool() const noexcept { return slot_ != 0; }

    /* Gives up the slot without freeing it: free it with AuSrvcFreePlugIn. Call it while the
     * slot holds the module, before the last shut-down. */
    [[nodiscard]] int64_t release() noexcept {
        if (HMODULE module = std::exchange(module_, nullptr)) FreeLibrary(module);
        return std::exchange(slot_, 0);
    }

    /* Has a plug-in of the earlier form drop its own work, then frees the slot and the
     * owner's reference, each once none of the module's code can be called. */
    void reset() noexcept {
        const int64_t slot = std::exchange(slot_, 0);
        HMODULE module = std::exchange(module_, nullptr);
        if (!slot) return;
        using DropProc = int32_t (*)(void);
        if (auto drop =
                EntryPoint<DropProc>(GetProcAddress(module, AUSRVC_DROP_PENDING_WORK_EXPORT))) {
            (void)drop();
        }
        AuSrvcFreePlugIn(slot);
        AuSrvcFreeModule(module);
    }

private:
    int64_t slot_ = 0;
    HMODULE module_ = nullptr;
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
    [[nodiscard]] bool Next() noexcept {
        if (done_) return false;
        const bool starting = record_.kind != 0;
        const bool found =
            AuSrvcFindPlugInEx(&record_, useDirectory_ ? directory_.c_str() : nullptr) == AUSRVC_OK;
        if (starting && found) open_ = true;
        if (!found) Close();
        return found;
    }

    /* The record of the last file found: path, findData; hand it to PlugIn::Load. */
    [[nodiscard]] PlugInRecord& record() noexcept { return record_; }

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
/* Profiles                                                                             */
/* ------------------------------------------------------------------------------------ */

/*
 * The path of a profile file, as its own type, so that no reader can take a default text
 * for a file: ReadPrivateProfileString(ProfileFile(path), "Device", "Model", "none").
 */
class ProfileFile {
public:
    explicit ProfileFile(std::string path) : path_(std::move(path)) {}
    explicit ProfileFile(const char* path) : path_(path ? path : "") {}
    [[nodiscard]] const char* path() const noexcept { return path_.c_str(); }

private:
    std::string path_;
};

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
 * to 1 MiB come back whole. The rules of the C readers apply (scrambled profiles, numbered
 * names, threading). The first two read the default profile.
 */
[[nodiscard]] inline std::string ReadProfileString(const char* section, const char* key,
                                                   const char* defaultText = "") {
    return detail::ReadWhole([&](char* buffer, uint32_t size) {
        return AuSrvcGetProfileString(section, key, defaultText, buffer, size);
    });
}

/* The section named sectionPrefix and number ("Port" and 2: "Port02"). */
[[nodiscard]] inline std::string ReadProfileStringEx(const char* sectionPrefix, int32_t number,
                                                     const char* key,
                                                     const char* defaultText = "") {
    return detail::ReadWhole([&](char* buffer, uint32_t size) {
        return AuSrvcGetProfileStringEx(sectionPrefix, number, key, defaultText, buffer, size);
    });
}

[[nodiscard]] inline std::string ReadPrivateProfileString(const ProfileFile& file,
                                                          const char* section, const char* key,
                                                          const char* defaultText = "") {
    return detail::ReadWhole([&](char* buffer, uint32_t size) {
        return AuSrvcGetPrivateProfileString(section, key, defaultText, buffer, size, file.path());
    });
}

/* The key named keyPrefix and number ("Tray" and 2: "Tray02"). */
[[nodiscard]] inline std::string ReadPrivateProfileStringCf(const ProfileFile& file,
                                                            const char* section,
                                                            const char* keyPrefix, int32_t number,
                                                            const char* defaultText = "") {
    return detail::ReadWhole([&](char* buffer, uint32_t size) {
        return AuSrvcGetPrivateProfileStringCf(section, keyPrefix, number, defaultText, buffer,
                                               size, file.path());
    });
}

/* Integers from the profile at `file`, or defaultValue. */
[[nodiscard]] inline int32_t ReadPrivateProfileInt(const ProfileFile& file, const char* section,
                                                   const char* key, int32_t defaultValue) noexcept {
    return AuSrvcGetPrivateProfileInt(section, key, defaultValue, file.path());
}

/* The file fileName beside the default profile (AuSrvcPrivateIntializeProfile); nullopt when
 * the path does not fit MAX_PATH. */
[[nodiscard]] inline std::optional<ProfileFile> ProfilePath(const char* fileName) {
    char path[MAX_PATH];
    if (AuSrvcPrivateIntializeProfile(fileName, path) != 1) return std::nullopt;
    return ProfileFile(path);
}

/* ------------------------------------------------------------------------------------ */
/* Addresses                                                                            */
/* ------------------------------------------------------------------------------------ */

/* An IPv4 address record: a.b.c.d, port in host order (stored in network order). */
[[nodiscard]] inline Auaddr InetAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d,
                                        uint16_t port = 0) noexcept {
    Auaddr address = {};
    address.addr1.inet.family = AUSRVC_AF_INET;
    address.addr1.inet.port = AuSrvcChgWordH2N(port);
    const uint8_t bytes[4] = {a, b, c, d};
    std::memcpy(address.addr1.inet.address, bytes, sizeof bytes);
    return address;
}

/* An IPX address record: network and node as given, socket in host order. */
[[nodiscard]] inline Auaddr IpxAddress(const uint8_t (&network)[4], const uint8_t (&node)[6],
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
[[nodiscard]] inline std::optional<Auaddr> PortAddress(const char* name, uint16_t protocol,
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
[[nodiscard]] inline std::string PortName(const Auaddr& address) {
    const char* name = address.addr1.port.portName;
    const void* end = std::memchr(name, '\0', sizeof address.addr1.port.portName);
    const std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - name)
                                   : sizeof address.addr1.port.portName;
    return std::string(name, length);
}

/* AuSrvcMakeAddrByService as a value; nullopt when refused. */
[[nodiscard]] inline std::optional<Auaddr> ServiceAddress(uint16_t transport, uint16_t kind,
                                                          const Auaddr& templateAddr) noexcept {
    Auaddr result;
    if (AuSrvcMakeAddrByService(transport, kind, &templateAddr, &result) != AUSRVC_OK) {
        return std::nullopt;
    }
    return result;
}

/* AuSrvcAuaddrToNsaddr as a value; nullopt when refused. */
[[nodiscard]] inline std::optional<Nsaddr> ToCompact(const Auaddr& address) noexcept {
    Nsaddr result;
    if (AuSrvcAuaddrToNsaddr(&address, &result) != AUSRVC_OK) return std::nullopt;
    return result;
}

/* AuSrvcNsaddrToAuaddr as a value; nullopt when refused. */
[[nodiscard]] inline std::optional<Auaddr> ToFull(const Nsaddr& address) noexcept {
    Auaddr result;
    if (AuSrvcNsaddrToAuaddr(&address, &result) != AUSRVC_OK) return std::nullopt;
    return result;
}

/* ------------------------------------------------------------------------------------ */
/* Version                                                                              */
/* ------------------------------------------------------------------------------------ */

/* A version as three numbers. */
struct LibraryVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;
};

/* The loaded DLL's version (AuSrvcGetVersion); AUSRVC_VERSION_MAJOR and the others give the
 * header's. */
[[nodiscard]] inline LibraryVersion Version() noexcept {
    const uint32_t number = AuSrvcGetVersion();
    return {number >> 16, (number >> 8) & 0xFFu, number & 0xFFu};
}

}  // namespace ausrvc

#endif /* C++17 */
#endif /* AUSRVC_HPP */
