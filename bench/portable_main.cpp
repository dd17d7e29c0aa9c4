// The platform-free rows, run natively; also the report that merges every result file
// into the one table, the ranges of the goal rows over several runs, and the expected
// duration of a run from an earlier one.
//   ausrvc_portable_bench run RESULTS REPETITIONS [ROWS]
//   ausrvc_portable_bench report [--strict] [--wide] JSON RESULTS...
//   ausrvc_portable_bench ranges [--strict] JSON...
//   ausrvc_portable_bench estimate JSON REPETITIONS [ROWS]
// With --strict, a missed goal makes the exit status 3; --wide prints the wide table.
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
    if (mode == "estimate" && argc >= 4) {
        return bench::Estimate(argv[2], std::atoi(argv[3]), argc > 4 ? argv[4] : "") < 0 ? 1 : 0;
    }
    int first = 2;
    bool strict = false, wide = false;
    for (; argc > first; ++first) {
        const std::string option = argv[first];
        if (option == "--strict") {
            strict = true;
        } else if (option == "--wide") {
            wide = true;
        } else {
            break;
        }
    }
    if (mode == "report" && argc >= first + 2) {
        int missed = bench::Report(std::vector<std::string>(argv + first + 1, argv + argc),
                                   argv[first], wide);
        return missed < 0 ? 1 : strict && missed > 0 ? 3 : 0;
    }
    if (mode == "ranges" && argc >= first + 1) {
        int missed = bench::Ranges(std::vector<std::string>(argv + first, argv + argc));
        return missed < 0 ? 1 : strict && missed > 0 ? 3 : 0;
    }
    std::fprintf(stderr,
                 "usage: ausrvc_portable_bench run RESULTS REPETITIONS [ROWS]\n"
                 "       ausrvc_portable_bench report [--strict] [--wide] JSON RESULTS...\n"
                 "       ausrvc_portable_bench ranges [--strict] JSON...\n"
                 "       ausrvc_portable_bench estimate JSON REPETITIONS [ROWS]\n");
    return 2;
}
