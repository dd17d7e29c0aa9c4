// A C++ program outside the project, built against the installed SDK through the package's
// C++ target (ausrvc::cpp), which brings the C++17 that ausrvc.hpp needs even where the
// project asks for an older standard, and by hand with pkg-config's flags under a strict
// warning set. It hands a capturing callable to the main context and runs the message loop
// until it has run. Built as C++20 it also includes the coroutine add-on and sends a
// coroutine to a worker and back. Exits 1 when any check fails.
#include <ausrvc.hpp>

#include <cstdio>
#include <string>

#if __cplusplus >= 202002L
#include <ausrvc_coro.hpp>
#endif

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%-6s %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

#if __cplusplus >= 202002L
ausrvc::FireAndForget Travel(ausrvc::Context worker, ausrvc::Context main, bool& done) {
    co_await ausrvc::ResumeOn(worker);
    Check(worker.IsCurrent(), "the coroutine runs on the worker");
    co_await ausrvc::ResumeOn(main);
    Check(main.IsCurrent(), "the coroutine is back on the main thread");
    done = true;
    PostQuitMessage(0);
}
#endif

}  // namespace

int main() {
    std::printf("C++ %ld, built against ausrvc %s\n", __cplusplus, AUSRVC_VERSION_STRING);
    {
        ausrvc::Startup library;
        Check(static_cast<bool>(library), "the library starts");
        const std::string greeting = "hello from ausrvc " + std::to_string(AUSRVC_VERSION_MAJOR);
        std::string heard;
        Check(ausrvc::MainContext().Post([&heard, greeting] {
            heard = greeting;
            PostQuitMessage(0);
        }),
              "a capturing callable is handed to the main context");
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
        Check(heard == greeting, "the callable ran on the main context's loop");
        Check(AuSrvcYieldToMain(nullptr, 0, 0) == AUSRVC_FAILED,
              "the C function refuses a null callback");
#if __cplusplus >= 202002L
        auto worker = ausrvc::WorkerContext::Create();
        Check(static_cast<bool>(worker), "a worker starts");
        bool done = false;
        Travel(worker, ausrvc::ThisContext(), done);
        while (!done && GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
        Check(done, "the coroutine came back");
#endif
    }
    if (failures != 0) {
        std::printf("%d check(s) failed\n", failures);
        return 1;
    }
    std::printf("all checks passed\n");
    return 0;
}
