// Runs the benchmark rows, alternating library and platform repetitions so that both
// see the same machine, and prints medians, spreads and ratios; writes them as JSON.
// Arguments: JSON path, repetitions per side (at least 5), part of the row names to run.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ausrvc.h"
#include "bench.h"

namespace bench {

double Now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / frequency;
}

}  // namespace bench

namespace {

constexpr double kTargetRatio = 0.95;

struct Summary {
    double median;
    double spread;  // (max - min) / median
};

Summary Summarize(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    double median = values[values.size() / 2];
    if (values.size() % 2 == 0) median = (median + values[values.size() / 2 - 1]) / 2;
    return {median, median > 0 ? (values.back() - values.front()) / median : 0};
}

void Append(std::string& text, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
}

struct Result {
    const bench::Row* row;
    Summary library;
    Summary platform;
    Summary ratio;  // of each repetition's library and platform figures
};

}  // namespace

int main(int argc, char** argv) {
    const char* jsonPath = argc > 1 ? argv[1] : "bench.json";
    const int repetitions = std::max(5, argc > 2 ? std::atoi(argv[2]) : 15);
    const std::string only = argc > 3 ? argv[3] : "";  // rows whose name contains this

    // The main context exists throughout, as in a host.
    if (AuSrvcStartup() != AUSRVC_OK) {
        std::fprintf(stderr, "start-up failed\n");
        return 1;
    }
    const std::vector<bench::Row> rows = bench::ContextRows();
    std::vector<Result> results;
    bool failed = false;
    for (const bench::Row& row : rows) {
        if (std::string(row.name).find(only) == std::string::npos) continue;
        row.measure(bench::Side::Library, row.arg);  // warm-up, not counted
        row.measure(bench::Side::Platform, row.arg);
        std::vector<double> library, platform, ratios;
        for (int i = 0; i < repetitions; ++i) {
            // Alternate which side goes first, so that neither always runs warmer.
            const bool libraryFirst = i % 2 == 0;
            double a = row.measure(libraryFirst ? bench::Side::Library : bench::Side::Platform, row.arg);
            double b = row.measure(libraryFirst ? bench::Side::Platform : bench::Side::Library, row.arg);
            library.push_back(libraryFirst ? a : b);
            platform.push_back(libraryFirst ? b : a);
            // Neighbouring runs share the machine's state: their ratio is steadier than
            // the ratio of two medians when the load drifts.
            ratios.push_back(platform.back() > 0 ? library.back() / platform.back() : 0);
        }
        Result r{&row, Summarize(library), Summarize(platform), Summarize(ratios)};
        if (r.library.median <= 0 || r.platform.median <= 0) failed = true;
        results.push_back(r);
        std::fprintf(stderr, "  measured: %s\n", row.name);
    }
    AuSrvcShutdown();

    std::printf("%-36s %12s %7s %12s %7s %7s %7s %10s %10s  %s\n", "row", "library/s",
                "spread", "platform/s", "spread", "ratio", "spread", "lib us/op", "raw us/op",
                "goal");
    for (const Result& r : results) {
        const char* goal = !r.row->target ? "-" : r.ratio.median >= kTargetRatio ? "met" : "MISSED";
        std::printf("%-36s %12.0f %6.1f%% %12.0f %6.1f%% %7.3f %6.1f%% %10.2f %10.2f  %s\n",
                    r.row->name, r.library.median, r.library.spread * 100, r.platform.median,
                    r.platform.spread * 100, r.ratio.median, r.ratio.spread * 100,
                    1e6 / r.library.median, 1e6 / r.platform.median, goal);
    }
    std::printf("median of %d repetitions per side, sides alternating; spread = (max - min) / "
                "median; ratio = library / platform throughput of the same repetition, "
                "goal >= %.2f\n",
                repetitions, kTargetRatio);

    std::string json;
    Append(json, "{\n  \"repetitions\": %d,\n  \"target_ratio\": %.2f,\n  \"rows\": [\n",
           repetitions, kTargetRatio);
    for (size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        Append(json,
               "    {\"name\": \"%s\", \"unit\": \"%s\", \"library_per_s\": %.1f, "
               "\"library_spread\": %.4f, \"platform_per_s\": %.1f, "
               "\"platform_spread\": %.4f, \"ratio\": %.4f, \"ratio_spread\": %.4f, "
               "\"target\": %s}%s\n",
               r.row->name, r.row->unit, r.library.median, r.library.spread, r.platform.median,
               r.platform.spread, r.ratio.median, r.ratio.spread,
               r.row->target ? "true" : "false", i + 1 < results.size() ? "," : "");
    }
    Append(json, "  ]\n}\n");
    std::ofstream out(jsonPath, std::ios::binary);
    out << json;
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", jsonPath);
        return 1;
    }
    return failed ? 1 : 0;
}
