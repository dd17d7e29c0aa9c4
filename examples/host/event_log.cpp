#include "event_log.h"

#include <cstdarg>
#include <cstdio>

#include "ausrvc.h"

namespace demo {
namespace {

constexpr int kMaxThreads = 8;
constexpr int kMaxSteps = 32;

struct NamedThread {
    uint32_t id;
    const char* name;
};

struct Step {
    const char* name;
    int checks;
    int failures;
};

// Events come from several threads; the library's own lock keeps their lines whole.
void* logLock;
NamedThread threads[kMaxThreads];
int threadCount;
Step steps[kMaxSteps];
int stepCount;

Step* CurrentStep() { return stepCount > 0 ? &steps[stepCount - 1] : nullptr; }

}  // namespace

void NameThread(uint32_t threadId, const char* name) {
    if (!logLock) AuSrvcCSCreate(&logLock);
    AuSrvcCSEnter(logLock);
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
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    AuSrvcCSEnter(logLock);
    const Step* step = CurrentStep();
    std::printf("[%-8s] %-10s %s\n", ThreadName(), step ? step->name : "", text);
    std::fflush(stdout);
    AuSrvcCSLeave(logLock);
}

void BeginStep(const char* name) {
    AuSrvcCSEnter(logLock);
    if (stepCount < kMaxSteps) steps[stepCount++] = {name, 0, 0};
    AuSrvcCSLeave(logLock);
}

bool Check(bool ok, const char* what) {
    AuSrvcCSEnter(logLock);
    if (Step* step = CurrentStep()) {
        ++step->checks;
        if (!ok) ++step->failures;
    }
    AuSrvcCSLeave(logLock);
    if (!ok) Event("FAILED: %s", what);
    return ok;
}

bool Summary() {
    int passed = 0;
    int checks = 0;
    std::printf("\n");
    for (int i = 0; i < stepCount; ++i) {
        const Step& s = steps[i];
        checks += s.checks;
        if (s.failures == 0) ++passed;
        std::printf("  %-10s %s (%d checks, %d failed)\n", s.name, s.failures ? "FAILED" : "ok",
                    s.checks, s.failures);
    }
    std::printf("summary: %d of %d steps passed, %d checks\n", passed, stepCount, checks);
    std::fflush(stdout);
    return passed == stepCount && stepCount > 0;
}

}  // namespace demo
