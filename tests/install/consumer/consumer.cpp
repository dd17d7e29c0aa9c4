// A C++ program outside the project, built against the installed SDK through the package's
// C++ target (ausrvc::cpp), which brings the C++17 that ausrvc.hpp needs even where the
// project asks for an older standard, and by hand with pkg-config's flags under a strict
// warning set. It hands a capturing callable to the main context and runs the message loop
// until it has run. Exits 1 when any check fails.
#include <ausrvc.hpp>

#include <cstdio>
#include <string>

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%-6s %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

}  // namespace

int main() {
    std::printf("C++ %ld, built against ausrvc %s\n", __cplusplus, AUSRVC_VERSION_STRING);
    {
        ausrvc::Startup library;
        Check(static_cast<bool>(library), "the library starts");
        const std::string greeting = "hello from ausrvc " + std::to_string(AUSRVC_VERSION_MAJOR);
        std::string heard;
        Check(ausrvc::YieldToMain([&heard, greeting] {
                  heard = greeting;
                  PostQuitMessage(0);
              }) == AUSRVC_OK,
              "a capturing callable is handed to the main context");
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
        Check(heard == greeting, "the callable ran on the main context's loop");
        Check(AuSrvcYieldToMain(nullptr, 0, 0) == AUSRVC_FAILED,
              "the C function refuses a null callback");
    }
    if (failures != 0) {
        std::printf("%d check(s) failed\n", failures);
        return 1;
    }
    std::printf("all checks passed\n");
    return 0;
}
