// Puts a test's own function between this program and one function of ausrvc.dll, by
// rewriting the program's import table: the layer's inline code calls the DLL through
// it, so a test can hold such a call at a chosen point or refuse it as the platform would.
#ifndef AUSRVC_TESTS_CPP_IMPORT_HOOK_H
#define AUSRVC_TESTS_CPP_IMPORT_HOOK_H

#include <windows.h>

#include "support/import_patch.h"

namespace testing_support {

class ImportHook {
public:
    // Routes this program's calls of `function` in ausrvc.dll to `replacement`; the DLL's
    // function comes back with the owner.
    ImportHook(const char* function, void* replacement)
        : patch_(GetModuleHandleA(nullptr), "ausrvc.dll", function, replacement) {}

    // Whether the program imports the function (the hook is in place).
    bool Installed() const { return patch_.Applied(); }
    // The DLL's own function, to call on from the replacement.
    template <typename Fn>
    Fn Original() const {
        return patch_.Original<Fn>();
    }

private:
    ImportPatch patch_;
};

}  // namespace testing_support

#endif
