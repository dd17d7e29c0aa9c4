#include "sys/global_memory.h"

namespace ausrvc {

// No list and no lock: the platform's own handle lookup recognises a block, so a block
// the platform freed itself (an interface that took ownership of it) leaves nothing
// behind here, and threads working on their own blocks never meet.
void* ReAllocBlock(void* block, uint32_t size, GlobalReAllocFunction reAlloc) noexcept {
    // Size 0 would discard the block and hand back nothing to lock: the caller would keep
    // an address that no longer names memory.
    if (!block || size == 0) return nullptr;
    HGLOBAL handle = GlobalHandle(block);
    if (!handle) return nullptr;
    GlobalUnlock(handle);
    HGLOBAL resized = reAlloc(handle, size, GMEM_MOVEABLE);
    if (!resized) {
        // The block is untouched; locked again, the caller's address stays as it was.
        GlobalLock(handle);
        return nullptr;
    }
    return GlobalLock(resized);
}

}  // namespace ausrvc

using namespace ausrvc;

extern "C" void* AuSrvcMemAlloc(uint32_t, uint32_t size) {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!handle) return nullptr;
    void* block = GlobalLock(handle);
    // A moveable block of size 0 is made discarded and cannot be locked: nobody could
    // ever free it.
    if (!block) GlobalFree(handle);
    return block;
}

extern "C" void* AuSrvcMemReAlloc(void* block, uint32_t size) {
    return ReAllocBlock(block, size, GlobalReAlloc);
}

extern "C" int32_t AuSrvcMemFree(void* block) {
    if (!block) return AUSRVC_FAILED;
    HGLOBAL handle = GlobalHandle(block);
    if (!handle) return AUSRVC_FAILED;
    GlobalUnlock(handle);
    GlobalFree(handle);
    return AUSRVC_OK;
}

extern "C" int32_t AuSrvcIsBadWritePtr(void* address, uint32_t size) {
    if (!address) return 1;
    return IsBadWritePtr(address, size) ? 1 : 0;
}
