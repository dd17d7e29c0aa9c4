#include "bench/harness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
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
    std::vector<double> library, baseline, ratio, difference;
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
        s.difference.push_back(library - baseline);
    }
    return s;
}

const char* KindName(Goal::Kind kind) {
    switch (kind) {
        case Goal::SpeedAtLeast: return "speed";
        case Goal::CostAtMost: return "cost";
        case Goal::TotalBelow: return "total";
        case Goal::AboveAtMost: return "above";
        default: return "none";
    }
}

Goal::Kind KindOf(const std::string& name) {
    if (name == "speed") return Goal::SpeedAtLeast;
    if (name == "cost") return Goal::CostAtMost;
    if (name == "total") return Goal::TotalBelow;
    if (name == "above") return Goal::AboveAtMost;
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
        const double seconds = Now() - start;
        std::fprintf(stderr, "  %-52s %6.1f s%s\n", row.name, seconds, s.failed ? "  FAILED" : "");
        ok = ok && !s.failed;
        Summary library = Summarize(s.library);
        Summary baseline = Summarize(s.baseline);
        Summary ratio = Summarize(s.ratio);
        Summary difference = Summarize(s.difference);
        double total = 0;
        for (double v : s.library) total += v;
        // One tab-separated line per row; names and labels hold no tabs.
        char numbers[640];
        std::snprintf(numbers, sizeof numbers,
                      "%s\t%.9g\t%s\t%.9g\t%.9g\t%d\t%d\t%.9g\t%.6g\t%.9g\t%.6g\t%.9g\t%.6g"
                      "\t%.9g\t%.9g\t%.3f\t%d",
                      KindName(row.goal.kind), row.goal.value, KindName(row.also.kind),
                      row.also.value, row.windowsCost, n, s.failed ? 1 : 0, library.median,
                      library.spread, baseline.median, baseline.spread, ratio.median, ratio.spread,
                      difference.median, total, seconds, row.repetitions ? 1 : 0);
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
    Goal also{Goal::None, 0};
    double windowsCost = 0;
    int repetitions = 0;
    bool failed = false;
    Summary library, base, ratio;
    double difference = 0;  // median of library - baseline over the pairs
    double total = 0;
    double seconds = 0;           // the row's time in its run
    bool ownRepetitions = false;  // the row sets its repetitions, whatever the run's default

    bool HasBaseline() const { return !baseline.empty(); }
    bool HasGoal() const { return goal.kind != Goal::None || also.kind != Goal::None; }
    bool Holds(const Goal& g) const {
        switch (g.kind) {
            case Goal::SpeedAtLeast: return ratio.median >= g.value;
            case Goal::CostAtMost: return ratio.median <= g.value;
            case Goal::TotalBelow: return total < g.value;
            case Goal::AboveAtMost: return difference <= g.value;
            default: return true;
        }
    }
    bool Met() const { return !failed && Holds(goal) && Holds(also); }
};

bool Parse(const std::string& line, Result& r) {
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
    if (f.size() != 20) return false;
    r.name = f[0];
    r.unit = f[1];
    r.baseline = f[2];
    r.goal = {KindOf(f[3]), std::stod(f[4])};
    r.also = {KindOf(f[5]), std::stod(f[6])};
    r.windowsCost = std::stod(f[7]);
    r.repetitions = std::stoi(f[8]);
    r.failed = f[9] != "0";
    r.library = {std::stod(f[10]), std::stod(f[11])};
    r.base = {std::stod(f[12]), std::stod(f[13])};
    r.ratio = {std::stod(f[14]), std::stod(f[15])};
    r.difference = std::stod(f[16]);
    r.total = std::stod(f[17]);
    r.seconds = std::stod(f[18]);
    r.ownRepetitions = f[19] != "0";
    return true;
}

std::string Percent(const Summary& s) {
    char text[32];
    if (s.spread < 0) return "-";
    std::snprintf(text, sizeof text, "%.1f%%", s.spread * 100);
    return text;
}

std::string Number(double value) {
    char text[32];
    const double size = value < 0 ? -value : value;
    std::snprintf(text, sizeof text, size >= 100 ? "%.1f" : size >= 1 ? "%.2f" : "%.3f", value);
    return text;
}

std::string OneGoalText(const Goal& goal) {
    char text[40];
    switch (goal.kind) {
        case Goal::SpeedAtLeast:
            std::snprintf(text, sizeof text, "speed >= %.2f", goal.value);
            break;
        case Goal::CostAtMost: std::snprintf(text, sizeof text, "cost <= %.2f", goal.value); break;
        case Goal::TotalBelow: std::snprintf(text, sizeof text, "total < %.0f", goal.value); break;
        case Goal::AboveAtMost:
            std::snprintf(text, sizeof text, "above <= %.0f", goal.value);
            break;
        default: return "";
    }
    return text;
}

std::string GoalText(const Goal& goal, const Goal& also) {
    std::string text = OneGoalText(goal);
    const std::string second = OneGoalText(also);
    if (!second.empty()) text += (text.empty() ? "" : ", ") + second;
    return text.empty() ? "-" : text;
}

// The figure that a goal holds, as the table shows it.
double Held(const Result& r, const Goal& goal) {
    switch (goal.kind) {
        case Goal::TotalBelow: return r.total;
        case Goal::AboveAtMost: return r.difference;
        default: return r.ratio.median;
    }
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

// Reads the value of "key" from one row's line of our own JSON: a quoted string (without
// its quotes), or the bare text of a number, true, false or null.
bool JsonField(const std::string& line, const std::string& key, std::string& value) {
    const std::string tag = "\"" + key + "\": ";
    size_t at = line.find(tag);
    if (at == std::string::npos) return false;
    at += tag.size();
    value.clear();
    if (at < line.size() && line[at] == '"') {
        for (++at; at < line.size() && line[at] != '"'; ++at) {
            if (line[at] == '\\' && at + 1 < line.size()) ++at;
            value += line[at];
        }
        return at < line.size();
    }
    while (at < line.size() && line[at] != ',' && line[at] != '}') value += line[at++];
    return !value.empty();
}

}  // namespace

namespace {

// The narrow table fits this many columns; longer row names are cut to fit.
constexpr int kNarrowColumns = 100;

const char* Verdict(const Result& r) {
    return r.failed ? "FAILED" : !r.HasGoal() ? "-" : r.Met() ? "met" : "MISSED";
}

// The width of the row-name column: the longest name, at most `most`.
int NameWidth(const std::vector<Result>& results, int most) {
    size_t width = 3;  // "row"
    for (const Result& r : results) width = std::max(width, r.name.size());
    return static_cast<int>(std::min(width, static_cast<size_t>(most)));
}

std::string Cut(const std::string& name, int width) {
    const size_t most = static_cast<size_t>(width);
    return name.size() <= most ? name : name.substr(0, most - 3) + "...";
}

void PrintWideTable(const std::vector<Result>& results) {
    std::printf("  %-54s %-8s %9s %6s %9s %6s %7s %6s  %-26s %-6s  %s\n", "row", "unit", "library",
                "spread", "baseline", "spread", "ratio", "spread", "goal", "result", "baseline is");
    for (const Result& r : results) {
        const double libraryFigure = r.goal.kind == Goal::TotalBelow ? r.total : r.library.median;
        std::printf("%s %-54s %-8s %9s %6s %9s %6s %7s %6s  %-26s %-6s  %s\n", r.Met() ? " " : "!",
                    r.name.c_str(), r.unit.c_str(), Number(libraryFigure).c_str(),
                    Percent(r.library).c_str(),
                    r.HasBaseline() ? Number(r.base.median).c_str() : "-",
                    r.HasBaseline() ? Percent(r.base).c_str() : "-",
                    r.HasBaseline() ? Number(r.ratio.median).c_str() : "-",
                    r.HasBaseline() ? Percent(r.ratio).c_str() : "-",
                    GoalText(r.goal, r.also).c_str(), Verdict(r),
                    r.HasBaseline() ? r.baseline.c_str() : "-");
    }
    std::printf(
        "Figures are costs (lower is better): medians of the repetitions per side, sides "
        "alternating;\nspread = (max - min) / median. ratio: of each repetition's pair, "
        "speed = baseline / library, cost = library / baseline;\nabove = library - baseline "
        "of each pair. The medians of ratio and above are held to the goals. A total is the\n"
        "sum over all repetitions.\n");
}

// Row, library, baseline, unit, ratio, verdict: what a reader needs to see which rows
// miss; the spreads, the goals and what each baseline is are in the wide table and the JSON.
void PrintNarrowTable(const std::vector<Result>& results) {
    const int others = 43;  // the marker and every column but the name, with their gaps
    const int width = NameWidth(results, kNarrowColumns - others);
    std::printf("  %-*s %8s %8s %-7s %6s  %s\n", width, "row", "library", "baseline", "unit",
                "ratio", "goal");
    for (const Result& r : results) {
        const double libraryFigure = r.goal.kind == Goal::TotalBelow ? r.total : r.library.median;
        const bool paired = r.HasBaseline() && !r.failed;
        std::printf("%s %-*s %8s %8s %-7s %6s  %s\n", r.Met() ? " " : "!", width,
                    Cut(r.name, width).c_str(), r.failed ? "-" : Number(libraryFigure).c_str(),
                    paired ? Number(r.base.median).c_str() : "-", r.unit.c_str(),
                    paired ? Number(r.ratio.median).c_str() : "-", Verdict(r));
    }
    std::printf(
        "Figures are costs (lower is better): medians of each side's repetitions, sides "
        "alternating.\nratio: the median over the pairs, speed = baseline / library, cost = "
        "library / baseline.\nA total (memory) is the sum over the repetitions. Spreads, goals "
        "and what each baseline is:\n--wide, BENCH_WIDE=1 or build/bench.json.\n");
}

void PrintWindowsTerms(const std::vector<Result>& results, bool wide) {
    const int width = NameWidth(results, kNarrowColumns - 38);
    bool started = false;
    for (const Result& r : results) {
        if (r.windowsCost <= 0 || !r.HasBaseline()) continue;
        if (!started) {
            std::printf(
                "\nIn Windows terms: the in-process rows beside the cost of a post and its "
                "retrieval on Windows\n(about 1,300 ns), which every hand-over adds to; "
                "above = the library's cost beyond the raw path's:\n");
            if (wide) {
                std::printf("  %-54s %-8s %9s %9s %9s %11s %11s\n", "row", "unit", "library", "raw",
                            "above", "library %", "above %");
            } else {
                std::printf("  %-*s %-7s %8s %9s %8s\n", width, "row", "unit", "above", "library %",
                            "above %");
            }
            started = true;
        }
        const double libraryPart = r.library.median * 100 / r.windowsCost;
        const double abovePart = r.difference * 100 / r.windowsCost;
        if (wide) {
            std::printf("%s %-54s %-8s %9s %9s %9s %10.1f%% %10.1f%%\n", r.Met() ? " " : "!",
                        r.name.c_str(), r.unit.c_str(), Number(r.library.median).c_str(),
                        Number(r.base.median).c_str(), Number(r.difference).c_str(), libraryPart,
                        abovePart);
        } else {
            std::printf("%s %-*s %-7s %8s %8.1f%% %7.1f%%\n", r.Met() ? " " : "!", width,
                        Cut(r.name, width).c_str(), r.unit.c_str(), Number(r.difference).c_str(),
                        libraryPart, abovePart);
        }
    }
}

// The goal rows, and each row that missed with the figure that missed; a line that would
// not fit the narrow width goes on over the next.
void PrintGoals(const std::vector<Result>& results) {
    int missed = 0, goals = 0;
    for (const Result& r : results) {
        if (r.HasGoal() || r.failed) ++goals;
        if (!r.Met()) ++missed;
    }
    if (goals == 0) {
        std::printf("\nNo goals among these rows.\n");
        return;
    }
    if (missed == 0) {
        std::printf("\nGoals: all %d met.\n", goals);
        return;
    }
    std::printf("\nGoals: %d of %d MISSED:\n", missed, goals);
    for (const Result& r : results) {
        if (r.Met()) continue;
        std::string held;
        for (const Goal* g : {&r.goal, &r.also}) {
            if (g->kind == Goal::None || r.Holds(*g)) continue;
            if (!held.empty()) held += ", ";
            held += std::string(KindName(g->kind)) + " " + Number(Held(r, *g)) + " against " +
                    OneGoalText(*g);
        }
        const std::string what = r.failed ? "FAILED" : held;
        if (r.name.size() + what.size() + 4 <= static_cast<size_t>(kNarrowColumns)) {
            std::printf("! %s: %s\n", r.name.c_str(), what.c_str());
        } else {
            std::printf("! %s:\n    %s\n", r.name.c_str(), what.c_str());
        }
    }
}

}  // namespace

int Report(const std::vector<std::string>& resultPaths, const std::string& jsonPath, bool wide) {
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
                std::fprintf(stderr, "%s: cannot read the line \"%s\"\n", path.c_str(),
                             line.c_str());
                return -1;
            }
            results.push_back(r);
        }
    }

    // A missed or failed row is marked at the start of its line and listed after the table.
    if (wide) {
        PrintWideTable(results);
    } else {
        PrintNarrowTable(results);
    }
    PrintWindowsTerms(results, wide);
    PrintGoals(results);
    int missed = 0;
    for (const Result& r : results) {
        if (!r.Met()) ++missed;
    }

    std::string json = "{\n  \"rows\": [\n";
    for (size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        const bool paired = r.HasBaseline();
        json += "    {\"name\": " + Quoted(r.name) + ", \"unit\": " + Quoted(r.unit) +
                ", \"repetitions\": " + std::to_string(r.repetitions) +
                ", \"library\": " + JsonNumber(r.library.median) +
                ", \"library_spread\": " + JsonNumber(r.library.spread, r.library.spread >= 0) +
                ", \"baseline_is\": " + (paired ? Quoted(r.baseline) : "null") +
                ", \"baseline\": " + JsonNumber(r.base.median, paired) + ", \"baseline_spread\": " +
                JsonNumber(r.base.spread, paired && r.base.spread >= 0) +
                ", \"ratio\": " + JsonNumber(r.ratio.median, paired) +
                ", \"ratio_spread\": " + JsonNumber(r.ratio.spread, paired && r.ratio.spread >= 0) +
                ", \"above\": " + JsonNumber(r.difference, paired) +
                ", \"windows_cost\": " + JsonNumber(r.windowsCost, r.windowsCost > 0) +
                ", \"total\": " + JsonNumber(r.total, r.goal.kind == Goal::TotalBelow) +
                ", \"goal\": " + Quoted(KindName(r.goal.kind)) +
                ", \"goal_value\": " + JsonNumber(r.goal.value, r.goal.kind != Goal::None) +
                ", \"also\": " + Quoted(KindName(r.also.kind)) +
                ", \"also_value\": " + JsonNumber(r.also.value, r.also.kind != Goal::None) +
                ", \"met\": " +
                (!r.HasGoal() && !r.failed ? "null"
                 : r.Met()                 ? "true"
                                           : "false") +
                ", \"failed\": " + (r.failed ? "true" : "false") +
                ", \"seconds\": " + JsonNumber(r.seconds) +
                ", \"own_repetitions\": " + (r.ownRepetitions ? "true" : "false") + "}" +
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

int Ranges(const std::vector<std::string>& jsonPaths) {
    struct Span {
        double low = 0, high = 0;
        int count = 0;
        void Add(double v) {
            low = count ? std::min(low, v) : v;
            high = count ? std::max(high, v) : v;
            ++count;
        }
    };
    struct Seen {
        std::string name;
        Goal goal{Goal::None, 0}, also{Goal::None, 0};
        Span first, second;
        int runs = 0, met = 0;
    };
    std::vector<Seen> rows;
    for (const std::string& path : jsonPaths) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return -1;
        }
        for (std::string line; std::getline(in, line);) {
            std::string name, met, kind, also, text;
            if (!JsonField(line, "name", name) || !JsonField(line, "met", met) || met == "null") {
                continue;
            }
            Result r;
            JsonField(line, "goal", kind);
            JsonField(line, "also", also);
            r.goal.kind = KindOf(kind);
            r.also.kind = KindOf(also);
            if (JsonField(line, "goal_value", text) && text != "null")
                r.goal.value = std::stod(text);
            if (JsonField(line, "also_value", text) && text != "null")
                r.also.value = std::stod(text);
            if (JsonField(line, "ratio", text) && text != "null") r.ratio.median = std::stod(text);
            if (JsonField(line, "above", text) && text != "null") r.difference = std::stod(text);
            if (JsonField(line, "total", text) && text != "null") r.total = std::stod(text);
            Seen* seen = nullptr;
            for (Seen& s : rows) {
                if (s.name == name) seen = &s;
            }
            if (!seen) {
                rows.push_back(Seen{});
                seen = &rows.back();
                seen->name = name;
                seen->goal = r.goal;
                seen->also = r.also;
            }
            ++seen->runs;
            if (met == "true") ++seen->met;
            std::string failed;
            if (JsonField(line, "failed", failed) && failed == "true") continue;
            if (r.goal.kind != Goal::None) seen->first.Add(Held(r, r.goal));
            if (r.also.kind != Goal::None) seen->second.Add(Held(r, r.also));
        }
    }
    std::printf(
        "Each goal row over %zu runs: the range of the figure each goal holds, and the "
        "runs that met it.\n",
        jsonPaths.size());
    std::printf("  %-54s %-26s %-32s %s\n", "row", "goal", "range", "met");
    int missed = 0;
    for (const Seen& s : rows) {
        std::string range;
        const std::pair<const Goal*, const Span*> parts[] = {{&s.goal, &s.first},
                                                             {&s.also, &s.second}};
        for (const auto& part : parts) {
            if (part.first->kind == Goal::None) continue;
            if (!range.empty()) range += ", ";
            range += !part.second->count ? std::string("failed")
                     : part.second->low == part.second->high
                         ? Number(part.second->low)
                         : Number(part.second->low) + " to " + Number(part.second->high);
        }
        const bool all = s.met == s.runs && s.runs == static_cast<int>(jsonPaths.size());
        if (!all) ++missed;
        std::printf("%s %-54s %-26s %-32s %d of %zu\n", all ? " " : "!", s.name.c_str(),
                    GoalText(s.goal, s.also).c_str(), range.c_str(), s.met, jsonPaths.size());
    }
    return missed;
}

int Estimate(const std::string& jsonPath, int repetitions, const std::string& only) {
    std::ifstream in(jsonPath, std::ios::binary);
    if (!in) return -1;
    int rows = 0, unknown = 0;
    double seconds = 0;
    for (std::string line; std::getline(in, line);) {
        std::string name, count, time, own;
        if (!JsonField(line, "name", name) || name.find(only) == std::string::npos) continue;
        ++rows;
        if (!JsonField(line, "repetitions", count) || !JsonField(line, "seconds", time) ||
            time == "null" || !JsonField(line, "own_repetitions", own)) {
            ++unknown;
            continue;
        }
        // The time goes with the repetitions, and the warm-up counts as one more.
        const double before = std::stod(count);
        const double now = own == "true" ? before : std::max(kLeastRepetitions, repetitions);
        seconds += std::stod(time) * (now + 1) / (before + 1);
    }
    if (rows == 0 || unknown == rows) return -1;
    const long whole = std::lround(seconds);
    char duration[40];
    if (whole < 90) {
        std::snprintf(duration, sizeof duration, "%ld s", whole);
    } else if (whole < 5400) {
        std::snprintf(duration, sizeof duration, "%ld min", (whole + 30) / 60);
    } else {
        std::snprintf(duration, sizeof duration, "%ld h %ld min", whole / 3600,
                      (whole % 3600 + 30) / 60);
    }
    const int timed = rows - unknown;
    std::printf("expected duration: about %s for %d row%s (as long as they took in %s)", duration,
                timed, timed == 1 ? "" : "s", jsonPath.c_str());
    if (unknown) std::printf(", and %d of unknown time", unknown);
    std::printf(", besides building and starting Wine\n");
    return 0;
}

}  // namespace bench
