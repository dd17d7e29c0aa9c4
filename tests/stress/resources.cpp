#include "resources.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include "core/module_state.h"
#include "figures.h"
#include "support/alloc_counter.h"
#include "timers/timer_state.h"

namespace stress {

namespace {

// Handles, thread stacks and heap segments come and go with threads and with Wine's own
// caches; a leak in any scenario's loop outgrows these many times over.
constexpr long kHandleNoise = 8;
constexpr long kUserObjectNoise = 4;
constexpr long long kPrivateByteNoise = 4ll << 20;

long CountHandles() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) {
        return static_cast<long>(count);
    }
    // Wine's answer is 0: count the handle values that name something instead.
    long found = 0;
    int misses = 0;
    for (ULONG_PTR value = 4; misses < 4096; value += 4) {
        DWORD flags;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++found;
            misses = 0;
        } else {
            ++misses;
        }
    }
    return found;
}

// Message-only windows of every process are visible: count our own. A walk is cut short
// when the window it stands on is destroyed by another process meanwhile; such a walk is
// started again.
long CountMessageWindows(const char* className) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        long count = 0;
        HWND w = nullptr;
        HWND previous = nullptr;
        while ((w = FindWindowExA(HWND_MESSAGE, w, className, nullptr)) != nullptr) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == GetCurrentProcessId()) ++count;
            previous = w;
        }
        if (!previous || IsWindow(previous)) return count;
    }
    return -1;
}

BOOL CALLBACK CountOwn(HWND window, LPARAM count) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == GetCurrentProcessId()) ++*reinterpret_cast<long*>(count);
    return TRUE;
}

long CountUserObjects() {
    DWORD objects = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    if (objects != 0) return static_cast<long>(objects);
    // A stub under Wine: count the windows, the USER objects the library makes.
    long count = CountMessageWindows(nullptr);
    EnumWindows(CountOwn, reinterpret_cast<LPARAM>(&count));
    return count;
}

long long PrivateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (K32GetProcessMemoryInfo(GetCurrentProcess(),
                                reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                sizeof counters) &&
        counters.PrivateUsage != 0) {
        return static_cast<long long>(counters.PrivateUsage);
    }
    // Wine reports 0: add up the committed private regions, which is what the figure means.
    long long total = 0;
    MEMORY_BASIC_INFORMATION info;
    const char* at = nullptr;
    while (VirtualQuery(at, &info, sizeof info) == sizeof info) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) {
            total += static_cast<long long>(info.RegionSize);
        }
        const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

long TimerRecords() {
    ausrvc::LockGuard guard(ausrvc::TimerLock);
    return static_cast<long>(ausrvc::PendingTimers.Size() + ausrvc::TimerSystemIds.Size());
}

long Pooled() { return ausrvc::WorkQueues.made.load() + ausrvc::AllThreadStates.Made(); }

}  // namespace

long HeapBlocks() { return testing_support::LiveAllocations() - Pooled(); }

Resources Measure() {
    Resources r;
    r.handles = CountHandles();
    r.userObjects = CountUserObjects();
    r.contextWindows = CountMessageWindows(AUSRVC_WINDOW_CLASS);
    r.privateBytes = PrivateBytes();
    r.pooled = Pooled();
    r.heapBlocks = HeapBlocks();
    r.timerRecords = TimerRecords();
    return r;
}

void ExpectNoGrowth(const std::string& scenario, const Resources& before, const Resources& after) {
    struct Check {
        const char* name;
        long long before;
        long long after;
        long long noise;
    };
    const Check checks[] = {
        {"handles", before.handles, after.handles, kHandleNoise},
        {"USER objects", before.userObjects, after.userObjects, kUserObjectNoise},
        {"context windows", before.contextWindows, after.contextWindows, 0},
        {"private bytes", before.privateBytes, after.privateBytes, kPrivateByteNoise},
        {"heap blocks (records, queue storage)", before.heapBlocks, after.heapBlocks, 0},
        {"timer records", before.timerRecords, after.timerRecords, 0},
    };
    Figure(scenario, "pooled work queues and thread states before", before.pooled);
    Figure(scenario, "pooled work queues and thread states growth", after.pooled - before.pooled);
    for (const Check& c : checks) {
        Figure(scenario, std::string(c.name) + " before", c.before);
        Figure(scenario, std::string(c.name) + " growth", c.after - c.before,
               "at most " + std::to_string(c.noise));
        EXPECT_LE(c.after - c.before, c.noise)
            << scenario << ": " << c.name << " grew from " << c.before << " to " << c.after;
    }
    EXPECT_GE(after.contextWindows, 0) << "the window walk never completed";
}

}  // namespace stress
