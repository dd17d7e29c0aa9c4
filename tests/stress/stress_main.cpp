// The stress program. Arguments besides GoogleTest's:
//   --seconds=N        the time budget the scenarios share (default 180)
//   --plugin-rounds=N  plug-in load/free rounds of the life-cycle scenario (default 10,000)
//   --heap-self-test   frees one block twice and exits, so that scripts/stress.sh can see
//                      that Wine's heap checking reports what it is meant to
//   --queue-limit=N    refuses the library's posts to a thread whose queue holds N posted
//                      messages, as Windows does at 10,000 (tests/support/queue_quota.h)
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/allocation.h"
#include "core/module_state.h"
#include "figures.h"
#include "support/queue_quota.h"

int main(int argc, char** argv) {
    long queueLimit = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--heap-self-test") == 0) {
            HANDLE heap = GetProcessHeap();
            void* block = HeapAlloc(heap, 0, 16);
            HeapFree(heap, 0, block);
            HeapFree(heap, 0, block);
            return 0;
        }
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            stress::SetBudgetSeconds(std::atof(argv[i] + 10));
        }
        if (std::strncmp(argv[i], "--plugin-rounds=", 16) == 0) {
            stress::SetPlugInRounds(std::atol(argv[i] + 16));
        }
        if (std::strncmp(argv[i], "--queue-limit=", 14) == 0) queueLimit = std::atol(argv[i] + 14);
    }
    // The seam build of the library's objects, as the shipped DLL runs: no call is counted.
    ausrvc::SeamCounting = false;
    std::unique_ptr<testing_support::QueueQuota> quota;
    if (queueLimit > 0) {
        quota.reset(new testing_support::QueueQuota(queueLimit));
        testing_support::QueueQuota::Watch();  // the main context's own loop
        stress::SetScenarioSuffix(" (queue limit " + std::to_string(queueLimit) + ")");
    }
    // The library's objects are linked in: the program is their module.
    ausrvc::ModuleInstance = GetModuleHandleA(nullptr);
    testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    if (quota) {
        // The limit must have been met, or the run proved nothing about it.
        const long refused = testing_support::QueueQuota::Refused();
        stress::Figure("0 queue limit", "posts the stand-in refused", refused, "above 0");
        if (refused == 0) status = 1;
    }
    stress::PrintFigures();
    return status;
}
