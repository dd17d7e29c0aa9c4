// Benchmark rows: each measures one library path and the raw platform path it stands on,
// side by side in the same run, as operations per second.
#ifndef AUSRVC_BENCH_BENCH_H
#define AUSRVC_BENCH_BENCH_H

#include <windows.h>

#include <vector>

namespace bench {

enum class Side { Library, Platform };

struct Row {
    const char* name;
    const char* unit;  // what one operation is
    // Runs one repetition on one side; returns operations per second, or 0 on failure.
    double (*measure)(Side side, int arg);
    int arg;
    bool target;  // held to the ratio goal
};

// Rows of each area; the runner concatenates them.
std::vector<Row> ContextRows();

// Seconds since an arbitrary start, from the performance counter.
double Now();

}  // namespace bench

#endif
