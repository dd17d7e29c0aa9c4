#include "ausrvc.h"
#include "core/last_error.h"
#include "core/platform.h"

using namespace ausrvc;

// No list and no lock: the platform's own handle lookup recognises a block, so a block
// the platform freed itself (an interface that took ownership of it) leaves nothing
// behind here, and threads working on their own blocks never meet.
extern "C" void* AuSrvcMemReAlloc(void* block, uint32_t size) {
    // Size 0 would discard the block and hand back nothing to lock: the caller would keep
    // an address that no longer names memory.
    if (!block || size == 0) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT, nullptr);
    HGLOBAL handle = platform::GlobalHandle(block);
    if (!handle) return nullptr;  // the platform's reason
    platform::GlobalUnlock(handle);
    HGLOBAL resized = platform::GlobalReAlloc(handle, size, GMEM_MOVEABLE);
    if (!resized) {
        // The block is untouched; locked again, the caller's address stays as it was. The
        // lock leaves the platform's reason as it is.
        platform::LockLiveBlock(handle);
        return nullptr;
    }
    return platform::LockLiveBlock(resized);
}

extern "C" void* AuSrvcMemAlloc(uint32_t, uint32_t size) {
    // A moveable block of size 0 is made discarded and cannot be locked: nobody could
    // ever free it.
    if (size == 0) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT, nullptr);
    HGLOBAL handle = platform::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!handle) return nullptr;  // the platform's reason
    void* block = platform::GlobalLock(handle);
    // The free leaves the lock's reason as it is.
    if (!block) platform::GlobalFree(handle);
    return block;
}

extern "C" int32_t AuSrvcMemFree(void* block) {
    if (!block) return FailWith(AUSRVC_ERROR_INVALID_ARGUMENT);
    HGLOBAL handle = platform::GlobalHandle(block);
    if (!handle) return AUSRVC_FAILED;  // the platform's reason
    platform::GlobalUnlock(handle);
    platform::GlobalFree(handle);
    return AUSRVC_OK;
}

namespace {

bool WritableProtection(DWORD protect) noexcept {
    if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
    return (protect & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE |
                       PAGE_EXECUTE_WRITECOPY)) != 0;
}

}  // namespace

// Answered from the protection of every page in the range, without touching the memory:
// a probing write would trip a guard page (disarming it for good on Windows, so that a
// later stack growth faults; killing the process under Wine).
extern "C" int32_t AuSrvcIsBadWritePtr(void* address, uint32_t size) {
    if (!address) return 1;
    if (size == 0) return 0;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address);
    const uintptr_t last = begin + (size - 1);
    if (last < begin) return 1;  // the range wraps around the address space
    for (uintptr_t at = begin;;) {
        MEMORY_BASIC_INFORMATION info;
        if (platform::VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) == 0) return 1;
        if (info.State != MEM_COMMIT || !WritableProtection(info.Protect)) return 1;
        const uintptr_t regionEnd = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (regionEnd == 0 || regionEnd - 1 >= last) return 0;
        at = regionEnd;
    }
}
