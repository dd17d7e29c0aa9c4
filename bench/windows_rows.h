// Rows over the Windows platform, run under Wine; each area's rows in its own file.
#ifndef AUSRVC_BENCH_WINDOWS_ROWS_H
#define AUSRVC_BENCH_WINDOWS_ROWS_H

#include <vector>

#include "bench/harness.h"

namespace bench {

std::vector<Row> ContextRows();
std::vector<Row> LoadRows();
std::vector<Row> TimerRows();
std::vector<Row> ProfileRows();
std::vector<Row> PlugInRows();
std::vector<Row> MemoryRows();

// The ratio goal of a path that must cost nothing measurable over the platform's own.
constexpr Goal kPlatformSpeed{Goal::SpeedAtLeast, 0.95};

}  // namespace bench

#endif
