// Profile reads: a plain file through the library against the platform's own read, and a
// scrambled file through the library against the platform's read of the plain form. The
// library asks the file for its scrambled marker on every read, so a plain read is two
// platform lookups.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/fixture_dir.h"
#include "bench/harness.h"
#include "bench/raw_context.h"
#include "bench/windows_rows.h"

namespace bench {

namespace {

constexpr int kReads = 500;
constexpr int kRepetitions = 31;  // short repetitions, a tight goal
constexpr int kSections = 8;
constexpr int kKeys = 8;

// Names differ by a digit; every digit's scrambled form is a name of its own as well.
constexpr char kDigits[] = "01234567";

std::string SectionName(int s) { return std::string("Section") + kDigits[s]; }
std::string KeyName(int k) { return std::string("Key") + kDigits[k]; }
std::string ValueOf(int s, int k) {
    return "value " + std::to_string(s) + "." + std::to_string(k) + " of a typical length";
}

// The scrambled form is made by the profile tool beside this executable.
bool Scramble(const std::string& plain, const std::string& scrambled) {
    std::string commandLine = "\"" + ExeDirectory() + "ausrvc-profile.exe\" scramble \"" + plain +
                              "\" \"" + scrambled + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code == 0;
}

struct Profiles {
    FixtureDir dir{"ausrvc-bench-profiles"};
    std::string plain = dir.File("plain.ini");
    std::string scrambled = dir.File("scrambled.ini");
    bool ok = false;

    Profiles() {
        if (!dir.ok()) return;
        for (int s = 0; s < kSections; ++s) {
            for (int k = 0; k < kKeys; ++k) {
                WritePrivateProfileStringA(SectionName(s).c_str(), KeyName(k).c_str(),
                                           ValueOf(s, k).c_str(), plain.c_str());
            }
        }
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, plain.c_str());
        ok = Scramble(plain, scrambled);
        if (!ok) std::fprintf(stderr, "cannot make the scrambled profile\n");
    }
};

const Profiles& TheProfiles() {
    static const Profiles profiles;
    return profiles;
}

enum Form { PlainFile, ScrambledFile };

// Reads rotate over sections and keys; every value read is checked.
double Reads(Side side, int form) {
    const Profiles& p = TheProfiles();
    if (!p.ok) return kFailed;
    const char* file =
        side == Side::Library && form == ScrambledFile ? p.scrambled.c_str() : p.plain.c_str();
    std::string sections[kSections], keys[kKeys], values[kSections][kKeys];
    for (int s = 0; s < kSections; ++s) {
        sections[s] = SectionName(s);
        for (int k = 0; k < kKeys; ++k) values[s][k] = ValueOf(s, k);
    }
    for (int k = 0; k < kKeys; ++k) keys[k] = KeyName(k);

    char buffer[256];
    bool ok = true;
    const double start = Now();
    for (int i = 0; i < kReads; ++i) {
        const int s = i % kSections, k = (i / kSections) % kKeys;
        uint32_t n = side == Side::Library
                         ? AuSrvcGetPrivateProfileString(sections[s].c_str(), keys[k].c_str(), "",
                                                         buffer, sizeof buffer, file)
                         : GetPrivateProfileStringA(sections[s].c_str(), keys[k].c_str(), "",
                                                    buffer, sizeof buffer, file);
        ok &= n == values[s][k].size() && std::memcmp(buffer, values[s][k].c_str(), n) == 0;
    }
    const double elapsed = Now() - start;
    return ok ? elapsed * 1e6 / kReads : kFailed;
}

}  // namespace

std::vector<Row> ProfileRows() {
    return {
        {"profile read, plain file",
         "us/read",
         "raw GetPrivateProfileStringA",
         Reads,
         PlainFile,
         {Goal::CostAtMost, 2.1},
         kRepetitions},
        {"profile read, scrambled file",
         "us/read",
         "raw read of the plain form",
         Reads,
         ScrambledFile,
         {Goal::CostAtMost, 2.2},
         kRepetitions},
    };
}

}  // namespace bench
