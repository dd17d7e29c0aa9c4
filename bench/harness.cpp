#include "bench/harness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace bench {

const double kFailed = std::numeric_limits<double>::quiet_NaN();

double Now() {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point start = Clock::now();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Out of line, and the pointer escapes into a volatile of external linkage: the
// optimiser cannot prove that the data is unused.
const void* volatile ConsumedData = nullptr;

void Consume(const void* data) { ConsumedData = data; }

namespace {

constexpr int kLeastRepetitions = 5;

struct Summary {
    double median = 0;
    double spread = -1;  // (max - min) / median; -1 when there is no median to divide by
};

Summary Summarize(std::vector<double> values) {
    Summary s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    if (s.median > 0) s.spread = (values.back() - values.front()) / s.median;
    return s;
}

// One repetition of each side, the order alternating from one repetition to the next:
// L B, B L, L B, ... so neither side always runs first, and fixtures that differ
// between the sides change only once per repetition.
struct Samples {
    std::vector<double> library, baseline, ratio;
    bool failed = false;
};

Samples Measure(const Row& row, int repetitions) {
    Samples s;
    const bool paired = row.baseline != nullptr;
    row.measure(Side::Library, row.arg);  // warm-up, not counted
    if (paired) row.measure(Side::Baseline, row.arg);
    for (int i = 0; i < repetitions; ++i) {
        double library, baseline = 0;
        if (!paired) {
            library = row.measure(Side::Library, row.arg);
        } else if (i % 2 == 0) {
            library = row.measure(Side::Library, row.arg);
            baseline = row.measure(Side::Baseline, row.arg);
        } else {
            baseline = row.measure(Side::Baseline, row.arg);
            library = row.measure(Side::Library, row.arg);
        }
        if (std::isnan(library) || (paired && !(library > 0 && baseline > 0))) {
            s.failed = true;
            break;
        }
        s.library.push_back(library);
        if (!paired) continue;
        s.baseline.push_back(baseline);
        // Neighbouring runs share the machine's state: their ratio is steadier than the
        // ratio of two medians when the load drifts.
        s.ratio.push_back(row.goal.kind == Goal::SpeedAtLeast ? baseline / library
                                                               : library / baseline);
    }
    return s;
}

const char* KindName(Goal::Kind kind) {
    switch (kind) {
        case Goal::SpeedAtLeast: return "speed";
        case Goal::CostAtMost: return "cost";
        case Goal::TotalBelow: return "total";
        default: return "none";
    }
}

Goal::Kind KindOf(const std::string& name) {
    if (name == "speed") return Goal::SpeedAtLeast;
    if (name == "cost") return Goal::CostAtMost;
    if (name == "total") return Goal::TotalBelow;
    return Goal::None;
}

}  // namespace

bool RunRows(const std::vector<Row>& rows, int repetitions, const std::string& only,
             const std::string& resultPath) {
    std::ofstream out(resultPath, std::ios::binary | std::ios::app);
    bool ok = static_cast<bool>(out);
    for (const Row& row : rows) {
        if (std::string(row.name).find(only) == std::string::npos) continue;
        const int n = std::max(kLeastRepetitions, row.repetitions ? row.repetitions : repetitions);
        const double start = Now();
        Samples s = Measure(row, n);
        if (row.finish) row.finish();
        std::fprintf(stderr, "  %-52s %6.1f s%s\n", row.name, Now() - start,
                     s.failed ? "  FAILED" : "");
        ok = ok && !s.failed;
        Summary library = Summarize(s.library);
        Summary baseline = Summarize(s.baseline);
        Summary ratio = Summarize(s.ratio);
        double total = 0;
        for (double v : s.library) total += v;
        // One tab-separated line per row; names and labels hold no tabs.
        char numbers[512];
        std::snprintf(numbers, sizeof numbers,
                      "%s\t%.9g\t%d\t%d\t%.9g\t%.6g\t%.9g\t%.6g\t%.9g\t%.6g\t%.9g",
                      KindName(row.goal.kind), row.goal.value, n, s.failed ? 1 : 0,
                      library.median, library.spread, baseline.median, baseline.spread,
                      ratio.median, ratio.spread, total);
        out << row.name << '\t' << row.unit << '\t' << (row.baseline ? row.baseline : "") << '\t'
            << numbers << '\n';
    }
    out.flush();
    return ok && static_cast<bool>(out);
}

namespace {

struct Result {
    std::string name, unit, baseline;
    Goal goal{Goal::None, 0};
    int repetitions = 0;
    bool failed = false;
    Summary library, base, ratio;
    double total = 0;

    bool HasBaseline() const { return !baseline.empty(); }
    bool Met() const {
        if (failed) return false;
        switch (goal.kind) {
            case Goal::SpeedAtLeast: return ratio.median >= goal.value;
            case Goal::CostAtMost: return ratio.median <= goal.value;
            case Goal::TotalBelow: return total < goal.value;
            default: return true;
        }
    }
};

bool Parse(const std::string& line, Result& r) {
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
    if (f.size() != 14) return false;
    r.name = f[0];
    r.unit = f[1];
    r.baseline = f[2];
    r.goal = {KindOf(f[3]), std::stod(f[4])};
    r.repetitions = std::stoi(f[5]);
    r.failed = f[6] != "0";
    r.library = {std::stod(f[7]), std::stod(f[8])};
    r.base = {std::stod(f[9]), std::stod(f[10])};
    r.ratio = {std::stod(f[11]), std::stod(f[12])};
    r.total = std::stod(f[13]);
    return true;
}

std::string Percent(const Summary& s) {
    char text[32];
    if (s.spread < 0) return "-";
    std::snprintf(text, sizeof text, "%.1f%%", s.spread * 100);
    return text;
}

std::string GoalText(const Goal& goal) {
    char text[32];
    switch (goal.kind) {
        case Goal::SpeedAtLeast: std::snprintf(text, sizeof text, "speed >= %.2f", goal.value); break;
        case Goal::CostAtMost: std::snprintf(text, sizeof text, "cost <= %.2f", goal.value); break;
        case Goal::TotalBelow: std::snprintf(text, sizeof text, "total < %.0f", goal.value); break;
        default: return "-";
    }
    return text;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, value >= 100 ? "%.1f" : value >= 1 ? "%.2f" : "%.3f", value);
    return text;
}

// JSON strings here are our own row names and labels: only quotes and backslashes need
// escaping.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string JsonNumber(double value, bool present = true) {
    if (!present) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

}  // namespace

int Report(const std::vector<std::string>& resultPaths, const std::string& jsonPath) {
    std::vector<Result> results;
    for (const std::string& path : resultPaths) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return -1;
        }
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            Result r;
            if (!Parse(line, r)) {
                std::fprintf(stderr, "%s: cannot read the line \"%s\"\n", path.c_str(), line.c_str());
                return -1;
            }
            results.push_back(r);
        }
    }

    std::printf("%-50s %-8s %9s %6s %9s %6s %7s %6s  %-14s %-6s  %s\n", "row", "unit", "library",
                "spread", "baseline", "spread", "ratio", "spread", "goal", "result", "baseline is");
    int missed = 0;
    for (const Result& r : results) {
        const bool met = r.Met();
        if (!met) ++missed;
        const double libraryFigure = r.goal.kind == Goal::TotalBelow ? r.total : r.library.median;
        std::printf("%-50s %-8s %9s %6s %9s %6s %7s %6s  %-14s %-6s  %s\n", r.name.c_str(),
                    r.unit.c_str(), Number(libraryFigure).c_str(), Percent(r.library).c_str(),
                    r.HasBaseline() ? Number(r.base.median).c_str() : "-",
                    r.HasBaseline() ? Percent(r.base).c_str() : "-",
                    r.HasBaseline() ? Number(r.ratio.median).c_str() : "-",
                    r.HasBaseline() ? Percent(r.ratio).c_str() : "-", GoalText(r.goal).c_str(),
                    r.failed ? "FAILED" : r.goal.kind == Goal::None ? "-" : met ? "met" : "MISSED",
                    r.HasBaseline() ? r.baseline.c_str() : "-");
    }
    std::printf(
        "Figures are costs (lower is better): medians of the repetitions per side, sides "
        "alternating;\nspread = (max - min) / median. ratio: of each repetition's pair, "
        "speed = baseline / library, cost = library / baseline;\nits median is held to the "
        "goal. A total is the sum over all repetitions.\n");

    std::string json = "{\n  \"rows\": [\n";
    for (size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        const bool paired = r.HasBaseline();
        json += "    {\"name\": " + Quoted(r.name) + ", \"unit\": " + Quoted(r.unit) +
                ", \"repetitions\": " + std::to_string(r.repetitions) +
                ", \"library\": " + JsonNumber(r.library.median) +
                ", \"library_spread\": " + JsonNumber(r.library.spread, r.library.spread >= 0) +
                ", \"baseline_is\": " + (paired ? Quoted(r.baseline) : "null") +
                ", \"baseline\": " + JsonNumber(r.base.median, paired) +
                ", \"baseline_spread\": " + JsonNumber(r.base.spread, paired && r.base.spread >= 0) +
                ", \"ratio\": " + JsonNumber(r.ratio.median, paired) +
                ", \"ratio_spread\": " + JsonNumber(r.ratio.spread, paired && r.ratio.spread >= 0) +
                ", \"total\": " + JsonNumber(r.total, r.goal.kind == Goal::TotalBelow) +
                ", \"goal\": " + Quoted(KindName(r.goal.kind)) +
                ", \"goal_value\": " + JsonNumber(r.goal.value, r.goal.kind != Goal::None) +
                ", \"met\": " + (r.goal.kind == Goal::None ? "null" : r.Met() ? "true" : "false") +
                ", \"failed\": " + (r.failed ? "true" : "false") + "}" +
                (i + 1 < results.size() ? ",\n" : "\n");
    }
    json += "  ]\n}\n";
    std::ofstream out(jsonPath, std::ios::binary);
    out << json;
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", jsonPath.c_str());
        return -1;
    }
    return missed;
}

}  // namespace bench
