// Replaces one function that a module imports, for as long as the owner lives: the module's
// own calls of it reach the replacement instead. The module's code is not touched, only its
// import table in this process, so a DLL suite can see exactly which platform calls the real
// DLL makes and with what, and what it makes of an answer the platform would rarely give.
#ifndef AUSRVC_TESTS_SUPPORT_IMPORT_PATCH_H
#define AUSRVC_TESTS_SUPPORT_IMPORT_PATCH_H

#include <windows.h>

namespace testing_support {

class ImportPatch {
public:
    // `dll` as the module names it (case does not matter), e.g. "KERNEL32.dll".
    ImportPatch(HMODULE module, const char* dll, const char* function, const void* replacement);
    ~ImportPatch();
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    // False when the module imports no such function: nothing was replaced.
    bool Applied() const { return slot_ != nullptr; }
    // The function the module imported, to call from the replacement.
    template <typename Function>
    Function Original() const {
        return reinterpret_cast<Function>(original_);
    }

private:
    void** slot_ = nullptr;
    void* original_ = nullptr;
};

}  // namespace testing_support

#endif
