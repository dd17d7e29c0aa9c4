// The rows over the Windows platform, run under Wine with the main context started, as in
// a host. Arguments: the result file, repetitions per side, part of the row names to run.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ausrvc.h"
#include "bench/windows_rows.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ausrvc_bench RESULTS REPETITIONS [ROWS]\n");
        return 2;
    }
    if (AuSrvcStartup() != AUSRVC_OK) {
        std::fprintf(stderr, "start-up failed\n");
        return 1;
    }
    std::vector<bench::Row> rows;
    for (auto area : {bench::ContextRows, bench::LoadRows, bench::TimerRows, bench::ProfileRows,
                      bench::PlugInRows, bench::MemoryRows}) {
        for (const bench::Row& row : area()) rows.push_back(row);
    }
    const bool ok = bench::RunRows(rows, std::atoi(argv[2]), argc > 3 ? argv[3] : "", argv[1]);
    AuSrvcShutdown();
    return ok ? 0 : 1;
}
