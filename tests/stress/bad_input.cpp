// Bad input: a table that drives every exported function with the bad arguments its
// interface says it handles - null pointers, garbage and unterminated records, over-long
// names and paths (259, 260, 261 characters and far beyond), unknown kinds and families,
// reserved message numbers, slot numbers out of range. Each gives its documented result,
// writes nothing outside the caller's buffers (guard bytes around each), and the process
// stays healthy. Output addresses the interface does not test (AuSrvcGetContext's, the
// outputs of AuSrvcThreadCreate with a handler) are given valid storage. scripts/stress.sh runs
// this case once more with Wine's heap checking on. Paths handed to the platform stay below the
// 32,767 characters a Windows path can have at all: Wine's profile functions mishandle their heap
// beyond that, with or without this library in between.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ausrvc.h"
#include "config/profile_state.h"
#include "config/scramble_codec.h"
#include "core/module_state.h"
#include "figures.h"
#include "resources.h"
#include "support/alloc_counter.h"
#include "support/export_table.h"
#include "support/guarded.h"
#include "support/pump.h"

using testing_support::Guarded;

namespace {

const char kScenario[] = "5 bad input";

struct Case {
    const char* function;  // the exported function it drives
    const char* what;
    std::function<void()> run;
};

template <size_t N>
using Text = Guarded<std::array<char, N>>;

std::atomic<int> ran{0};
void Count(uint64_t, uint64_t) { ran.fetch_add(1); }
void CountTimer(uint32_t, uint32_t) { ran.fetch_add(1); }
std::atomic<int> releasedUnrun{0};
void CountRelease(uint64_t, uint64_t) { releasedUnrun.fetch_add(1); }
LRESULT CALLBACK Ignore(HWND, UINT, WPARAM, LPARAM) { return 0; }

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// A folder of this run under the temporary directory, with a plain and a scrambled profile.
struct Files {
    std::string dir, plain, scrambled, missing;

    Files() {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        dir = std::string(temp) + "ausrvc-stress-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(dir.c_str(), nullptr);
        plain = dir + "\\plain.ini";
        scrambled = dir + "\\scrambled.ini";
        missing = dir + "\\missing.ini";
        WritePrivateProfileStringA("S", "K", "plain", plain.c_str());
        WritePrivateProfileStringA("S", "N", "42", plain.c_str());
        WriteScrambled("SSDATA", "VERSION", "0x0200");
        WriteScrambled("S", "K", "hidden");
        WriteScrambled("S", "N", "42");
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, plain.c_str());
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, scrambled.c_str());
    }
    ~Files() {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
        for (BOOL more = search != INVALID_HANDLE_VALUE; more;
             more = FindNextFileA(search, &found)) {
            const std::string f = dir + "\\" + found.cFileName;
            SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(f.c_str());
        }
        if (search != INVALID_HANDLE_VALUE) FindClose(search);
        RemoveDirectoryA(dir.c_str());
    }
    void WriteScrambled(const char* section, const char* key, const char* value) const {
        char s[256] = {}, k[256] = {}, v[256] = {};
        ausrvc::EncodeText(s, section, static_cast<int32_t>(std::strlen(section)));
        ausrvc::EncodeText(k, key, static_cast<int32_t>(std::strlen(key)));
        ausrvc::EncodeText(v, value, static_cast<int32_t>(std::strlen(value)));
        WritePrivateProfileStringA(s, k, v, scrambled.c_str());
    }
    // A path of exactly `length` characters inside the folder (it names no file).
    std::string PathOfLength(size_t length) const {
        std::string p = dir + "\\";
        return length > p.size() ? p + Repeat('p', length - p.size()) : p;
    }
};

// While it lives, the process's current folder is an empty one of this run's: the
// platform places files with relative or garbled names there, and the table must leave
// none. Left() lists (and removes) what is there.
struct CurrentFolder {
    std::string dir, previous;

    explicit CurrentFolder(const std::string& runDir) : dir(runDir + "-current") {
        char path[MAX_PATH];
        DWORD n = GetCurrentDirectoryA(sizeof path, path);
        if (n > 0 && n < sizeof path) previous.assign(path, n);
        CreateDirectoryA(dir.c_str(), nullptr);
        EXPECT_TRUE(SetCurrentDirectoryA(dir.c_str())) << dir;
    }
    ~CurrentFolder() {
        Left();
        if (!previous.empty()) SetCurrentDirectoryA(previous.c_str());
        RemoveDirectoryA(dir.c_str());
    }
    std::vector<std::string> Left() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
        for (BOOL more = search != INVALID_HANDLE_VALUE; more;
             more = FindNextFileA(search, &found)) {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            names.push_back(name);
            SetFileAttributesA((dir + "\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA((dir + "\\" + name).c_str());
        }
        if (search != INVALID_HANDLE_VALUE) FindClose(search);
        return names;
    }
};

bool FileThere(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ProgramFolder() {
    char path[MAX_PATH];
    std::string s(path, GetModuleFileNameA(nullptr, path, sizeof path));
    return s.substr(0, s.rfind('\\'));
}

// Points the default profile at `file` (at most 259 characters).
void UseDefaultProfile(const std::string& file) {
    std::memcpy(ausrvc::ProfilePath, file.c_str(), file.size() + 1);
}

// The string readers, each over a file given as for the "Private" ones; the others read
// the default profile pointed at it first (so only for paths that fit).
using StringReader =
    std::function<uint32_t(const char* section, const char* key, const char* defaultText,
                           char* buffer, uint32_t size, const std::string& file)>;

std::vector<std::pair<const char*, StringReader>> StringReaders() {
    return {
        {"AuSrvcGetPrivateProfileString",
         [](const char* s, const char* k, const char* d, char* b, uint32_t n,
            const std::string& f) {
             return AuSrvcGetPrivateProfileString(s, k, d, b, n, f.c_str());
         }},
        {"AuSrvcGetPrivateProfileStringCf",
         [](const char* s, const char* k, const char* d, char* b, uint32_t n,
            const std::string& f) {
             return AuSrvcGetPrivateProfileStringCf(s, k, 7, d, b, n, f.c_str());
         }},
        {"AuSrvcGetProfileString",
         [](const char* s, const char* k, const char* d, char* b, uint32_t n,
            const std::string& f) {
             UseDefaultProfile(f);
             return AuSrvcGetProfileString(s, k, d, b, n);
         }},
        {"AuSrvcGetProfileStringEx",
         [](const char* s, const char* k, const char* d, char* b, uint32_t n,
            const std::string& f) {
             UseDefaultProfile(f);
             return AuSrvcGetProfileStringEx(s, 7, k, d, b, n);
         }},
    };
}

using IntReader = std::function<int32_t(const char* section, const char* key, int32_t defaultValue,
                                        const std::string& file)>;

std::vector<std::pair<const char*, IntReader>> IntReaders() {
    return {
        {"AuSrvcGetPrivateProfileInt",
         [](const char* s, const char* k, int32_t d, const std::string& f) {
             return AuSrvcGetPrivateProfileInt(s, k, d, f.c_str());
         }},
        {"AuSrvcGetPrivateProfileIntCf",
         [](const char* s, const char* k, int32_t d, const std::string& f) {
             return AuSrvcGetPrivateProfileIntCf(s, k, 7, d, f.c_str());
         }},
        {"AuSrvcGetProfileInt",
         [](const char* s, const char* k, int32_t d, const std::string& f) {
             UseDefaultProfile(f);
             return AuSrvcGetProfileInt(s, k, d);
         }},
        {"AuSrvcGetProfileIntEx",
         [](const char* s, const char* k, int32_t d, const std::string& f) {
             UseDefaultProfile(f);
             return AuSrvcGetProfileIntEx(s, 7, k, d);
         }},
    };
}

#define GUARDS_INTACT(g) EXPECT_TRUE((g).GuardsIntact()) << "written outside the buffer"

std::vector<Case> Cases(const Files& files, uint32_t worker) {
    std::vector<Case> cases;
    auto add = [&cases](const char* function, const char* what, std::function<void()> run) {
        cases.push_back({function, what, std::move(run)});
    };

    // Start-up, shut-down and hand-overs.
    add("AuSrvcShutdown", "with no start-up outstanding, three times", [] {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
        EXPECT_EQ(AuSrvcYieldToMain(Count, 0, 0), AUSRVC_FAILED);
    });
    add("AuSrvcStartup", "after extra shut-downs still makes the main context", [] {
        ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
        ran = 0;
        EXPECT_EQ(AuSrvcYieldToMain(Count, 0, 0), AUSRVC_OK);
        EXPECT_TRUE(testing_support::PumpUntil([] { return ran.load() == 1; }));
        EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    });
    add("AuSrvcGetContext", "writes its 8 bytes and nothing around them", [] {
        Guarded<uint64_t> out;
        EXPECT_EQ(AuSrvcGetContext(&out.record), AUSRVC_OK);
        EXPECT_EQ(out.record, GetCurrentThreadId());
        GUARDS_INTACT(out);
    });
    add("AuSrvcYield", "null callback; a thread that is no context", [] {
        EXPECT_EQ(AuSrvcYield(nullptr, 1, 2), AUSRVC_FAILED);
        EXPECT_EQ(AuSrvcYield(Count, 1, 2), AUSRVC_FAILED);
    });
    add("AuSrvcYieldToMain", "null callback; not started", [] {
        EXPECT_EQ(AuSrvcYieldToMain(nullptr, 1, 2), AUSRVC_FAILED);
        EXPECT_EQ(AuSrvcYieldToMain(Count, 1, 2), AUSRVC_FAILED);
    });
    add("AuSrvcChangeContext", "null callback; contexts 0, unknown, all bits, own thread",
        [worker] {
            EXPECT_EQ(AuSrvcChangeContext(worker, nullptr, 1, 2), AUSRVC_FAILED);
            for (uint32_t c :
                 {0u, 0x7FFFFFF0u, 0xFFFFFFFFu, static_cast<uint32_t>(GetCurrentThreadId())}) {
                EXPECT_EQ(AuSrvcChangeContext(c, Count, 1, 2), AUSRVC_FAILED) << c;
            }
        });
    add("AuSrvcChangeContextByInstance", "instance 0, unbound instances, null callback", [] {
        EXPECT_EQ(AuSrvcChangeContextByInstance(0xFFFFFFFEu, nullptr, 1, 2), AUSRVC_FAILED);
        for (uint32_t i : {0u, 0xFFFFFFFFu, 0xFFFFFFFEu}) {
            EXPECT_EQ(AuSrvcChangeContextByInstance(i, Count, 1, 2), AUSRVC_FAILED) << i;
        }
    });
    // The forms with a release function: a refused hand-over calls neither function.
    add("AuSrvcYieldEx", "null callback; a thread that is no context", [] {
        releasedUnrun = 0;
        EXPECT_EQ(AuSrvcYieldEx(nullptr, CountRelease, 1, 2), AUSRVC_FAILED);
        EXPECT_EQ(AuSrvcYieldEx(Count, CountRelease, 1, 2), AUSRVC_FAILED);
        EXPECT_EQ(releasedUnrun.load(), 0);
    });
    add("AuSrvcYieldToMainEx", "null callback; not started", [] {
        releasedUnrun = 0;
        EXPECT_EQ(AuSrvcYieldToMainEx(nullptr, CountRelease, 1, 2), AUSRVC_FAILED);
        EXPECT_EQ(AuSrvcYieldToMainEx(Count, CountRelease, 1, 2), AUSRVC_FAILED);
        EXPECT_EQ(releasedUnrun.load(), 0);
    });
    add("AuSrvcChangeContextEx", "null callback; contexts 0, unknown, all bits, own thread",
        [worker] {
            releasedUnrun = 0;
            EXPECT_EQ(AuSrvcChangeContextEx(worker, nullptr, CountRelease, 1, 2), AUSRVC_FAILED);
            for (uint32_t c :
                 {0u, 0x7FFFFFF0u, 0xFFFFFFFFu, static_cast<uint32_t>(GetCurrentThreadId())}) {
                EXPECT_EQ(AuSrvcChangeContextEx(c, Count, CountRelease, 1, 2), AUSRVC_FAILED) << c;
            }
            EXPECT_EQ(releasedUnrun.load(), 0);
        });
    add("AuSrvcChangeContextByInstanceEx", "instance 0, unbound instances, null callback", [] {
        releasedUnrun = 0;
        EXPECT_EQ(AuSrvcChangeContextByInstanceEx(0xFFFFFFFEu, nullptr, CountRelease, 1, 2),
                  AUSRVC_FAILED);
        for (uint32_t i : {0u, 0xFFFFFFFFu, 0xFFFFFFFEu}) {
            EXPECT_EQ(AuSrvcChangeContextByInstanceEx(i, Count, CountRelease, 1, 2), AUSRVC_FAILED)
                << i;
        }
        EXPECT_EQ(releasedUnrun.load(), 0);
    });
    // A module handle is looked up, never trusted: nothing that is not a loaded module's
    // base is freed, and the library does not free itself.
    add("AuSrvcFreeModule", "null; no module; inside a module; a stack address; this DLL", [] {
        int local = 0;
        HMODULE self = nullptr;
        ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                       reinterpret_cast<LPCSTR>(&AuSrvcFreeModule), &self));
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        for (HMODULE bogus : {HMODULE{}, reinterpret_cast<HMODULE>(0x10000),
                              reinterpret_cast<HMODULE>(reinterpret_cast<char*>(kernel) + 0x1000),
                              reinterpret_cast<HMODULE>(&local), self}) {
            EXPECT_EQ(AuSrvcFreeModule(bogus), AUSRVC_FAILED) << bogus;
        }
        EXPECT_EQ(GetModuleHandleA("kernel32.dll"), kernel);
        // This DLL is still there: its functions answer.
        uint64_t context = 0;
        EXPECT_EQ(AuSrvcGetContext(&context), AUSRVC_OK);
    });
    add("AuSrvcBindInstanceToContext", "instance 0; an instance bound twice", [worker] {
        static uint32_t next = 0xB00;  // bindings last: each pass binds a fresh one
        const uint32_t instance = next++;
        EXPECT_EQ(AuSrvcBindInstanceToContext(0, worker), AUSRVC_FAILED);
        EXPECT_EQ(AuSrvcBindInstanceToContext(instance, worker), AUSRVC_OK);
        EXPECT_EQ(AuSrvcBindInstanceToContext(instance, 0), AUSRVC_FAILED);
        EXPECT_EQ(AuSrvcBindInstanceToContext(instance, 0xFFFFFFFFFFFFFFFFull), AUSRVC_FAILED);
        ran = 0;
        EXPECT_EQ(AuSrvcChangeContextByInstance(instance, Count, 0, 0), AUSRVC_OK);
        EXPECT_TRUE(testing_support::PumpUntil([] { return ran.load() == 1; }));
    });
    for (const char* function : {"AuSrvcSendMessage", "AuSrvcPostMessage"}) {
        const bool send = function[6] == 'S';
        add(function, "unknown contexts; the reserved numbers to a live worker", [send, worker] {
            auto call = [send](uint32_t c, UINT m) {
                return send ? AuSrvcSendMessage(c, m, 0, 0) : AuSrvcPostMessage(c, m, 0, 0);
            };
            EXPECT_EQ(call(0, WM_USER), AUSRVC_FAILED);
            EXPECT_EQ(call(0xFFFFFFFF, WM_USER), AUSRVC_FAILED);
            EXPECT_EQ(call(worker, WM_AVSRVC_QUIT), AUSRVC_FAILED);
            EXPECT_EQ(call(worker, WM_AVSRVC_WORK), AUSRVC_FAILED);
            // The worker neither quit nor ran anything: it still serves.
            ran = 0;
            EXPECT_EQ(AuSrvcChangeContext(worker, Count, 0, 0), AUSRVC_OK);
            EXPECT_TRUE(testing_support::PumpUntil([] { return ran.load() == 1; }));
        });
    }
    add("AuSrvcSendMessageEx", "unknown contexts; the reserved numbers; a null answer", [worker] {
        for (uint32_t c : {0u, 0xFFFFFFFFu}) {
            Guarded<LRESULT> answer;
            EXPECT_EQ(AuSrvcSendMessageEx(c, WM_USER, 0, 0, &answer.record), AUSRVC_FAILED) << c;
            EXPECT_TRUE(answer.Untouched()) << c;
        }
        for (UINT m : {UINT{WM_AVSRVC_QUIT}, UINT{WM_AVSRVC_WORK}}) {
            Guarded<LRESULT> answer;
            EXPECT_EQ(AuSrvcSendMessageEx(worker, m, 0, 0, &answer.record), AUSRVC_FAILED) << m;
            EXPECT_TRUE(answer.Untouched()) << m;
        }
        EXPECT_EQ(AuSrvcSendMessageEx(worker, WM_USER, 0, 0, nullptr), AUSRVC_OK);
        Guarded<LRESULT> answer;
        EXPECT_EQ(AuSrvcSendMessageEx(worker, WM_USER, 0, 0, &answer.record), AUSRVC_OK);
        GUARDS_INTACT(answer);
    });
    // Anybody on the desktop can find the context windows and post the library's numbers:
    // a work message the library did not queue runs nothing and reads no pointer it carries,
    // and a quit message nobody asked for ends no worker.
    add("AuSrvcThreadCreate", "the reserved numbers posted from outside to a worker", [worker] {
        HWND window = nullptr;
        const HWND none = nullptr;
        for (HWND w = FindWindowExA(HWND_MESSAGE, none, AUSRVC_WINDOW_CLASS, nullptr); w;
             w = FindWindowExA(HWND_MESSAGE, w, AUSRVC_WINDOW_CLASS, nullptr)) {
            if (GetWindowThreadProcessId(w, nullptr) == worker) window = w;
        }
        ASSERT_NE(window, nullptr);
        for (LPARAM junk :
             {LPARAM{0}, LPARAM{0x10}, LPARAM{-1}, reinterpret_cast<LPARAM>(&window)}) {
            for (WPARAM serial : {WPARAM{0}, WPARAM{1}, ~WPARAM{0}}) {
                EXPECT_TRUE(PostMessageA(window, WM_AVSRVC_WORK, serial, junk));
                EXPECT_EQ(SendMessageA(window, WM_AVSRVC_WORK, serial, junk), 0);
            }
        }
        EXPECT_TRUE(PostMessageA(window, WM_AVSRVC_QUIT, 0, 0));
        EXPECT_TRUE(PostThreadMessageA(worker, WM_AVSRVC_QUIT, 0, 0));
        EXPECT_TRUE(PostThreadMessageA(worker, WM_AVSRVC_QUIT, 1, 1));
        // The worker neither quit nor ran anything: it still serves.
        ran = 0;
        EXPECT_EQ(AuSrvcChangeContext(worker, Count, 0, 0), AUSRVC_OK);
        EXPECT_TRUE(testing_support::PumpUntil([] { return ran.load() == 1; }));
        EXPECT_TRUE(IsWindow(window));
    });
    add("AuSrvcThreadCreate", "null handler: outputs untouched", [] {
        Guarded<uint64_t> context;
        Guarded<HWND> window;
        EXPECT_EQ(AuSrvcThreadCreate(&context.record, &window.record, nullptr), AUSRVC_FAILED);
        EXPECT_TRUE(context.Untouched());
        EXPECT_TRUE(window.Untouched());
    });
    add("AuSrvcThreadDestroy", "contexts 0, unknown, all bits, a thread that is no worker", [] {
        // Far below the 30 s a wait for a worker would take.
        const stress::Deadline prompt(10000);
        for (uint32_t c :
             {0u, 0x7FFFFFF0u, 0xFFFFFFFFu, static_cast<uint32_t>(GetCurrentThreadId())}) {
            EXPECT_EQ(AuSrvcThreadDestroy(c), AUSRVC_OK) << c;
        }
        EXPECT_FALSE(prompt.Passed());
    });

    // Timers.
    add("AuSrvcTimerStart", "null identifier address; null callback", [] {
        EXPECT_EQ(AuSrvcTimerStart(nullptr, 10, CountTimer, 0), AUSRVC_FAILED);
        Guarded<uint32_t> id;
        EXPECT_EQ(AuSrvcTimerStart(&id.record, 10, nullptr, 0), AUSRVC_FAILED);
        EXPECT_TRUE(id.Untouched());
    });
    add("AuSrvcTimerStartEx", "null identifier address; null callback", [] {
        releasedUnrun = 0;
        EXPECT_EQ(AuSrvcTimerStartEx(nullptr, 10, Count, CountRelease, 0, 0), AUSRVC_FAILED);
        Guarded<uint32_t> id;
        EXPECT_EQ(AuSrvcTimerStartEx(&id.record, 10, nullptr, CountRelease, 0, 0), AUSRVC_FAILED);
        EXPECT_TRUE(id.Untouched());
        EXPECT_EQ(releasedUnrun.load(), 0);
    });
    add("AuSrvcTimerStop", "identifiers 0, never handed out, all bits", [] {
        for (uint32_t id : {0u, 0x7FFFFFF0u, 0xFFFFFFFFu}) {
            EXPECT_EQ(AuSrvcTimerStop(id), AUSRVC_FAILED) << id;
        }
    });

    // Memory, locks, time, debug hooks.
    add("AuSrvcMemAlloc", "size 0; any first argument", [] {
        EXPECT_EQ(AuSrvcMemAlloc(0, 0), nullptr);
        auto* block = static_cast<unsigned char*>(AuSrvcMemAlloc(0xDEADBEEF, 64));
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0) << i;
        EXPECT_EQ(AuSrvcMemFree(block), AUSRVC_OK);
    });
    // An address that is no live global block is undefined but for null: the table drives
    // only what the interface defines.
    add("AuSrvcMemReAlloc", "null; size 0", [] {
        EXPECT_EQ(AuSrvcMemReAlloc(nullptr, 64), nullptr);
        auto* block = static_cast<char*>(AuSrvcMemAlloc(0, 16));
        ASSERT_NE(block, nullptr);
        block[0] = 'x';
        EXPECT_EQ(AuSrvcMemReAlloc(block, 0), nullptr);
        EXPECT_EQ(block[0], 'x');  // still the caller's
        EXPECT_EQ(AuSrvcMemFree(block), AUSRVC_OK);
    });
    add("AuSrvcMemFree", "null", [] { EXPECT_EQ(AuSrvcMemFree(nullptr), AUSRVC_FAILED); });
    add("AuSrvcIsBadWritePtr", "null, code, a whole buffer, a range past its end", [] {
        EXPECT_EQ(AuSrvcIsBadWritePtr(nullptr, 1), 1);
        EXPECT_EQ(AuSrvcIsBadWritePtr(reinterpret_cast<void*>(&Count), 4), 1);
        Text<64> buffer;
        EXPECT_EQ(AuSrvcIsBadWritePtr(buffer.record.data(), 64), 0);
        EXPECT_TRUE(buffer.Untouched());
        EXPECT_EQ(AuSrvcIsBadWritePtr(buffer.record.data(), 0xFFFFFFFF), 1);
    });
    add("AuSrvcCSCreate", "null lock address", [] { AuSrvcCSCreate(nullptr); });
    add("AuSrvcCSEnter", "null lock", [] { AuSrvcCSEnter(nullptr); });
    add("AuSrvcCSLeave", "null lock", [] { AuSrvcCSLeave(nullptr); });
    add("AuSrvcCSDelete", "null lock", [] { AuSrvcCSDelete(nullptr); });
    // No arguments to get wrong: the platform's count (a 0 would be reported as 1).
    add("AuSrvcGetTickCount", "no arguments: the system's count", [] {
        const DWORD before = GetTickCount();
        const uint32_t ticks = AuSrvcGetTickCount();
        EXPECT_LE(ticks - before, GetTickCount() - before + 1u);
    });
    // 0 must not wait (the clock suite shows that no platform sleep is made); here only
    // that it returns.
    add("AuSrvcSleep", "0 returns", [] {
        const stress::Deadline hang(10000);
        AuSrvcSleep(0);
        EXPECT_FALSE(hang.Passed());
    });
    const char* garbage = reinterpret_cast<const char*>(static_cast<uintptr_t>(1));
    add("AuSrvcAssert", "garbage pointers", [garbage] { AuSrvcAssert(garbage, garbage, -1); });
    add("AuSrvcDebugSetModuleName", "garbage pointer",
        [garbage] { AuSrvcDebugSetModuleName(garbage); });
    add("AuSrvcDebugSetModuleID", "all bits", [] { AuSrvcDebugSetModuleID(0xFFFFFFFF); });
    // Nothing is formatted: a "%n" target would be written.
    add("AuSrvcDebugTraceX", "garbage format and arguments; a %n format", [garbage] {
        AuSrvcDebugTraceX(0xFFFFFFFF, garbage, garbage, 1, 2.5);
        Guarded<int> target;
        AuSrvcDebugTraceX(1, "%n", &target.record);
        EXPECT_TRUE(target.Untouched()) << "the trace was formatted";
    });
    // No arguments: nothing to refuse; its one documented answer.
    add("AuSrvcGetDebugLevel", "no arguments: the documented 0",
        [] { EXPECT_EQ(AuSrvcGetDebugLevel(), 0); });
    // No arguments: the version of the header the DLL was built with.
    add("AuSrvcGetVersion", "no arguments: the header's version",
        [] { EXPECT_EQ(AuSrvcGetVersion(), AUSRVC_VERSION_NUMBER); });

    // Addresses.
    add("AuSrvcGetAddrID", "null; a garbage record", [] {
        EXPECT_EQ(AuSrvcGetAddrID(nullptr), 0);
        Guarded<Auaddr> a;
        std::memset(&a.record, 0xC3, sizeof a.record);
        EXPECT_EQ(AuSrvcGetAddrID(&a.record), 0xC3C3);
    });
    add("AuSrvcChgWordH2N", "extremes", [] {
        EXPECT_EQ(AuSrvcChgWordH2N(0xFF00), 0x00FF);
        EXPECT_EQ(AuSrvcChgWordH2N(0xFFFF), 0xFFFF);
    });
    add("AuSrvcChgWordN2H", "extremes", [] { EXPECT_EQ(AuSrvcChgWordN2H(0x0001), 0x0100); });
    add("AuSrvcChgDWordH2N", "extremes",
        [] { EXPECT_EQ(AuSrvcChgDWordH2N(0xFF000000u), 0x000000FFu); });
    add("AuSrvcChgDWordN2H", "extremes",
        [] { EXPECT_EQ(AuSrvcChgDWordN2H(0x00000001u), 0x01000000u); });
    add("AuSrvcMakeAddrByService", "null records; garbage template; unknown kind", [] {
        Guarded<Auaddr> result;
        Auaddr templ;
        std::memset(&templ, 0x5A, sizeof templ);
        EXPECT_EQ(AuSrvcMakeAddrByService(2, 1, nullptr, &result.record), AUSRVC_FAILED);
        EXPECT_TRUE(result.Untouched());
        EXPECT_EQ(AuSrvcMakeAddrByService(2, 1, &templ, nullptr), AUSRVC_FAILED);
        EXPECT_EQ(AuSrvcMakeAddrByService(2, 1, &templ, &result.record), AUSRVC_FAILED);
        EXPECT_EQ(std::memcmp(&result.record, &templ, sizeof templ), 0);
        GUARDS_INTACT(result);
        templ.addr1.family = AUSRVC_AF_INET;
        EXPECT_EQ(AuSrvcMakeAddrByService(0xFFFF, 0xFFFF, &templ, &result.record), AUSRVC_FAILED);
        EXPECT_EQ(std::memcmp(&result.record, &templ, sizeof templ), 0);
        GUARDS_INTACT(result);
    });
    add("AuSrvcAuaddrToNsaddr", "null records; unknown family; unterminated and long names", [] {
        Guarded<Nsaddr> result;
        Auaddr source;
        std::memset(&source, 'A', sizeof source);
        EXPECT_EQ(AuSrvcAuaddrToNsaddr(nullptr, &result.record), AUSRVC_FAILED);
        EXPECT_TRUE(result.Untouched());
        EXPECT_EQ(AuSrvcAuaddrToNsaddr(&source, nullptr), AUSRVC_FAILED);
        EXPECT_EQ(AuSrvcAuaddrToNsaddr(&source, &result.record), AUSRVC_FAILED);  // family 0x4141
        EXPECT_TRUE(result.RecordIsAll(0));
        source.addr1.family = AUSRVC_AF_PORT;  // name area all 'A', no terminator
        EXPECT_EQ(AuSrvcAuaddrToNsaddr(&source, &result.record), AUSRVC_FAILED);
        EXPECT_TRUE(result.RecordIsAll(0));
        for (size_t length : {13u, 14u, 123u}) {
            source.addr1.port.portName[length] = '\0';
            EXPECT_EQ(AuSrvcAuaddrToNsaddr(&source, &result.record),
                      length <= 13 ? AUSRVC_OK : AUSRVC_FAILED)
                << length;
            source.addr1.port.portName[length] = 'A';
        }
        GUARDS_INTACT(result);
    });
    add("AuSrvcNsaddrToAuaddr", "null records; unknown and 1394 families; unterminated name", [] {
        Guarded<Auaddr> result;
        Nsaddr source;
        std::memset(&source, 'B', sizeof source);
        EXPECT_EQ(AuSrvcNsaddrToAuaddr(nullptr, &result.record), AUSRVC_FAILED);
        EXPECT_TRUE(result.Untouched());
        EXPECT_EQ(AuSrvcNsaddrToAuaddr(&source, nullptr), AUSRVC_FAILED);
        for (uint16_t family :
             {uint16_t{0x4242}, uint16_t{AUSRVC_AF_PORT_1394}, uint16_t{AUSRVC_AF_PORT}}) {
            source.addr1.family = family;  // the port family's name field has no terminator
            EXPECT_EQ(AuSrvcNsaddrToAuaddr(&source, &result.record), AUSRVC_FAILED) << family;
            EXPECT_TRUE(result.RecordIsAll(0));
        }
        GUARDS_INTACT(result);
    });

    // Profiles.
    add("AuSrvcInitializeProfile", "a module handle that names no module", [] {
        const std::string kept = ausrvc::ProfilePath;
        EXPECT_EQ(AuSrvcInitializeProfile(
                      reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x12340))),
                  1);
        EXPECT_EQ(kept, ausrvc::ProfilePath);
    });
    add("AuSrvcPrivateIntializeProfile", "null name; results of 259, 260, 261 and far more",
        [&files] {
            UseDefaultProfile(files.dir + "\\auvdc.dat");
            const size_t dir = files.dir.size() + 1;
            Text<MAX_PATH> path;
            EXPECT_EQ(AuSrvcPrivateIntializeProfile(nullptr, path.record.data()), 0);
            EXPECT_EQ(path.record[0], '\0');
            GUARDS_INTACT(path);
            for (size_t total : {259u, 260u, 261u, 40000u}) {
                const std::string name = Repeat('n', total - dir);
                Text<MAX_PATH> out;
                const int32_t r = AuSrvcPrivateIntializeProfile(name.c_str(), out.record.data());
                EXPECT_EQ(r, total <= 259 ? 1 : 0) << total;
                EXPECT_EQ(std::strlen(out.record.data()), total <= 259 ? total : 0u) << total;
                GUARDS_INTACT(out);
            }
        });
    for (const auto& reader : StringReaders()) {
        const char* function = reader.first;
        const StringReader& read = reader.second;
        const bool numbered = std::strstr(function, "Ex") || std::strstr(function, "Cf");
        const bool defaultProfile = !std::strstr(function, "Private");
        add(function, "null and long names, sizes 0 and 1, null default, long paths",
            [&files, read, numbered, defaultProfile] {
                for (const std::string* file : {&files.plain, &files.scrambled, &files.missing}) {
                    SCOPED_TRACE(*file);
                    const std::string longName = Repeat('L', 1000);
                    struct Names {
                        const char* section;
                        const char* key;
                    };
                    for (Names n :
                         {Names{nullptr, nullptr}, Names{"S", nullptr}, Names{nullptr, "K"},
                          Names{longName.c_str(), "K"}, Names{"S", longName.c_str()}}) {
                        if (numbered && !n.section) continue;  // the prefix is not tested
                        Text<64> buffer;
                        const uint32_t count =
                            read(n.section, n.key, "dflt", buffer.record.data(), 64, *file);
                        EXPECT_LE(count, 63u);
                        GUARDS_INTACT(buffer);
                    }
                    Text<8> untouched;
                    read("S", "K", "dflt", untouched.record.data(), 0, *file);
                    EXPECT_TRUE(untouched.Untouched()) << "size 0 wrote";
                    Text<8> one;
                    EXPECT_EQ(read("S", "K", "dflt", one.record.data(), 1, *file), 0u);
                    EXPECT_EQ(one.record[0], '\0');
                    GUARDS_INTACT(one);
                    Text<16> noDefault;
                    EXPECT_EQ(read("S", "absent", nullptr, noDefault.record.data(), 16, *file), 0u);
                    GUARDS_INTACT(noDefault);
                }
                if (defaultProfile) return;  // the default profile's path is a MAX_PATH buffer
                // Whatever the platform makes of such a path, the reader gives its answer.
                for (size_t length : {259u, 260u, 261u, 1000u, 30000u}) {
                    const std::string path = files.PathOfLength(length);
                    char platform[16];
                    const DWORD expected =
                        GetPrivateProfileStringA("Z", "K07", "dflt", platform, 16, path.c_str());
                    Text<16> buffer;
                    EXPECT_EQ(read("Z", "K", "dflt", buffer.record.data(), 16, path), expected)
                        << length;
                    EXPECT_STREQ(buffer.record.data(), platform);
                    GUARDS_INTACT(buffer);
                }
            });
    }
    for (const auto& reader : IntReaders()) {
        const char* function = reader.first;
        const IntReader& read = reader.second;
        const bool numbered = std::strstr(function, "Ex") || std::strstr(function, "Cf");
        const bool defaultProfile = !std::strstr(function, "Private");
        add(function, "null and long names, numbered names of 63 and 64 characters, long paths",
            [&files, read, numbered, defaultProfile, function] {
                for (const std::string* file : {&files.plain, &files.scrambled, &files.missing}) {
                    const std::string longName = Repeat('L', 1000);
                    if (!numbered) {
                        // Plain files: the platform's answer; scrambled ones: absent.
                        const bool scrambled = file == &files.scrambled;
                        EXPECT_EQ(read(nullptr, "N", -5, *file),
                                  scrambled
                                      ? -5
                                      : static_cast<int32_t>(
                                            GetPrivateProfileIntA(nullptr, "N", -5, file->c_str())))
                            << *file;
                        EXPECT_EQ(read("S", nullptr, -5, *file),
                                  scrambled
                                      ? -5
                                      : static_cast<int32_t>(
                                            GetPrivateProfileIntA("S", nullptr, -5, file->c_str())))
                            << *file;
                    }
                    EXPECT_EQ(read(longName.c_str(), "N", -5, *file), -5) << *file;
                    EXPECT_EQ(read("S", longName.c_str(), -5, *file), -5) << *file;
                }
                if (numbered) {
                    // Prefix and "07": 63 characters are a name, 64 are absent even when present.
                    const bool section = std::strstr(function, "Ex") != nullptr;
                    for (size_t prefix : {61u, 62u}) {
                        const std::string name = Repeat('q', prefix);
                        const std::string full = name + "07";
                        WritePrivateProfileStringA(section ? full.c_str() : "S",
                                                   section ? "N" : full.c_str(), "9",
                                                   files.plain.c_str());
                        EXPECT_EQ(read(section ? name.c_str() : "S", section ? "N" : name.c_str(),
                                       -5, files.plain),
                                  prefix == 61 ? 9 : -5)
                            << prefix;
                    }
                }
                if (defaultProfile) return;
                for (size_t length : {259u, 260u, 261u, 1000u, 30000u}) {
                    const std::string path = files.PathOfLength(length);
                    EXPECT_EQ(read("Z", "N", -5, path),
                              static_cast<int32_t>(
                                  GetPrivateProfileIntA("Z", "N07", -5, path.c_str())))
                        << length;
                }
            });
    }
    add("AuSrvcWriteProfileString", "null arguments reach the platform with its meaning", [&files] {
        UseDefaultProfile(files.dir + "\\auvdc.dat");
        const BOOL platform =
            WritePrivateProfileStringA(nullptr, nullptr, nullptr, ausrvc::ProfilePath);
        EXPECT_EQ(AuSrvcWriteProfileString(nullptr, nullptr, nullptr), platform);
        EXPECT_NE(AuSrvcWriteProfileString("S", "K", "v"), 0);
        EXPECT_NE(AuSrvcWriteProfileString("S", "K", nullptr), 0);  // deletes the key
    });
    add("AuSrvcWriteProfileInt", "over a long section name", [&files] {
        UseDefaultProfile(files.dir + "\\auvdc.dat");
        const std::string longName = Repeat('L', 1000);
        const BOOL platform =
            WritePrivateProfileStringA(longName.c_str(), "K", "-1", ausrvc::ProfilePath);
        EXPECT_EQ(AuSrvcWriteProfileInt(longName.c_str(), "K", -1), platform);
    });
    struct Refusal {
        const char* section;
        const char* key;
        bool withFile;
    };
    const Refusal refusals[] = {{nullptr, "K", true},
                                {"", "K", true},
                                {"S", nullptr, true},
                                {"S", "", true},
                                {"S", "K", false}};
    add("AuSrvcWritePrivateProfileString", "null or empty names and files; long paths",
        [&files, refusals] {
            const std::string file = files.dir + "\\w1.ini";
            for (const Refusal& r : refusals) {
                EXPECT_EQ(AuSrvcWritePrivateProfileString(r.section, r.key, "v",
                                                          r.withFile ? file.c_str() : nullptr),
                          0);
                EXPECT_EQ(AuSrvcWritePrivateProfileString(r.section, r.key, "v",
                                                          r.withFile ? file.c_str() : ""),
                          0);
            }
            EXPECT_FALSE(FileThere(file));
            // Refused before the platform sees them, which would write a file of another name
            // (nothing left behind in either folder is checked for the whole table).
            for (size_t length : {260u, 261u, 1000u, 30000u}) {
                const std::string path = files.PathOfLength(length);
                EXPECT_EQ(AuSrvcWritePrivateProfileString("S", "K", "v", path.c_str()), 0)
                    << length;
            }
        });
    add("AuSrvcWritePrivateProfileInt", "null or empty names and files", [&files, refusals] {
        const std::string file = files.dir + "\\w2.ini";
        for (const Refusal& r : refusals) {
            EXPECT_EQ(AuSrvcWritePrivateProfileInt(r.section, r.key, 1,
                                                   r.withFile ? file.c_str() : nullptr),
                      0);
        }
        EXPECT_FALSE(FileThere(file));
    });
    add("AuSrvcWritePrivateProfileStruct", "null or empty names and files", [&files, refusals] {
        const std::string file = files.dir + "\\w3.ini";
        const char data[4] = {1, 2, 3, 4};
        for (const Refusal& r : refusals) {
            EXPECT_EQ(AuSrvcWritePrivateProfileStruct(r.section, r.key, data, 4,
                                                      r.withFile ? file.c_str() : nullptr),
                      0);
        }
        EXPECT_FALSE(FileThere(file));
    });
    add("AuSrvcGetPrivateProfileStruct", "null or empty names and files; a size mismatch",
        [&files, refusals] {
            const std::string file = files.dir + "\\w4.ini";
            const char data[4] = {1, 2, 3, 4};
            ASSERT_NE(AuSrvcWritePrivateProfileStruct("S", "B", data, 4, file.c_str()), 0);
            for (const Refusal& r : refusals) {
                Guarded<std::array<char, 4>> out;
                EXPECT_EQ(AuSrvcGetPrivateProfileStruct(r.section, r.key, out.record.data(), 4,
                                                        r.withFile ? file.c_str() : nullptr),
                          0);
                EXPECT_TRUE(out.Untouched());
            }
            // The platform's answer (Windows refuses; Wine fills the smaller block), and never
            // more than the caller's 2 bytes.
            Guarded<std::array<char, 2>> small;
            char platform[2];
            const BOOL expected = GetPrivateProfileStructA("S", "B", platform, 2, file.c_str());
            EXPECT_EQ(AuSrvcGetPrivateProfileStruct("S", "B", small.record.data(), 2, file.c_str()),
                      expected);
            GUARDS_INTACT(small);
            DeleteFileA(file.c_str());
        });

    // Registry and version.
    const HKEY garbageKey = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234560));
    add("AuSrvcRegOpenKey", "a garbage key; a subkey name of 1000 characters", [garbageKey] {
        Guarded<HKEY> out;
        EXPECT_EQ(AuSrvcRegOpenKey(garbageKey, "Software", 0, KEY_READ, &out.record),
                  AUSRVC_FAILED);
        GUARDS_INTACT(out);
        const std::string longName = Repeat('R', 1000);
        EXPECT_EQ(AuSrvcRegOpenKey(HKEY_CURRENT_USER, longName.c_str(), 0, KEY_READ, &out.record),
                  AUSRVC_FAILED);
        GUARDS_INTACT(out);
    });
    add("AuSrvcRegQueryValue", "a garbage key; a buffer too small", [garbageKey] {
        Guarded<std::array<BYTE, 4>> data;
        DWORD size = 4, type = 0;
        EXPECT_EQ(AuSrvcRegQueryValue(garbageKey, "x", nullptr, &type, data.record.data(), &size),
                  AUSRVC_FAILED);
        HKEY key = nullptr;
        ASSERT_EQ(AuSrvcRegOpenKey(HKEY_LOCAL_MACHINE,
                                   "Software\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ,
                                   &key),
                  AUSRVC_OK);
        size = 4;
        EXPECT_EQ(AuSrvcRegQueryValue(key, "ProductName", nullptr, &type, data.record.data(),
                                      &size),
                  AUSRVC_FAILED);
        EXPECT_GT(size, 4u);  // the size needed
        GUARDS_INTACT(data);
        EXPECT_EQ(AuSrvcRegCloseKey(key), AUSRVC_OK);
    });
    add("AuSrvcRegCloseKey", "a garbage key",
        [garbageKey] { EXPECT_EQ(AuSrvcRegCloseKey(garbageKey), AUSRVC_FAILED); });
    add("AuSrvcGetRegValue", "a missing subkey: outputs untouched; a buffer too small", [] {
        Guarded<DWORD> type;
        Guarded<std::array<BYTE, 4>> data;
        Guarded<DWORD> size;
        size.record = 4;
        EXPECT_EQ(AuSrvcGetRegValue(HKEY_CURRENT_USER, "Software\\ausrvc-stress-absent", "x",
                                    &type.record, data.record.data(), &size.record),
                  AUSRVC_FAILED);
        EXPECT_TRUE(type.Untouched());
        EXPECT_TRUE(data.Untouched());
        EXPECT_EQ(size.record, 4u);
        EXPECT_EQ(AuSrvcGetRegValue(HKEY_LOCAL_MACHINE,
                                    "Software\\Microsoft\\Windows NT\\CurrentVersion",
                                    "ProductName", &type.record, data.record.data(), &size.record),
                  AUSRVC_FAILED);
        GUARDS_INTACT(data);
    });
    add("AuSrvcGetOsVersion", "each address null: nothing written", [] {
        for (int missing = 0; missing < 3; ++missing) {
            Guarded<DWORD> out[3];
            DWORD* p[3] = {&out[0].record, &out[1].record, &out[2].record};
            p[missing] = nullptr;
            EXPECT_EQ(AuSrvcGetOsVersion(p[0], p[1], p[2]), AUSRVC_FAILED);
            for (const auto& o : out) EXPECT_TRUE(o.Untouched()) << missing;
        }
    });

    // Plug-ins.
    add("AuSrvcFindPlugInEx", "unknown kinds, over-long and missing directories, garbage records",
        [&files] {
            for (int32_t kind : {2, -1, 0x7FFFFFFF, 1000}) {
                Guarded<PlugInRecord> r;
                r.record.kind = kind;
                EXPECT_EQ(AuSrvcFindPlugInEx(&r.record, files.dir.c_str()), AUSRVC_FAILED) << kind;
                EXPECT_EQ(r.record.kind, 0);
                r.record.kind = static_cast<int32_t>(0xA5A5A5A5);
                EXPECT_TRUE(r.Untouched()) << "only the kind may change";
            }
            // "\\*.dev" takes 6 characters: a directory of 253 gives a pattern of 259. The
            // directories are full paths: a relative one is resolved from the current folder,
            // which makes its pattern longer.
            for (size_t length : {253u, 254u, 255u, 40000u}) {
                const std::string dir = "C:\\" + Repeat('d', length - 3);
                Guarded<PlugInRecord> r;
                r.record.kind = AUSRVC_PLUGIN_KIND_DEV;
                EXPECT_EQ(AuSrvcFindPlugInEx(&r.record, dir.c_str()), AUSRVC_FAILED) << length;
                if (length > 253) {
                    r.record.kind = static_cast<int32_t>(0xA5A5A5A5);
                    EXPECT_TRUE(r.Untouched()) << length;
                } else {
                    EXPECT_EQ(r.record.searchHandle, INVALID_HANDLE_VALUE);
                    EXPECT_EQ(std::strlen(r.record.path), 259u);
                }
                GUARDS_INTACT(r);
            }
            // A garbage record asked to continue a search it never held: its garbage handle is
            // not handed to the platform, and only the kind changes.
            Guarded<PlugInRecord> r;
            r.record.kind = 0;
            EXPECT_EQ(AuSrvcFindPlugInEx(&r.record, nullptr), AUSRVC_FAILED);
            r.record.kind = static_cast<int32_t>(0xA5A5A5A5);
            EXPECT_TRUE(r.Untouched());
        });
    add("AuSrvcFindPlugIn", "an unknown kind; a continuation of nothing", [] {
        Guarded<PlugInRecord> r;
        r.record.kind = 3;
        EXPECT_EQ(AuSrvcFindPlugIn(&r.record), AUSRVC_FAILED);
        EXPECT_EQ(AuSrvcFindPlugIn(&r.record), AUSRVC_FAILED);
        r.record.kind = static_cast<int32_t>(0xA5A5A5A5);
        EXPECT_TRUE(r.Untouched());
    });
    add("AuSrvcFindPlugInClose", "a garbage handle; after a start that found nothing", [&files] {
        Guarded<PlugInRecord> r;
        EXPECT_EQ(AuSrvcFindPlugInClose(&r.record), -1);
        EXPECT_TRUE(r.Untouched());
        r.record.kind = AUSRVC_PLUGIN_KIND_VDP;
        EXPECT_EQ(AuSrvcFindPlugInEx(&r.record, files.dir.c_str()), AUSRVC_FAILED);
        EXPECT_EQ(AuSrvcFindPlugInClose(&r.record), -1);
        GUARDS_INTACT(r);
    });
    add("AuSrvcLoadPlugIn", "unterminated and long paths, null arrays, long entry names", [] {
        const char* names[3] = {"PlugInOpen", nullptr, "PlugInQuery"};
        const std::string longName = Repeat('E', 1000);
        names[1] = longName.c_str();
        Guarded<std::array<FARPROC, 3>> cells;
        Guarded<PlugInRecord> r;
        std::memset(r.record.path, 'x', sizeof r.record.path);  // no terminator
        EXPECT_EQ(AuSrvcLoadPlugIn(&r.record, 3, names, cells.record.data()), AUSRVC_FAILED);
        EXPECT_EQ(r.record.slot, 0);
        EXPECT_TRUE(cells.Untouched());
        GUARDS_INTACT(r);
        const std::string missing =
            ProgramFolder() + "\\" + Repeat('m', 258 - ProgramFolder().size());
        std::memcpy(r.record.path, missing.c_str(), missing.size() + 1);
        EXPECT_EQ(AuSrvcLoadPlugIn(&r.record, 3, names, cells.record.data()), AUSRVC_FAILED);
        EXPECT_TRUE(cells.Untouched());
        const std::string plugIn = ProgramFolder() + "\\test_plugin_full.dll";
        std::memcpy(r.record.path, plugIn.c_str(), plugIn.size() + 1);
        EXPECT_EQ(AuSrvcLoadPlugIn(&r.record, 3, nullptr, cells.record.data()), AUSRVC_FAILED);
        EXPECT_EQ(AuSrvcLoadPlugIn(&r.record, 3, names, nullptr), AUSRVC_FAILED);
        EXPECT_EQ(r.record.slot, 0);
        ASSERT_EQ(AuSrvcLoadPlugIn(&r.record, 3, names, cells.record.data()), AUSRVC_OK);
        EXPECT_NE(cells.record[0], nullptr);
        EXPECT_EQ(cells.record[1], nullptr);
        EXPECT_NE(cells.record[2], nullptr);
        GUARDS_INTACT(cells);
        EXPECT_EQ(AuSrvcFreePlugIn(r.record.slot), AUSRVC_OK);
    });
    add("AuSrvcFreePlugIn", "slots 0, -1, 256, the extremes, an empty slot", [] {
        for (int64_t slot :
             {int64_t{0}, int64_t{-1}, int64_t{256}, INT64_MAX, INT64_MIN, int64_t{200}}) {
            EXPECT_EQ(AuSrvcFreePlugIn(slot), AUSRVC_FAILED) << slot;
        }
    });
    return cases;
}

// The names the DLL exports.
std::set<std::string> Exports() {
    std::set<std::string> names;
    HMODULE dll = LoadLibraryA("ausrvc.dll");
    if (!dll) return names;
    for (const testing_support::ModuleExport& e : testing_support::ExportTable(dll)) {
        if (!e.name.empty()) names.insert(e.name);
    }
    FreeLibrary(dll);
    return names;
}

}  // namespace

TEST(StressTest, BadInput) {
    const Files files;
    const CurrentFolder current(files.dir);
    const std::string profileBefore = ausrvc::ProfilePath;
    uint64_t context = 0;
    HWND window = nullptr;
    ASSERT_EQ(AuSrvcThreadCreate(&context, &window, Ignore), AUSRVC_OK);
    const uint32_t worker = static_cast<uint32_t>(context);

    const std::vector<Case> cases = Cases(files, worker);
    std::set<std::string> covered;
    for (const Case& c : cases) covered.insert(c.function);
    const std::set<std::string> exported = Exports();
    ASSERT_FALSE(exported.empty());
    for (const std::string& name : exported)
        EXPECT_TRUE(covered.count(name)) << name << " has no case";

    // Runs the table once; a case's failures are reported with the case and the pass.
    auto pass = [&cases](const char* which) {
        long long failed = 0;
        for (const Case& c : cases) {
            testing::TestPartResultArray failures;
            {
                testing::ScopedFakeTestPartResultReporter intercept(
                    testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                    &failures);
                c.run();
            }
            failed += failures.size() != 0;
            for (int i = 0; i < failures.size(); ++i) {
                const testing::TestPartResult& f = failures.GetTestPartResult(i);
                ADD_FAILURE_AT(f.file_name() ? f.file_name() : "?", f.line_number())
                    << which << " pass, " << c.function << ": " << c.what << "\n"
                    << f.message();
            }
        }
        return failed;
    };
    // The first pass also gives the library's tables and the platform's caches their
    // storage; it is checked like the second, since some faults show on a first call only.
    const long long failedFirst = pass("first");
    const stress::Resources before = stress::Measure();
    const long long failedSecond = pass("second");
    UseDefaultProfile(profileBefore);
    const stress::Resources after = stress::Measure();
    EXPECT_EQ(current.Left(), std::vector<std::string>{}) << "files left in the current folder";

    // Still healthy: a hand-over and a timer work as before.
    ran = 0;
    EXPECT_EQ(AuSrvcChangeContext(worker, Count, 0, 0), AUSRVC_OK);
    uint32_t timer = 0;
    EXPECT_EQ(AuSrvcTimerStart(&timer, 1, CountTimer, 0), AUSRVC_OK);
    EXPECT_TRUE(testing_support::PumpUntil([] { return ran.load() == 2; }));
    AuSrvcThreadDestroy(worker);

    using C = stress::Check;
    stress::Report(kScenario,
                   {
                       {"cases", static_cast<long long>(cases.size()), C::kAboveZero},
                       {"exported functions covered", static_cast<long long>(covered.size()),
                        C::kEqual, static_cast<long long>(exported.size())},
                       {"exported functions", static_cast<long long>(exported.size()),
                        C::kAboveZero},
                       {"cases failed on the first pass", failedFirst, C::kZero},
                       {"cases failed on the second pass (measured)", failedSecond, C::kZero},
                   });
    stress::ExpectNoGrowth(kScenario, before, after);
}
