// The seam build's side of core/platform.h: the table of functions the seam calls on, and
// the count of fallible calls by which a test makes one of them, or every one from some
// point on, fail. The count can be turned off (SeamCounting): a benchmark of the seam build
// then measures the library without it, as the shipped DLL runs.
#include "core/platform.h"

#include "core/platform_faults.h"

#include <cstdio>
#include <cstdlib>

#include "core/thread_affinity.h"

namespace ausrvc {
namespace platform {

Table Calls;

namespace {

const char* const kNames[] = {
#define AUSRVC_NAME_TEXT(name, ...) #name,
    AUSRVC_FALLIBLE_CALLS(AUSRVC_NAME_TEXT) "allocation", AUSRVC_ROUTED_CALLS(AUSRVC_NAME_TEXT)
#undef AUSRVC_NAME_TEXT
};
static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(Call::Count),
              "one name per call");

FaultPlan Plan;

}  // namespace

const char* CallName(Call call) noexcept {
    return call < Call::Count ? kNames[static_cast<int>(call)] : "?";
}

FaultPlan& Faults() noexcept { return Plan; }

bool Refuse(Call call) noexcept {
    FaultPlan& plan = Plan;
    const long n = plan.calls.fetch_add(1, std::memory_order_relaxed) + 1;
    const long ofKind =
        plan.byCall[static_cast<int>(call)].fetch_add(1, std::memory_order_relaxed) + 1;
    if (plan.trace.load(std::memory_order_relaxed)) {
        std::fprintf(stderr, "  call %ld: %s on thread %lu\n", n, CallName(call),
                     GetCurrentThreadId());
    }
    const long at = plan.failAt.load(std::memory_order_relaxed);
    const int kind = plan.failKind.load(std::memory_order_relaxed);
    if (at == 0) return false;
    if (kind >= 0) {
        if (kind != static_cast<int>(call) || ofKind < at) return false;
        if (ofKind > at && !plan.failOnwards.load(std::memory_order_relaxed)) return false;
    } else if (n < at || (n > at && !plan.failOnwards.load(std::memory_order_relaxed))) {
        return false;
    }
    if (plan.refused.fetch_add(1, std::memory_order_relaxed) == 0) {
        plan.firstRefused.store(static_cast<int>(call), std::memory_order_relaxed);
    }
    return true;
}

void Routed(Call call) noexcept {
    Plan.byCall[static_cast<int>(call)].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace platform

std::atomic<bool> SeamCounting{true};

void WrongThread(const char* function, DWORD owner) noexcept {
    std::fprintf(stderr, "ausrvc: %s called on thread %lu; its owner thread is %lu\n", function,
                 GetCurrentThreadId(), owner);
    std::fflush(stderr);
    std::abort();
}

bool CountAllocation() noexcept { return platform::Refuse(platform::Call::Allocation); }

}  // namespace ausrvc
