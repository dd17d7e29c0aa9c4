#include "figures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace stress {

namespace {

struct Row {
    std::string scenario;
    std::string name;
    long long value;
};

std::mutex rowsLock;
std::vector<Row> rows;
double budget = 180;
long plugInRounds = 10000;

}  // namespace

void Figure(const std::string& scenario, const std::string& name, long long value) {
    std::lock_guard<std::mutex> guard(rowsLock);
    for (Row& row : rows) {
        if (row.scenario == scenario && row.name == name) {
            row.value = value;
            return;
        }
    }
    rows.push_back({scenario, name, value});
}

void PrintFigures() {
    std::lock_guard<std::mutex> guard(rowsLock);
    std::printf("\n| scenario | figure | value |\n|---|---|---:|\n");
    // Scenarios in their numbered order, each one's figures in the order recorded.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.scenario < b.scenario; });
    for (const Row& row : rows) {
        std::printf("| %s | %s | %lld |\n", row.scenario.c_str(), row.name.c_str(), row.value);
    }
    std::fflush(stdout);
}

void Report(const std::string& scenario, std::initializer_list<Check> checks) {
    for (const Check& c : checks) {
        Figure(scenario, c.name, c.value);
        if (c.rule == Check::kZero) {
            EXPECT_EQ(c.value, 0) << scenario << ": " << c.name;
        } else if (c.rule == Check::kAboveZero) {
            EXPECT_GT(c.value, 0) << scenario << ": " << c.name;
        }
    }
}

void SetPlugInRounds(long rounds) { plugInRounds = rounds > 0 ? rounds : 1; }
long PlugInRounds() { return plugInRounds; }

void SetBudgetSeconds(double seconds) { budget = seconds > 0 ? seconds : 1; }
double BudgetSeconds() { return budget; }

DWORD ScenarioMs(double share, DWORD floorMs) {
    const double ms = budget * 1000.0 * share;
    return ms < floorMs ? floorMs : static_cast<DWORD>(ms);
}

}  // namespace stress
