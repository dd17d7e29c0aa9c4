// Puts a test's own function between this program and one function of ausrvc.dll, by
// rewriting the program's import table: the layer's inline code calls the DLL through
// it, so a test can hold such a call at a chosen point or refuse it as the platform would.
#ifndef AUSRVC_TESTS_CPP_IMPORT_HOOK_H
#define AUSRVC_TESTS_CPP_IMPORT_HOOK_H

#include <windows.h>

namespace testing_support {

class ImportHook {
public:
    // Routes this program's calls of `function` in ausrvc.dll to `replacement`.
    ImportHook(const char* function, void* replacement);
    ~ImportHook();  // puts the DLL's function back
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;

    // Whether the program imports the function (the hook is in place).
    bool Installed() const { return slot_ != nullptr; }
    // The DLL's own function, to call on from the replacement.
    template <typename Fn>
    Fn Original() const {
        return reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(original_));
    }

private:
    void** slot_ = nullptr;
    FARPROC original_ = nullptr;
};

}  // namespace testing_support

#endif
