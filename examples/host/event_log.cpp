/*
 * Keeps a console log of events tagged with thread and step, and tallies checks per step. Event
 * and Why both pass through Print, which writes under one shared lock; Check adds to whichever
 * step began last, and Summary turns the tallies into a pass or fail. NameThread creates the lock,
 * so its first call must finish before anything else logs.
 */
#include "event_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ausrvc.h"

namespace demo {
namespace {

constexpr int kMaxThreads = 8;
constexpr int kMaxSteps = 32;

struct NamedThread {
    uint32_t id;
    // Only the pointer is kept, so the string must outlive the log.
    const char* name;
};

struct Step {
    const char* name;
    int checks;
    int failures;
    LONGLONG start;  // performance counter at BeginStep
    char why[256];   // the step's last reason for a failure
};

// Events come from several threads; the library's own lock keeps their lines whole.
void* logLock;
NamedThread threads[kMaxThreads];
int threadCount;
Step steps[kMaxSteps];
int stepCount;

// Null until the first BeginStep; Print and Check call it with the lock held, since BeginStep
// moves stepCount.
Step* CurrentStep() { return stepCount > 0 ? &steps[stepCount - 1] : nullptr; }

LONGLONG Now() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

// At 10,000,000 counts per second, a difference of 25,000 gives 2.5 ms.
double Milliseconds(LONGLONG from, LONGLONG to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(to - from) / static_cast<double>(frequency.QuadPart);
}

// Prints one line; a reason only when the step has not just given the same one.
void Print(bool reason, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    AuSrvcCSEnter(logLock);
    Step* step = CurrentStep();
    bool repeated = false;
    if (reason && step) {
        // Only the latest reason is compared: A, A, B, A within one step prints A, B, A.
        repeated = std::strncmp(step->why, text, sizeof step->why) == 0;
        std::snprintf(step->why, sizeof step->why, "%s", text);
    }
    if (!repeated) {
        std::printf("[%-8s] %-10s %s%s\n", ThreadName(), step ? step->name : "",
                    reason ? "  why: " : "", text);
        std::fflush(stdout);
    }
    AuSrvcCSLeave(logLock);
}

}  // namespace

void NameThread(uint32_t threadId, const char* name) {
    if (!logLock) AuSrvcCSCreate(&logLock);
    AuSrvcCSEnter(logLock);
    // Threads beyond the eighth are not recorded, and their lines show "other".
    if (threadCount < kMaxThreads) threads[threadCount++] = {threadId, name};
    AuSrvcCSLeave(logLock);
}

const char* ThreadName() {
    const uint32_t self = GetCurrentThreadId();
    for (int i = 0; i < threadCount; ++i) {
        if (threads[i].id == self) return threads[i].name;
    }
    return "other";
}

void Event(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Print(false, format, args);
    va_end(args);
}

void Why(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Print(true, format, args);
    va_end(args);
}

void BeginStep(const char* name) {
    AuSrvcCSEnter(logLock);
    // Once 32 steps exist a new one is dropped, and later checks count towards the last step kept.
    if (stepCount < kMaxSteps) steps[stepCount++] = {name, 0, 0, Now(), ""};
    AuSrvcCSLeave(logLock);
}

bool Check(bool ok, const char* what) {
    AuSrvcCSEnter(logLock);
    if (Step* step = CurrentStep()) {
        ++step->checks;
        if (!ok) ++step->failures;
    }
    AuSrvcCSLeave(logLock);
    // Printed after the lock is released, as Print takes it itself; another thread's line may come
    // in between.
    if (!ok) Event("FAILED: %s", what);
    return ok;
}

bool Summary() {
    const LONGLONG end = Now();
    int passed = 0;
    int checks = 0;
    std::printf("\n");
    for (int i = 0; i < stepCount; ++i) {
        const Step& s = steps[i];
        checks += s.checks;
        if (s.failures == 0) ++passed;
        // A step has no end mark of its own: it lasts until the next one starts, the last until
        // this call.
        const LONGLONG stepEnd = i + 1 < stepCount ? steps[i + 1].start : end;
        std::printf("  %-10s %s (%d checks, %d failed, %.0f ms)\n", s.name,
                    s.failures ? "FAILED" : "ok", s.checks, s.failures,
                    Milliseconds(s.start, stepEnd));
    }
    std::printf("summary: %d of %d steps passed, %d checks, %.0f ms\n", passed, stepCount, checks,
                stepCount > 0 ? Milliseconds(steps[0].start, end) : 0.0);
    std::fflush(stdout);
    // A run without steps counts as failed.
    return passed == stepCount && stepCount > 0;
}

}  // namespace demo
