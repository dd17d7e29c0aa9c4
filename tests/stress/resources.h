// What a process holds, measured from outside the library: handles, USER objects (windows),
// private bytes, the heap blocks the library and the test hold, and the timer records and
// context windows still known. Taken before and after each scenario; growth beyond noise
// fails the scenario.
#ifndef AUSRVC_TESTS_STRESS_RESOURCES_H
#define AUSRVC_TESTS_STRESS_RESOURCES_H

#include <string>

namespace stress {

struct Resources {
    long handles = 0;
    long userObjects = 0;     // GetGuiResources, or the process's windows where it is a stub
    long contextWindows = 0;  // windows of the library's class owned by this process
    long long privateBytes = 0;
    // operator new blocks alive (timer and worker records, queue storage), less the library's
    // pools of work queues and thread states, which keep what a busier moment needed
    long heapBlocks = 0;
    long pooled = 0;        // those pools' blocks
    long timerRecords = 0;  // pending timers and records still chained to a system timer
};

Resources Measure();

// The heap blocks alive less the pools' (Resources::heapBlocks alone): a thread that is still
// finishing after its worker's destroy returned, or that a scenario starts beyond the ones
// before, may make the pool of thread states grow, which is no leak.
long HeapBlocks();

// Records both measurements as figures and fails the running test on growth beyond noise.
void ExpectNoGrowth(const std::string& scenario, const Resources& before, const Resources& after);

}  // namespace stress

#endif
