// Callers' memory blocks: moveable global memory, kept locked while the caller holds it.
// The caller only ever sees the locked address; the handle is recovered from it.
#ifndef AUSRVC_SYS_GLOBAL_MEMORY_H
#define AUSRVC_SYS_GLOBAL_MEMORY_H

#include "ausrvc.h"

namespace ausrvc {

using GlobalReAllocFunction = HGLOBAL(WINAPI*)(HGLOBAL, SIZE_T, UINT);

// AuSrvcMemReAlloc with the reallocation passed in, so that its failure, which a 32-bit
// size cannot provoke on a 64-bit system, can be exercised.
void* ReAllocBlock(void* block, uint32_t size, GlobalReAllocFunction reAlloc) noexcept;

}  // namespace ausrvc

#endif
