// A program for the launcher's tests: it announces itself (the launch marker is linked in
// like every test program's), says that it ran, and exits with the status given as its
// argument, or writes through a null pointer when the argument is "crash". Built as several
// programs that differ only in the DLL they import (PROBE_DLL): none, one whose entry point
// fails when LAUNCHER_DLL_FAILS is set, and one that is absent.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef PROBE_DLL
extern "C" __declspec(dllimport) int ProbeValue(void);
#endif

int main(int argc, char** argv) {
#ifdef PROBE_DLL
    std::printf("probe ran, value %d\n", ProbeValue());
#else
    std::printf("probe ran\n");
#endif
    std::fflush(stdout);
    if (argc > 1 && std::strcmp(argv[1], "crash") == 0) {
        volatile int* volatile nowhere = nullptr;  // not known to be null here
        *nowhere = 1;
    }
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
