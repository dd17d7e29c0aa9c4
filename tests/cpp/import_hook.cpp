/*
 * Redirects one imported function of the running executable by overwriting its bound address in
 * memory. The constructor resolves the function, searches the import table for that address and
 * stores the replacement there; the destructor stores the original again.
 */
#include "import_hook.h"

namespace testing_support {

namespace {

void Write(void** slot, void* value) {
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    *slot = value;
    // `old` can serve as both arguments: the protection to restore is passed by value before the
    // call overwrites it.
    VirtualProtect(slot, sizeof *slot, old, &old);
    FlushInstructionCache(GetCurrentProcess(), slot, sizeof *slot);
}

// The import address table entry that the loader bound to `target`, or null.
void** FindSlot(FARPROC target) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return nullptr;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name;
         ++d) {
        for (auto* t = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); t->u1.Function;
             ++t) {
            // Compares bound addresses, not names, so imports by ordinal match too; the first
            // match wins.
            if (t->u1.Function == reinterpret_cast<ULONG_PTR>(target)) {
                return reinterpret_cast<void**>(&t->u1.Function);
            }
        }
    }
    return nullptr;
}

}  // namespace

ImportHook::ImportHook(const char* function, void* replacement) {
    // GetModuleHandleA finds only a DLL already loaded and takes no reference to it.
    original_ = GetProcAddress(GetModuleHandleA("ausrvc.dll"), function);
    if (!original_) return;
    slot_ = FindSlot(original_);
    if (slot_) Write(slot_, replacement);
}

ImportHook::~ImportHook() {
    if (slot_) Write(slot_, reinterpret_cast<void*>(original_));
}

}  // namespace testing_support
