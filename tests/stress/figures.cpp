#include "figures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace stress {

namespace {

struct Row {
    std::string scenario;
    std::string name;
    long long value;
    std::string rule;
};

std::mutex rowsLock;
std::vector<Row> rows;
double budget = 180;
long plugInRounds = 10000;
std::string scenarioSuffix;

}  // namespace

void SetScenarioSuffix(const std::string& suffix) { scenarioSuffix = suffix; }

void Figure(const std::string& named, const std::string& name, long long value,
            const std::string& rule) {
    const std::string scenario = named + scenarioSuffix;
    std::lock_guard<std::mutex> guard(rowsLock);
    for (Row& row : rows) {
        if (row.scenario == scenario && row.name == name) {
            row.value = value;
            row.rule = rule;
            return;
        }
    }
    rows.push_back({scenario, name, value, rule});
}

void PrintFigures() {
    std::lock_guard<std::mutex> guard(rowsLock);
    std::printf("\n| scenario | figure | value | must be |\n|---|---|---:|---|\n");
    // Scenarios in their numbered order (10 after 9), each one's figures in the order
    // recorded.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // atoi reads just the leading digits: "1 hand-over storm" gives 1. A name without a
        // leading number gives 0 and sorts first.
        return std::atoi(a.scenario.c_str()) < std::atoi(b.scenario.c_str());
    });
    for (const Row& row : rows) {
        std::printf("| %s | %s | %lld | %s |\n", row.scenario.c_str(), row.name.c_str(), row.value,
                    row.rule.c_str());
    }
    std::fflush(stdout);
}

namespace {

std::string RuleText(const Check& c) {
    switch (c.rule) {
        case Check::kZero: return "0";
        case Check::kAboveZero: return "above 0";
        case Check::kEqual: return std::to_string(c.bound);
        case Check::kAtMost: return "at most " + std::to_string(c.bound);
        case Check::kAtLeast: return "at least " + std::to_string(c.bound);
        // kAny lands here: the figure is shown with no rule.
        default: return "";
    }
}

}  // namespace

void Report(const std::string& scenario, std::initializer_list<Check> checks) {
    for (const Check& c : checks) {
        // Recorded before the check, so a failing value still reaches the table. Figure takes
        // rowsLock itself, so it must not be held here.
        Figure(scenario, c.name, c.value, RuleText(c));
        switch (c.rule) {
            case Check::kAny: break;
            case Check::kZero: EXPECT_EQ(c.value, 0) << scenario << ": " << c.name; break;
            case Check::kAboveZero: EXPECT_GT(c.value, 0) << scenario << ": " << c.name; break;
            case Check::kEqual: EXPECT_EQ(c.value, c.bound) << scenario << ": " << c.name; break;
            case Check::kAtMost: EXPECT_LE(c.value, c.bound) << scenario << ": " << c.name; break;
            case Check::kAtLeast: EXPECT_GE(c.value, c.bound) << scenario << ": " << c.name; break;
        }
    }
}

// Zero or a negative count becomes 1.
void SetPlugInRounds(long rounds) { plugInRounds = rounds > 0 ? rounds : 1; }
long PlugInRounds() { return plugInRounds; }

void SetBudgetSeconds(double seconds) { budget = seconds > 0 ? seconds : 1; }
double BudgetSeconds() { return budget; }

DWORD ScenarioMs(double share, DWORD floorMs) {
    const double ms = budget * 1000.0 * share;
    // With the default 180 seconds, a share of 0.30 gives 54000 ms; a share of 0.001 gives 180,
    // which a floor of 500 raises to 500.
    return ms < floorMs ? floorMs : static_cast<DWORD>(ms);
}

}  // namespace stress
