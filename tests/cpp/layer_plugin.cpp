// A plug-in built with ausrvc.hpp: it hands work over and starts timers with callables of
// its own, and exports the entry point through which its owner drops them before it is
// freed. The host passes counters in, so that it sees the callables live, run and go.
#include <atomic>

#include "ausrvc.hpp"

AUSRVC_EXPORT_DROP_PENDING_WORK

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

}  // namespace

// Hands a probe to the main context.
extern "C" __declspec(dllexport) int32_t
    PlugInHandToMain(std::atomic<int>* alive, std::atomic<int>* ran) {
    return ausrvc::YieldToMain(Probe(alive, ran));
}

// Starts a timer on the calling thread with a probe and leaves it pending, owned by nobody.
extern "C" __declspec(dllexport) int32_t
    PlugInStartTimer(uint32_t elapse, std::atomic<int>* alive, std::atomic<int>* ran) {
    return ausrvc::Timer::Start(elapse, Probe(alive, ran)).release() != 0 ? AUSRVC_OK
                                                                          : AUSRVC_FAILED;
}
