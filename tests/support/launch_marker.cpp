// Every test program announces from a static initializer that it has started, when
// scripts/wine-run.sh asks for it (AUSRVC_LAUNCH_MARKER holds the announcement's token).
// The launcher repeats a Wine start only when the program did not get this far and Wine's
// loader reported no error, so a missing DLL or a failing DLL entry point is never
// mistaken for a start that Wine itself lost. Linked into each test program by
// tests/CMakeLists.txt; it prints nothing when run without the launcher.
//
// A crash of a Windows test program ends it at once, saying so on standard error, with exit
// code 70 (kCrashExitCode), rather than leaving it to whatever debugger the system starts
// for an unhandled exception (under Wine one that waits until CTest's timeout). Native
// programs have their sanitizers' reports instead.
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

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

#ifdef _WIN32

constexpr UINT kCrashExitCode = 70;

// The filter installed before this one: the C runtime's, which hands some exceptions to
// the program's signal handlers and may resume.
LPTOP_LEVEL_EXCEPTION_FILTER earlierFilter = nullptr;

// Called for an exception that no handler took, so not for a fault in a timer callback,
// which the platform's timer dispatch handles itself. The process may be in any state: the
// report is formatted on the stack and written straight to the handle, and the process is
// ended without running anything more of its own or of its DLLs.
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* exception) {
    if (earlierFilter && earlierFilter(exception) == EXCEPTION_CONTINUE_EXECUTION) {
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    char text[400];
    int length =
        std::snprintf(text, sizeof text, "test program crashed: exception 0x%08lX at %p",
                      static_cast<unsigned long>(record.ExceptionCode), record.ExceptionAddress);
    auto append = [&text, &length](const char* format, auto... values) {
        if (length >= 0 && static_cast<size_t>(length) < sizeof text) {
            const auto used = static_cast<size_t>(length);
            length += std::snprintf(text + used, sizeof text - used, format, values...);
        }
    };
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(record.ExceptionAddress, &region, sizeof region) == sizeof region &&
        region.Type == MEM_IMAGE) {
        append(" (module at %p + 0x%llx)", region.AllocationBase,
               static_cast<unsigned long long>(static_cast<const char*>(record.ExceptionAddress) -
                                               static_cast<const char*>(region.AllocationBase)));
    }
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
        const ULONG_PTR kind = record.ExceptionInformation[0];
        append(", %s %p",
               kind == 0   ? "reading"
               : kind == 8 ? "executing"
                           : "writing",
               reinterpret_cast<void*>(record.ExceptionInformation[1]));
    }
    append("; ending with exit code %u\n", kCrashExitCode);
    if (length > 0) {
        const auto size = static_cast<DWORD>(static_cast<size_t>(length) < sizeof text
                                                 ? static_cast<size_t>(length)
                                                 : sizeof text - 1);
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, size, &written, nullptr);
    }
    TerminateProcess(GetCurrentProcess(), kCrashExitCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

bool InstallCrashFilter() {
    earlierFilter = SetUnhandledExceptionFilter(EndOnCrash);
    return true;
}

[[maybe_unused]] const bool crashFilterInstalled = InstallCrashFilter();

#endif

}  // namespace
