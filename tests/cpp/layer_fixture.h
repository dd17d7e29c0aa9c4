// What the C++ layer's suites share: an event, a callable that counts its live copies and
// where they went, a worker held inside a work item, and the test plug-in built with the
// layer, loaded by a PlugIn owner from a file of its own.
#ifndef AUSRVC_TESTS_CPP_LAYER_FIXTURE_H
#define AUSRVC_TESTS_CPP_LAYER_FIXTURE_H

#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "ausrvc.hpp"
#include "support/files.h"

namespace layer_fixture {

// A manual-reset event, closed with the owner.
struct Event {
    Event() : handle(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() { CloseHandle(handle); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void Set() const { SetEvent(handle); }
    void Reset() const { ResetEvent(handle); }
    bool Wait(DWORD ms = 10000) const { return WaitForSingleObject(handle, ms) == WAIT_OBJECT_0; }
    bool IsSet() const { return Wait(0); }
    HANDLE handle;
};

// Counts of a callable's copies: alive now, destroyed on the thread given, and runs.
struct Counts {
    std::atomic<int> alive{0};
    std::atomic<int> runs{0};
    std::atomic<int> destroyedOnWatched{0};
    std::atomic<DWORD> watched{0};
};
using Count = std::shared_ptr<Counts>;
inline Count NewCount() { return std::make_shared<Counts>(); }

// A callable whose every copy is counted while it lives; a moved-from copy counts on.
struct Tracked {
    explicit Tracked(Count c) : count(std::move(c)) { ++count->alive; }
    Tracked(const Tracked& other) : count(other.count) { ++count->alive; }
    Tracked(Tracked&& other) noexcept : count(other.count) { ++count->alive; }
    Tracked& operator=(const Tracked&) = delete;
    ~Tracked() {
        --count->alive;
        if (GetCurrentThreadId() == count->watched.load()) ++count->destroyedOnWatched;
    }
    void operator()() const { ++count->runs; }
    Count count;
};

// Holds the worker's loop inside a work item until `gate` is set. With `quitFirst` the item
// first posts WM_QUIT to its own thread: the loop then ends right after the item, dropping
// what was queued behind the quit.
inline bool HoldWorker(const ausrvc::Context& worker, const Event& gate, const Event& holding,
                       bool quitFirst) {
    return worker.Post([&gate, &holding, quitFirst] {
        if (quitFirst) PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0);
        holding.Set();
        gate.Wait();
    });
}

// The plug-in's exports (tests/cpp/layer_plugin.cpp).
using PostProc = int32_t (*)(uint32_t, int32_t, std::atomic<int>*, std::atomic<int>*);
using PostHeldProc = int32_t (*)(uint32_t, HANDLE, HANDLE, std::atomic<int>*);
using StartCallingTimerProc = int32_t (*)(void (*)(), std::atomic<int>*);
using StartTimerProc = int32_t (*)(uint32_t, std::atomic<int>*, std::atomic<int>*);
using CreateWorkerProc = uint32_t (*)(void);
using DestroyWorkerProc = void (*)(void);
using CountDropsProc = void (*)(std::atomic<int>*);

// test_layer_plugin.dll copied to a plug-in file of its own and loaded by a PlugIn owner.
struct LayerPlugIn {
    LayerPlugIn() {
        path = dir.File("layer.dev");
        if (!CopyFileA((testing_support::ExeDirectory() + "test_layer_plugin.dll").c_str(),
                       path.c_str(), TRUE)) {
            return;
        }
        PlugInRecord record = {};
        std::strcpy(record.path, path.c_str());
        const char* const names[] = {
            "PlugInPost",        "PlugInPostHeld",     "PlugInStartCallingTimer",
            "PlugInStartTimer",  "PlugInCreateWorker", "PlugInDestroyWorker",
            "PlugInCountDropsIn"};
        FARPROC entries[7] = {};
        owner = ausrvc::PlugIn::Load(record, names, entries);
        post = ausrvc::EntryPoint<PostProc>(entries[0]);
        postHeld = ausrvc::EntryPoint<PostHeldProc>(entries[1]);
        startCallingTimer = ausrvc::EntryPoint<StartCallingTimerProc>(entries[2]);
        startTimer = ausrvc::EntryPoint<StartTimerProc>(entries[3]);
        createWorker = ausrvc::EntryPoint<CreateWorkerProc>(entries[4]);
        destroyWorker = ausrvc::EntryPoint<DestroyWorkerProc>(entries[5]);
        countDropsIn = ausrvc::EntryPoint<CountDropsProc>(entries[6]);
    }
    bool Ready() const {
        return owner && post && postHeld && startCallingTimer && startTimer && createWorker &&
               destroyWorker && countDropsIn;
    }
    bool Loaded() const { return GetModuleHandleA(path.c_str()) != nullptr; }

    testing_support::TempDir dir;
    std::string path;
    ausrvc::PlugIn owner;
    PostProc post = nullptr;
    PostHeldProc postHeld = nullptr;
    StartCallingTimerProc startCallingTimer = nullptr;
    StartTimerProc startTimer = nullptr;
    CreateWorkerProc createWorker = nullptr;
    DestroyWorkerProc destroyWorker = nullptr;
    CountDropsProc countDropsIn = nullptr;
};

}  // namespace layer_fixture

#endif
