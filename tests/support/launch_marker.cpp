// Every test program announces from a static initializer that it has started, when
// scripts/wine-run.sh asks for it (AUSRVC_LAUNCH_MARKER holds the announcement's token).
// The launcher repeats a Wine start only when the program did not get this far and Wine's
// loader reported no error, so a missing DLL or a failing DLL entry point is never
// mistaken for a start that Wine itself lost. Linked into each test program by
// tests/CMakeLists.txt; it prints nothing when run without the launcher.
#include <cstdio>
#include <cstdlib>

namespace {

// Also what the launcher looks for in a program's file to know that it announces itself.
const char kSignature[] = "ausrvc-launch-marker";

bool Announce() {
    if (const char* token = std::getenv("AUSRVC_LAUNCH_MARKER")) {
        std::fprintf(stderr, "%s %s\n", kSignature, token);
        std::fflush(stderr);
    }
    return true;
}

[[maybe_unused]] const bool announced = Announce();

}  // namespace
