// The figures each scenario reports, printed together as one table at the end of a run,
// and the time budget the scenarios share.
#ifndef AUSRVC_TESTS_STRESS_FIGURES_H
#define AUSRVC_TESTS_STRESS_FIGURES_H

#include <windows.h>

#include <initializer_list>
#include <string>

namespace stress {

// Records one row of the table, with the rule it must meet in words ("" for none); a later
// row of the same scenario and name replaces it.
void Figure(const std::string& scenario, const std::string& name, long long value,
            const std::string& rule = "");
void PrintFigures();
// Added to every scenario's name: what the whole run differs in (" (queue limit 64)").
void SetScenarioSuffix(const std::string& suffix);

// A figure and what it must be; Report records each one and fails the running test when
// one breaks its rule. kEqual, kAtMost and kAtLeast compare with `bound`.
struct Check {
    enum Rule { kAny, kZero, kAboveZero, kEqual, kAtMost, kAtLeast };
    const char* name;
    long long value;
    Rule rule;
    long long bound = 0;
};
void Report(const std::string& scenario, std::initializer_list<Check> checks);

// The whole run's budget in seconds (--seconds=N), and the part of it a scenario gets.
void SetBudgetSeconds(double seconds);
double BudgetSeconds();
// Milliseconds for a scenario taking `share` of the budget, at least `floorMs`.
DWORD ScenarioMs(double share, DWORD floorMs = 500);

// Load/free rounds of the life-cycle scenario (--plugin-rounds=N, default 10,000).
void SetPlugInRounds(long rounds);
long PlugInRounds();

// A deadline on GetTickCount64.
class Deadline {
public:
    explicit Deadline(DWORD ms) : end_(GetTickCount64() + ms) {}
    bool Passed() const { return GetTickCount64() >= end_; }

private:
    ULONGLONG end_;
};

}  // namespace stress

#endif
