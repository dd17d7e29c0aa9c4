// Seam build only: the plan by which the fault-injection driver fails platform calls.
#ifndef AUSRVC_CORE_PLATFORM_FAULTS_H
#define AUSRVC_CORE_PLATFORM_FAULTS_H

#include <atomic>

#include "core/platform.h"

namespace ausrvc {
namespace platform {

struct FaultPlan {
    std::atomic<long> calls{0};            // fallible calls made since the last Reset
    std::atomic<long> failAt{0};           // 0: none fails; N: the Nth fails
    std::atomic<bool> failOnwards{false};  // and every one after it
    // -1: failAt counts every fallible call; otherwise only the calls of this Call, so
    // that one call of a kind (with failOnwards, every one from it on) fails whatever
    // other threads call meanwhile.
    std::atomic<int> failKind{-1};
    std::atomic<long> refused{0};       // calls made to fail
    std::atomic<int> firstRefused{-1};  // the Call of the first of them
    std::atomic<long> byCall[static_cast<int>(Call::Count)] = {};
    std::atomic<bool> trace{false};  // every fallible call on standard error

    // Counts from zero again; fails call `at` (and with `onwards` every later one), or
    // none for 0; with a kind, the at-th call of that kind (and with `onwards` every later
    // one of that kind).
    void Reset(long at = 0, bool onwards = false, int kind = -1) noexcept {
        failAt = 0;
        calls = 0;
        refused = 0;
        firstRefused = -1;
        for (auto& n : byCall) n = 0;
        failOnwards = onwards;
        failKind = kind;
        failAt = at;
    }
};

FaultPlan& Faults() noexcept;

}  // namespace platform
}  // namespace ausrvc

#endif
