// The stress program. Arguments besides GoogleTest's:
//   --seconds=N        the time budget the scenarios share (default 180)
//   --plugin-rounds=N  plug-in load/free rounds of the life-cycle scenario (default 10,000)
//   --heap-self-test   frees one block twice and exits, so that scripts/stress.sh can see
//                      that Wine's heap checking reports what it is meant to
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "core/module_state.h"
#include "figures.h"

int main(int argc, char** argv) {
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
    }
    // The library's objects are linked in: the program is their module.
    ausrvc::ModuleInstance = GetModuleHandleA(nullptr);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    stress::PrintFigures();
    return status;
}
