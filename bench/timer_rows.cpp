// Timer rows: start and stop against raw SetTimer + KillTimer, also with 10,000 timers of
// the same side pending, and how late a callback comes after its due time against a raw
// timer's. The rows that hold a side against itself with none pending are information:
// under Wine they show how the platform's own timer list grows.
#include <vector>

#include "bench/harness.h"
#include "bench/raw_context.h"
#include "bench/windows_rows.h"

namespace bench {

namespace {

constexpr int kPairs = 1000;
constexpr int kManyRepetitions = 31;    // short repetitions, a tight goal
constexpr int kPendingRepetitions = 7;  // each starts or stops 10,000 timers twice
constexpr UINT kNeverDue = 3600000;     // pending timers must outlive the run
constexpr int kLateTimers = 20;         // per lateness repetition

void CALLBACK RawNeverProc(HWND, UINT, UINT_PTR, DWORD) {}
void LibraryNever(uint32_t, uint32_t) {}

bool LibraryPair() {
    uint32_t id;
    if (AuSrvcTimerStart(&id, kNeverDue, LibraryNever, 0) != AUSRVC_OK) return false;
    return AuSrvcTimerStop(id) == AUSRVC_OK;
}

bool RawPair() {
    UINT_PTR id = SetTimer(nullptr, 0, kNeverDue, RawNeverProc);
    return id != 0 && KillTimer(nullptr, id);
}

double Pairs(bool (*pair)()) {
    const double start = Now();
    for (int i = 0; i < kPairs; ++i) {
        if (!pair()) return kFailed;
    }
    return (Now() - start) * 1e6 / kPairs;
}

double StartAndStop(Side side, int) { return Pairs(side == Side::Library ? LibraryPair : RawPair); }

// Timers left pending on this thread, by the library and by the platform directly.
std::vector<uint32_t> pending;
std::vector<UINT_PTR> rawPending;

bool EnsurePending(size_t count) {
    while (pending.size() > count) {
        AuSrvcTimerStop(pending.back());
        pending.pop_back();
    }
    while (pending.size() < count) {
        uint32_t id;
        if (AuSrvcTimerStart(&id, kNeverDue, LibraryNever, 0) != AUSRVC_OK) return false;
        pending.push_back(id);
    }
    return true;
}

bool EnsureRawPending(size_t count) {
    while (rawPending.size() > count) {
        KillTimer(nullptr, rawPending.back());
        rawPending.pop_back();
    }
    while (rawPending.size() < count) {
        UINT_PTR id = SetTimer(nullptr, 0, kNeverDue, RawNeverProc);
        if (id == 0) return false;
        rawPending.push_back(id);
    }
    return true;
}

void ReleasePending() {
    EnsurePending(0);
    EnsureRawPending(0);
}

double StartAndStopBesidePending(Side side, int timers) {
    if (!EnsurePending(side == Side::Library ? timers : 0)) return kFailed;
    return Pairs(LibraryPair);
}

// The library with `timers` library timers pending against the platform with as many raw
// timers pending: each side's own timers only, so the platform holds as many either way.
double StartAndStopBesideOwnPending(Side side, int timers) {
    const bool library = side == Side::Library;
    if (!EnsurePending(library ? timers : 0) || !EnsureRawPending(library ? 0 : timers))
        return kFailed;
    return Pairs(library ? LibraryPair : RawPair);
}

double RawStartAndStopBesidePending(Side side, int timers) {
    if (!EnsureRawPending(side == Side::Library ? timers : 0)) return kFailed;
    return Pairs(RawPair);
}

// Lateness: from the due time (start + delay) to the callback, pumping this thread's loop.
double firedAt = 0;
bool fired = false;

void CALLBACK RawLateProc(HWND, UINT, UINT_PTR id, DWORD) {
    firedAt = Now();
    fired = true;
    KillTimer(nullptr, id);  // one-shot, as the library's
}

void LibraryLate(uint32_t, uint32_t) {
    firedAt = Now();
    fired = true;
}

double Lateness(Side side, int) {
    double total = 0;
    for (int i = 0; i < kLateTimers; ++i) {
        const UINT delay = 5 + i % 7;  // ms; varied so that no phase of a clock tick dominates
        fired = false;
        const double due = Now() + delay / 1000.0;
        if (side == Side::Library) {
            uint32_t id;
            if (AuSrvcTimerStart(&id, delay, LibraryLate, 0) != AUSRVC_OK) return kFailed;
        } else if (!SetTimer(nullptr, 0, delay, RawLateProc)) {
            return kFailed;
        }
        MSG msg;
        while (!fired && GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
        total += firedAt - due;
    }
    return total * 1e6 / kLateTimers;
}

constexpr const char kNonePending[] = "the same with none pending";

}  // namespace

std::vector<Row> TimerRows() {
    return {
        {"timer start + stop", "us/pair", "raw SetTimer + KillTimer", StartAndStop, 0,
         kPlatformSpeed, kManyRepetitions},
        {"timer start + stop, 10,000 pending", "us/pair",
         "raw SetTimer + KillTimer, 10,000 raw pending", StartAndStopBesideOwnPending, 10000,
         kPlatformSpeed, kPendingRepetitions, ReleasePending},
        {"timer start + stop, 10,000 pending against none",
         "us/pair",
         kNonePending,
         StartAndStopBesidePending,
         10000,
         {Goal::None, 0},
         kPendingRepetitions,
         ReleasePending},
        {"raw timer set + kill, 10,000 pending",
         "us/pair",
         kNonePending,
         RawStartAndStopBesidePending,
         10000,
         {Goal::None, 0},
         kPendingRepetitions,
         ReleasePending},
        {"timer lateness", "us", "raw SetTimer callback", Lateness, 0, {Goal::CostAtMost, 1.1}},
    };
}

}  // namespace bench
