// The platform-free rows, run natively; also the report that merges every result file
// into the one table, and the ranges of the goal rows over several runs.
//   ausrvc_portable_bench run RESULTS REPETITIONS [ROWS]
//   ausrvc_portable_bench report [--strict] JSON RESULTS...
//   ausrvc_portable_bench ranges [--strict] JSON...
// With --strict, a missed goal makes the exit status 3.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/portable_rows.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "run" && argc >= 4) {
        std::vector<bench::Row> rows = bench::IdTableRows();
        for (const bench::Row& row : bench::AddressRows()) rows.push_back(row);
        return bench::RunRows(rows, std::atoi(argv[3]), argc > 4 ? argv[4] : "", argv[2]) ? 0 : 1;
    }
    int first = 2;
    const bool strict = argc > first && std::string(argv[first]) == "--strict";
    if (strict) ++first;
    if (mode == "report" && argc >= first + 2) {
        int missed =
            bench::Report(std::vector<std::string>(argv + first + 1, argv + argc), argv[first]);
        return missed < 0 ? 1 : strict && missed > 0 ? 3 : 0;
    }
    if (mode == "ranges" && argc >= first + 1) {
        int missed = bench::Ranges(std::vector<std::string>(argv + first, argv + argc));
        return missed < 0 ? 1 : strict && missed > 0 ? 3 : 0;
    }
    std::fprintf(stderr,
                 "usage: ausrvc_portable_bench run RESULTS REPETITIONS [ROWS]\n"
                 "       ausrvc_portable_bench report [--strict] JSON RESULTS...\n"
                 "       ausrvc_portable_bench ranges [--strict] JSON...\n");
    return 2;
}
