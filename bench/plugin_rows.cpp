// Plug-in enumeration: AuSrvcFindPlugInEx over a directory of 1,000 plug-in files until it
// runs out, against the platform's FindFirstFileA / FindNextFileA over the same pattern.
#include <string>

#include "ausrvc.h"
#include "bench/fixture_dir.h"
#include "bench/harness.h"
#include "bench/windows_rows.h"

namespace bench {

namespace {

constexpr int kFiles = 1000;
constexpr int kKind = 1;    // files ending in ".dev"
constexpr int kPasses = 5;  // enumerations per repetition

// Members initialise in declaration order, so dir must stay before ok, whose first value asks it.
struct PlugInFiles {
    FixtureDir dir{"ausrvc-bench-plugins"};
    bool ok = dir.ok();

    PlugInFiles() {
        // Ends at the first file that cannot be made, with ok false. CREATE_NEW also fails on a
        // name that already exists.
        for (int i = 0; ok && i < kFiles; ++i) {
            HANDLE file =
                CreateFileA(dir.File("plugin" + std::to_string(i) + ".dev").c_str(), GENERIC_WRITE,
                            0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            ok = file != INVALID_HANDLE_VALUE;
            if (ok) CloseHandle(file);
        }
    }
};

// Builds the files on the first call and keeps them until exit. Enumerate calls it before starting
// the clock, so that work is not timed.
const PlugInFiles& TheFiles() {
    static const PlugInFiles files;
    return files;
}

// The record carries the search from call to call. An error ends the loop just as running out
// does; Enumerate then fails the row on the short count.
int LibraryPass(const char* directory) {
    PlugInRecord record = {};
    record.kind = kKind;
    int found = 0;
    while (AuSrvcFindPlugInEx(&record, directory) == AUSRVC_OK) ++found;
    if (found) AuSrvcFindPlugInClose(&record);
    return found;
}

int RawPass(const char* directory) {
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA((std::string(directory) + "\\*.dev").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return 0;
    // FindFirstFileA has already delivered one match, so 1,000 files take 999 successful
    // FindNextFileA calls.
    int found = 1;
    while (FindNextFileA(search, &data)) ++found;
    FindClose(search);
    return found;
}

double Enumerate(Side side, int) {
    const PlugInFiles& files = TheFiles();
    if (!files.ok) return kFailed;
    const double start = Now();
    for (int pass = 0; pass < kPasses; ++pass) {
        int found = side == Side::Library ? LibraryPass(files.dir.Path().c_str())
                                          : RawPass(files.dir.Path().c_str());
        if (found != kFiles) return kFailed;
    }
    // 10 ms for 5 passes over 1,000 files gives 10,000 / 5,000 = 2 us per file.
    return (Now() - start) * 1e6 / (kPasses * kFiles);
}

}  // namespace

std::vector<Row> PlugInRows() {
    return {
        {"plug-in enumeration, 1,000 files", "us/file", "raw FindFirstFileA / FindNextFileA",
         Enumerate, 0, kPlatformSpeed},
    };
}

}  // namespace bench
