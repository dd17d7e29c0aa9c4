// A plug-in built with ausrvc.hpp: it hands callables of its own to contexts and timers, owns
// a worker of its own, and exports the entry point that plug-ins built with an earlier form
// of the layer exported, to see its owner still call it. The host passes counters in, so
// that it sees the callables live, run and go, and events to hold them while they run.
#include <atomic>

#include "ausrvc.hpp"

namespace {

// Counts itself in `alive` while it exists and in `ran` when called.
struct Probe {
    Probe(std::atomic<int>* a, std::atomic<int>* r) : alive(a), ran(r) { ++*alive; }
    Probe(const Probe& other) : alive(other.alive), ran(other.ran) { ++*alive; }
    ~Probe() { --*alive; }
    Probe& operator=(const Probe&) = delete;
    void operator()() const { ++*ran; }
    std::atomic<int>* alive;
    std::atomic<int>* ran;
};

ausrvc::WorkerContext worker;  // reset by the host before the plug-in goes
ausrvc::Timer timer;
std::atomic<int>* dropCalls = nullptr;

}  // namespace

// What the earlier form of the layer exported; counts its calls where the host asks.
extern "C" __declspec(dllexport) int32_t AusrvcDropPendingWork(void) {
    if (dropCalls) ++*dropCalls;
    return 1;
}

extern "C" __declspec(dllexport) void PlugInCountDropsIn(std::atomic<int>* calls) {
    dropCalls = calls;
}

// Hands `count` probes to the context named by `target` (0: the main context); returns how
// many were accepted.
extern "C" __declspec(dllexport) int32_t
    PlugInPost(uint32_t target, int32_t count, std::atomic<int>* alive, std::atomic<int>* ran) {
    const ausrvc::Context context = target ? ausrvc::Context(target) : ausrvc::MainContext();
    int32_t accepted = 0;
    for (int32_t i = 0; i < count; ++i) accepted += context.Post(Probe(alive, ran)) ? 1 : 0;
    return accepted;
}

// Hands the target a callable that signals `entered`, waits for `proceed` and then counts in
// `finished`: the plug-in's code runs until the count.
extern "C" __declspec(dllexport) int32_t
    PlugInPostHeld(uint32_t target, HANDLE entered, HANDLE proceed, std::atomic<int>* finished) {
    return ausrvc::Context(target).Post([=] {
        SetEvent(entered);
        WaitForSingleObject(proceed, 30000);
        ++*finished;
    })
               ? 1
               : 0;
}

// Starts a timer on the calling thread whose callable calls `host` back and then counts in
// `finished`; the plug-in owns the timer.
extern "C" __declspec(dllexport) int32_t
    PlugInStartCallingTimer(void (*host)(), std::atomic<int>* finished) {
    timer = ausrvc::Timer::Start(std::chrono::milliseconds(1), [=] {
        host();
        ++*finished;
    });
    return timer ? 1 : 0;
}

// Starts a timer on the calling thread with a probe; the plug-in owns it.
extern "C" __declspec(dllexport) int32_t
    PlugInStartTimer(uint32_t ms, std::atomic<int>* alive, std::atomic<int>* ran) {
    timer = ausrvc::Timer::Start(std::chrono::milliseconds(ms), Probe(alive, ran));
    return timer ? 1 : 0;
}

// A worker of the plug-in's own, used only for work; its context, or 0.
extern "C" __declspec(dllexport) uint32_t PlugInCreateWorker(void) {
    worker = ausrvc::WorkerContext::Create();
    return worker.id();
}

extern "C" __declspec(dllexport) void PlugInDestroyWorker(void) { worker.reset(); }
