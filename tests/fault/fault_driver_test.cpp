// Every failure path driven: each scenario runs once counting the fallible platform calls
// and allocations it makes (M), then M times more with call N failing as the platform
// fails (N = 1 ... M), and M times with every call from N on failing. After every run:
// the results are the documented ones (a failure result, or success where the library
// recovers), no work item ran twice or ran although refused, accepted work ran unless its
// context ended, nothing is left held (heap blocks, windows, the class, hooks, handles,
// timers, searches, modules, keys, global blocks), and the same scenario then runs clean.
// A table of the scenarios, their call counts and outcomes is printed at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ausrvc.h"
#include "config/scramble_codec.h"
#include "config/scrambled_profile.h"
#include "core/module_state.h"
#include "core/platform_faults.h"
#include "ledger.h"
#include "support/alloc_counter.h"
#include "support/error_rows.h"
#include "support/files.h"
#include "support/pump.h"

using ausrvc::platform::Call;
using ausrvc::platform::Faults;
using testing_support::LiveAllocations;
using testing_support::PumpUntil;

namespace {

// What one run of a scenario's action saw.
enum class Outcome { Success, Failure };

struct Scenario {
    const char* name;
    const char* id;           // the test's name
    const char* note;         // what the table says besides the figures
    void (*setup)();          // no faults
    Outcome (*action)();      // the calls counted and failed
    bool (*finish)(Outcome);  // no faults: completes, checks the documented state, cleans up
};

// One scenario's row of the table: written by its test case (each scenario is a CTest case
// of its own) to fault-rows/<id>.txt beside the program, and read back by the case that
// assembles the table.
struct Row {
    long calls = 0;  // fallible calls of the clean run
    long runs = 0;
    long successes = 0, failures = 0;  // of the action, over all faulted runs
    long wrong = 0;                    // runs that broke a rule
    std::vector<int> failed;           // the calls that were made to fail
};

// --- the work and callbacks the scenarios use -------------------------------------------

constexpr int kItems = 8;
std::atomic<int> runs[kItems];
int32_t results[kItems];

void ResetItems() {
    for (auto& r : runs) r = 0;
    for (auto& r : results) r = AUSRVC_FAILED;
}
void Run(uint64_t index, uint64_t) { ++runs[index]; }

// Accepted work ran exactly once (waiting for it, up to a bound), refused work never.
bool WorkAccountedFor(int count, bool mayBeReleased = false) {
    PumpUntil(
        [count] {
            for (int i = 0; i < count; ++i) {
                if (results[i] == AUSRVC_OK && runs[i] == 0) return false;
            }
            return true;
        },
        2000);
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        const int n = runs[i].load();
        if (results[i] != AUSRVC_OK && n != 0) ok = false;  // ran although refused
        if (n > 1) ok = false;                              // ran twice
        if (results[i] == AUSRVC_OK && n == 0 && !mayBeReleased) ok = false;  // lost
    }
    return ok;
}

std::atomic<int> handled{0};
LRESULT CALLBACK Handler(HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_USER + 1) ++handled;
    return message == WM_USER + 1 ? 1 : 0;
}

// A fault in the worker's own loop (its retrieval or its look for the quit message) ends
// the loop early: work queued for it is then released with its window, as documented for
// a context's end.
bool WorkerLoopFaulted() {
    const int first = Faults().firstRefused.load();
    return Faults().refused > 0 &&
           (first == static_cast<int>(Call::GetMessageA) ||
            first == static_cast<int>(Call::PeekMessageA) || Faults().failOnwards);
}

uint64_t worker = 0;
HWND workerWindow = nullptr;
uint32_t nextInstance = 1000;

// A stop whose quit message the platform kept refusing gives up, and the worker ends
// whenever control returns to its loop: any message does that. Waits for its end.
void LetWorkerEnd(uint64_t context) {
    const auto id = static_cast<DWORD>(context);
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
    if (!thread) return;
    if (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
        PostThreadMessageA(id, WM_NULL, 0, 0);
        WaitForSingleObject(thread, 5000);
    }
    CloseHandle(thread);
}

void StartWorkerClean() {
    if (AuSrvcThreadCreate(&worker, &workerWindow, Handler) != AUSRVC_OK) worker = 0;
}
void StopWorkerClean() {
    if (worker) {
        AuSrvcThreadDestroy(static_cast<uint32_t>(worker));
        LetWorkerEnd(worker);
    }
    worker = 0;
}

// --- scenarios -------------------------------------------------------------------------

// First start-up.
void NoSetup() {}
Outcome FirstStartup() {
    if (AuSrvcStartup() != AUSRVC_OK) return Outcome::Failure;
    // A later start-up counts on the main context once it has seen its thread alive; a
    // failed look counts it as alive.
    if (AuSrvcStartup() == AUSRVC_OK) AuSrvcShutdown();
    return Outcome::Success;
}
bool FinishFirstStartup(Outcome o) {
    ResetItems();
    results[0] = AuSrvcYieldToMain(Run, 0, 0);
    bool ok = (results[0] == AUSRVC_OK) == (o == Outcome::Success);
    ok = WorkAccountedFor(1) && ok;
    if (o == Outcome::Success) AuSrvcShutdown();
    return ok;
}

// Last shut-down, with work queued for main and a plug-in left in the slot table.
std::string plugInPath;
void SetupLastShutdown() {
    AuSrvcStartup();
    ResetItems();
    results[0] = AuSrvcYieldToMain(Run, 0, 0);
    PlugInRecord record = {};
    std::memcpy(record.path, plugInPath.c_str(), plugInPath.size() + 1);
    FARPROC entry = nullptr;
    const char* names[] = {"PlugInOpen"};
    AuSrvcLoadPlugIn(&record, 1, names, &entry);
}
Outcome LastShutdown() {
    return AuSrvcShutdown() == AUSRVC_OK ? Outcome::Success : Outcome::Failure;
}
bool FinishLastShutdown(Outcome o) {
    testing_support::PumpPending();
    return o == Outcome::Success && runs[0] == 0 && AuSrvcYieldToMain(Run, 1, 0) == AUSRVC_FAILED &&
           GetModuleHandleA(plugInPath.c_str()) == nullptr;
}

// The worker's item: runs once the stop's quit message is queued behind it (or after a
// moment, when the stop cannot post it), so that the worker's loop always comes round with
// the stop asked for and looks for the quit message among its own (a PeekMessageA).
void RunOnceTheQuitIsQueued(uint64_t index, uint64_t second) {
    const ULONGLONG deadline = GetTickCount64() + 200;
    MSG msg;
    while (!PeekMessageA(&msg, reinterpret_cast<HWND>(-1), WM_AVSRVC_QUIT, WM_AVSRVC_QUIT,
                         PM_NOREMOVE | PM_NOYIELD) &&
           GetTickCount64() < deadline) {
        Sleep(1);
    }
    Run(index, second);
}

// Worker start, a hand-over and a message to it, and its stop.
Outcome WorkerLife() {
    ResetItems();
    handled = 0;
    uint64_t context = 0xFFFF;
    HWND window = nullptr;
    if (AuSrvcThreadCreate(&context, &window, Handler) != AUSRVC_OK) {
        return context == 0 ? Outcome::Failure : Outcome::Success;  // Success here is wrong
    }
    worker = context;
    results[0] = AuSrvcChangeContext(static_cast<uint32_t>(context), RunOnceTheQuitIsQueued, 0, 0);
    AuSrvcThreadDestroy(static_cast<uint32_t>(context));
    return Outcome::Success;
}
bool FinishWorkerLife(Outcome o) {
    const bool created = worker != 0;
    if (created) LetWorkerEnd(worker);
    worker = 0;
    if (o == Outcome::Success && !created) return false;  // a failed start that wrote a context
    return WorkAccountedFor(1, WorkerLoopFaulted()) &&
           AuSrvcChangeContext(0xFFFF, Run, 0, 0) == AUSRVC_FAILED;
}

// Every hand-over kind, a send and a post, with the main context and a worker.
void SetupHandOvers() {
    AuSrvcStartup();
    StartWorkerClean();
    AuSrvcBindInstanceToContext(++nextInstance, worker);
    ResetItems();
    handled = 0;
}
Outcome HandOvers() {
    const auto context = static_cast<uint32_t>(worker);
    results[0] = AuSrvcYield(Run, 0, 0);
    results[1] = AuSrvcYieldToMain(Run, 1, 0);
    results[2] = AuSrvcChangeContext(context, Run, 2, 0);
    results[3] = AuSrvcChangeContextByInstance(nextInstance, Run, 3, 0);
    results[4] = AuSrvcSendMessage(context, WM_USER + 1, 0, 0);
    results[5] = AuSrvcPostMessage(context, WM_USER + 1, 0, 0);
    for (int i = 0; i < 6; ++i) {
        if (results[i] != AUSRVC_OK) return Outcome::Failure;
    }
    return Outcome::Success;
}
bool FinishHandOvers(Outcome) {
    // The send returns AUSRVC_OK even when the platform could not deliver it: a send has
    // no such answer to give. The post says whether it was queued.
    const int expected = results[5] == AUSRVC_OK ? 1 : 0;
    const bool delivered = PumpUntil([expected] { return handled >= expected; }, 2000);
    bool ok = WorkAccountedFor(4, WorkerLoopFaulted()) && results[4] == AUSRVC_OK &&
              (delivered || WorkerLoopFaulted()) && handled <= 2;
    StopWorkerClean();
    AuSrvcShutdown();
    return ok;
}

// Timers: one that expires, one stopped on its own thread, one of a worker stopped from
// here (its owner is asked to kill it).
std::atomic<int> fired{0};
void Fired(uint32_t, uint32_t) { ++fired; }
uint32_t workerTimer = 0;
std::atomic<bool> workerTimerStarted{false};
void StartWorkerTimer(uint64_t, uint64_t) {
    if (AuSrvcTimerStart(&workerTimer, 3600 * 1000, Fired, 0) != AUSRVC_OK) workerTimer = 0;
    workerTimerStarted = true;
}
uint32_t timers[2];
int32_t timerResults[3];
void SetupTimers() {
    fired = 0;
    workerTimer = 0;
    workerTimerStarted = false;
    StartWorkerClean();
}
Outcome Timers() {
    timerResults[0] = AuSrvcTimerStart(&timers[0], 1, Fired, 1);
    timerResults[1] = AuSrvcTimerStart(&timers[1], 3600 * 1000, Fired, 2);
    if (timerResults[1] == AUSRVC_OK) AuSrvcTimerStop(timers[1]);
    timerResults[2] = AuSrvcChangeContext(static_cast<uint32_t>(worker), StartWorkerTimer, 0, 0);
    if (timerResults[2] == AUSRVC_OK) {
        PumpUntil([] { return workerTimerStarted.load(); }, 2000);
        if (workerTimer) AuSrvcTimerStop(workerTimer);
    }
    const bool expires = timerResults[0] == AUSRVC_OK;
    if (expires) PumpUntil([] { return fired.load() >= 1; }, 2000);
    return timerResults[0] == AUSRVC_OK && timerResults[1] == AUSRVC_OK ? Outcome::Success
                                                                        : Outcome::Failure;
}
bool FinishTimers(Outcome) {
    PumpUntil([] { return fired.load() >= (timerResults[0] == AUSRVC_OK ? 1 : 0); }, 2000);
    const bool ok = fired == (timerResults[0] == AUSRVC_OK ? 1 : 0) &&
                    AuSrvcTimerStop(timers[1]) == AUSRVC_FAILED &&
                    (workerTimer == 0 || AuSrvcTimerStop(workerTimer) == AUSRVC_FAILED);
    StopWorkerClean();
    return ok;
}

// The forms with a release function, the send that returns the answer, and a module freed
// with its work queued. Every accepted item ends in exactly one call of its callback or its
// release, whatever the platform refused; a refused one in none.
std::atomic<int> releases[kItems];
void Released(uint64_t index, uint64_t) { ++releases[index]; }
LRESULT sentAnswer = -1;
HMODULE busyModule = nullptr;
using BusyRecorder = void (*)(int, uint64_t, uint64_t);
void BusyRecorded(int what, uint64_t first, uint64_t) {
    if (first >= kItems) return;
    if (what == 1) ++runs[first];
    if (what == 2) ++releases[first];
}
void SetupReleases() {
    AuSrvcStartup();
    StartWorkerClean();
    AuSrvcBindInstanceToContext(++nextInstance, worker);
    ResetItems();
    for (auto& r : releases) r = 0;
    sentAnswer = -1;
    busyModule = LoadLibraryA("test_plugin_busy.dll");
    if (!busyModule) std::abort();
    auto set = reinterpret_cast<void (*)(BusyRecorder)>(
        reinterpret_cast<void (*)()>(GetProcAddress(busyModule, "BusySetRecorder")));
    set(BusyRecorded);
}
Outcome Releases() {
    const auto context = static_cast<uint32_t>(worker);
    results[0] = AuSrvcYieldEx(Run, Released, 0, 0);
    results[1] = AuSrvcYieldToMainEx(Run, Released, 1, 0);
    results[2] = AuSrvcChangeContextEx(context, Run, Released, 2, 0);
    results[3] = AuSrvcChangeContextByInstanceEx(nextInstance, Run, Released, 3, 0);
    uint32_t timer = 0;
    results[4] = AuSrvcTimerStartEx(&timer, 3600 * 1000, Run, Released, 4, 0);
    if (results[4] == AUSRVC_OK && AuSrvcTimerStop(timer) != AUSRVC_OK) std::abort();
    results[5] = AuSrvcSendMessageEx(context, WM_USER + 1, 0, 0, &sentAnswer);
    // The plug-in's own callback and release, queued for main, then the plug-in freed.
    const auto run = reinterpret_cast<WorkItemCallback>(
        reinterpret_cast<void (*)()>(GetProcAddress(busyModule, "BusyRun")));
    const auto release = reinterpret_cast<WorkItemRelease>(
        reinterpret_cast<void (*)()>(GetProcAddress(busyModule, "BusyRelease")));
    results[6] = AuSrvcYieldToMainEx(run, release, 6, 0);
    results[7] = AuSrvcFreeModule(busyModule);
    for (int i = 0; i < 8; ++i) {
        if (results[i] != AUSRVC_OK) return Outcome::Failure;
    }
    return Outcome::Success;
}
bool FinishReleases(Outcome) {
    PumpUntil(
        [] {
            for (int i = 0; i < 7; ++i) {
                if (i != 4 && i != 5 && results[i] == AUSRVC_OK && runs[i] + releases[i] == 0) {
                    return false;
                }
            }
            return true;
        },
        2000);
    StopWorkerClean();  // what the worker still holds is released with it
    AuSrvcShutdown();   // and what main holds
    // A free the platform refused left the plug-in loaded, its item with the rest.
    if (results[7] != AUSRVC_OK) FreeLibrary(busyModule);
    bool ok = GetModuleHandleA("test_plugin_busy.dll") == nullptr;
    for (int i = 0; i < 7; ++i) {
        if (i == 5) continue;  // a message, not an item
        const int calls = runs[i].load() + releases[i].load();
        ok &= results[i] == AUSRVC_OK ? calls == 1 : calls == 0;
    }
    // The stopped timer was released, not run; the handler answered the send, or the
    // platform refused to deliver it (a send has no failure to report).
    ok &= results[4] != AUSRVC_OK || (releases[4] == 1 && runs[4] == 0);
    ok &= results[5] == AUSRVC_OK && (sentAnswer == 1 || sentAnswer == 0);
    return ok;
}

// Memory blocks: allocate, grow, free. A block the caller could not free while the
// platform failed is the caller's to free afterwards.
char* heldBlock = nullptr;
bool contentsKept = true;
Outcome Memory() {
    contentsKept = true;
    auto* p = static_cast<char*>(AuSrvcMemAlloc(0, 64));
    if (!p) return Outcome::Failure;
    std::strcpy(p, "kept");
    auto* q = static_cast<char*>(AuSrvcMemReAlloc(p, 1 << 20));
    // After a refused resize the old address stays the caller's and must still be freed.
    heldBlock = q ? q : p;
    contentsKept = std::strcmp(heldBlock, "kept") == 0;
    if (AuSrvcMemFree(heldBlock) == AUSRVC_OK) heldBlock = nullptr;
    return q && !heldBlock ? Outcome::Success : Outcome::Failure;
}
bool FinishMemory(Outcome) {
    const bool freed = !heldBlock || AuSrvcMemFree(heldBlock) == AUSRVC_OK;
    heldBlock = nullptr;
    return freed && contentsKept;
}
bool FinishNothing(Outcome) { return true; }

// Profiles, plain and scrambled: every reader and writer once. A reader the platform
// fails gives the default; a writer the platform fails reports 0 and changes nothing.
testing_support::TempDir* profiles;
std::string plainProfile, scrambledProfile, readOnlyProfile;
void PutScrambled(const char* s, const char* k, const char* v) {
    char section[64], key[64], value[64];
    ausrvc::EncodeText(section, s, sizeof section);
    ausrvc::EncodeText(key, k, sizeof key);
    ausrvc::EncodeText(value, v, sizeof value);
    WritePrivateProfileStringA(section, key, value, scrambledProfile.c_str());
}
void SetupProfiles() {
    DeleteFileA(plainProfile.c_str());
    DeleteFileA(scrambledProfile.c_str());
    SetFileAttributesA(readOnlyProfile.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(readOnlyProfile.c_str());
    WritePrivateProfileStringA("S", "K", "v", readOnlyProfile.c_str());
    SetFileAttributesA(readOnlyProfile.c_str(), FILE_ATTRIBUTE_READONLY);
    WritePrivateProfileStringA("S", "K", "v", plainProfile.c_str());
    WritePrivateProfileStringA("S", "N", "5", plainProfile.c_str());
    PutScrambled(ausrvc::kMarkerSection, ausrvc::kMarkerKey, ausrvc::kMarkerValue);
    PutScrambled("S", "K", "v");
    PutScrambled("S", "N", "5");
}
int32_t profileWrite = 0, structWrite = 0, readOnlyWrite = 0;
Outcome Profiles() {
    bool all = true;
    for (const std::string* file : {&plainProfile, &scrambledProfile}) {
        char text[32];
        AuSrvcGetPrivateProfileString("S", "K", "d", text, sizeof text, file->c_str());
        const bool readText = std::strcmp(text, "v") == 0;
        if (!readText && std::strcmp(text, "d") != 0) std::abort();  // neither value nor default
        const int32_t n = AuSrvcGetPrivateProfileInt("S", "N", 9, file->c_str());
        if (n != 5 && n != 9) std::abort();
        all = all && readText && n == 5;
    }
    profileWrite = AuSrvcWritePrivateProfileString("S", "W", "w", plainProfile.c_str());
    const uint32_t data = 0xA5C3;
    structWrite =
        AuSrvcWritePrivateProfileStruct("S", "D", &data, sizeof data, plainProfile.c_str());
    uint32_t back = 0;
    const bool readStruct =
        AuSrvcGetPrivateProfileStruct("S", "D", &back, sizeof back, plainProfile.c_str()) != 0;
    if (readStruct && back != data) std::abort();
    // A read-only file: the writer clears the attribute first.
    readOnlyWrite = AuSrvcWritePrivateProfileString("S", "R", "r", readOnlyProfile.c_str());
    return all && profileWrite && structWrite && readStruct && readOnlyWrite ? Outcome::Success
                                                                             : Outcome::Failure;
}
bool FinishProfiles(Outcome) {
    char text[8];
    GetPrivateProfileStringA("S", "W", "", text, sizeof text, plainProfile.c_str());
    const bool written = (std::strcmp(text, "w") == 0) == (profileWrite != 0);
    GetPrivateProfileStringA("S", "R", "", text, sizeof text, readOnlyProfile.c_str());
    // Without the write, nothing changed; the attribute may have been cleared before it.
    const bool readOnlyWritten = (std::strcmp(text, "r") == 0) == (readOnlyWrite != 0);
    SetFileAttributesA(readOnlyProfile.c_str(), FILE_ATTRIBUTE_NORMAL);
    return written && readOnlyWritten;
}

// Registry: the query of one value, and the three thin layers.
std::string registryKey;
void SetupRegistry() {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, registryKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key, nullptr);
    const DWORD value = 42;
    RegSetValueExA(key, "V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}
Outcome Registry() {
    DWORD type = 0, value = 0, size = sizeof value;
    const bool got = AuSrvcGetRegValue(HKEY_CURRENT_USER, registryKey.c_str(), "V", &type,
                                       reinterpret_cast<BYTE*>(&value), &size) == AUSRVC_OK;
    if (got && value != 42) std::abort();
    HKEY key = nullptr;
    if (AuSrvcRegOpenKey(HKEY_CURRENT_USER, registryKey.c_str(), 0, KEY_READ, &key) != AUSRVC_OK) {
        return Outcome::Failure;
    }
    size = sizeof value;
    const bool queried = AuSrvcRegQueryValue(key, "V", nullptr, &type,
                                             reinterpret_cast<BYTE*>(&value), &size) == AUSRVC_OK;
    const bool closed = AuSrvcRegCloseKey(key) == AUSRVC_OK;
    return got && queried && closed ? Outcome::Success : Outcome::Failure;
}
bool FinishRegistry(Outcome) {
    RegDeleteKeyA(HKEY_CURRENT_USER, registryKey.c_str());
    return true;
}

// Plug-ins: a search through a folder of two, each loaded and freed, and the close.
testing_support::TempDir* plugIns;
Outcome PlugIns() {
    PlugInRecord record = {};
    record.kind = AUSRVC_PLUGIN_KIND_DEV;
    int found = 0, loaded = 0;
    const bool started = AuSrvcFindPlugInEx(&record, plugIns->Path().c_str()) == AUSRVC_OK;
    for (bool more = started; more;
         more = AuSrvcFindPlugInEx(&record, plugIns->Path().c_str()) == AUSRVC_OK) {
        ++found;
        const char* names[] = {"PlugInOpen", "PlugInClose"};
        FARPROC entries[2] = {};
        if (AuSrvcLoadPlugIn(&record, 2, names, entries) == AUSRVC_OK && record.slot != 0) {
            ++loaded;
            if (AuSrvcFreePlugIn(record.slot) != AUSRVC_OK) std::abort();
        }
        if (found > 2) std::abort();  // reported more than there is
    }
    if (started && AuSrvcFindPlugInClose(&record) != 0) return Outcome::Failure;
    return found == 2 && loaded == 2 ? Outcome::Success : Outcome::Failure;
}

// Version and writable-memory queries.
Outcome Queries() {
    DWORD platformId = 7, major = 7, minor = 7;
    const bool version = AuSrvcGetOsVersion(&platformId, &major, &minor) == AUSRVC_OK;
    if (!version && (platformId | major | minor) != 0) std::abort();  // zeros on failure
    char buffer[16];
    const bool writable = AuSrvcIsBadWritePtr(buffer, sizeof buffer) == 0;  // a failed query: 1
    return version && writable ? Outcome::Success : Outcome::Failure;
}

const Scenario kScenarios[] = {
    {"first start-up", "FirstStartup",
     "class registration, window, the main thread's handle, allocations; a failure leaves nothing counted",
     NoSetup, FirstStartup, FinishFirstStartup},
    {"last shut-down", "LastShutdown",
     "the plug-ins left go through the module free (a module handle, an allocation); the rest only releases (the window, the class)",
     SetupLastShutdown, LastShutdown, FinishLastShutdown},
    {"worker start, hand-over and stop", "Worker",
     "also the quit message refused, then offered again; a stop given up at its limit ends the worker once its loop runs",
     NoSetup, WorkerLife, FinishWorkerLife},
    {"hand-overs of every kind, send and post", "HandOvers",
     "a refused post releases its item; a send has no failure to report", SetupHandOvers, HandOvers,
     FinishHandOvers},
    {"release functions: the Ex hand-overs and timer, the send's answer, a module free", "Releases",
     "each accepted item ends in one call of its callback or release; the freed module's item is released",
     SetupReleases, Releases, FinishReleases},
    {"timer start, stop (own and other thread) and expiry", "Timers",
     "the expiry makes no fallible call (KillTimer only releases)", SetupTimers, Timers,
     FinishTimers},
    {"memory blocks", "Memory",
     "a lock after a resize cannot fail on the platform (only discarded memory refuses one): not failed",
     NoSetup, Memory, FinishMemory},
    {"profiles, plain and scrambled: every reader and writer", "Profiles",
     "a failed read gives the default, a failed write 0 and no change", SetupProfiles, Profiles,
     FinishProfiles},
    {"registry queries", "Registry", "the platform's status decides the result", SetupRegistry,
     Registry, FinishRegistry},
    {"plug-in search and load", "PlugIns", "a failed load leaves slot 0 and nothing loaded",
     NoSetup, PlugIns, FinishNothing},
    {"version and writable-memory queries", "Queries",
     "a failed version query leaves zeros; a failed memory query says not writable", NoSetup,
     Queries, FinishNothing},
};

// Held resources and heap blocks come back to where they were; a worker or window that
// ends on its own thread may take a moment.
bool Settled(long heap, long held, std::string* what) {
    PumpUntil([heap, held] { return LiveAllocations() == heap && fault::HeldInAll() == held; },
              2000);
    if (LiveAllocations() == heap && fault::HeldInAll() == held) return true;
    *what =
        "heap blocks " + std::to_string(LiveAllocations() - heap) + ", held " + fault::HeldText();
    return false;
}

// One run: setup, the action under the plan, the finish. False with a reason when a rule
// broke.
bool RunOnce(const Scenario& s, long failAt, bool onwards, Outcome* outcome, std::string* why,
             int kind = -1) {
    static const bool trace = GetEnvironmentVariableA("FAULT_TRACE", nullptr, 0) != 0;
    if (trace) {
        std::fprintf(stderr, "%s: fail %ld%s%s\n", s.name, failAt, onwards ? " on" : "",
                     kind >= 0 ? ausrvc::platform::CallName(static_cast<Call>(kind)) : "");
    }
    const long heap = LiveAllocations();
    const long held = fault::HeldInAll();
    s.setup();
    Faults().Reset(failAt, onwards, kind);
    Faults().trace = trace;
    *outcome = s.action();
    Faults().failAt = 0;  // the finish runs clean
    Faults().trace = false;
    const bool documented = s.finish(*outcome);
    if (!documented) *why = "a result broke its documented rule";
    std::string left;
    const bool settled = Settled(heap, held, &left);
    if (!settled) *why = (documented ? "" : *why + "; ") + "left behind: " + left;
    return documented && settled;
}

class FaultDriverTest : public ::testing::Test {
public:
    // Public: the scenarios' cases are registered with this fixture at run time.
    static void SetUpTestSuite() {
        fault::InstallLedger();
        ausrvc::ModuleInstance = GetModuleHandleA(nullptr);
        plugInPath = testing_support::ExeDirectory() + "test_plugin_full.dll";
        profiles = new testing_support::TempDir;
        plainProfile = profiles->File("plain.ini");
        scrambledProfile = profiles->File("scrambled.ini");
        readOnlyProfile = profiles->File("read-only.ini");
        plugIns = new testing_support::TempDir;
        for (const char* name : {"a.dev", "b.dev"}) {
            CopyFileA(plugInPath.c_str(), plugIns->File(name).c_str(), FALSE);
        }
        registryKey = "Software\\ausrvc-fault-" + std::to_string(GetCurrentProcessId());
    }
    static void TearDownTestSuite() {
        SetFileAttributesA(readOnlyProfile.c_str(), FILE_ATTRIBUTE_NORMAL);
        delete profiles;
        delete plugIns;
    }
};

constexpr const char* kTableFile = "fault-table.md";
constexpr const char* kRowsFolder = "fault-rows";

std::string RowsFile(const Scenario& s) { return std::string(kRowsFolder) + "\\" + s.id + ".txt"; }

// The figures on the first line, then the name of every call made to fail, one a line.
void WriteRow(const Scenario& s, const Row& row) {
    CreateDirectoryA(kRowsFolder, nullptr);
    FILE* out = std::fopen(RowsFile(s).c_str(), "w");
    if (!out) {
        ADD_FAILURE() << "cannot write " << RowsFile(s);
        return;
    }
    std::fprintf(out, "%ld %ld %ld %ld %ld\n", row.calls, row.runs, row.successes, row.failures,
                 row.wrong);
    for (int call : row.failed) {
        if (call >= 0)
            std::fprintf(out, "%s\n", ausrvc::platform::CallName(static_cast<Call>(call)));
    }
    std::fclose(out);
}

// False when the scenario's case left no row, or one that cannot be read.
bool ReadRow(const Scenario& s, Row* row) {
    FILE* in = std::fopen(RowsFile(s).c_str(), "r");
    if (!in) return false;
    bool ok = std::fscanf(in, "%ld %ld %ld %ld %ld", &row->calls, &row->runs, &row->successes,
                          &row->failures, &row->wrong) == 5;
    char name[64];
    while (ok && std::fscanf(in, "%63s", name) == 1) {
        int call = 0;
        while (call <= static_cast<int>(Call::Allocation) &&
               std::strcmp(ausrvc::platform::CallName(static_cast<Call>(call)), name) != 0) {
            ++call;
        }
        ok = call <= static_cast<int>(Call::Allocation);
        row->failed.push_back(call);
    }
    std::fclose(in);
    return ok;
}

// Every failure path of one scenario.
void DriveScenario(const Scenario& s, Row& row) {
    Outcome outcome;
    std::string why;
    // Twice clean: the first run fills the tables' storage, which they keep.
    ASSERT_TRUE(RunOnce(s, 0, false, &outcome, &why) || RunOnce(s, 0, false, &outcome, &why))
        << why;
    ASSERT_TRUE(RunOnce(s, 0, false, &outcome, &why)) << "clean run: " << why;
    EXPECT_EQ(outcome, Outcome::Success) << "clean run";
    row.calls = Faults().calls;
    long ofKind[static_cast<int>(Call::Count)];
    for (int c = 0; c < static_cast<int>(Call::Count); ++c) ofKind[c] = Faults().byCall[c];

    // One run with a fault: its outcome counted, a broken rule reported, and a clean run
    // right after that must succeed.
    auto faulted = [&](long at, bool onwards, int kind, const std::string& what) {
        ++row.runs;
        const bool ok = RunOnce(s, at, onwards, &outcome, &why, kind);
        (outcome == Outcome::Success ? row.successes : row.failures) += 1;
        if (Faults().refused > 0) row.failed.push_back(Faults().firstRefused);
        if (!ok) {
            ++row.wrong;
            ADD_FAILURE() << s.name << ": " << what << ": " << why;
        }
        if (!RunOnce(s, 0, false, &outcome, &why) || outcome != Outcome::Success) {
            ++row.wrong;
            ADD_FAILURE() << s.name << ": the clean run after " << what << " failed: " << why;
        }
    };
    // Each call alone, counted by kind, so that what another thread calls meanwhile does
    // not move the call that fails; then every call from the Nth on.
    for (int c = 0; c <= static_cast<int>(Call::Allocation); ++c) {
        for (long k = 1; k <= ofKind[c]; ++k) {
            faulted(k, false, c,
                    "call " + std::to_string(k) + " of " +
                        ausrvc::platform::CallName(static_cast<Call>(c)));
        }
    }
    for (long n = 1; n <= row.calls; ++n) {
        faulted(n, true, -1, "every call from call " + std::to_string(n) + " on");
    }
}

// Fault.<id>: one scenario's case. Its row replaces the one of an earlier run; the whole
// table is out of date until the table's case assembles it again.
class ScenarioTest : public FaultDriverTest {
public:
    explicit ScenarioTest(const Scenario& scenario) : scenario_(scenario) {}
    void TestBody() override {
        DeleteFileA(RowsFile(scenario_).c_str());
        DeleteFileA(kTableFile);
        Row row;
        DriveScenario(scenario_, row);
        if (HasFailure() && row.wrong == 0) row.wrong = 1;  // a clean run failed
        WriteRow(scenario_, row);
    }

private:
    const Scenario& scenario_;
};

const bool kScenariosRegistered = [] {
    for (const Scenario& s : kScenarios) {
        ::testing::RegisterTest("Fault", s.id, nullptr, nullptr, __FILE__, __LINE__,
                                [&s]() -> FaultDriverTest* { return new ScenarioTest(s); });
    }
    return true;
}();

// A full queue refuses the quit message (Windows keeps at most 10,000 posted messages);
// the stop offers it again while the worker drains its queue, instead of waiting out its
// 30 s and leaving the worker running unregistered.
struct QuitRefuser {
    static BOOL WINAPI Post(DWORD id, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_AVSRVC_QUIT && left > 0) {
            --left;
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return FALSE;
        }
        return real(id, message, wParam, lParam);
    }
    static inline long left = 0;
    static inline decltype(&::PostThreadMessageA) real = nullptr;
};

TEST_F(FaultDriverTest, RefusedQuitMessageIsOfferedAgain) {
    for (long refusals : {1L, 20L}) {
        uint64_t context = 0;
        HWND window = nullptr;
        ASSERT_EQ(AuSrvcThreadCreate(&context, &window, Handler), AUSRVC_OK);
        HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, static_cast<DWORD>(context));
        ASSERT_NE(thread, nullptr);
        QuitRefuser::left = refusals;
        QuitRefuser::real = ausrvc::platform::Calls.PostThreadMessageA;
        ausrvc::platform::Calls.PostThreadMessageA = QuitRefuser::Post;
        const ULONGLONG started = GetTickCount64();
        EXPECT_EQ(AuSrvcThreadDestroy(static_cast<uint32_t>(context)), AUSRVC_OK);
        const ULONGLONG took = GetTickCount64() - started;
        ausrvc::platform::Calls.PostThreadMessageA = QuitRefuser::real;
        EXPECT_EQ(QuitRefuser::left, 0) << refusals << ": the quit message was not offered again";
        EXPECT_FALSE(IsWindow(window)) << refusals << ": the worker's context is still open";
        EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0)
            << refusals << ": the worker is still running";
        EXPECT_LT(took, 15000u) << refusals;
        CloseHandle(thread);
        LetWorkerEnd(context);
    }
}

namespace {

std::atomic<int> ranBeforeSelfStop{0};
std::atomic<int> selfStopRefusalsLeft{0};

void CountRun(uint64_t, uint64_t) { ++ranBeforeSelfStop; }

// On the worker: queues work for itself, then destroys itself while its queue refuses the
// quit message (a full queue on Windows).
void QueueThenDestroySelf(uint64_t context, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) AuSrvcYield(CountRun, i, 0);
    QuitRefuser::left = 5;
    AuSrvcThreadDestroy(static_cast<uint32_t>(context));
    selfStopRefusalsLeft = static_cast<int>(QuitRefuser::left);
}

}  // namespace

// A worker that destroys itself while its queue is full still handles what was queued
// before the call: its loop offers the refused quit message again as it drains the queue.
TEST_F(FaultDriverTest, WorkerDestroyingItselfWithAFullQueueHandlesWhatCameFirst) {
    uint64_t context = 0;
    HWND window = nullptr;
    ASSERT_EQ(AuSrvcThreadCreate(&context, &window, Handler), AUSRVC_OK);
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, static_cast<DWORD>(context));
    ASSERT_NE(thread, nullptr);
    ranBeforeSelfStop = 0;
    QuitRefuser::left = 0;
    QuitRefuser::real = ausrvc::platform::Calls.PostThreadMessageA;
    ausrvc::platform::Calls.PostThreadMessageA = QuitRefuser::Post;
    constexpr uint64_t kQueued = 10;
    ASSERT_EQ(AuSrvcChangeContext(static_cast<uint32_t>(context), QueueThenDestroySelf, context,
                                  kQueued),
              AUSRVC_OK);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << "the worker never ended";
    ausrvc::platform::Calls.PostThreadMessageA = QuitRefuser::real;
    EXPECT_EQ(selfStopRefusalsLeft.load(), 4) << "the stop's own post was not the one refused";
    EXPECT_EQ(QuitRefuser::left, 0) << "the quit message was not offered again";
    EXPECT_EQ(ranBeforeSelfStop.load(), static_cast<int>(kQueued));
    CloseHandle(thread);
}

// Each context is one window, and a process has at most 10,000 USER objects (fewer on a
// service's desktop heap): at that ceiling every window creation fails. Many workers in a
// row then fail to start, each promptly, leaving no window, class, thread or handle
// behind, and so does a first start-up; once windows can be made again, both work.
struct WindowCeiling {
    static HWND WINAPI Create(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU,
                              HINSTANCE, LPVOID) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return nullptr;
    }
};

TEST_F(FaultDriverTest, WorkersAtTheWindowCeilingFailPromptlyLeavingNothing) {
    using fault::Held;
    using fault::Resource;
    const long windows = Held(Resource::Window), handles = Held(Resource::Handle);
    const auto real = ausrvc::platform::Calls.CreateWindowExA;
    ausrvc::platform::Calls.CreateWindowExA = WindowCeiling::Create;
    const ULONGLONG started = GetTickCount64();
    int failed = 0;
    for (int i = 0; i < 50; ++i) {
        uint64_t context = 0xFFFF;
        HWND window = nullptr;
        failed += AuSrvcThreadCreate(&context, &window, Handler) == AUSRVC_FAILED && context == 0;
    }
    const ULONGLONG took = GetTickCount64() - started;
    const int32_t startup = AuSrvcStartup();
    ausrvc::platform::Calls.CreateWindowExA = real;
    EXPECT_EQ(failed, 50);
    // A start that waited out its 5 s for the window would show here.
    EXPECT_LT(took, 25000u);
    EXPECT_EQ(startup, AUSRVC_FAILED);
    EXPECT_EQ(Held(Resource::Window), windows);
    EXPECT_EQ(Held(Resource::Class), 0);
    EXPECT_EQ(Held(Resource::Handle), handles);

    uint64_t context = 0;
    HWND window = nullptr;
    ASSERT_EQ(AuSrvcThreadCreate(&context, &window, Handler), AUSRVC_OK);
    AuSrvcThreadDestroy(static_cast<uint32_t>(context));
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
}

// A stop raises the worker's priority only when it could read the one to put back: a
// worker still running at the stop's limit must not stay time-critical. The priorities the
// stop asks for are recorded as it makes its calls.
struct PriorityCalls {
    static int WINAPI Unread(HANDLE) {
        SetLastError(ERROR_ACCESS_DENIED);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    static BOOL WINAPI Set(HANDLE thread, int priority) {
        asked.push_back(priority);
        return real(thread, priority);
    }
    static inline std::vector<int> asked;
    static inline decltype(&::SetThreadPriority) real = nullptr;
};

TEST_F(FaultDriverTest, StopThatCannotReadThePriorityLeavesIt) {
    for (bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "priority read" : "priority unread");
        uint64_t context = 0;
        HWND window = nullptr;
        ASSERT_EQ(AuSrvcThreadCreate(&context, &window, Handler), AUSRVC_OK);
        PriorityCalls::asked.clear();
        PriorityCalls::real = ausrvc::platform::Calls.SetThreadPriority;
        const auto realGet = ausrvc::platform::Calls.GetThreadPriority;
        ausrvc::platform::Calls.SetThreadPriority = PriorityCalls::Set;
        if (!readable) ausrvc::platform::Calls.GetThreadPriority = PriorityCalls::Unread;
        AuSrvcThreadDestroy(static_cast<uint32_t>(context));
        ausrvc::platform::Calls.SetThreadPriority = PriorityCalls::real;
        ausrvc::platform::Calls.GetThreadPriority = realGet;
        const std::vector<int> raisedOnly = {THREAD_PRIORITY_TIME_CRITICAL};
        EXPECT_EQ(PriorityCalls::asked, readable ? raisedOnly : std::vector<int>{});
    }
}

// A stop whose quit message is refused offers it again, paced by a short wait for the
// worker's end. When that wait itself fails there is nothing to pace the offers by: the stop
// gives up at once, as at its limit, instead of spinning through the 30 s.
struct StopWithoutWaits {
    static BOOL WINAPI Post(DWORD, UINT, WPARAM, LPARAM) {
        ++refused;
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    static DWORD WINAPI Wait(DWORD, const HANDLE*, BOOL, DWORD) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    static inline std::atomic<long> refused{0};
};

TEST_F(FaultDriverTest, StopWhoseWaitFailsGivesUpAtOnce) {
    uint64_t context = 0;
    HWND window = nullptr;
    ASSERT_EQ(AuSrvcThreadCreate(&context, &window, Handler), AUSRVC_OK);
    auto& calls = ausrvc::platform::Calls;
    const auto realPost = calls.PostThreadMessageA;
    const auto realWait = calls.WaitForMultipleObjects;
    StopWithoutWaits::refused = 0;
    calls.PostThreadMessageA = StopWithoutWaits::Post;
    calls.WaitForMultipleObjects = StopWithoutWaits::Wait;
    const ULONGLONG start = GetTickCount64();
    AuSrvcThreadDestroy(static_cast<uint32_t>(context));
    const ULONGLONG took = GetTickCount64() - start;
    calls.PostThreadMessageA = realPost;
    calls.WaitForMultipleObjects = realWait;
    EXPECT_GE(StopWithoutWaits::refused.load(), 1);
    // A third of the stop's limit, whatever the machine's load; giving up takes microseconds.
    EXPECT_LT(took, 10000u) << "the stop spun on a wait that fails";
    LetWorkerEnd(context);
    EXPECT_EQ(AuSrvcChangeContext(static_cast<uint32_t>(context), ::Run, 0, 0), AUSRVC_FAILED);
}

// A module freed while a hand-over of its callback is being posted: the free drops the
// listed item and calls its release, and then the platform refuses the post. The item was
// accepted and released, so the hand-over reports AUSRVC_OK: a caller that took the refusal
// for "not accepted" would clean up what the release already had.
struct FreeDuringPost {
    static BOOL WINAPI Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message != WM_AVSRVC_WORK || !armed.exchange(false)) {
            return real(window, message, wParam, lParam);
        }
        freed = AuSrvcFreeModule(busyModule);
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    static inline std::atomic<bool> armed{false};
    static inline int32_t freed = AUSRVC_FAILED;
    static inline decltype(&::PostMessageA) real = nullptr;
};

TEST_F(FaultDriverTest, APostRefusedAfterAFreeReleasedItsItemWasAccepted) {
    SetupReleases();
    const auto run = reinterpret_cast<WorkItemCallback>(
        reinterpret_cast<void (*)()>(GetProcAddress(busyModule, "BusyRun")));
    const auto release = reinterpret_cast<WorkItemRelease>(
        reinterpret_cast<void (*)()>(GetProcAddress(busyModule, "BusyRelease")));
    ASSERT_TRUE(run && release);
    FreeDuringPost::real = ausrvc::platform::Calls.PostMessageA;
    ausrvc::platform::Calls.PostMessageA = FreeDuringPost::Post;
    FreeDuringPost::armed = true;
    const int32_t handedOver =
        AuSrvcChangeContextEx(static_cast<uint32_t>(worker), run, release, 0, 0);
    ausrvc::platform::Calls.PostMessageA = FreeDuringPost::real;
    EXPECT_FALSE(FreeDuringPost::armed.load()) << "no work message was posted";
    EXPECT_EQ(FreeDuringPost::freed, AUSRVC_OK);
    EXPECT_EQ(releases[0].load(), 1);
    EXPECT_EQ(handedOver, AUSRVC_OK) << "released, yet reported as refused";
    StopWorkerClean();
    AuSrvcShutdown();
    EXPECT_EQ(runs[0].load() + releases[0].load(), 1);
    EXPECT_EQ(GetModuleHandleA("test_plugin_busy.dll"), nullptr);
}

// A plug-in's entry point runs under the loader lock while the last shut-down frees it; a
// start-up that another thread makes under that lock (from a module's entry point) must not
// wait for the shut-down, or each would wait for the other. Here the free itself holds on
// until the other thread's start-up and shut-down are done, or 3 s have passed.
struct FreeThatWaits {
    static BOOL WINAPI Free(HMODULE module) {
        other = std::thread([] {
            if (AuSrvcStartup() == AUSRVC_OK) AuSrvcShutdown();
            done = true;
        });
        const ULONGLONG deadline = GetTickCount64() + 3000;
        while (!done && GetTickCount64() < deadline) SwitchToThread();
        finishedWhileFreeing = done.load();
        return real(module);
    }
    static inline std::thread other;  // joined once the shut-down is over
    static inline std::atomic<bool> done{false};
    static inline bool finishedWhileFreeing = false;
    static inline decltype(&::FreeLibrary) real = nullptr;
};

TEST_F(FaultDriverTest, StartupOnAnotherThreadWhileTheLastShutdownFreesAPlugIn) {
    ASSERT_EQ(AuSrvcStartup(), AUSRVC_OK);
    PlugInRecord record = {};
    std::memcpy(record.path, plugInPath.c_str(), plugInPath.size() + 1);
    ASSERT_EQ(AuSrvcLoadPlugIn(&record, 0, nullptr, nullptr), AUSRVC_OK);
    ASSERT_NE(record.slot, 0);
    FreeThatWaits::real = ausrvc::platform::Calls.FreeLibrary;
    ausrvc::platform::Calls.FreeLibrary = FreeThatWaits::Free;
    EXPECT_EQ(AuSrvcShutdown(), AUSRVC_OK);
    ausrvc::platform::Calls.FreeLibrary = FreeThatWaits::real;
    if (FreeThatWaits::other.joinable()) FreeThatWaits::other.join();
    EXPECT_TRUE(FreeThatWaits::finishedWhileFreeing)
        << "the other thread's start-up waited for the shut-down that was freeing the plug-in";
    EXPECT_EQ(GetModuleHandleA(plugInPath.c_str()), nullptr);
    EXPECT_EQ(AuSrvcYieldToMain(::Run, 0, 0), AUSRVC_FAILED);
}

// A nested loop that takes the quit message may give control back to the worker's own loop
// while the stop is still posting it. What the worker queued behind the quit message must
// not be handled by the library's loop then either. The post of the quit message is held
// here until the worker's work item has taken it and queued a message behind it, and a
// moment longer, for the worker's loop to handle that message if it would.
constexpr UINT kBehindQuit = WM_USER + 9;
std::atomic<int> behindQuitHandled{0};
std::atomic<bool> tookQuit{false};

LRESULT CALLBACK CountBehindQuit(HWND, UINT message, WPARAM, LPARAM) {
    if (message == kBehindQuit) ++behindQuitHandled;
    return 0;
}

void PumpUntilQuitThenQueue(uint64_t window, uint64_t) {
    const ULONGLONG deadline = GetTickCount64() + 10000;
    for (;;) {
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_AVSRVC_QUIT) break;
            DispatchMessageA(&msg);
        } else if (GetTickCount64() >= deadline) {
            return;
        }
    }
    PostMessageA(reinterpret_cast<HWND>(window), kBehindQuit, 0, 0);
    tookQuit = true;
}

struct QuitPostThatHolds {
    static BOOL WINAPI Post(DWORD id, UINT message, WPARAM wParam, LPARAM lParam) {
        const BOOL posted = real(id, message, wParam, lParam);
        if (posted && message == WM_AVSRVC_QUIT) {
            PumpUntil([] { return tookQuit.load(); }, 5000);
            PumpUntil([] { return behindQuitHandled.load() > 0; }, 300);
        }
        return posted;
    }
    static inline decltype(&::PostThreadMessageA) real = nullptr;
};

TEST_F(FaultDriverTest, NothingBehindATakenQuitIsHandledWhileTheStopPostsIt) {
    uint64_t context = 0;
    HWND window = nullptr;
    ASSERT_EQ(AuSrvcThreadCreate(&context, &window, CountBehindQuit), AUSRVC_OK);
    ASSERT_EQ(AuSrvcChangeContext(static_cast<uint32_t>(context), PumpUntilQuitThenQueue,
                                  reinterpret_cast<uint64_t>(window), 0),
              AUSRVC_OK);
    QuitPostThatHolds::real = ausrvc::platform::Calls.PostThreadMessageA;
    ausrvc::platform::Calls.PostThreadMessageA = QuitPostThatHolds::Post;
    EXPECT_EQ(AuSrvcThreadDestroy(static_cast<uint32_t>(context)), AUSRVC_OK);
    ausrvc::platform::Calls.PostThreadMessageA = QuitPostThatHolds::real;
    EXPECT_TRUE(tookQuit.load());
    EXPECT_EQ(behindQuitHandled.load(), 0);
    LetWorkerEnd(context);
}

// Fallible calls that the library makes only on a platform path that the driver cannot
// produce, each with that path. Every other fallible call must be failed by a scenario.
struct Unreachable {
    Call call;
    const char* path;
};
const std::vector<Unreachable> kUnreachable = {
    {Call::FlsAlloc,
     "made once per process, at its first hand-over or context window, before any scenario's "
     "runs; refused, the library does without the threads' remembered lookups and asks again "
     "at the next use"},
    {Call::SystemFunction036,
     "made once per process, at the first context window, before any scenario's runs; "
     "refused, the secret of the work queues' serials comes from the clock and addresses"},
};

const char* UnreachablePath(int call) {
    for (const Unreachable& u : kUnreachable) {
        if (static_cast<int>(u.call) == call) return u.path;
    }
    return nullptr;
}

}  // namespace

// Runs once every scenario's case has written its row (in CTest, a case that requires
// theirs; run alone, the program runs it last). Assembles the table of the scenarios and
// of every fallible call with the scenarios that failed it (fault-table.md beside the
// program, which make test prints), and fails for a call that no scenario failed.
TEST(FaultTable, EveryFallibleCallIsFailedByAScenario) {
    std::string table =
        "| scenario | fallible calls | faulted runs | action succeeded | action failed | "
        "rules broken | notes |\n|---|---:|---:|---:|---:|---:|---|\n";
    std::vector<std::string> failedIn(static_cast<int>(Call::Count));
    for (const Scenario& s : kScenarios) {
        Row row;
        if (!ReadRow(s, &row)) {
            ADD_FAILURE() << "no row from Fault." << s.id << " (" << RowsFile(s)
                          << "): run every Fault case first";
            continue;
        }
        char line[512];
        std::snprintf(line, sizeof line, "| %s | %ld | %ld | %ld | %ld | %ld | %s |\n", s.name,
                      row.calls, row.runs, row.successes, row.failures, row.wrong, s.note);
        table += line;
        std::vector<bool> failed(static_cast<int>(Call::Count));
        for (int call : row.failed) failed[call] = true;
        for (int c = 0; c < static_cast<int>(Call::Count); ++c) {
            if (failed[c]) failedIn[c] += (failedIn[c].empty() ? "" : ", ") + std::string(s.id);
        }
    }
    table += "\n| fallible call | failed in a scenario |\n|---|---|\n";
    for (int c = 0; c <= static_cast<int>(Call::Allocation); ++c) {
        const char* name = ausrvc::platform::CallName(static_cast<Call>(c));
        const char* path = UnreachablePath(c);
        std::string verdict;
        if (!failedIn[c].empty()) {
            verdict = "yes: " + failedIn[c];
            EXPECT_EQ(path, nullptr) << name << " is marked unreachable (" << path << "), but "
                                     << failedIn[c] << " failed it: remove the mark";
        } else if (path) {
            verdict = std::string("no: only ") + path;
        } else {
            verdict = "no: no scenario reached it";
            ADD_FAILURE() << name << ": no scenario failed it; make one reach it, or mark it in "
                          << "kUnreachable with the platform path it needs";
        }
        table += std::string("| ") + name + " | " + verdict + " |\n";
    }
    std::fputs(table.c_str(), stdout);
    if (FILE* out = std::fopen(kTableFile, "w")) {
        std::fputs(table.c_str(), out);
        std::fclose(out);
    }
}

namespace {

using testing_support::CallOutcome;

// Makes `call` with the platform call `kind` failing (the first of them, or with `onwards`
// every one), as the seam fails it; the outcome is read before the plan is put away.
CallOutcome FailingFirst(Call kind, bool onwards, const std::function<bool()>& call) {
    Faults().Reset(1, onwards, static_cast<int>(kind));
    SetLastError(testing_support::kUntouched);
    const CallOutcome outcome = testing_support::Failed(call());
    const long refused = Faults().refused;
    Faults().Reset();
    EXPECT_GT(refused, 0) << ausrvc::platform::CallName(kind) << " was not called";
    return outcome;
}

// FailingFirst of a call to a worker started for it, and stopped after it.
CallOutcome FailingOnWorker(Call kind, bool onwards, const std::function<bool(uint32_t)>& call) {
    StartWorkerClean();
    const auto context = static_cast<uint32_t>(worker);
    const CallOutcome outcome = FailingFirst(kind, onwards, [&] { return call(context); });
    StopWorkerClean();
    return outcome;
}

// Holds a worker inside its window's creation, while its creator's wait says the time is
// up: the worker becomes ready too late.
struct LateWorker {
    static HWND WINAPI Create(DWORD exStyle, LPCSTR cls, LPCSTR name, DWORD style, int x, int y,
                              int w, int h, HWND parent, HMENU menu, HINSTANCE instance,
                              LPVOID param) {
        WaitForSingleObject(go, 10000);
        HWND window = real(exStyle, cls, name, style, x, y, w, h, parent, menu, instance, param);
        created = true;
        return window;
    }
    static DWORD WINAPI TimeUp(DWORD, const HANDLE*, BOOL, DWORD) { return WAIT_TIMEOUT; }
    static inline HANDLE go = nullptr;
    static inline std::atomic<bool> created{false};
    static inline decltype(&::CreateWindowExA) real = nullptr;
};

// A start-up that succeeds all the same is undone, so that the next row starts anew.
bool StartupFails() {
    if (AuSrvcStartup() == AUSRVC_FAILED) return true;
    AuSrvcShutdown();
    return false;
}

CallOutcome LateWorkerStart() {
    auto& calls = ausrvc::platform::Calls;
    LateWorker::go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    LateWorker::real = calls.CreateWindowExA;
    const auto wait = calls.WaitForMultipleObjects;
    calls.CreateWindowExA = LateWorker::Create;
    calls.WaitForMultipleObjects = LateWorker::TimeUp;
    uint64_t context = 0;
    HWND window = nullptr;
    SetLastError(testing_support::kUntouched);
    const CallOutcome outcome =
        testing_support::Failed(AuSrvcThreadCreate(&context, &window, Handler) == AUSRVC_FAILED);
    calls.WaitForMultipleObjects = wait;
    SetEvent(LateWorker::go);
    EXPECT_TRUE(PumpUntil([] { return LateWorker::created.load(); }));
    calls.CreateWindowExA = LateWorker::real;
    CloseHandle(LateWorker::go);
    return outcome;
}

}  // namespace

// Why a call failed, where the library ran out of memory (AUSRVC_ERROR_NO_MEMORY) or the
// platform refused: the platform's code stays, whatever the library cleans up after it.
TEST_F(FaultDriverTest, RefusedCallsSayWhy) {
    testing_support::ExpectErrors({
        {"AuSrvcStartup", "memory for the main context's queue", AUSRVC_ERROR_NO_MEMORY,
         [] { return FailingFirst(Call::Allocation, true, StartupFails); }},
        {"AuSrvcStartup", "the main thread's handle refused, the window cleaned up after it",
         ERROR_NOT_ENOUGH_MEMORY,
         [] { return FailingFirst(Call::OpenThread, false, StartupFails); }},
        {"AuSrvcTimerStart", "memory for the timer", AUSRVC_ERROR_NO_MEMORY,
         [] {
             uint32_t id = 0;
             return FailingFirst(Call::Allocation, true, [&id] {
                 return AuSrvcTimerStart(&id, 60000, Fired, 0) == AUSRVC_FAILED;
             });
         }},
        {"AuSrvcTimerStart", "the system's timer refused", ERROR_NO_SYSTEM_RESOURCES,
         [] {
             uint32_t id = 0;
             return FailingFirst(Call::SetTimer, false, [&id] {
                 return AuSrvcTimerStart(&id, 60000, Fired, 0) == AUSRVC_FAILED;
             });
         }},
        {"AuSrvcThreadCreate", "memory for the worker", AUSRVC_ERROR_NO_MEMORY,
         [] {
             uint64_t context = 0;
             HWND window = nullptr;
             return FailingFirst(Call::Allocation, true, [&] {
                 return AuSrvcThreadCreate(&context, &window, Handler) == AUSRVC_FAILED;
             });
         }},
        {"AuSrvcThreadCreate", "an event refused", ERROR_NO_SYSTEM_RESOURCES,
         [] {
             uint64_t context = 0;
             HWND window = nullptr;
             return FailingFirst(Call::CreateEventA, false, [&] {
                 return AuSrvcThreadCreate(&context, &window, Handler) == AUSRVC_FAILED;
             });
         }},
        {"AuSrvcThreadCreate", "the wait for the worker refused", ERROR_INVALID_HANDLE,
         [] {
             uint64_t context = 0;
             HWND window = nullptr;
             return FailingFirst(Call::WaitForMultipleObjects, false, [&] {
                 return AuSrvcThreadCreate(&context, &window, Handler) == AUSRVC_FAILED;
             });
         }},
        {"AuSrvcThreadCreate", "a worker not ready in time", AUSRVC_ERROR_TIMEOUT, LateWorkerStart},
        {"AuSrvcChangeContext", "memory for the item", AUSRVC_ERROR_NO_MEMORY,
         [] {
             return FailingOnWorker(Call::Allocation, true, [](uint32_t context) {
                 return AuSrvcChangeContext(context, ::Run, 0, 0) == AUSRVC_FAILED;
             });
         }},
        {"AuSrvcChangeContext", "the post refused", ERROR_NOT_ENOUGH_QUOTA,
         [] {
             return FailingOnWorker(Call::PostMessageA, false, [](uint32_t context) {
                 return AuSrvcChangeContext(context, ::Run, 0, 0) == AUSRVC_FAILED;
             });
         }},
        {"AuSrvcPostMessage", "the post refused", ERROR_NOT_ENOUGH_QUOTA,
         [] {
             return FailingOnWorker(Call::PostMessageA, false, [](uint32_t context) {
                 return AuSrvcPostMessage(context, WM_USER, 0, 0) == AUSRVC_FAILED;
             });
         }},
        {"AuSrvcCSCreate", "memory for the lock (stored as NULL)", AUSRVC_ERROR_NO_MEMORY,
         [] {
             void* lock = &lock;
             return FailingFirst(Call::Allocation, false, [&lock] {
                 AuSrvcCSCreate(&lock);
                 return lock == nullptr;
             });
         }},
        {"AuSrvcMemAlloc", "the platform's memory", ERROR_NOT_ENOUGH_MEMORY,
         [] {
             return FailingFirst(Call::GlobalAlloc, false,
                                 [] { return AuSrvcMemAlloc(0, 64) == nullptr; });
         }},
        {"AuSrvcMemAlloc", "the lock refused, the block freed after it", ERROR_DISCARDED,
         [] {
             return FailingFirst(Call::GlobalLock, false,
                                 [] { return AuSrvcMemAlloc(0, 64) == nullptr; });
         }},
        {"AuSrvcMemReAlloc", "the platform's memory, the block locked again after it",
         ERROR_NOT_ENOUGH_MEMORY,
         [] {
             void* block = AuSrvcMemAlloc(0, 64);
             const CallOutcome outcome = FailingFirst(Call::GlobalReAlloc, false, [block] {
                 return AuSrvcMemReAlloc(block, 128) == nullptr;
             });
             AuSrvcMemFree(block);
             return outcome;
         }},
        {"AuSrvcMemFree", "no handle for the block", ERROR_INVALID_HANDLE,
         [] {
             void* block = AuSrvcMemAlloc(0, 64);
             const CallOutcome outcome = FailingFirst(Call::GlobalHandle, false, [block] {
                 return AuSrvcMemFree(block) == AUSRVC_FAILED;
             });
             AuSrvcMemFree(block);
             return outcome;
         }},
        {"AuSrvcFreeModule", "memory for the pending free", AUSRVC_ERROR_NO_MEMORY,
         [] {
             HMODULE module = LoadLibraryA(plugInPath.c_str());
             const CallOutcome outcome = FailingFirst(Call::Allocation, false, [module] {
                 return AuSrvcFreeModule(module) == AUSRVC_FAILED;
             });
             FreeLibrary(module);
             return outcome;
         }},
        {"AuSrvcFindPlugInEx", "memory for the open search, the search closed after it",
         AUSRVC_ERROR_NO_MEMORY,
         [] {
             PlugInRecord record = {};
             record.kind = AUSRVC_PLUGIN_KIND_DEV;
             return FailingFirst(Call::Allocation, true, [&record] {
                 return AuSrvcFindPlugInEx(&record, plugIns->Path().c_str()) == AUSRVC_FAILED;
             });
         }},
    });
}
