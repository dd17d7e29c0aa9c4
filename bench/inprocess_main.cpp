// The library's own cost per operation: the seam build of the library's objects, with the
// platform's messages, timers and profile lookup replaced by an in-process stand-in, and
// the seam's counting off as in the shipped DLL. Run under Wine, which then does nothing
// that a row measures. Arguments: the result file, repetitions per side, part of the row
// names to run. Repetitions "smoke": each row's sides measured once, nothing written; the
// status says whether every measurement succeeded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ausrvc.h"
#include "bench/inprocess_platform.h"
#include "bench/inprocess_rows.h"
#include "core/allocation.h"
#include "core/module_state.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ausrvc_inprocess_bench RESULTS REPETITIONS [ROWS]\n");
        return 2;
    }
    // The library's objects are linked in: the executable is their module.
    ausrvc::ModuleInstance = GetModuleHandleA(nullptr);
    bench::inprocess::Install();
    ausrvc::SeamCounting.store(false);
    if (AuSrvcStartup() != AUSRVC_OK) {
        std::fprintf(stderr, "start-up failed\n");
        return 1;
    }
    bool ok = true;
    if (std::string(argv[2]) == "smoke") {
        for (const bench::Row& row : bench::InProcessRows()) {
            const double library = row.measure(bench::Side::Library, row.arg);
            const double baseline = row.baseline ? row.measure(bench::Side::Baseline, row.arg) : 1;
            if (row.finish) row.finish();
            const bool measured = library > 0 && baseline > 0;  // false for a failure (NaN)
            std::fprintf(stderr, "  %-60s %s\n", row.name, measured ? "measured" : "FAILED");
            ok = ok && measured;
        }
    } else {
        ok = bench::RunRows(bench::InProcessRows(), std::atoi(argv[2]), argc > 3 ? argv[3] : "",
                            argv[1]);
    }
    AuSrvcShutdown();
    return ok ? 0 : 1;
}
