// The platform-free rows, run natively; also the report that merges every result file
// into the one table.
//   ausrvc_portable_bench run RESULTS REPETITIONS [ROWS]
//   ausrvc_portable_bench report JSON RESULTS...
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
    if (mode == "report" && argc >= 4) {
        int missed = bench::Report(std::vector<std::string>(argv + 3, argv + argc), argv[2]);
        return missed < 0 ? 1 : 0;
    }
    std::fprintf(stderr,
                 "usage: ausrvc_portable_bench run RESULTS REPETITIONS [ROWS]\n"
                 "       ausrvc_portable_bench report JSON RESULTS...\n");
    return 2;
}
