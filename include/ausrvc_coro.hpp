/*
 * ausrvc_coro.hpp: C++20 coroutines over the C++ layer (ausrvc.hpp), for programs that ask
 * for it; ausrvc.hpp itself stays C++17.
 *
 *     ausrvc::FireAndForget Refresh(ausrvc::Context worker) {
 *         co_await ausrvc::ResumeOn(worker);   // now on the worker's thread
 *         ...
 *         co_await ausrvc::ResumeOn(ausrvc::MainContext());
 *     }
 *
 * co_await ResumeOn(context) suspends the coroutine and hands its resumption to the context
 * (as Context::Post hands a callable). A refused hand-over resumes it at once, on the same
 * thread, with ausrvc::HandOverRefused thrown from the co_await; co_await TryResumeOn(context)
 * gives false instead. When the library drops the hand-over unrun (the context ends with it
 * queued) the coroutine is destroyed there, on the thread that drops it (see "Who owns a
 * callable" in ausrvc.hpp): its frame and locals go, and it never runs on.
 */
#ifndef AUSRVC_CORO_HPP
#define AUSRVC_CORO_HPP

#if !defined(__cplusplus)
#error "ausrvc_coro.hpp is the C++20 coroutine layer; C programs include ausrvc.h"
#elif (defined(_MSVC_LANG) && _MSVC_LANG < 202002L) || \
    (!defined(_MSVC_LANG) && __cplusplus < 202002L)
#error "ausrvc_coro.hpp needs C++20 (-std=c++20, /std:c++20); C++17 programs use ausrvc.hpp alone"
#else

#include <coroutine>
#include <exception>
#include <stdexcept>

#include "ausrvc.hpp"

namespace ausrvc {

namespace detail {

inline void ResumeCoroutine(uint64_t first, uint64_t) noexcept {
    Guarded([first] { std::coroutine_handle<>::from_address(FromValue<void>(first)).resume(); });
}

inline void DestroyCoroutine(uint64_t first, uint64_t) noexcept {
    Guarded([first] { std::coroutine_handle<>::from_address(FromValue<void>(first)).destroy(); });
}

// The suspension of co_await ResumeOn and TryResumeOn: hands the coroutine over, or, when
// the hand-over is refused, lets it go on here at once. After a hand-over the coroutine may
// already run on the other thread: nothing of the awaitable is touched any more.
class Handing {
public:
    explicit Handing(Context context) noexcept : context_(context) {}
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> coroutine) noexcept {
        if (context_.PostCallback(&ResumeCoroutine, &DestroyCoroutine,
                                  ToValue(coroutine.address()))) {
            return true;
        }
        refused_ = true;
        return false;
    }

protected:
    bool refused_ = false;

private:
    Context context_;
};

}  // namespace detail

#if AUSRVC_HPP_EXCEPTIONS

/* What co_await ResumeOn(context) throws when the context refuses the hand-over. */
class HandOverRefused : public std::runtime_error {
public:
    HandOverRefused() : std::runtime_error("the context refused the coroutine's hand-over") {}
};

class [[nodiscard]] ResumeOnAwaitable : public detail::Handing {
public:
    using Handing::Handing;
    void await_resume() const {
        if (refused_) throw HandOverRefused();
    }
};

/* co_await ResumeOn(context): goes on on the context's thread, or throws HandOverRefused. */
[[nodiscard]] inline ResumeOnAwaitable ResumeOn(Context context) noexcept {
    return ResumeOnAwaitable(context);
}

#endif

class [[nodiscard]] TryResumeOnAwaitable : public detail::Handing {
public:
    using Handing::Handing;
    [[nodiscard]] bool await_resume() const noexcept { return !refused_; }
};

/* co_await TryResumeOn(context): true on the context's thread, false (still here) when the
 * hand-over was refused. */
[[nodiscard]] inline TryResumeOnAwaitable TryResumeOn(Context context) noexcept {
    return TryResumeOnAwaitable(context);
}

/*
 * A coroutine that starts at once and that nobody awaits: it runs until its first
 * suspension, and its frame goes when it ends (or when a hand-over of it is dropped). An
 * exception that leaves its body ends the process (std::terminate), as one leaving a
 * callable handed over does.
 */
struct FireAndForget {
    struct promise_type {
        FireAndForget get_return_object() const noexcept { return {}; }
        std::suspend_never initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept { std::terminate(); }
    };
};

}  // namespace ausrvc

#endif /* C++20 */
#endif /* AUSRVC_CORO_HPP */
