#include "sys/global_memory.h"

#include "core/lock.h"
#include "sys/block_set.h"

namespace ausrvc {

namespace {

// The blocks handed out and not yet freed. Any other address is refused without asking
// the heap: a pointer that is not one of its blocks, or no longer is, cannot be probed
// safely, and a freed address the heap has since given to someone else would free a
// block that is not the caller's.
CriticalSection BlocksLock;
BlockSet Blocks;

bool Known(void* block) noexcept {
    LockGuard guard(BlocksLock);
    return Blocks.Contains(block);
}

}  // namespace

void* ReAllocBlock(void* block, uint32_t size, GlobalReAllocFunction reAlloc) noexcept {
    // Size 0 would discard the block and hand back nothing to lock: the caller would keep
    // an address that no longer names memory.
    if (!block || size == 0 || !Known(block)) return nullptr;
    HGLOBAL handle = GlobalHandle(block);
    if (!handle) return nullptr;
    GlobalUnlock(handle);
    HGLOBAL resized = reAlloc(handle, size, GMEM_MOVEABLE);
    if (!resized) {
        // The block is untouched; locked again, the caller's address stays as it was.
        GlobalLock(handle);
        return nullptr;
    }
    void* moved = GlobalLock(resized);
    LockGuard guard(BlocksLock);
    Blocks.Replace(block, moved);
    return moved;
}

}  // namespace ausrvc

using namespace ausrvc;

extern "C" void* AuSrvcMemAlloc(uint32_t, uint32_t size) {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!handle) return nullptr;
    void* block = GlobalLock(handle);
    // A moveable block of size 0 is made discarded and cannot be locked.
    bool listed = false;
    if (block) {
        LockGuard guard(BlocksLock);
        listed = Blocks.Insert(block);
    }
    if (!listed) {
        if (block) GlobalUnlock(handle);
        GlobalFree(handle);
        return nullptr;
    }
    return block;
}

extern "C" void* AuSrvcMemReAlloc(void* block, uint32_t size) {
    return ReAllocBlock(block, size, GlobalReAlloc);
}

extern "C" int32_t AuSrvcMemFree(void* block) {
    {
        LockGuard guard(BlocksLock);
        if (!Blocks.Erase(block)) return AUSRVC_FAILED;
    }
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
