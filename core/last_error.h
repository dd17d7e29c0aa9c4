// The last error of a failed call (ausrvc.h, "Why a call failed"). An export that refuses
// a call itself sets its cause's AUSRVC_ERROR_* code as the very last thing before it
// returns, after any clean-up (a platform call there may change the last error; leaving a
// lock does not). One that fails because the platform refused keeps the platform's code,
// and a success sets none: an internal routine whose failure its caller may survive
// (a post the caller does without, a release it falls back from) sets nothing itself.
#ifndef AUSRVC_CORE_LAST_ERROR_H
#define AUSRVC_CORE_LAST_ERROR_H

#include "ausrvc.h"

namespace ausrvc {

// Sets `error` as the calling thread's last error and returns the function's failure
// result.
template <class Result = int32_t>
inline Result FailWith(DWORD error, Result failure = AUSRVC_FAILED) noexcept {
    SetLastError(error);
    return failure;
}

// For a function whose owners (core/owned.h) give back what a failing path took as it
// returns, with platform calls of their own: the reason is set when this guard ends,
// after them. Declared before the owners.
class FailureReason {
public:
    FailureReason() noexcept = default;
    ~FailureReason() {
        if (set_) SetLastError(error_);
    }
    FailureReason(const FailureReason&) = delete;
    FailureReason& operator=(const FailureReason&) = delete;

    // The reason to leave (GetLastError() for the platform's, read at once); returns the
    // function's failure result.
    template <class Result = int32_t>
    Result Fail(DWORD error, Result failure = AUSRVC_FAILED) noexcept {
        error_ = error;
        set_ = true;
        return failure;
    }

private:
    DWORD error_ = 0;
    bool set_ = false;
};

}  // namespace ausrvc

#endif
