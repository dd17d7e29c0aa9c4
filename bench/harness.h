// The benchmark harness: each row measures one library path and its baseline side by side
// in the same run, repetitions alternating between the two, and reports medians, spreads
// and the ratio against the row's goal. Platform-free: the Windows rows and the
// platform-free rows run in separate executables and write the same result lines, which
// the report merges into one table.
#ifndef AUSRVC_BENCH_HARNESS_H
#define AUSRVC_BENCH_HARNESS_H

#include <string>
#include <vector>

namespace bench {

enum class Side { Library, Baseline };

struct Goal {
    enum Kind {
        None,          // for information only
        SpeedAtLeast,  // baseline cost / library cost >= value
        CostAtMost,    // library cost / baseline cost <= value
        TotalBelow,    // sum of the library figures of all repetitions < value (no baseline)
        AboveAtMost,   // library cost - baseline cost <= value, in the row's unit
    };
    Kind kind;
    double value;
};

// The figure of a measurement that failed.
extern const double kFailed;

struct Row {
    const char* name;
    const char* unit;      // of the figures, e.g. "us/item"
    const char* baseline;  // what the baseline side measures; null: no baseline side
    // One repetition of one side: the figure in `unit` (lower is better), or kFailed.
    // Rows with a baseline measure costs, which are above 0.
    double (*measure)(Side side, int arg);
    int arg;
    Goal goal;
    int repetitions = 0;         // 0: the run's default
    void (*finish)() = nullptr;  // after the row's last repetition: release its fixtures
    Goal also{Goal::None, 0};    // a second goal that the row must meet as well
    // The platform's cost that the row's figures add to on Windows, in the row's unit; the
    // report shows the figures as parts of it. 0: none.
    double windowsCost = 0;
};

// Seconds since an arbitrary start, from a monotonic clock.
double Now();

// Makes `data` look used, so the optimiser keeps the computation that produced it.
void Consume(const void* data);

// Runs the rows whose names contain `only`, `repetitions` per side unless the row says
// otherwise (never fewer than 5), and appends one result line per row to `resultPath`.
// Progress goes to stderr. False when a row failed or the file cannot be written.
bool RunRows(const std::vector<Row>& rows, int repetitions, const std::string& only,
             const std::string& resultPath);

// Reads the result lines of every file in order, prints the table on stdout and writes it
// as JSON to `jsonPath`. The table fits 100 columns (row, library, baseline, unit, ratio,
// verdict) unless `wide`, which adds the spreads, the goals and what each baseline is, as
// the JSON has them. Returns the number of rows that missed their goal (or failed), or -1
// when a file cannot be read or written.
int Report(const std::vector<std::string>& resultPaths, const std::string& jsonPath,
           bool wide = false);

// Reads the JSON tables of several runs (as Report writes them) and prints, for every row
// with a goal, the range of the figure its goal holds and in how many runs it was met.
// Returns the number of rows missed in at least one run, or -1 when a file cannot be read.
int Ranges(const std::vector<std::string>& jsonPaths);

// Prints how long a run of the rows whose names contain `only`, at `repetitions` per side,
// should take: each row's time in the earlier run of `jsonPath` (as Report writes it),
// scaled to the repetitions it will run. -1, printing nothing, when that run has none of
// those rows with their times.
int Estimate(const std::string& jsonPath, int repetitions, const std::string& only);

}  // namespace bench

#endif
