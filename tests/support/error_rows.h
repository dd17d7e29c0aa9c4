// The last-error tables: each row makes one call that the library refuses (or the
// platform does), and the last error right after it must be the one the header lists for
// the cause, or the platform's own.
#ifndef AUSRVC_TESTS_SUPPORT_ERROR_ROWS_H
#define AUSRVC_TESTS_SUPPORT_ERROR_ROWS_H

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// What a call gave: whether it returned its failure result, and the last error then.
struct CallOutcome {
    bool failed;
    DWORD error;
};

// Read right after the call, on its thread: Failed(AuSrvcX(...) == AUSRVC_FAILED).
inline CallOutcome Failed(bool failed) { return {failed, GetLastError()}; }

// The last error every row starts from: a value that no function sets.
constexpr DWORD kUntouched = 0x5EED;

// The call on a thread of its own, which starts from kUntouched.
inline CallOutcome OnAnotherThread(const std::function<CallOutcome()>& call) {
    CallOutcome outcome{false, 0};
    std::thread([&] {
        SetLastError(kUntouched);
        outcome = call();
    }).join();
    return outcome;
}

struct ErrorRow {
    const char* function;
    const char* cause;
    DWORD error;  // the last error after the failure
    // Prepares what it needs, makes the call and returns Failed(...) of it.
    std::function<CallOutcome()> call;
};

inline void ExpectErrors(const std::vector<ErrorRow>& rows) {
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(std::string(row.function) + ": " + row.cause);
        SetLastError(kUntouched);
        const CallOutcome outcome = row.call();
        EXPECT_TRUE(outcome.failed) << "not refused";
        EXPECT_EQ(outcome.error, row.error);
    }
}

}  // namespace testing_support

#endif
